// The stream roads against vtxsim when it stalls or restarts under an open
// session: TCPIP SOCKET, the "++" controller on the LAN and the "++"
// controller on a serial port (vtxsim --serial, a pseudo-terminal). A
// simulator stopped with SIGSTOP while a reply is awaited makes the read
// time out and its reply come late; every later query must get its own
// reply or fail, never the late one. A simulator restarted at the same
// address is reported once (VI_ERROR_CONN_LOST) by the first operation
// after it; the ones after that work.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/visa.h"
#include "tests/support/sim_process.h"
#include "tests/support/visa_io.h"

namespace {

enum class Road { socket, lanGateway, serialGateway };

struct RoadCase {
    const char *name;
    Road road;
};

void PrintTo(const RoadCase &c, std::ostream *os) {
    *os << c.name;
}

constexpr ViUInt32 kTimeoutMs = 400;
constexpr char kIdentity[] = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";

std::vector<std::string> simArgs(Road road, std::vector<std::string> extra = {}) {
    if (road == Road::lanGateway) extra.insert(extra.begin(), "--gateway");
    if (road == Road::serialGateway) extra.insert(extra.begin(), "--serial");
    return extra;
}

// Points the bundled VISA at the simulator and names the resource to open.
std::string resourceFor(Road road, const vtxtest::SimProcess &sim) {
    switch (road) {
        case Road::lanGateway:
            setenv("VTX_VISA_GPIB4", sim.gatewayAddress().c_str(), 1);
            return "GPIB4::5::INSTR";
        case Road::serialGateway:
            setenv("VTX_VISA_GPIB4", ("serial:" + sim.announced("serial")).c_str(), 1);
            return "GPIB4::5::INSTR";
        default:
            return sim.socketResource();
    }
}

class Resync : public testing::TestWithParam<RoadCase> {
  protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_)); }
    void TearDown() override { viClose(rm_); }

    void open(const vtxtest::SimProcess &sim) {
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_EQ(VI_SUCCESS,
                  viOpen(rm_, resourceFor(GetParam().road, sim).c_str(), VI_NO_LOCK, 0, &vi_));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kTimeoutMs));
        ASSERT_EQ(VI_SUCCESS, write("SOUR:VOLT 1.5"));
        ASSERT_EQ(VI_SUCCESS, write("SOUR:CURR 0.25"));
        // Answered: the settings are carried out before any stall.
        ASSERT_LE(VI_SUCCESS, ownReplyOrFailure(2));
    }
    // One message, its line feed written as data (a plain socket has no END).
    ViStatus write(const std::string &text) { return vtxtest::visaWriteLine(vi_, text); }
    ViStatus query(const std::string &text, std::string *reply) {
        return vtxtest::visaQuery(vi_, text, reply);
    }

    // One of three queries with replies that tell them apart: whatever its
    // status, a query that succeeds has its own reply.
    ViStatus ownReplyOrFailure(int which) {
        static const char *const kQueries[] = {"SOUR:VOLT?", "SOUR:CURR?", "*IDN?"};
        std::string reply;
        ViStatus st = query(kQueries[which % 3], &reply);
        SCOPED_TRACE(std::string(kQueries[which % 3]) + " -> \"" + reply + "\"");
        if (st < VI_SUCCESS) return st;
        switch (which % 3) {
            case 0:
                EXPECT_DOUBLE_EQ(1.5, std::strtod(reply.c_str(), nullptr));
                break;
            case 1:
                EXPECT_DOUBLE_EQ(0.25, std::strtod(reply.c_str(), nullptr));
                break;
            default:
                EXPECT_EQ(kIdentity, reply);
        }
        return st;
    }

    ViSession rm_ = VI_NULL, vi_ = VI_NULL;
};

TEST_P(Resync, StalledPeerNeverHandsALateReplyToALaterQuery) {
    vtxtest::SimProcess sim(simArgs(GetParam().road));
    ASSERT_NO_FATAL_FAILURE(open(sim));

    // Stalled while its replies are awaited: the reads time out, and while it
    // stays stalled every query fails with a time-out.
    ASSERT_EQ(0, kill(sim.pid(), SIGSTOP));
    std::string reply;
    EXPECT_EQ(VI_ERROR_TMO, query("SOUR:VOLT?", &reply));
    EXPECT_EQ(VI_ERROR_TMO, ownReplyOrFailure(1));
    EXPECT_EQ(VI_ERROR_TMO, ownReplyOrFailure(2));
    // It wakes: the replies it owes come late, and go nowhere.
    ASSERT_EQ(0, kill(sim.pid(), SIGCONT));
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE("query " + std::to_string(i) + " after the stall");
        EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i)) << "a query after the peer woke";
    }
}

TEST_P(Resync, PeerThatWakesDuringTheNextQueryIsNeverOutOfStep) {
    vtxtest::SimProcess sim(simArgs(GetParam().road));
    ASSERT_NO_FATAL_FAILURE(open(sim));
    ASSERT_EQ(0, kill(sim.pid(), SIGSTOP));
    std::string reply;
    EXPECT_EQ(VI_ERROR_TMO, query("SOUR:VOLT?", &reply));
    // It wakes while the next queries are under way: each gets its own reply
    // or fails, and the ones after that all get theirs.
    std::thread wake([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 4));
        kill(sim.pid(), SIGCONT);
    });
    for (int i = 1; i <= 3; ++i) ownReplyOrFailure(i);
    wake.join();
    for (int i = 1; i <= 6; ++i) EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));
}

// The peer wakes and sends everything it owes (late replies, and on a
// serial port the answers to the resynchronisations' "++ver") before the
// next query starts: what is waiting then must not be dropped uncounted.
TEST_P(Resync, PeerThatCatchesUpBetweenQueriesIsBackInStep) {
    vtxtest::SimProcess sim(simArgs(GetParam().road));
    ASSERT_NO_FATAL_FAILURE(open(sim));
    ASSERT_EQ(0, kill(sim.pid(), SIGSTOP));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VI_ERROR_TMO, ownReplyOrFailure(i));
    ASSERT_EQ(0, kill(sim.pid(), SIGCONT));
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs));
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE("query " + std::to_string(i) + " after the peer caught up");
        EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));
    }
}

const RoadCase kStreamRoads[] = {
    {"socket", Road::socket},
    {"lan_gateway", Road::lanGateway},
    {"serial_gateway", Road::serialGateway},
};
INSTANTIATE_TEST_SUITE_P(StreamRoads, Resync, testing::ValuesIn(kStreamRoads),
                         [](const testing::TestParamInfo<RoadCase> &i) { return i.param.name; });

// A simulator restarted at the same address (a pseudo-terminal does not come
// back at its name, so the serial road has no such case).
using Restart = Resync;

TEST_P(Restart, FirstOperationAfterARestartReportsTheLossAndLaterOnesWork) {
    auto sim = std::make_unique<vtxtest::SimProcess>(simArgs(GetParam().road));
    ASSERT_NO_FATAL_FAILURE(open(*sim));
    const std::string address = sim->host() + ":" + std::to_string(sim->port());
    sim->kill();
    sim = std::make_unique<vtxtest::SimProcess>(simArgs(GetParam().road, {"--listen", address}));
    ASSERT_TRUE(sim->ok()) << sim->error();

    // Told once, by whichever operation comes first; nothing is sent by it.
    EXPECT_EQ(VI_ERROR_CONN_LOST, write("SOUR:VOLT 9"));
    // The restarted supply is at its reset values; set again, it answers.
    ASSERT_EQ(VI_SUCCESS, write("SOUR:VOLT 1.5"));
    ASSERT_EQ(VI_SUCCESS, write("SOUR:CURR 0.25"));
    for (int i = 0; i < 6; ++i) EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));
}

const RoadCase kTcpRoads[] = {
    {"socket", Road::socket},
    {"lan_gateway", Road::lanGateway},
};
INSTANTIATE_TEST_SUITE_P(TcpRoads, Restart, testing::ValuesIn(kTcpRoads),
                         [](const testing::TestParamInfo<RoadCase> &i) { return i.param.name; });

}  // namespace

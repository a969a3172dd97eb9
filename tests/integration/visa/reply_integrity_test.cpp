// Reply integrity of the bundled VISA on the stream roads (TCPIP SOCKET, the
// "++" controller on the LAN and on a serial port), against a hostile
// instrument or controller of the tests: after one late, dripping, unasked,
// cut or babbling reply, every later query gets its own reply or fails,
// never another query's; bytes that come when nothing was asked are
// reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/visa.h"
#include "tests/support/hostile_peer.h"
#include "tests/support/visa_io.h"

namespace {

using vtxtest::Fault;
using vtxtest::FaultScript;
using vtxtest::HostilePeer;

constexpr ViUInt32 kTimeoutMs = 300;
const std::string kAmps = "+2.50000E+00\n";
const std::string kIdentity = std::string(vtxtest::kHostileIdentity) + "\n";

enum class Road { socket, lanGateway, serialGateway };

struct RoadCase {
    const char *name;
    Road road;
};

void PrintTo(const RoadCase &c, std::ostream *os) {
    *os << c.name;
}

class ReplyIntegrity : public testing::TestWithParam<RoadCase> {
  protected:
    void SetUp() override {
        const Road road = GetParam().road;
        peer_ = std::make_unique<HostilePeer>(
            road == Road::socket ? HostilePeer::Role::instrument : HostilePeer::Role::gateway,
            road == Road::serialGateway ? HostilePeer::Medium::pty : HostilePeer::Medium::tcp);
        std::string name = "TCPIP0::127.0.0.1::" + std::to_string(peer_->port()) + "::SOCKET";
        if (road != Road::socket) {
            const std::string where =
                road == Road::lanGateway ? peer_->address() : "serial:" + peer_->ttyPath();
            setenv("VTX_VISA_GPIB6", where.c_str(), 1);
            name = "GPIB6::5::INSTR";
        }
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm_));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm_, name.c_str(), VI_NO_LOCK, 0, &vi_));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kTimeoutMs));
        ASSERT_EQ(VI_SUCCESS, write("SOUR:CURR 2.5"));
    }
    void TearDown() override { viClose(rm_); }

    // One message, its line feed written as data (a plain socket has no END).
    ViStatus write(const std::string &text) { return vtxtest::visaWriteLine(vi_, text); }
    ViStatus query(const std::string &text, std::string *reply) {
        return vtxtest::visaQuery(vi_, text, reply);
    }
    // A query of the current or of the identity: succeeds with its own
    // reply, or fails. Returns its status.
    ViStatus ownReplyOrFailure(int which) {
        const bool amps = which % 2 == 0;
        std::string reply;
        ViStatus st = query(amps ? "MEAS:CURR?" : "*IDN?", &reply);
        if (st >= VI_SUCCESS) {
            EXPECT_EQ(amps ? kAmps : kIdentity, reply);
        }
        return st;
    }

    std::unique_ptr<HostilePeer> peer_;
    ViSession rm_ = VI_NULL, vi_ = VI_NULL;
};

TEST_P(ReplyIntegrity, AReplyThatComesAfterTheTimeOutIsNeverTakenForALaterOne) {
    const struct {
        const char *name;
        FaultScript script;
    } rows[] = {
        // The late reply arrives while the next queries are under way.
        {"late", {Fault::late, "MEAS:VOLT?", "", static_cast<int>(kTimeoutMs) + 150}},
        // A byte every quarter time-out: the read gives up part-way.
        {"dripping", {Fault::drip, "MEAS:VOLT?", "", 0, static_cast<int>(kTimeoutMs) / 4}},
        {"cut", {Fault::cut, "MEAS:VOLT?", "", static_cast<int>(kTimeoutMs) + 150, 0, 4}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        peer_->arm(row.script);
        std::string reply;
        EXPECT_EQ(VI_ERROR_TMO, query("MEAS:VOLT?", &reply));
        for (int i = 0; i < 4; ++i) ownReplyOrFailure(i);
        ASSERT_TRUE(peer_->waitFaultOver(std::chrono::seconds(10)));
        // Late bytes that a resynchronisation did not stop (this peer sends
        // them on its own clock, after the serial controller's answers) are
        // unasked by then: reported, once.
        const ViStatus next = ownReplyOrFailure(0);
        EXPECT_TRUE(next >= VI_SUCCESS || next == VTX_VISA_ERROR_UNEXPECTED_DATA) << next;
        for (int i = 0; i < 6; ++i) EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));
    }
}

// Bytes that come after a reply was read whole, with nothing asked since,
// fail the next command (which is not sent) with the library's own status;
// the reply to a query that the host never read is dropped silently.
TEST_P(ReplyIntegrity, UnaskedBytesAreReportedOnceAndAnUnreadReplyIsNot) {
    peer_->arm({Fault::babble, "MEAS:VOLT?", "9", 40, 5});
    std::string reply;
    EXPECT_LE(VI_SUCCESS, query("MEAS:VOLT?", &reply));
    EXPECT_EQ("+0.00000E+00\n", reply);
    ASSERT_TRUE(peer_->waitFaultOver(std::chrono::seconds(5)));
    EXPECT_EQ(VTX_VISA_ERROR_UNEXPECTED_DATA, write("SOUR:CURR 9"));
    for (int i = 0; i < 4; ++i) EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));

    // A query whose reply is never read: once it has come (an unframed road
    // cannot tell it from the next reply while it is still on its way), the
    // next query still gets its own, without complaint.
    ASSERT_EQ(VI_SUCCESS, write("*IDN?"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(VI_SUCCESS, query("MEAS:CURR?", &reply));
    EXPECT_EQ(kAmps, reply);
    // Unasked bytes after a write are not told from the reply to a query.
    peer_->arm({Fault::unsolicited, "SOUR:VOLT ", "+9.9E+00\n"});
    ASSERT_EQ(VI_SUCCESS, write("SOUR:VOLT 7.5"));
    ASSERT_TRUE(peer_->waitFaultOver(std::chrono::seconds(5)));
    for (int i = 0; i < 4; ++i) ownReplyOrFailure(i);
    for (int i = 0; i < 4; ++i) EXPECT_LE(VI_SUCCESS, ownReplyOrFailure(i));
}

const RoadCase kRoads[] = {
    {"socket", Road::socket},
    {"lan_gateway", Road::lanGateway},
    {"serial_gateway", Road::serialGateway},
};
INSTANTIATE_TEST_SUITE_P(StreamRoads, ReplyIntegrity, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<RoadCase> &i) { return i.param.name; });

}  // namespace

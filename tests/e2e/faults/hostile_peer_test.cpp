// Reply integrity through the plug-in against a hostile gateway: after one
// late, unasked, cut, endless, dripping or number-less reply, the operation
// it hit ends in bounded time and reports no wrong reading as success, and
// ten further operations each get their own query's reply.
#include "tests/support/hostile_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

using vtxtest::Fault;
using vtxtest::FaultScript;
using vtxtest::HostilePeer;

constexpr float kVolts = 12.5f, kAmps = 1.25f;
// Late bytes come after the driver's read has given up on them.
constexpr int kLateMs = kSessionTimeoutMs + 300;

// The operation a fault hits, and what it must give.
enum class Hit { readVolts, setVolts };
enum class Expect {
    timeout,     // fails with the time-out message
    trueValue,   // succeeds with the supply's true value
    noSuccess0,  // whatever its status, never success with a wrong reading
};

struct HostileCase {
    const char *name;
    FaultScript script;
    Hit hit;
    Expect expect;
    bool strayBeforeNext;  // the fault's bytes are all out before the next command
    // The fault's bytes came when nothing was asked: the next operation fails
    // with the unexpected-data status (they are dropped), and only then do
    // the ten further operations run.
    bool unaskedReported = false;
};

void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.name;
}

const HostileCase kCases[] = {
    {"LateReply", {Fault::late, "MEAS:VOLT?", "", kLateMs}, Hit::readVolts, Expect::timeout, true},
    {"UnaskedReplyAfterAWrite",
     {Fault::unsolicited, "SOUR:VOLT ", "+9.87650E+00\n"},
     Hit::setVolts,
     Expect::trueValue,
     true,
     true},
    {"ReplyCutMidNumber",
     {Fault::cut, "MEAS:VOLT?", "", kLateMs, 0, 4},
     Hit::readVolts,
     Expect::timeout,
     true},
    {"EndlessAtFullSpeed",
     {Fault::endless, "MEAS:VOLT?", "#"},
     Hit::readVolts,
     Expect::noSuccess0,
     false},
    {"EndlessTrickle",
     {Fault::trickle, "MEAS:VOLT?", "#", 0, 10},
     Hit::readVolts,
     Expect::timeout,
     false},
    {"DripOfOneBytePer100Ms",
     {Fault::drip, "MEAS:VOLT?", "", 0, 100},
     Hit::readVolts,
     Expect::trueValue,
     true},
    {"NulReply",
     {Fault::replaced, "MEAS:VOLT?", std::string("\0\0\0\n", 4)},
     Hit::readVolts,
     Expect::noSuccess0,
     true},
    {"NonAsciiReply",
     {Fault::replaced, "MEAS:VOLT?", "\xff\xfe\x80\xc3\n"},
     Hit::readVolts,
     Expect::noSuccess0,
     true},
    {"EmptyReply", {Fault::replaced, "MEAS:VOLT?", "\n"}, Hit::readVolts, Expect::noSuccess0, true},
};

class HostileGateway : public PluginFaults, public testing::WithParamInterface<HostileCase> {
  protected:
    int32_t readRaw(const char *query, std::string *reply) {
        int32_t st = writeCommand(0, query);
        if (st != VTX_API_OK) return st;
        char buf[API_RESPONSE_BUFFER_SIZE];
        std::memset(buf, 'x', sizeof buf);
        st = readResponse(0, buf);
        *reply = std::string(buf, strnlen(buf, sizeof buf));
        return st;
    }

    // Ten operations, each of which must succeed with its own query's reply.
    void expectTenOwnReplies() {
        const std::string volts = "+1.25000E+01\n", amps = "+1.25000E+00\n";
        const std::string identity = std::string(vtxtest::kHostileIdentity) + "\n";
        const struct {
            const char *query;  // raw query, or null for a reading
            bool amps;          // the reading: amperes, else volts
            std::string reply;  // the raw reply expected
        } ops[] = {
            {nullptr, false, ""},         {nullptr, true, ""},         {"*IDN?", false, identity},
            {nullptr, false, ""},         {"SOUR:CURR?", false, amps}, {nullptr, true, ""},
            {"MEAS:VOLT?", false, volts}, {nullptr, false, ""},        {"*IDN?", false, identity},
            {nullptr, true, ""},
        };
        int step = 0;
        for (const auto &op : ops) {
            SCOPED_TRACE("further operation " + std::to_string(++step));
            if (op.query) {
                std::string reply;
                ASSERT_EQ(readRaw(op.query, &reply), VTX_API_OK) << message();
                EXPECT_EQ(reply, op.reply);
            } else if (op.amps) {
                float amps = -1;
                ASSERT_EQ(readAmps(0, &amps), VTX_API_OK) << message();
                EXPECT_EQ(amps, kAmps);
            } else {
                float volts = -1;
                ASSERT_EQ(readVolts(0, &volts), VTX_API_OK) << message();
                EXPECT_EQ(volts, kVolts);
            }
        }
    }
};

TEST_P(HostileGateway, OneBadReplyLeavesLaterRepliesTheirOwn) {
    const HostileCase &c = GetParam();
    HostilePeer peer(HostilePeer::Role::gateway);
    setenv("VTX_VISA_GPIB3", peer.address().c_str(), 1);
    int32_t slot = -1;
    ASSERT_EQ(open(3, 5, &slot), VTX_API_OK) << message();
    ASSERT_EQ(slot, 0);
    driveOutput(0, kVolts, kAmps);

    peer.arm(c.script);
    float volts = -1;
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = c.hit == Hit::readVolts
                               ? readVolts(0, &volts)
                               : call<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT, 0, kVolts);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    std::cout << c.name << ": status " << status << ", " << tookMs << " ms, reading " << volts
              << ", message " << message() << "\n";
    // Bounded: the operation never outlasts its time-out by much (a generous
    // margin for loaded machines and the sanitizer; the benchmark measures).
    EXPECT_LT(tookMs, kSessionTimeoutMs + 3000);
    switch (c.expect) {
        case Expect::timeout:
            EXPECT_EQ(status, API_ERROR);
            expectMessage(kTimeoutText);
            EXPECT_EQ(volts, -1) << "the caller's value is left as it was";
            break;
        case Expect::trueValue:
            EXPECT_EQ(status, VTX_API_OK) << message();
            if (c.hit == Hit::readVolts) {
                EXPECT_EQ(volts, kVolts);
            }
            break;
        case Expect::noSuccess0:
            EXPECT_TRUE(status != VTX_API_OK || volts == kVolts)
                << "a reply without the number read as " << volts << " with success";
            break;
    }
    if (c.strayBeforeNext) {
        ASSERT_TRUE(peer.waitFaultOver(std::chrono::seconds(15)));
    }
    std::memset(&record_, 0, sizeof record_);
    if (c.unaskedReported) {
        float unasked = -1;
        EXPECT_EQ(readVolts(0, &unasked), API_ERROR);
        EXPECT_EQ(unasked, -1);
        expectMessageContaining(kUnexpectedDataText);
    }

    expectTenOwnReplies();
    // A peer that did not stop by itself was stopped by a device clear.
    if (!c.strayBeforeNext) {
        EXPECT_TRUE(peer.waitFaultOver(std::chrono::seconds(1)));
        EXPECT_GE(peer.clears(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileGateway, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vtxfaults

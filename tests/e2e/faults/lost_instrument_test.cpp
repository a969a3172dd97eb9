// An instrument that goes away or stops answering in the middle of a session:
// the simulator killed, replaced at the same address, silent, dropping its
// connection, or slow. Every failure is reported within the session time-out
// and never hangs; closing still empties the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

class LostInstrument : public PluginFaults {
  protected:
    // Expects a failed reading on slot 0 that left the value alone and reported
    // a lost connection or a time-out for slot 0's instrument.
    void expectReadingLost() {
        float volts = -7.0f;
        ASSERT_EQ(readVolts(0, &volts), API_ERROR);
        EXPECT_EQ(volts, -7.0f) << "a failed reading writes no value";
        expectLostOrTimedOut();
        EXPECT_EQ(record_.gpibBoard, 0);
        EXPECT_EQ(record_.gpibPrimaryAddress, 5);
    }
    // Expects a reading on slot 0 that succeeds with `expected` volts.
    void expectReading(float expected) {
        float volts = -7.0f;
        ASSERT_EQ(readVolts(0, &volts), VTX_API_OK) << message();
        EXPECT_NEAR(volts, expected, 0.001);
    }
};

TEST_F(LostInstrument, KilledSimulatorFailsTheNextOperationAndCloseStillEmptiesTheRegistry) {
    std::string address;
    ASSERT_NO_FATAL_FAILURE(openThenKill(&address));
    expectReadingLost();
    EXPECT_EQ(close(), VTX_API_OK) << message();

    // Nothing of the lost session is left: a new simulator's open gets slot 0.
    vtxtest::SimProcess fresh({"--gateway"});
    openSlotZero(fresh);
    expectReading(0.0f);
}

TEST_F(LostInstrument, OpenSlotWorksAgainWhenTheGatewayIsBackAtItsAddress) {
    std::string address;
    ASSERT_NO_FATAL_FAILURE(openThenKill(&address));
    expectReadingLost();

    vtxtest::SimProcess replacement(sameAddressArgs(address, {}));
    ASSERT_TRUE(replacement.ok()) << replacement.error();
    driveOutput(0, 2.5f, 1.0f);
    expectReading(2.5f);
}

// A supply restarted behind the session is not trusted to hold what the cache
// says: after the failure the limits are read again, so a set that the new
// supply's 3 V rating does not allow fails instead of going out under the old
// 60 V limit, and those it allows reach it.
TEST_F(LostInstrument, RestartedSupplyHasItsLimitsReadAgainBeforeASet) {
    std::string address;
    ASSERT_NO_FATAL_FAILURE(openThenKill(&address));
    expectReadingLost();

    vtxtest::SimProcess replacement(sameAddressArgs(address, {"--rated-volts", "3"}));
    ASSERT_TRUE(replacement.ok()) << replacement.error();
    EXPECT_EQ(call<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT, 0, 5.0f), API_ERROR);
    expectMessageContaining("\nVoltage");
    // The restarted supply holds its power-on settings: all of them go again.
    driveOutput(0, 2.5f, 1.0f);
    expectReading(2.5f);
}

TEST_F(LostInstrument, SilentInstrumentTimesOutAReading) {
    std::string address;
    ASSERT_NO_FATAL_FAILURE(openThenKill(&address));
    vtxtest::SimProcess silent(sameAddressArgs(address, {"--no-reply"}));
    ASSERT_TRUE(silent.ok()) << silent.error();
    ASSERT_NO_FATAL_FAILURE(expectRestartReported());

    float volts = -7.0f;
    ASSERT_EQ(readVolts(0, &volts), API_ERROR);
    EXPECT_EQ(volts, -7.0f);
    expectMessage(kTimeoutText);
    // The raw read of a reply that never comes times out the same way and
    // still hands the host a terminated, empty text.
    ASSERT_EQ(writeCommand(0, "*IDN?"), VTX_API_OK) << message();
    char reply[API_RESPONSE_BUFFER_SIZE];
    std::memset(reply, 'x', sizeof reply);
    ASSERT_EQ(readResponse(0, reply), API_ERROR);
    expectMessage(kTimeoutText);
    EXPECT_STREQ(reply, "");
}

TEST_F(LostInstrument, SilentInstrumentFailsTheOpenAndLeavesTheSlotFree) {
    vtxtest::SimProcess silent({"--gateway", "--no-reply"});
    ASSERT_TRUE(silent.ok()) << silent.error();
    pointBoard(0, silent);
    int32_t slot = -1;
    ASSERT_EQ(open(0, 5, &slot), API_ERROR);
    EXPECT_EQ(slot, 0) << "the slot that was tried";
    expectMessage(kTimeoutText);

    vtxtest::SimProcess good({"--gateway"});
    openSlotZero(good, 1);
}

TEST_F(LostInstrument, DroppedConnectionFailsOneOperationAndTheNextReconnects) {
    // The gateway hangs up after so many lines that the open completes and a
    // few readings later the connection goes.
    vtxtest::SimProcess sim({"--gateway", "--drop-after", "40"});
    openSlotZero(sim);
    int failedAt = -1;
    for (int i = 0; i < 40 && failedAt < 0; ++i) {
        float volts = -7.0f;
        if (readVolts(0, &volts) != VTX_API_OK) failedAt = i;
    }
    ASSERT_GE(failedAt, 0) << "the gateway never dropped the connection";
    expectLostOrTimedOut();
    expectReading(0.0f);
}

// The gateway hanging up after n lines, for every n that falls inside an
// open: each open either fails with a lost connection or a time-out, or (when
// the drop hit a write, which reconnects) completes; none leaves a session,
// a slot or a descriptor behind.
TEST_F(LostInstrument, ConnectionLostAtAnyStepOfTheOpenLeavesNothingBehind) {
    const int before = openDescriptorCount();
    int failures = 0;
    for (int lines = 1; lines <= 30; ++lines) {
        SCOPED_TRACE("gateway drops after " + std::to_string(lines) + " lines");
        vtxtest::SimProcess sim({"--gateway", "--drop-after", std::to_string(lines)});
        ASSERT_TRUE(sim.ok()) << sim.error();
        pointBoard(0, sim);
        int32_t slot = -1;
        const int32_t result = open(0, 5, &slot);
        EXPECT_EQ(slot, 0);
        if (result != VTX_API_OK) {
            ++failures;
            EXPECT_EQ(result, API_ERROR);
            expectLostOrTimedOut();
        }
        ASSERT_EQ(close(), VTX_API_OK) << message();
    }
    EXPECT_GT(failures, 0) << "no drop ever hit the open";
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(LostInstrument, SlowInstrumentStillServesEveryOperation) {
    vtxtest::SimProcess sim({"--gateway", "--delay-ms", "50"});
    openSlotZero(sim);
    driveOutput(0, 4.0f, 1.0f);
    expectReading(4.0f);
    float amps = -1.0f;
    ASSERT_EQ(readAmps(0, &amps), VTX_API_OK) << message();
    EXPECT_NEAR(amps, 0.4, 0.001) << "4 V into the simulator's 10 ohm load";
    ASSERT_EQ(writeCommand(0, "*IDN?"), VTX_API_OK) << message();
    char reply[API_RESPONSE_BUFFER_SIZE];
    ASSERT_EQ(readResponse(0, reply), VTX_API_OK) << message();
    EXPECT_EQ(std::string(reply).rfind("Veltrix Co,", 0), 0u) << reply;
    ASSERT_EQ(call<API_DC_StandBy_Fn>(API_IDX_DC_STANDBY, 0), VTX_API_OK) << message();
}

}  // namespace
}  // namespace vtxfaults

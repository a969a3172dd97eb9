// The plug-in against a simulator that behaves as a real bench does: a
// reply left unread is discarded by the next command, protection trips,
// readings carry seeded noise and settle after a set.
#include <unistd.h>

#include <cstring>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

class BenchFidelity : public PluginFaults {
  protected:
    float readVoltsOk(int32_t slot) {
        float volts = -1.0f;
        EXPECT_EQ(readVolts(slot, &volts), VTX_API_OK) << message();
        return volts;
    }
    std::string query(int32_t slot, const char *command) {
        char reply[API_RESPONSE_BUFFER_SIZE] = "";
        EXPECT_EQ(writeCommand(slot, command), VTX_API_OK) << message();
        EXPECT_EQ(readResponse(slot, reply), VTX_API_OK) << message();
        return reply;
    }
};

// A raw query whose reply is never read, then a close and a new open: the
// open's identity query discards the stale reply, and every later reply is
// the answer to its own query (the limits read back right, 20 V is accepted
// on a 60 V supply).
TEST_F(BenchFidelity, OpenAfterAnUnreadReplySucceeds) {
    vtxtest::SimProcess sim({"--gateway"});
    openSlotZero(sim);
    ASSERT_EQ(writeCommand(0, "OUTP?"), VTX_API_OK) << message();
    ASSERT_EQ(close(), VTX_API_OK) << message();
    int32_t slot = -1;
    ASSERT_EQ(open(0, 5, &slot), VTX_API_OK) << message();
    driveOutput(slot, 20.0f, 5.0f);
    EXPECT_NEAR(readVoltsOk(slot), 20.0f, 1e-4f);
    EXPECT_EQ(query(slot, "SOUR:VOLT:PROT?"), "+6.00000E+01\n");
    EXPECT_EQ(query(slot, "SYST:ERR?"), "-410,\"Query INTERRUPTED\"\n");
}

TEST_F(BenchFidelity, ProtectionBelowTheOutputSwitchesItOff) {
    vtxtest::SimProcess sim({"--gateway"});
    openSlotZero(sim);
    driveOutput(0, 10.0f, 5.0f);
    EXPECT_NEAR(readVoltsOk(0), 10.0f, 1e-4f);
    ASSERT_EQ(writeCommand(0, "SOUR:VOLT:PROT 4"), VTX_API_OK) << message();
    EXPECT_EQ(readVoltsOk(0), 0.0f);
    EXPECT_EQ(query(0, "OUTP?"), "STOP\n");
    EXPECT_EQ(query(0, "STAT:QUES:COND?"), "1\n");
}

// Two supplies with the same seed, driven alike, read alike; the readings
// vary within the noise band.
TEST_F(BenchFidelity, NoiseFollowsItsSeed) {
    vtxtest::SimProcess a({"--gateway", "--noise-ppm", "200", "--seed", "42"});
    vtxtest::SimProcess b({"--gateway", "--noise-ppm", "200", "--seed", "42"});
    openSlotZero(a, 0);
    pointBoard(1, b);
    int32_t slot = -1;
    ASSERT_EQ(open(1, 5, &slot), VTX_API_OK) << message();
    driveOutput(0, 10.0f, 5.0f);
    driveOutput(slot, 10.0f, 5.0f);
    float first = readVoltsOk(0), last = first;
    for (int i = 0; i < 5; ++i) {
        last = readVoltsOk(0);
        EXPECT_NEAR(last, 10.0f, 0.012f) << "200 ppm of 60 V";
    }
    EXPECT_NE(first, last);
    EXPECT_EQ(readVoltsOk(slot), first);
    for (int i = 0; i < 4; ++i) readVoltsOk(slot);
    EXPECT_EQ(readVoltsOk(slot), last);
}

TEST_F(BenchFidelity, OutputSettlesAfterASet) {
    vtxtest::SimProcess sim({"--gateway", "--settle-ms", "200"});
    openSlotZero(sim);
    driveOutput(0, 10.0f, 5.0f);
    EXPECT_LT(readVoltsOk(0), 8.0f) << "read at once, well within the first time constant";
    usleep(1600 * 1000);  // eight time constants
    EXPECT_NEAR(readVoltsOk(0), 10.0f, 0.01f);
}

}  // namespace
}  // namespace vtxfaults

// Replies that are not what the driver asked for: garbage, over-long garbage,
// an over-long identity. Nothing crashes, every buffer stays bounded, and the
// results follow the driver's conversion (a reply that begins with a number
// reads it, one without a number fails the reading) or its identity check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

constexpr char kShortGarbage[] = "\x01#@!garbage\n";  // what vtxsim --garbage answers
constexpr size_t kRawReadLimit = API_RESPONSE_BUFFER_SIZE - 1;

// A well-formed identity of 1533 characters: its four fields end within the
// first 511.
std::string overLongIdentity() {
    return "Veltrix Co,VX4000-60-10,SN000001," + std::string(1500, 'F');
}

class BadReplies : public PluginFaults {
  protected:
    // Opens slot 0 on a well-behaved simulator, then puts a simulator started
    // with `faults` at the same address in its place (the first operation
    // after that reports the lost connection).
    void openThenSpoil(const std::vector<std::string> &faults) {
        std::string address;
        ASSERT_NO_FATAL_FAILURE(openThenKill(&address));
        spoiled_ = std::make_unique<vtxtest::SimProcess>(sameAddressArgs(address, faults));
        ASSERT_TRUE(spoiled_->ok()) << spoiled_->error();
        ASSERT_NO_FATAL_FAILURE(expectRestartReported());
    }
    // Sends "*IDN?" raw and reads the reply into a buffer of exactly the size
    // the host must provide, poisoned beforehand; returns the text.
    std::string rawIdentity() {
        EXPECT_EQ(writeCommand(0, "*IDN?"), VTX_API_OK) << message();
        std::memset(reply_, 'x', sizeof reply_);
        EXPECT_EQ(readResponse(0, reply_), VTX_API_OK) << message();
        const size_t length = strnlen(reply_, sizeof reply_);
        EXPECT_LT(length, sizeof reply_) << "the reply is not terminated within the buffer";
        return std::string(reply_, length);
    }

    std::unique_ptr<vtxtest::SimProcess> spoiled_;
    char reply_[API_RESPONSE_BUFFER_SIZE];
};

TEST_F(BadReplies, GarbageIdentityFailsTheOpen) {
    for (const char *garbage : {"--garbage=short", "--garbage=long"}) {
        SCOPED_TRACE(garbage);
        vtxtest::SimProcess sim({"--gateway", garbage});
        ASSERT_TRUE(sim.ok()) << sim.error();
        pointBoard(0, sim);
        int32_t slot = -1;
        ASSERT_EQ(open(0, 5, &slot), API_ERROR);
        EXPECT_EQ(slot, 0);
        expectMessage(kFailedIdentityText);
    }
    // The failed opens left nothing behind: a good supply gets slot 0.
    vtxtest::SimProcess good({"--gateway"});
    openSlotZero(good, 1);
}

// A reading of garbage is a failure that shows the reply, never 0 V with
// success (which a host would take for "output off"); garbage longer than the
// reply buffer is refused as too long, whatever its first bytes.
TEST_F(BadReplies, ReadingsWithoutANumberFailAndShowTheReply) {
    const struct Row {
        const char *garbage;
        std::string volts, amps;
    } rows[] = {
        {"--garbage=short",
         "Driver Message:\nInstrument reply holds no number\nReply to MEAS:VOLT?: "
         "\"\\x01#@!garbage",
         "Reply to MEAS:CURR?: \"\\x01#@!garbage"},
        {"--garbage=long",
         "Driver Message:\nInstrument reply too long\nReply to MEAS:VOLT?: more than 511 bytes",
         "Reply to MEAS:CURR?: more than 511 bytes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.garbage);
        ASSERT_NO_FATAL_FAILURE(openThenSpoil({row.garbage}));
        float volts = -7.0f, amps = -7.0f;
        ASSERT_EQ(readVolts(0, &volts), API_ERROR);
        EXPECT_EQ(volts, -7.0f);
        EXPECT_EQ(message().rfind(row.volts, 0), 0u) << message();
        ASSERT_EQ(readAmps(0, &amps), API_ERROR);
        EXPECT_EQ(amps, -7.0f);
        EXPECT_NE(message().find(row.amps), std::string::npos) << message();
        ASSERT_EQ(close(), VTX_API_OK) << message();
    }
}

TEST_F(BadReplies, RawReadOfGarbageIsBoundedAndTerminated) {
    ASSERT_NO_FATAL_FAILURE(openThenSpoil({"--garbage=short"}));
    EXPECT_EQ(rawIdentity(), kShortGarbage);
    ASSERT_EQ(close(), VTX_API_OK) << message();

    // 2000 bytes of garbage: the host gets the first 511 and a terminator.
    ASSERT_NO_FATAL_FAILURE(openThenSpoil({"--garbage=long"}));
    const std::string text = rawIdentity();
    EXPECT_EQ(text.size(), kRawReadLimit);
    EXPECT_EQ(text.substr(0, 11), std::string(kShortGarbage, 11));
}

// An identity longer than a reply buffer still passes the open when its four
// fields fit in the first 511 bytes.
TEST_F(BadReplies, OverLongIdentityPassesTheOpen) {
    vtxtest::SimProcess sim({"--gateway", "--idn", overLongIdentity()});
    openSlotZero(sim);
}

// An over-long identity reply is read only in part by the identity check; the
// rest must not be taken for the replies to the commands that follow (the
// limits would read 0 and a 3 V setpoint would be refused).
TEST_F(BadReplies, OverLongRepliesDoNotLeakIntoLaterReplies) {
    const std::string identity = overLongIdentity();
    vtxtest::SimProcess sim({"--gateway", "--idn", identity});
    openSlotZero(sim);

    EXPECT_EQ(rawIdentity(), identity.substr(0, kRawReadLimit));
    driveOutput(0, 3.0f, 1.0f);
    float volts = -7.0f;
    ASSERT_EQ(readVolts(0, &volts), VTX_API_OK) << message();
    EXPECT_NEAR(volts, 3.0, 0.001);
    EXPECT_EQ(rawIdentity(), identity.substr(0, kRawReadLimit));
}

}  // namespace
}  // namespace vtxfaults

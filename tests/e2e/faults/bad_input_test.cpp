// Bad input from the host through every filled table entry: slot numbers that
// are not open (negative, past the table, the extremes of int32, free slots
// inside the table), null output and input pointers, and configurations that
// name no reachable instrument. Each is refused with API_ERROR and a clear,
// bounded message; nothing reaches the instrument; the open slot keeps working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/faults/faults_fixture.h"

namespace vtxfaults {
namespace {

struct EntryCall {
    const char *name;
    std::function<int32_t(int32_t slot)> run;
};

class BadInput : public PluginFaults {
  protected:
    void SetUp() override {
        PluginFaults::SetUp();
        logPath_ = "/tmp/vtx_faults_bad_input_" + std::to_string(getpid()) + ".log";
        sim_ = std::make_unique<vtxtest::SimProcess>(
            std::vector<std::string>{"--gateway", "--log", logPath_});
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        pointBoard(0, *sim_);
    }
    void openSlotZero() { PluginFaults::openSlotZero(*sim_); }
    void TearDown() override {
        PluginFaults::TearDown();
        sim_.reset();
        unlink(logPath_.c_str());
    }

    // Every filled entry that takes a slot, with arguments that an open slot
    // would accept, so that only the slot can be the reason for a refusal.
    std::vector<EntryCall> slotEntries() {
        return {
            {"2 StandBy", [this](int32_t s) { return call<API_DC_StandBy_Fn>(2, s); }},
            {"3 WriteCommandString", [this](int32_t s) { return writeCommand(s, "*IDN?"); }},
            {"4 ReadResponseString", [this](int32_t s) { return readResponse(s, reply_); }},
            {"5 SetVout", [this](int32_t s) { return call<API_DC_SetVout_Fn>(5, s, 1.0f); }},
            {"8 SetOutputPhaseType",
             [this](int32_t s) { return call<API_DC_SetOutputPhaseType_Fn>(8, s, 0); }},
            {"9 SetILimit", [this](int32_t s) { return call<API_DC_SetILimit_Fn>(9, s, 0.5f); }},
            {"12 SetOutputStatus",
             [this](int32_t s) { return call<API_DC_SetOutputStatus_Fn>(12, s, 0); }},
            {"13 SelectPhase", [this](int32_t s) { return call<API_DC_SelectPhase_Fn>(13, s, 0); }},
            {"14 ReadVout", [this](int32_t s) { return readVolts(s, &value_); }},
            {"15 ACReadIout function 0",
             [this](int32_t s) { return call<API_DC_ACReadIout_Fn>(15, s, 0, &value_); }},
            {"15 ACReadIout function 2",
             [this](int32_t s) { return call<API_DC_ACReadIout_Fn>(15, s, 2, &value_); }},
            {"25 ReadIout", [this](int32_t s) { return readAmps(s, &value_); }},
            {"28 ReadVout2",
             [this](int32_t s) { return call<API_DC_ReadVout2_Fn>(28, s, 1, &value_); }},
            {"35 AC_SetMode", [this](int32_t s) { return call<API_AC_SetMode_Fn>(35, s, 0); }},
            {"41 SetMeasurementType",
             [this](int32_t s) { return call<API_DC_SetMeasurementType_Fn>(41, s, 1); }},
            {"53 InvalidAllAttr",
             [this](int32_t s) { return call<API_DC_InvalidAllAttr_Fn>(53, s); }},
        };
    }

    // Messages the simulator has logged as received so far. Called after a
    // query has been answered, so that everything sent before it is logged
    // (a reply's own log line may still be on its way, so those are not counted).
    size_t logLines() const {
        std::ifstream in(logPath_);
        size_t lines = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(" <- ") != std::string::npos) ++lines;
        return lines;
    }
    // Lines that one voltage reading adds to the log; the reading succeeds.
    size_t linesOfOneReading() {
        const size_t before = logLines();
        float volts = -7.0f;
        EXPECT_EQ(readVolts(0, &volts), VTX_API_OK) << message();
        return logLines() - before;
    }

    std::unique_ptr<vtxtest::SimProcess> sim_;
    std::string logPath_;
    float value_ = -7.0f;
    char reply_[API_RESPONSE_BUFFER_SIZE] = {};
};

TEST_F(BadInput, SlotsThatAreNotOpenAreRefusedWithoutInstrumentTraffic) {
    openSlotZero();
    linesOfOneReading();  // the first reading also sets the gateway's read time-out
    const size_t perReading = linesOfOneReading();
    ASSERT_GT(perReading, 0u) << "the log shows no traffic at all";
    const size_t mark = logLines();

    for (const int32_t slot : {-1, 1, 3, 39, 40, INT_MIN, INT_MAX}) {
        for (const EntryCall &entry : slotEntries()) {
            SCOPED_TRACE(std::string(entry.name) + " on slot " + std::to_string(slot));
            std::memset(&record_, 0, sizeof record_);
            value_ = -7.0f;
            EXPECT_EQ(entry.run(slot), API_ERROR);
            expectMessageContaining(std::to_string(slot));
            EXPECT_EQ(value_, -7.0f) << "a refused reading writes no value";
        }
    }
    // Only the reading below has reached the instrument since the mark, and
    // slot 0 still works.
    EXPECT_EQ(linesOfOneReading(), perReading);
    EXPECT_EQ(logLines() - mark, perReading) << "a refused call sent something";
}

TEST_F(BadInput, NullPointersAreRefusedWithAMessage) {
    openSlotZero();
    const DeviceConfig config = {7, 0, 0, 5, 0};
    int32_t slot = 99;
    const std::vector<EntryCall> rows = {
        {"3 WriteCommandString", [this](int32_t s) { return writeCommand(s, nullptr); }},
        {"4 ReadResponseString", [this](int32_t s) { return readResponse(s, nullptr); }},
        {"14 ReadVout", [this](int32_t s) { return readVolts(s, nullptr); }},
        {"15 ACReadIout function 0",
         [this](int32_t s) { return call<API_DC_ACReadIout_Fn>(15, s, 0, nullptr); }},
        {"15 ACReadIout function 2",
         [this](int32_t s) { return call<API_DC_ACReadIout_Fn>(15, s, 2, nullptr); }},
        {"25 ReadIout", [this](int32_t s) { return readAmps(s, nullptr); }},
        {"28 ReadVout2 mode 1",
         [this](int32_t s) { return call<API_DC_ReadVout2_Fn>(28, s, 1, nullptr); }},
        {"28 ReadVout2 mode 0",
         [this](int32_t s) { return call<API_DC_ReadVout2_Fn>(28, s, 0, nullptr); }},
        {"0 Init without configuration",
         [&](int32_t) { return call<API_DC_Init_Fn>(0, nullptr, &record_, &slot); }},
        {"0 Init without slot output",
         [&](int32_t) { return call<API_DC_Init_Fn>(0, &config, &record_, nullptr); }},
    };
    for (const EntryCall &row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(&record_, 0, sizeof record_);
        EXPECT_EQ(row.run(0), API_ERROR);
        expectMessageContaining("Null address");
    }
    EXPECT_EQ(slot, -1) << "an open refused for its arguments names no slot";
    // The refused opens took no slot; slot 0 still reads.
    float volts = -7.0f;
    ASSERT_EQ(readVolts(0, &volts), VTX_API_OK) << message();
    ASSERT_EQ(open(0, 5, &slot), VTX_API_OK) << message();
    EXPECT_EQ(slot, 1);
}

TEST_F(BadInput, OpenWithNothingButNullsIsRefused) {
    EXPECT_EQ(call<API_DC_Init_Fn>(0, nullptr, nullptr, nullptr), API_ERROR);
    int32_t slot = 99;
    EXPECT_EQ(call<API_DC_Init_Fn>(0, nullptr, &record_, &slot), API_ERROR);
    EXPECT_EQ(slot, -1);
    expectMessageContaining("Null address");
    openSlotZero();
}

TEST_F(BadInput, ConfigurationsThatNameNoReachableInstrumentLeaveTheSlotFree) {
    struct Row {
        const char *name;
        DeviceConfig config;
        const char *text;  // expected in the message
    };
    const std::vector<Row> rows = {
        {"interface 1", {7, 1, 0, 5, 0}, "The interface is wrong."},
        {"board -1", {7, 0, -1, 5, 0}, ""},
        {"board without gateway", {7, 0, 7, 5, 0}, ""},
        {"primary -1", {7, 0, 0, -1, 0}, ""},
        {"primary 31", {7, 0, 0, 31, 0}, ""},
        {"secondary -1", {7, 0, 0, 5, -1}, ""},
        {"secondary 32", {7, 0, 0, 5, 32}, ""},
        {"int32 minimum everywhere", {7, 0, INT_MIN, INT_MIN, INT_MIN}, ""},
        {"int32 maximum everywhere", {7, 0, INT_MAX, INT_MAX, INT_MAX}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::memset(&record_, 0, sizeof record_);
        int32_t slot = 99;
        ASSERT_EQ(call<API_DC_Init_Fn>(0, &row.config, &record_, &slot), API_ERROR);
        EXPECT_EQ(slot, 0) << "the slot that was tried";
        expectMessageContaining(row.text);
        EXPECT_GT(message().size(), sizeof kDriverPrefix - 1) << "the message says why";
        EXPECT_EQ(record_.gpibBoard, row.config.gpibBoard);
        EXPECT_EQ(record_.gpibPrimaryAddress, row.config.gpibPrimaryAddress);
    }
    openSlotZero();
}

}  // namespace
}  // namespace vtxfaults

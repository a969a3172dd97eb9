// The function table, opening and closing slots, the state after an open, and
// stand-by: what the host sees and what reaches the instrument.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include "driver/vtx4000.h"
#include "tests/unit/api/api_fixture.h"

namespace {

using vtxfake::Op;

TEST(FuncTable, OnlyTheSeventeenOperationsAreFilled) {
    const std::set<int> filled = {0, 1, 2, 3, 4, 5, 8, 9, 12, 13, 14, 15, 25, 28, 35, 41, 53};
    const ApiFunction *table = funcTable();
    ASSERT_EQ(table, funcTable()) << "always the same table";
    for (int i = 0; i < FUNC_TABLE_SIZE; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i] != nullptr, filled.count(i) == 1);
    }
    EXPECT_EQ(reinterpret_cast<API_DC_SetVout_Fn>(table[API_IDX_DC_SET_VOUT]), &API_DC_SetVout);
    EXPECT_EQ(reinterpret_cast<API_DC_InvalidAllAttr_Fn>(table[API_IDX_DC_INVALID_ALL_ATTR]),
              &API_DC_InvalidAllAttr);
}

// Index of the first sent command equal to `text` at or after `from`, or -1.
long findSent(const std::vector<std::string> &sent, const std::string &text, size_t from = 0) {
    const auto it = std::find(sent.begin() + static_cast<long>(from), sent.end(), text);
    return it == sent.end() ? -1 : it - sent.begin();
}

TEST_F(PluginTest, OpenLeavesOutputOffAtZeroVoltsAndAmps) {
    openOk();
    const std::vector<std::string> sent = instrument.sent();
    const long current = findSent(sent, "SOUR:CURR 0.000");
    ASSERT_GE(current, 0);
    const long voltage = findSent(sent, "SOUR:VOLT 0.000", static_cast<size_t>(current));
    ASSERT_GT(voltage, current);
    EXPECT_GT(findSent(sent, "OUTP:STOP", static_cast<size_t>(voltage)), voltage);

    // The current setpoint settles for 30 ms before the voltage one is sent.
    std::vector<vtxfake::Call> writes = instrument.calls(Op::viWrite);
    std::vector<vtxfake::Call> printfs = instrument.calls(Op::viVPrintf);
    writes.insert(writes.end(), printfs.begin(), printfs.end());
    auto timeOf = [&](const std::string &text) {
        for (const vtxfake::Call &c : writes)
            if (c.bytes == text) return c.time;
        ADD_FAILURE() << "not sent: " << text;
        return vtxfake::Clock::time_point{};
    };
    EXPECT_GE(timeOf("SOUR:VOLT 0.000") - timeOf("SOUR:CURR 0.000"), std::chrono::milliseconds(30));
    EXPECT_FALSE(instrument.model().output);
    EXPECT_EQ(instrument.model().voltage, 0.0);
    EXPECT_EQ(instrument.model().current, 0.0);
}

TEST_F(PluginTest, SlotsStackAndCloseHighestFirst) {
    EXPECT_EQ(openOk(5), 0);
    EXPECT_EQ(openOk(6), 1);
    // The instrument sessions in order of opening: the slots' sessions.
    std::vector<ViSession> sessions;
    for (const vtxfake::Call &c : instrument.calls(Op::viSetBuf))
        if (std::find(sessions.begin(), sessions.end(), c.session) == sessions.end())
            sessions.push_back(c.session);
    ASSERT_EQ(sessions.size(), 2u);

    instrument.clearCalls();
    EXPECT_EQ(API_DC_Close(), VTX_API_OK);
    std::vector<ViSession> closed;
    for (const vtxfake::Call &c : instrument.calls(Op::viClose))
        if (c.session == sessions[0] || c.session == sessions[1]) closed.push_back(c.session);
    EXPECT_EQ(closed, (std::vector<ViSession>{sessions[1], sessions[0]}));
    EXPECT_EQ(slotRegistry().errorRecord, nullptr);
    EXPECT_EQ(slotRegistry().deviceType, -1);

    EXPECT_EQ(openOk(5), 0) << "a later open starts again at slot 0";
}

TEST_F(PluginTest, CloseWithNothingOpenLeavesTheRecordAlone) {
    EXPECT_EQ(API_DC_Close(), VTX_API_OK);
    EXPECT_EQ(message(), "");
}

TEST_F(PluginTest, OtherDeviceTypeIsRefusedIntoTheCallsOwnRecord) {
    const int32_t first = openOk(5);
    const DeviceConfig other = {9, 0, 1, 6, 2};
    ApiErrorRecord own;
    clearRecord(own);
    int32_t slot = 0;
    EXPECT_EQ(API_DC_Init(&other, &own, &slot), API_ERROR);
    EXPECT_EQ(slot, -1);
    EXPECT_STREQ(own.message, "Device Type or Interface Name error!");
    EXPECT_EQ(own.deviceType, 9);
    EXPECT_EQ(own.interfaceType, 0);
    EXPECT_EQ(own.gpibBoard, 1);
    EXPECT_EQ(own.gpibPrimaryAddress, 6);
    EXPECT_EQ(own.gpibSecondaryAddress, 2);
    EXPECT_EQ(message(), "") << "the first open's record is not touched";
    EXPECT_EQ(slotRegistry().openCount, 1);
    float volts = -1;
    EXPECT_EQ(API_DC_ReadVout(first, &volts), VTX_API_OK) << "the open supply is unaffected";
}

TEST_F(PluginTest, InterfaceOtherThanGpibIsRefusedWithoutOpening) {
    const DeviceConfig config = {4, 1, 0, 5, 0};
    int32_t slot = -1;
    EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR);
    EXPECT_EQ(slot, 0);
    const std::string text = message();
    const std::string tail = "The interface is wrong.";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.rfind(kDriverMessagePrefix, 0), 0u);
    EXPECT_EQ(record.interfaceType, 1);
    EXPECT_TRUE(instrument.calls(Op::viOpen).empty());
    EXPECT_EQ(slotRegistry().openCount, 0);
}

TEST_F(PluginTest, FailedOpenLeavesTheSlotFreeForTheNextOpen) {
    instrument.model().identity = "Other Maker,PSU,1,1\n";
    const DeviceConfig config = gpib(5);
    int32_t slot = -1;
    EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR);
    EXPECT_EQ(slot, 0) << "the slot that was tried";
    EXPECT_EQ(message().rfind(kDriverMessagePrefix, 0), 0u) << message();
    EXPECT_EQ(record.gpibPrimaryAddress, 5);
    EXPECT_EQ(slotRegistry().openCount, 0);
    EXPECT_EQ(slotRegistry().slots[0].driverSession, 0u);
    EXPECT_EQ(instrument.sent(), std::vector<std::string>{"*IDN?"})
        << "an instrument that is not ours gets nothing but the identity query";

    instrument.model().identity = "Veltrix Co,VX1200-40-30,SN1,1.0\n";
    EXPECT_EQ(openOk(5), 0);
}

// Number (1-based) of the write of `text` among the calls of a good open.
size_t callNumberOfWrite(const std::vector<vtxfake::Call> &calls, const std::string &text) {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == Op::viWrite && calls[i].bytes == text) return i + 1;
    ADD_FAILURE() << "not written: " << text;
    return 0;
}

std::string statusText(ViStatus status) {
    ViChar text[VTX4000_ERROR_MESSAGE_SIZE] = "";
    Vtx4000_error_message(VI_NULL, status, text);
    return text;
}

// Once the identity check has passed, a failed 0 A or 0 V step is still
// followed by output off (and 0 V after a failed 0 A step) before the session
// is closed; the host is told of the first failure. A supply left on at 12 V
// by an earlier program ends up off.
TEST_F(PluginTest, FailedSafeStateStepStillSwitchesTheOutputOff) {
    openOk(5);
    const size_t currentWrite = callNumberOfWrite(instrument.calls(), "SOUR:CURR 0.000");
    API_DC_Close();
    struct Row {
        const char *name;
        std::function<void()> spoil;
        std::vector<std::string> sentAfterSetup;
        std::string message;
    } rows[] = {
        {"0 A write fails",
         [&] { instrument.failCall(currentWrite, VI_ERROR_IO); },
         {"CURR?MAX", "SOUR:CURR:PROT?", "OUTP:STOP", "VOLT?MAX", "SOUR:VOLT:PROT?",
          "SOUR:VOLT 0.000"},
         std::string(kDriverMessagePrefix) + statusText(VI_ERROR_IO)},
        {"0 V refused by a negative limit",
         [&] { instrument.setReply("VOLT?MAX", "-1\n"); },
         {"CURR?MAX", "SOUR:CURR:PROT?", "SOUR:CURR 0.000", "VOLT?MAX", "SOUR:VOLT:PROT?",
          "OUTP:STOP"},
         std::string(kDriverMessagePrefix) + statusText(IVI_ERROR_INVALID_VALUE) + "\n" +
             statusText(VI_ERROR_PARAMETER2) + "\nVoltage"},
        {"current limit holds no number",
         [&] { instrument.setReply("CURR?MAX", "\n"); },
         {"CURR?MAX", "OUTP:STOP", "VOLT?MAX", "SOUR:VOLT:PROT?", "SOUR:VOLT 0.000"},
         "Driver Message:\nInstrument reply holds no number\nReply to CURR?MAX: \"\\n\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        instrument.setReply("VOLT?MAX", "60\n");
        instrument.setReply("CURR?MAX", "40\n");
        instrument.model().output = true;
        instrument.model().voltage = 12.0;
        instrument.clearCalls();
        row.spoil();
        clearRecord(record);
        const DeviceConfig config = gpib(5);
        int32_t slot = -1;
        EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR);
        instrument.failCall(0, VI_SUCCESS);
        EXPECT_EQ(message(), row.message);
        std::vector<std::string> sent = instrument.sent();
        // The default setup's last command ends what every open sends alike.
        const long setup = findSent(sent, "CONF:REM:SENS 1");
        ASSERT_GE(setup, 0);
        sent.erase(sent.begin(), sent.begin() + setup + 1);
        EXPECT_EQ(sent, row.sentAfterSetup);
        EXPECT_FALSE(instrument.model().output);
        EXPECT_EQ(slotRegistry().openCount, 0);
        EXPECT_EQ(instrument.openSessions(), 0u);
    }
}

// Every VISA call of an open fails in turn: each failure reaches the record,
// and the half-opened session is closed with the slot left free.
TEST_F(PluginTest, AnyFailingVisaCallOfAnOpenIsReportedAndCleanedUp) {
    openOk(5);
    API_DC_Close();
    instrument.clearCalls();
    openOk(5);
    const size_t callsOfAnOpen = instrument.callCount();
    API_DC_Close();
    ASSERT_GT(callsOfAnOpen, 0u);
    for (size_t n = 1; n <= callsOfAnOpen; ++n) {
        SCOPED_TRACE("failing VISA call " + std::to_string(n));
        instrument.clearCalls();
        instrument.failCall(n, VI_ERROR_IO);
        clearRecord(record);
        const DeviceConfig config = gpib(5);
        int32_t slot = -1;
        EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR) << "the failure went unreported";
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(message().rfind(kDriverMessagePrefix, 0), 0u) << message();
        EXPECT_EQ(slotRegistry().openCount, 0);
        instrument.failCall(0, VI_SUCCESS);
        API_DC_Close();
        EXPECT_EQ(instrument.openSessions(), 0u);
    }
}

TEST_F(PluginTest, StandBySetsZeroVoltsAndOutputOffOnly) {
    const int32_t slot = openOk();
    ASSERT_EQ(API_DC_SetILimit(slot, 1.5f), VTX_API_OK) << message();
    ASSERT_EQ(API_DC_SetVout(slot, 12.0f), VTX_API_OK) << message();
    ASSERT_EQ(API_DC_SetOutputStatus(slot, 1), VTX_API_OK) << message();
    instrument.clearCalls();
    ASSERT_EQ(API_DC_StandBy(slot), VTX_API_OK) << message();
    const std::vector<std::string> sent = instrument.sent();
    EXPECT_GE(findSent(sent, "SOUR:VOLT 0.000"), 0);
    EXPECT_GE(findSent(sent, "OUTP:STOP"), 0);
    for (const std::string &s : sent) EXPECT_EQ(s.rfind("SOUR:CURR", 0), std::string::npos) << s;
    EXPECT_DOUBLE_EQ(instrument.model().current, 1.5);
}

TEST_F(PluginTest, SetpointsReachTheInstrumentRoundedToMillis) {
    const int32_t slot = openOk();
    instrument.clearCalls();
    ASSERT_EQ(API_DC_SetVout(slot, 12.3456f), VTX_API_OK) << message();
    ASSERT_EQ(API_DC_SetILimit(slot, 1.5f), VTX_API_OK) << message();
    const std::vector<std::string> sent = instrument.sent();
    EXPECT_GE(findSent(sent, "SOUR:VOLT 12.346"), 0);
    EXPECT_GE(findSent(sent, "SOUR:CURR 1.500"), 0) << "the current setpoint, not its protection";
    EXPECT_DOUBLE_EQ(instrument.model().current, 1.5);
}

// A host may give no error record: failures still return API_ERROR, nothing crashes.
TEST_F(PluginTest, WithoutErrorRecordFailuresAreResultsOnly) {
    const DeviceConfig serial = {4, 1, 0, 5, 0};
    int32_t slot = -1;
    EXPECT_EQ(API_DC_Init(&serial, nullptr, &slot), API_ERROR);
    const DeviceConfig config = gpib(5);
    ASSERT_EQ(API_DC_Init(&config, nullptr, &slot), VTX_API_OK);
    EXPECT_EQ(API_DC_SetVout(slot, 1000.0f), API_ERROR);
    EXPECT_EQ(API_DC_StandBy(7), API_ERROR);
    EXPECT_EQ(API_AC_SetMode(slot, 1), API_ERROR);
    EXPECT_EQ(message(), "");
}

TEST_F(PluginTest, FortyFirstOpenIsRefused) {
    for (int32_t n = 0; n < MAX_INSTRUMENTS; ++n) ASSERT_EQ(openOk(5), n);
    const DeviceConfig config = gpib(5);
    int32_t slot = 0;
    EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(message(),
              "Driver Message:\nCannot open another instrument: all 40 slots are in use.");
    EXPECT_EQ(slotRegistry().openCount, MAX_INSTRUMENTS);
}

TEST_F(PluginTest, GpibNumbersTooLongForTheResourceNameAreRefused) {
    const DeviceConfig config = {4, 0, 123456789, 123456789, 123456789};
    int32_t slot = -1;
    EXPECT_EQ(API_DC_Init(&config, &record, &slot), API_ERROR);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(message(),
              "Driver Message:\nInvalid GPIB numbers: the resource name would exceed "
              "31 characters.");
    EXPECT_TRUE(instrument.calls(Op::viOpen).empty()) << "no cut name reaches VISA";
    EXPECT_EQ(slotRegistry().openCount, 0);
}

}  // namespace

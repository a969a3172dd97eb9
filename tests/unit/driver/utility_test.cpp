// The utility functions (self-test, error queue, status texts, revisions,
// reset, save) and the control helpers (rounding, pacing).
#include <sys/prctl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/internal.h"
#include "driver/pause.h"
#include "tests/unit/driver/driver_fixture.h"

namespace vtxtest {
namespace {

using vtxfake::Op;

class UtilityTest : public DriverTest {};

TEST_F(UtilityTest, SelfTestIsNotSupported) {
    open();
    ViInt16 result = 7;
    ViChar message[VTX4000_SELF_TEST_MESSAGE_SIZE] = "untouched";
    EXPECT_EQ(Vtx4000_self_test(vi, &result, message), VI_WARN_NSUP_SELF_TEST);
    EXPECT_EQ(result, 7);
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(takeErrorInfo(vi).primary, VI_WARN_NSUP_SELF_TEST);
    EXPECT_EQ(instrument.callCount(), 0u);
}

TEST_F(UtilityTest, ErrorQueryReadsTheInstrumentsNextError) {
    open();
    instrument.setReply("SYST:ERR?", "-100,\"Command error\"\n");
    ViInt32 code = 0;
    ViChar message[VTX4000_ERROR_MESSAGE_SIZE] = "";
    ASSERT_EQ(Vtx4000_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -100);
    EXPECT_STREQ(message, "Command error");
    std::vector<vtxfake::Call> calls = instrument.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].op, Op::viVPrintf);
    EXPECT_EQ(calls[0].bytes, "SYST:ERR?");

    // A message longer than the caller's buffer is cut to 255 characters.
    instrument.setReply("SYST:ERR?", "-222,\"" + std::string(400, 'x') + "\"\n");
    ASSERT_EQ(Vtx4000_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -222);
    EXPECT_EQ(std::string(message), std::string(255, 'x'));

    // A reply that is not code, comma, quoted text fails and writes nothing.
    instrument.setReply("SYST:ERR?", "garbage\n");
    code = 5;
    EXPECT_LT(Vtx4000_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 5);
}

TEST_F(UtilityTest, NullArgumentsAreRefusedByPosition) {
    open();
    ViInt16 result = 0;
    ViInt32 code = 0;
    ViChar text[VTX4000_ERROR_MESSAGE_SIZE];
    struct Row {
        const char *elaboration;
        ViStatus secondary;
        std::function<ViStatus(ViSession)> call;
    } rows[] = {
        {"Null address for Test Result", VI_ERROR_PARAMETER2,
         [&](ViSession s) { return Vtx4000_self_test(s, nullptr, nullptr); }},
        {"Null address for Test Message", VI_ERROR_PARAMETER3,
         [&](ViSession s) { return Vtx4000_self_test(s, &result, nullptr); }},
        {"Null address for Error Code", VI_ERROR_PARAMETER2,
         [&](ViSession s) { return Vtx4000_error_query(s, nullptr, text); }},
        {"Null address for Error Message", VI_ERROR_PARAMETER3,
         [&](ViSession s) { return Vtx4000_error_query(s, &code, nullptr); }},
        {"Null address for Error Message", VI_ERROR_PARAMETER3,
         [&](ViSession s) { return Vtx4000_error_message(s, 0, nullptr); }},
        {"Null address for Driver Revision", VI_ERROR_PARAMETER2,
         [&](ViSession s) { return Vtx4000_revision_query(s, nullptr, text); }},
        {"Null address for Instrument Revision", VI_ERROR_PARAMETER3,
         [&](ViSession s) { return Vtx4000_revision_query(s, text, nullptr); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.elaboration);
        takeErrorInfo(vi);
        EXPECT_EQ(row.call(vi), IVI_ERROR_INVALID_PARAMETER);
        ErrorInfo info = takeErrorInfo(vi);
        EXPECT_EQ(info.primary, IVI_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(info.secondary, row.secondary);
        EXPECT_EQ(info.elaboration, row.elaboration);
    }
    EXPECT_EQ(instrument.callCount(), 0u);

    // Without a session the error message still checks its buffer.
    EXPECT_EQ(Vtx4000_error_message(VI_NULL, 0, nullptr), IVI_ERROR_INVALID_PARAMETER);
}

TEST_F(UtilityTest, ArgumentsAreCheckedOnlyAfterTheLock) {
    const ViSession stale = 0x7777;
    ViChar text[VTX4000_REVISION_SIZE];
    std::function<ViStatus()> calls[] = {
        [&] { return Vtx4000_self_test(stale, nullptr, nullptr); },
        [&] { return Vtx4000_error_query(stale, nullptr, nullptr); },
        [&] { return Vtx4000_revision_query(stale, nullptr, text); },
        [&] { return Vtx4000_reset(stale); },
        [&] { return Vtx4000_SaveConfigure(stale); },
    };
    ViStatus lockStatus = Ivi_LockSession(stale, VI_NULL);
    ASSERT_LT(lockStatus, VI_SUCCESS);
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), lockStatus);
    }
}

TEST_F(UtilityTest, ErrorMessageLooksUpTheDriversTable) {
    ViChar message[VTX4000_ERROR_MESSAGE_SIZE] = "";
    EXPECT_EQ(Vtx4000_error_message(VI_NULL, VTX4000_ERROR_DC_ON_REF_VOLT, message), VI_SUCCESS);
    EXPECT_STREQ(message, "Can't setup dc_on reference voltage during output on.");
    open();
    EXPECT_EQ(Vtx4000_error_message(vi, VTX4000_ERROR_INTERFACE, message), VI_SUCCESS);
    EXPECT_STREQ(message, "The interface is wrong.");
}

// Every status code that driver/vtx4000.h defines, as the preprocessor lists them.
const std::pair<const char *, ViStatus> kDriverStatuses[] = {
#define VTX_DEFINE(name) {#name, name},
#include "driver_status_defines.inc"
#undef VTX_DEFINE
};

TEST(ErrorTable, EveryDriverCodeHasOneTextOfItsOwnAndTheLookupGivesIt) {
    std::map<ViStatus, std::string> table;
    std::set<std::string> texts;
    for (const IviStringValueTableEntry *e = Vtx4000_ErrorTable; e->string != VI_NULL; ++e) {
        SCOPED_TRACE(e->string);
        EXPECT_TRUE(table.emplace(e->value, e->string).second) << "a code with two texts";
        EXPECT_TRUE(texts.insert(e->string).second) << "a text shared by two codes";
        EXPECT_GT(std::strlen(e->string), 0u);
        EXPECT_LT(std::strlen(e->string), static_cast<size_t>(VTX4000_ERROR_MESSAGE_SIZE));
    }
    ASSERT_GE(std::size(kDriverStatuses), 11u) << "the header's codes were listed";
    for (const auto &[name, code] : kDriverStatuses) {
        SCOPED_TRACE(name);
        ASSERT_EQ(table.count(code), 1u) << "a driver code without a text";
        ViChar message[VTX4000_ERROR_MESSAGE_SIZE] = "";
        EXPECT_EQ(Vtx4000_error_message(VI_NULL, code, message), VI_SUCCESS);
        EXPECT_EQ(message, table[code]);
    }
    EXPECT_EQ(table.size(), std::size(kDriverStatuses)) << "a text for a code the header lacks";
}

TEST_F(UtilityTest, RevisionQueryReportsDriverAndFirmware) {
    open();
    ViChar driverRev[VTX4000_REVISION_SIZE] = "";
    ViChar instrRev[VTX4000_REVISION_SIZE] = "";
    ASSERT_EQ(Vtx4000_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
    EXPECT_TRUE(
        std::regex_match(driverRev, std::regex("Driver: Vtx4000 1\\.00, Compiler: .*, "
                                               "Components: IVIEngine 1\\.65, VISA-Spec 2\\.20")))
        << driverRev;
    EXPECT_STREQ(instrRev, "1.07");
}

TEST_F(UtilityTest, SaveAndResetSendTheirCommands) {
    open();
    // Instruments from model 6 on are not paced: the reset does not wait 2 s.
    ASSERT_EQ(Vtx4000_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_MODEL, 6), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_SaveConfigure(vi), VI_SUCCESS);
    EXPECT_EQ(instrument.sent(), (std::vector<std::string>{"*SAV"}));

    instrument.clearCalls();
    ASSERT_EQ(Vtx4000_SetOutput(vi, 1), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_reset(vi), VI_SUCCESS);
    // The reset forgets the cached output state, so the next read asks.
    ViInt32 state = -1;
    ASSERT_EQ(Vtx4000_GetOutput(vi, &state), VI_SUCCESS);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(instrument.sent(), (std::vector<std::string>{"OUTP:START", "*RST", "CONF:SETPT 3",
                                                           "CONF:REM:SENS 1", "OUTP?"}));
}

TEST(CheckFloat, RoundsToTheGivenDecimals) {
    struct Row {
        double value;
        ViInt32 digits;
        double expected;
    } rows[] = {
        {12.3456, 3, 12.346},
        {2.7, 0, 3.0},
        {-2.7, 0, -3.0},
        {1234.5, -2, 1200.0},
        {-0.0004, 3, 0.0},
        {2147483.647, 3, 2147483.647},
        // Out of the 32-bit range once scaled: left as it is, for the range check to refuse.
        {3.0e6, 3, 3.0e6},
        {-3.0e6, 3, -3.0e6},
        {1e300, 3, 1e300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + " to " + std::to_string(row.digits));
        ViReal64 result = -1.0;
        EXPECT_EQ(Vtx4000_CheckFloat(row.value, row.digits, &result), VI_SUCCESS);
        EXPECT_DOUBLE_EQ(result, row.expected);
    }
    ViReal64 inPlace = 12.3456;
    Vtx4000_CheckFloat(inPlace, 3, &inPlace);
    EXPECT_DOUBLE_EQ(inPlace, 12.346);
    ViReal64 notANumber = std::numeric_limits<double>::quiet_NaN();
    Vtx4000_CheckFloat(notANumber, 3, &notANumber);
    EXPECT_TRUE(std::isnan(notANumber));
}

TEST_F(UtilityTest, DelayWaitsWithDefaultModelAndFirmware) {
    openSimulated();
    auto start = vtxfake::Clock::now();
    ASSERT_EQ(Vtx4000_Delay(vi, 0.05), VI_SUCCESS);
    EXPECT_GE(vtxfake::Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_LT(Vtx4000_Delay(0x7777, 0.05), VI_SUCCESS);
}

// Whatever part of it is spun, a pause is never shorter than asked: no spin,
// a fixed margin, a margin longer than the pause itself, and the default
// margin that follows the wake-ups (negative in the table).
TEST_F(UtilityTest, PauseIsNeverShorterWhateverItsSpinMargin) {
    for (double spin : {0.0, 100e-6, 0.01, -1.0}) {
        SCOPED_TRACE(spin);
        if (spin < 0.0) {
            vtx4000_set_pause_spin_adaptive();
        } else {
            vtx4000_set_pause_spin(spin);
        }
        for (int i = 0; i < 20; ++i) {
            auto start = vtxfake::Clock::now();
            vtx4000_pause(0.002);
            EXPECT_GE(vtxfake::Clock::now() - start, std::chrono::milliseconds(2));
        }
    }
    vtx4000_set_pause_spin_adaptive();
}

// The first pause of a thread cuts its timer slack to 1 ns, once: a slack that
// the host sets afterwards is left as it is by later pauses.
TEST_F(UtilityTest, DelayCutsTheTimerSlackOncePerThread) {
    openSimulated();
    constexpr unsigned long kHostSlackNs = 123456;
    std::thread([&] {
        ASSERT_EQ(Vtx4000_Delay(vi, 0.001), VI_SUCCESS);
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
        ASSERT_EQ(prctl(PR_SET_TIMERSLACK, kHostSlackNs, 0, 0, 0), 0);
        ASSERT_EQ(Vtx4000_Delay(vi, 0.001), VI_SUCCESS);
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), static_cast<int>(kHostSlackNs));
    }).join();
}

}  // namespace
}  // namespace vtxtest

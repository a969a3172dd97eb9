// The SCPI exchanges behind the attributes: exact command bytes and pauses,
// every reply conversion, the identity and revision texts, and VISA failures
// in each callback shape.
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/driver/comma_locale.h"
#include "tests/unit/driver/driver_fixture.h"

namespace vtxtest {
namespace {

using vtxfake::Op;

// Gives the tests an open, non-simulated session on the scripted instrument with an empty call
// log. A test scripts replies or failures on the instrument, drives the session through vi, then
// compares the logged VISA calls, the returned value and the stored error information with what it
// expects. The base class closes the session afterwards.
class CallbacksTest : public DriverTest {
  protected:
    void SetUp() override {
        // Set before the session opens, so that limits read from the supply leave room for the 80
        // V setpoint below, while the 1000 V of the refusal test stays out of range.
        instrument.model().ratedVoltage = instrument.model().voltageProtection = 100.0;
        // A fatal failure inside open() makes GoogleTest skip the test body, so no test runs on a
        // null session.
        open();
    }

    // The last command sent, and the time the supply was given before it.
    std::string lastCommand(std::chrono::duration<double> *pause = nullptr) const {
        // Works on one copy of the log, so the index found and the gap measured belong to the same
        // list.
        std::vector<vtxfake::Call> calls = instrument.calls();
        // The index is unsigned, so it is tested before it is decremented: the body sees size - 1
        // down to 0, and an empty log is never indexed.
        for (std::size_t i = calls.size(); i-- > 0;) {
            if (calls[i].op == Op::viWrite) {
                // The caller may pass no pause. A write that is the first call in the log has
                // nothing before it, and gapBefore would index out of range, so it reports the
                // longest duration, which passes a minimum-pause check.
                if (pause != nullptr) {
                    *pause = i > 0 ? gapBefore(calls, i) : std::chrono::duration<double>::max();
                }
                return calls[i].bytes;
            }
        }
        // With no write in the log the result is empty and *pause is left as the caller set it.
        return "";
    }

    // Reads a string attribute with a buffer of the driver's I/O size. The check does not abort,
    // because a function that returns a value cannot use ASSERT; after a failure the text is
    // whatever the buffer holds, empty at the start.
    std::string readString(ViAttr attribute) {
        ViChar text[VTX4000_IO_BUFFER_SIZE] = "";
        // Accepts positive statuses too: in IVI and VISA only negative ones are errors.
        EXPECT_GE(Vtx4000_GetAttributeViString(vi, VI_NULL, attribute, sizeof text, text),
                  VI_SUCCESS);
        return text;
    }
};

// The rows share one session and run in order. The 80 V setpoint has to come before the 50 V
// protection level, which would put it out of range, and "output off" comes after "output on" so
// that the final model state can be checked.
TEST_F(CallbacksTest, WritesSendExactCommandsAfterTheirPause) {
    struct Row {
        const char *name;
        std::function<ViStatus(ViSession)> set;
        std::string command;
        // True where the command must come at least kCommandPause after the call before it. False
        // leaves the gap unchecked; it does not demand that there is none.
        bool paused;
    } rows[] = {
        {"voltage 5", [](ViSession s) { return Vtx4000_SetVoltage(s, 5.0); }, "SOUR:VOLT 5.000",
         true},
        {"voltage 12.3456", [](ViSession s) { return Vtx4000_SetVoltage(s, 12.3456); },
         "SOUR:VOLT 12.346", true},
        {"voltage 80", [](ViSession s) { return Vtx4000_SetVoltage(s, 80.0); }, "SOUR:VOLT 80.000",
         true},
        {"voltage limit", [](ViSession s) { return Vtx4000_SetVoltageLimit(s, 50.0); },
         "SOUR:VOLT:PROT 50.000", true},
        {"current", [](ViSession s) { return Vtx4000_SetCurrent(s, 1.25); }, "SOUR:CURR 1.250",
         true},
        {"current limit", [](ViSession s) { return Vtx4000_SetCurrentLimit(s, 20.0); },
         "SOUR:CURR:PROT 20.000", true},
        {"output on", [](ViSession s) { return Vtx4000_SetOutput(s, 1); }, "OUTP:START", false},
        {"output off", [](ViSession s) { return Vtx4000_SetOutput(s, 0); }, "OUTP:STOP", false},
        {"setpoint code",
         [](ViSession s) {
             return Vtx4000_SetAttributeViInt32(s, VI_NULL, VTX4000_ATTR_CONF_SETPT, 2);
         },
         "CONF:SETPT 2", true},
        {"remote sense",
         [](ViSession s) {
             return Vtx4000_SetAttributeViInt32(s, VI_NULL, VTX4000_ATTR_CONF_REM_SENSE, 0);
         },
         "CONF:REM:SENS 0", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.set(vi), VI_SUCCESS);
        // Starts at zero, so if no write is logged the pause check fails instead of passing on a
        // leftover value.
        std::chrono::duration<double> pause{};
        EXPECT_EQ(lastCommand(&pause), row.command);
        if (row.paused) {
            EXPECT_GE(pause, kCommandPause);
        }
    }
    // Shows that the model took the commands as well as logging them: the last output row was off,
    // and the last voltage setpoint was 80 V.
    EXPECT_EQ(instrument.model().output, false);
    EXPECT_EQ(instrument.model().voltage, 80.0);
}

// The pause is counted from the operation's start, so the range check and the
// limit reads run within it; still, every command leaves no sooner than the
// full pause after that start and after the exchange before it.
TEST_F(CallbacksTest, CommandsLeaveAFullPauseAfterTheOperationAndTheLastExchange) {
    // The rows depend on their order: the first drops the cached voltage limit, so its set must
    // query both parts of it, and that refills the cache on which the second row's single command
    // relies.
    struct Row {
        const char *name;
        std::function<ViStatus(ViSession)> run;
        ViAttr invalidate;
        std::vector<std::string> sent;
    } rows[] = {
        {"set, limit read first",
         [](ViSession s) { return Vtx4000_SetVoltage(s, 6.0); },
         VTX4000_ATTR_VOLT_LIMIT,
         {"VOLT?MAX", "SOUR:VOLT:PROT?", "SOUR:VOLT 6.000"}},
        {"set, limit cached",
         [](ViSession s) { return Vtx4000_SetVoltage(s, 5.0); },
         0,
         {"SOUR:VOLT 5.000"}},
        {"read",
         [](ViSession s) {
             ViReal64 value = 0.0;
             return Vtx4000_MeasVoltage(s, &value);
         },
         0,
         {"MEAS:VOLT?"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Zero stands for "drop nothing".
        if (row.invalidate != 0) {
            ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.invalidate), VI_SUCCESS);
        }
        // Cleared after the invalidation, so call 0 belongs to the operation under test.
        instrument.clearCalls();
        // Taken before the driver is entered. For the first write, which has no earlier call in
        // the log, this is the only time its pause can be measured from.
        const vtxfake::Clock::time_point start = vtxfake::Clock::now();
        ASSERT_EQ(row.run(vi), VI_SUCCESS);
        EXPECT_EQ(instrument.sent(), row.sent);
        const std::vector<vtxfake::Call> calls = instrument.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Only writes are held to the pause; the read that fetches a reply may follow its
            // query at once.
            if (calls[i].op != Op::viWrite) continue;
            EXPECT_GE(calls[i].time - start, kCommandPause) << calls[i].bytes;
            if (i > 0) {
                EXPECT_GE(gapBefore(calls, i), kCommandPause) << calls[i].bytes;
            }
        }
    }

    // Another thread's exchange, made while the set waits for the session,
    // counts as the last exchange too.
    ViBoolean locked = VI_FALSE;
    // Holding the session lock here makes the setter thread wait inside its call, while this
    // thread can still use the session.
    ASSERT_EQ(Vtx4000_LockSession(vi, &locked), VI_SUCCESS);
    instrument.clearCalls();
    std::thread setter([&] { EXPECT_EQ(Vtx4000_SetVoltage(vi, 7.0), VI_SUCCESS); });
    // 8 ms is less than the 10 ms pause. A set that counted only from its own start would have
    // about 2 ms left to wait when it gets the lock, too little after the write made below. If the
    // setter starts late the checks still hold, since the lock keeps the order.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    ASSERT_EQ(Vtx4000_WriteInstrData(vi, "OUTP:STOP"), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_UnlockSession(vi, &locked), VI_SUCCESS);
    // Joined before the log is read, so the setter's write is in it, and before vi and the
    // instrument can go away.
    setter.join();
    const std::vector<vtxfake::Call> writes = instrument.calls(Op::viWrite);
    // Exactly two writes: the limit is still cached from the rows above, so the set sends no
    // queries. The check also guards the index 1 used next.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].bytes, "SOUR:VOLT 7.000");
    EXPECT_GE(writes[1].time - writes[0].time, kCommandPause);
}

TEST_F(CallbacksTest, ReadsConvertTheirRepliesLeniently) {
    // Replies are listed in the order the driver must ask for them. A limit read asks for the
    // maximum and then the protection level and yields the lower: 10.5 and 12 give 10.5, 10.5 and
    // 8 give 8. Text after the number is ignored, so "0.5 A" reads as 0.5.
    struct Row {
        ViAttr attribute;
        std::vector<std::pair<std::string, std::string>> replies;
        double expected;
    } rows[] = {
        {VTX4000_ATTR_MEAS_VOLT, {{"MEAS:VOLT?", "+1.234E+01\n"}}, 12.34},
        {VTX4000_ATTR_MEAS_CURR, {{"MEAS:CURR?", "0.5 A\n"}}, 0.5},
        {VTX4000_ATTR_VOLT, {{"SOUR:VOLT?", "7.250\n"}}, 7.25},
        {VTX4000_ATTR_CURR, {{"SOUR:CURR?", "-1e-3\n"}}, -0.001},
        {VTX4000_ATTR_CURR_LIMIT, {{"CURR?MAX", "10.5\n"}, {"SOUR:CURR:PROT?", "12\n"}}, 10.5},
        {VTX4000_ATTR_CURR_LIMIT, {{"CURR?MAX", "10.5\n"}, {"SOUR:CURR:PROT?", "8\n"}}, 8.0},
        {VTX4000_ATTR_CURR_LIMIT, {{"CURR?MAX", "9\n"}, {"SOUR:CURR:PROT?", "9\n"}}, 9.0},
        {VTX4000_ATTR_VOLT_LIMIT, {{"VOLT?MAX", "60\n"}, {"SOUR:VOLT:PROT?", "61\n"}}, 60.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.attribute) + " <- " + row.replies.back().second);
        for (const auto &[query, reply] : row.replies) {
            instrument.setReply(query, reply);
        }
        // Without this the get could be answered from the cache and never reach the scripted
        // reply.
        ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.attribute), VI_SUCCESS);
        instrument.clearCalls();
        // A value that no row expects, so an output the driver never wrote shows up.
        ViReal64 value = -99.0;
        ASSERT_EQ(Vtx4000_GetAttributeViReal64(vi, VI_NULL, row.attribute, &value), VI_SUCCESS);
        EXPECT_DOUBLE_EQ(value, row.expected);
        std::vector<std::string> queries;
        for (const auto &[query, reply] : row.replies) {
            queries.push_back(query);
        }
        // Compares the whole list, so an extra, missing or reordered query fails too.
        EXPECT_EQ(instrument.sent(), queries);
    }
}

// A reply that holds no number is a failure with the reply's bytes in the
// elaboration, never a reading of 0; the caller's value stays as it was, and a
// limit read whose maximum holds none does not ask for the protection level.
TEST_F(CallbacksTest, ReadsWithoutANumberFailAndShowTheReply) {
    // 511 blanks: the buffer less its terminator. The reply just fits, so it must fail for want of
    // a number and not for its length; the elaboration shows its first 48 bytes and then dots.
    const std::string spaces(VTX4000_IO_BUFFER_SIZE - 1, ' ');
    // The reply with zero bytes is given its length, 6, because a plain C string would end at the
    // first of them. Its literal is split so that the digit 1 is not taken into the octal escape
    // before it. The driver finds no number there, though 1.5 follows the zeros, and the
    // elaboration still shows all six bytes.
    struct Row {
        ViAttr attribute;
        std::vector<std::pair<std::string, std::string>> replies;
        std::string elaboration;
    } rows[] = {
        {VTX4000_ATTR_MEAS_VOLT, {{"MEAS:VOLT?", ""}}, "Reply to MEAS:VOLT?: \"\""},
        {VTX4000_ATTR_MEAS_VOLT, {{"MEAS:VOLT?", "\n"}}, "Reply to MEAS:VOLT?: \"\\n\""},
        {VTX4000_ATTR_MEAS_CURR,
         {{"MEAS:CURR?", std::string("\0\0"
                                     "1.5\n",
                                     6)}},
         "Reply to MEAS:CURR?: \"\\x00\\x001.5\\n\""},
        {VTX4000_ATTR_MEAS_CURR, {{"MEAS:CURR?", "\xb0V\n"}}, "Reply to MEAS:CURR?: \"\\xb0V\\n\""},
        {VTX4000_ATTR_VOLT, {{"SOUR:VOLT?", "inf\n"}}, "Reply to SOUR:VOLT?: \"inf\\n\""},
        // A whole reply of blanks that fills the buffer.
        {VTX4000_ATTR_VOLT,
         {{"SOUR:VOLT?", spaces}},
         "Reply to SOUR:VOLT?: \"" + std::string(48, ' ') + "\"..."},
        {VTX4000_ATTR_CURR_LIMIT, {{"CURR?MAX", "MAX\n"}}, "Reply to CURR?MAX: \"MAX\\n\""},
        {VTX4000_ATTR_VOLT_LIMIT,
         {{"VOLT?MAX", "60\n"}, {"SOUR:VOLT:PROT?", "-\n"}},
         "Reply to SOUR:VOLT:PROT?: \"-\\n\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.elaboration);
        for (const auto &[query, reply] : row.replies) {
            instrument.setReply(query, reply);
        }
        ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.attribute), VI_SUCCESS);
        instrument.clearCalls();
        ViReal64 value = -99.0;
        EXPECT_EQ(Vtx4000_GetAttributeViReal64(vi, VI_NULL, row.attribute, &value),
                  VTX4000_ERROR_NO_NUMBER);
        EXPECT_EQ(value, -99.0);
        // Taking the information also clears it, so the next row cannot pass on this row's error.
        const ErrorInfo info = takeErrorInfo(vi);
        EXPECT_EQ(info.primary, VTX4000_ERROR_NO_NUMBER);
        EXPECT_EQ(info.secondary, VI_SUCCESS);
        EXPECT_EQ(info.elaboration, row.elaboration);
        std::vector<std::string> queries;
        for (const auto &[query, reply] : row.replies) {
            queries.push_back(query);
        }
        // In the CURR?MAX row this shows that the protection level was not requested after the
        // maximum failed.
        EXPECT_EQ(instrument.sent(), queries);
    }
    // The integer reads take the same path to failure. ".5" would do as a real number, but an
    // integer needs a digit before the point.
    for (const char *reply : {"", "x1\n", ".5\n"}) {
        SCOPED_TRACE(reply);
        instrument.setReply("CONF:SETPT?", reply);
        ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_CONF_SETPT), VI_SUCCESS);
        ViInt32 value = -7;
        EXPECT_EQ(Vtx4000_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_CONF_SETPT, &value),
                  VTX4000_ERROR_NO_NUMBER);
        EXPECT_EQ(value, -7);
        EXPECT_EQ(takeErrorInfo(vi).primary, VTX4000_ERROR_NO_NUMBER);
    }
}

// A reply that fills the 511-byte buffer without its end is refused whatever
// it begins with: its number may go on in the part not read. The caller's
// value stays, a limit read asks nothing more, and the next query gets its own
// reply. A reply that ends exactly at the bound is whole.
TEST_F(CallbacksTest, CutRepliesAreTooLongNotNumbers) {
    // More zeros than the buffer holds, so the part that is read looks like a complete number
    // while the digits that matter lie beyond it.
    const std::string zeros(520, '0');
    // Cut at 511 bytes, the first reply would read as 0 instead of 1.5, and the padded "STOP"
    // would read as output off. The last row is the boundary: 1 sign, 502 zeros, 7 characters of
    // "1.5E+00" and the line end make exactly 511 bytes. An expected -7 means the caller's value
    // was not touched.
    struct Row {
        ViAttr attribute;
        bool integer;
        std::vector<std::pair<std::string, std::string>> replies;
        ViStatus status;
        double expected;
    } rows[] = {
        {VTX4000_ATTR_MEAS_VOLT,
         false,
         {{"MEAS:VOLT?", "+" + zeros + "1.5E+00\n"}},
         VTX4000_ERROR_REPLY_TOO_LONG,
         -7},
        {VTX4000_ATTR_VOLT,
         false,
         {{"SOUR:VOLT?", std::string(511, ' ') + "12.5\n"}},
         VTX4000_ERROR_REPLY_TOO_LONG,
         -7},
        {VTX4000_ATTR_CURR_LIMIT,
         false,
         {{"CURR?MAX", "1" + zeros + "\n"}},
         VTX4000_ERROR_REPLY_TOO_LONG,
         -7},
        {VTX4000_ATTR_CONF_SETPT,
         true,
         {{"CONF:SETPT?", zeros + "2\n"}},
         VTX4000_ERROR_REPLY_TOO_LONG,
         -7},
        {VTX4000_ATTR_OUTPUT,
         true,
         {{"OUTP?", "STOP" + std::string(600, ' ')}},
         VTX4000_ERROR_REPLY_TOO_LONG,
         -7},
        // 511 bytes, line end included: whole.
        {VTX4000_ATTR_MEAS_VOLT,
         false,
         {{"MEAS:VOLT?", "+" + zeros.substr(0, 502) + "1.5E+00\n"}},
         VI_SUCCESS,
         1.5},
    };
    for (const Row &row : rows) {
        // Each row scripts a single query, so this one is also the whole traffic expected. For
        // CURR?MAX that means the protection level is not asked for.
        const std::string &query = row.replies.front().first;
        SCOPED_TRACE(query + " <- " + std::to_string(row.replies.front().second.size()) + " bytes");
        for (const auto &[q, reply] : row.replies) {
            instrument.setReply(q, reply);
        }
        ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.attribute), VI_SUCCESS);
        instrument.clearCalls();
        // Drops any older error, so the information taken below can only come from this read.
        takeErrorInfo(vi);
        double value = -7;
        // The integer result is copied into the double, so that one comparison serves both
        // getters; -7 survives the copy exactly.
        if (row.integer) {
            ViInt32 number = -7;
            EXPECT_EQ(Vtx4000_GetAttributeViInt32(vi, VI_NULL, row.attribute, &number), row.status);
            value = number;
        } else {
            EXPECT_EQ(Vtx4000_GetAttributeViReal64(vi, VI_NULL, row.attribute, &value), row.status);
        }
        EXPECT_DOUBLE_EQ(value, row.expected);
        EXPECT_EQ(instrument.sent(), std::vector<std::string>{query});
        if (row.status != VI_SUCCESS) {
            const ErrorInfo info = takeErrorInfo(vi);
            EXPECT_EQ(info.primary, VTX4000_ERROR_REPLY_TOO_LONG);
            EXPECT_EQ(info.elaboration, "Reply to " + query + ": more than 511 bytes");
        }
        // If the unread tail of the long reply were still waiting, this query would pick it up in
        // place of its own 0.25.
        instrument.setReply("MEAS:CURR?", "0.25\n");
        ViReal64 next = 0;
        EXPECT_EQ(Vtx4000_MeasCurrent(vi, &next), VI_SUCCESS);
        EXPECT_EQ(next, 0.25);
    }
}

// A time-out or a lost connection leaves the instrument's state unknown, so
// every cached setting is dropped: a later get asks the instrument, and a set
// reads the limits again before it goes out. Other failures keep the cache.
TEST_F(CallbacksTest, TimeOutsAndLostConnectionsDropTheCache) {
    // The operations cover attribute reads and writes as well as the raw transfers, since a lost
    // exchange leaves the state just as unknown in either. The bus error row is the counter-case
    // that must keep the cache.
    struct Row {
        const char *name;
        ViStatus failure;
        std::function<ViStatus(ViSession)> failing;
        bool dropped;
    } rows[] = {
        {"measurement read, connection lost", VI_ERROR_CONN_LOST,
         [](ViSession s) {
             ViReal64 v = 0;
             return Vtx4000_MeasVoltage(s, &v);
         },
         true},
        {"setpoint write, time-out", VI_ERROR_TMO,
         [](ViSession s) { return Vtx4000_SetOutput(s, 1); }, true},
        {"raw read, connection lost", VI_ERROR_CONN_LOST,
         [](ViSession s) {
             ViChar text[16];
             ViInt32 count = 0;
             return Vtx4000_ReadInstrData(s, sizeof text, text, &count);
         },
         true},
        {"raw write, time-out", VI_ERROR_TMO,
         [](ViSession s) { return Vtx4000_WriteInstrData(s, "*CLS"); }, true},
        {"measurement read, bus error", VI_ERROR_IO,
         [](ViSession s) {
             ViReal64 v = 0;
             return Vtx4000_MeasVoltage(s, &v);
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Also refills the limits that the row before may have dropped, so every row starts with a
        // full cache.
        ASSERT_EQ(Vtx4000_SetVoltage(vi, 5.0), VI_SUCCESS);
        ViReal64 volts = 0;
        ASSERT_EQ(Vtx4000_GetVoltage(vi, &volts), VI_SUCCESS);
        instrument.clearCalls();
        // The supply restarts at its power-on settings behind the session.
        instrument.model().voltage = 0.0;
        // Armed after the preparations, so that the failure hits the first VISA call of the
        // operation under test.
        instrument.failCall(1, row.failure);
        EXPECT_EQ(row.failing(vi), row.failure);
        // Disarms the failure; the calls below must reach the instrument.
        instrument.failCall(0, VI_SUCCESS);
        takeErrorInfo(vi);
        instrument.clearCalls();

        EXPECT_EQ(Vtx4000_GetVoltage(vi, &volts), VI_SUCCESS);
        // The cache holds 5 V and the model 0 V, so the value tells which of them answered.
        EXPECT_EQ(volts, row.dropped ? 0.0 : 5.0);
        EXPECT_EQ(Vtx4000_SetVoltage(vi, 5.0), VI_SUCCESS);
        // The first query comes from the get, the next two from the set reading its limits again,
        // then the setpoint goes out. With the cache kept, the get sends nothing and only the
        // setpoint remains.
        std::vector<std::string> expected = {"SOUR:VOLT?", "VOLT?MAX", "SOUR:VOLT:PROT?",
                                             "SOUR:VOLT 5.000"};
        if (!row.dropped) {
            expected = {"SOUR:VOLT 5.000"};
        }
        EXPECT_EQ(instrument.sent(), expected);
        EXPECT_EQ(instrument.model().voltage, 5.0);
    }
}

// Integer replies are cut at the decimal point, so "2.9" gives 2. The output state is read as a
// word: START is 1, STOP is 0, and "ON" is refused with the caller's -7 left in place.
TEST_F(CallbacksTest, IntegerAndOutputReadsConvertTheirReplies) {
    struct Row {
        ViAttr attribute;
        std::string query;
        std::string reply;
        ViStatus status;
        ViInt32 expected;
    } rows[] = {
        {VTX4000_ATTR_CONF_SETPT, "CONF:SETPT?", "2\n", VI_SUCCESS, 2},
        {VTX4000_ATTR_CONF_SETPT, "CONF:SETPT?", "2.9", VI_SUCCESS, 2},
        {VTX4000_ATTR_CONF_REM_SENSE, "CONF:REM:SENS?", "1\n", VI_SUCCESS, 1},
        {VTX4000_ATTR_OUTPUT, "OUTP?", "START\n", VI_SUCCESS, 1},
        {VTX4000_ATTR_OUTPUT, "OUTP?", "STOP\n", VI_SUCCESS, 0},
        {VTX4000_ATTR_OUTPUT, "OUTP?", "ON\n", IVI_ERROR_INVALID_VALUE, -7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query + " <- " + row.reply);
        instrument.setReply(row.query, row.reply);
        ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.attribute), VI_SUCCESS);
        ViInt32 value = -7;
        EXPECT_EQ(Vtx4000_GetAttributeViInt32(vi, VI_NULL, row.attribute, &value), row.status);
        EXPECT_EQ(value, row.expected);
    }
}

// The response attribute returns the whole reply with its line end; the field attributes return
// the text between the commas, and the firmware revision comes without the line end.
TEST_F(CallbacksTest, IdentityAttributesComeFromTheReply) {
    instrument.model().identity = "Veltrix Co,VX1200-40-30,SN000123,1.07\n";
    EXPECT_EQ(readString(VTX4000_ATTR_ID_QUERY_RESPONSE),
              "Veltrix Co,VX1200-40-30,SN000123,1.07\n");
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_MANUFACTURER), "Veltrix Co");
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_MODEL), "VX1200-40-30");
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION), "1.07");
    // The compiler's name and version depend on the build, so only their form is checked;
    // regex_match requires the whole string to fit.
    std::regex revision(
        "Driver: Vtx4000 1\\.00, Compiler: (GCC|Clang) [0-9]+\\.[0-9][0-9], "
        "Components: IVIEngine 1\\.65, VISA-Spec 2\\.20");
    EXPECT_TRUE(std::regex_match(readString(IVI_ATTR_SPECIFIC_DRIVER_REVISION), revision));
}

// Unlike a number, an identity that is too long is cut and not refused. The three leading fields
// take 22 bytes, so the 511 bytes kept hold 489 of the 600 F's, and the firmware field is bounded
// again at 256.
TEST_F(CallbacksTest, LongIdentityRepliesAreCutToTheirBounds) {
    std::string longReply = "Veltrix Co,VX1200,SN1," + std::string(600, 'F') + "\n";
    instrument.model().identity = longReply;
    ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_ID_QUERY_RESPONSE), VI_SUCCESS);
    EXPECT_EQ(readString(VTX4000_ATTR_ID_QUERY_RESPONSE), longReply.substr(0, 511));
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION), std::string(256, 'F'));
}

TEST_F(CallbacksTest, SimulatedIdentityFieldsComeFromTheDefaultReply) {
    // SetUp has already opened a session. It must be closed before vi is overwritten, or it would
    // outlive the test; the handle is then nulled so that TearDown does not close it twice should
    // the next open fail.
    ASSERT_EQ(Vtx4000_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    openSimulated();
    // openSimulated leaves its own calls in the log, unlike open, so they are cleared before the
    // count is checked.
    instrument.clearCalls();
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_MANUFACTURER), "VELTRIX");
    EXPECT_EQ(readString(IVI_ATTR_INSTRUMENT_MODEL), "VX1200-40-30");
    // Simulation must answer without touching VISA at all.
    EXPECT_EQ(instrument.callCount(), 0u);
}

// A VISA failure in any callback shape returns the VISA status, records it
// with nothing else, sends nothing more and leaves the caller's value alone.
TEST_F(CallbacksTest, VisaFailuresAreRecordedAndLeaveTheValueAlone) {
    // A write that fails does not appear in sent, so the list holds just the commands that went
    // out before the failure. Operations that return no real number ignore the pointer they are
    // given.
    struct Row {
        const char *shape;
        Op failing;
        ViAttr invalidate;
        std::function<ViStatus(ViSession, ViReal64 *)> run;
        std::vector<std::string> sent;
    } rows[] = {
        {"number write",
         Op::viWrite,
         0,
         [](ViSession s, ViReal64 *) { return Vtx4000_SetCurrent(s, 1.0); },
         {"CURR?MAX", "SOUR:CURR:PROT?"}},
        {"number read, write fails",
         Op::viWrite,
         VTX4000_ATTR_VOLT,
         [](ViSession s, ViReal64 *v) { return Vtx4000_GetVoltage(s, v); },
         {}},
        {"number read, read fails",
         Op::viRead,
         VTX4000_ATTR_VOLT,
         [](ViSession s, ViReal64 *v) { return Vtx4000_GetVoltage(s, v); },
         {"SOUR:VOLT?"}},
        {"limit read",
         Op::viRead,
         VTX4000_ATTR_VOLT_LIMIT,
         [](ViSession s, ViReal64 *v) { return Vtx4000_GetVoltageLimit(s, v); },
         {"VOLT?MAX"}},
        {"output write",
         Op::viWrite,
         0,
         [](ViSession s, ViReal64 *) { return Vtx4000_SetOutput(s, 1); },
         {}},
        {"output read",
         Op::viRead,
         VTX4000_ATTR_OUTPUT,
         [](ViSession s, ViReal64 *v) {
             ViInt32 state = 0;
             return Vtx4000_GetOutput(s, &state);
         },
         {"OUTP?"}},
        {"identity read",
         Op::viRead,
         VTX4000_ATTR_ID_QUERY_RESPONSE,
         [](ViSession s, ViReal64 *) {
             ViChar text[VTX4000_IO_BUFFER_SIZE];
             return Vtx4000_GetAttributeViString(s, VI_NULL, VTX4000_ATTR_ID_QUERY_RESPONSE,
                                                 sizeof text, text);
         },
         {"*IDN?"}},
        {"firmware read",
         Op::viVScanf,
         0,
         [](ViSession s, ViReal64 *) {
             ViChar text[VTX4000_IO_BUFFER_SIZE];
             return Vtx4000_GetAttributeViString(s, VI_NULL, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION,
                                                 sizeof text, text);
         },
         {"*IDN?"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shape);
        if (row.invalidate != 0) {
            ASSERT_EQ(Vtx4000_InvalidAttribute(vi, row.invalidate), VI_SUCCESS);
        }
        // Matches only the current setpoint row, whose failure must come after its limit queries.
        if (row.failing == Op::viWrite && !row.sent.empty()) {
            // Let the limit queries through; fail the command itself.
            ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_CURR_LIMIT), VI_SUCCESS);
            instrument.clearCalls();
            // The two limit queries take four calls, a write and a read each, so the fifth is the
            // setpoint command. Failing the next write instead would stop CURR?MAX.
            instrument.failCall(5, VI_ERROR_TMO);
        } else {
            instrument.clearCalls();
            instrument.failNext(row.failing, VI_ERROR_TMO);
        }
        takeErrorInfo(vi);
        ViReal64 value = -42.0;
        EXPECT_EQ(row.run(vi, &value), VI_ERROR_TMO);
        EXPECT_EQ(value, -42.0);
        EXPECT_EQ(instrument.sent(), row.sent);
        ErrorInfo info = takeErrorInfo(vi);
        EXPECT_EQ(info.primary, VI_ERROR_TMO);
        EXPECT_EQ(info.secondary, 0);
        EXPECT_EQ(info.elaboration, "");
        // Disarms the failure before the next row prepares its session.
        instrument.failCall(0, VI_SUCCESS);
    }
}

TEST_F(CallbacksTest, RefusedVoltageRecordsItsElaboration) {
    takeErrorInfo(vi);
    // Well above the limit set up by the fixture. The secondary code names the second parameter,
    // the voltage, and the elaboration gives it in words.
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 1000.0), IVI_ERROR_INVALID_VALUE);
    ErrorInfo info = takeErrorInfo(vi);
    EXPECT_EQ(info.primary, IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(info.secondary, VI_ERROR_PARAMETER2);
    EXPECT_EQ(info.elaboration, "Voltage");

    EXPECT_EQ(Vtx4000_SetOutput(vi, 2), IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(takeErrorInfo(vi).elaboration, "Output ON/OFF");
}

TEST_F(CallbacksTest, CommaLocaleChangesNeitherCommandsNorReplies) {
    // Must live until the last check, since its destructor puts the "C" locale back. A conversion
    // that followed the locale would send "12,346" and would stop reading "12.5" at the point.
    CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no comma locale could be made here";
    }
    ASSERT_EQ(Vtx4000_SetVoltage(vi, 12.346), VI_SUCCESS);
    EXPECT_EQ(lastCommand(), "SOUR:VOLT 12.346");
    instrument.setReply("MEAS:VOLT?", "12.5\n");
    ViReal64 value = 0.0;
    ASSERT_EQ(Vtx4000_MeasVoltage(vi, &value), VI_SUCCESS);
    EXPECT_EQ(value, 12.5);
}

}  // namespace
}  // namespace vtxtest

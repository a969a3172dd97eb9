// Opening and closing a driver session: the exact open sequence, the identity
// check, failures at every VISA call, reset on open and simulation.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/driver/driver_fixture.h"

namespace vtxtest {
namespace {

using vtxfake::Op;

class SessionTest : public DriverTest {};

TEST_F(SessionTest, OpenConfiguresVisaThenIdentifiesAndSetsUp) {
    ASSERT_EQ(Vtx4000_init(resource, VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    std::vector<vtxfake::Call> calls = instrument.calls();

    std::size_t first = findCall(calls, Op::viOpen, "GPIB0::5::0");
    ASSERT_LT(first, calls.size());
    struct Expected {
        Op op;
        std::string bytes;
        ViAttr attribute;
        ViAttrState value;
    } expected[] = {
        {Op::viOpen, "GPIB0::5::0", 0, 0},
        {Op::viSetAttribute, "", VI_ATTR_TMO_VALUE, 5000},
        {Op::viSetBuf, "", VI_READ_BUF | VI_WRITE_BUF, 4000},
        {Op::viSetAttribute, "", VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
        {Op::viSetAttribute, "", VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS},
        {Op::viWrite, "*IDN?", 0, 0},
        {Op::viRead, instrument.model().identity, 0, 0},
        {Op::viWrite, "CONF:SETPT 3", 0, 0},
        {Op::viWrite, "CONF:REM:SENS 1", 0, 0},
    };
    ASSERT_EQ(calls.size() - first, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const vtxfake::Call &call = calls[first + i];
        SCOPED_TRACE(std::string(vtxfake::opName(expected[i].op)) + " " + expected[i].bytes);
        EXPECT_EQ(call.op, expected[i].op);
        EXPECT_EQ(call.bytes, expected[i].bytes);
        EXPECT_EQ(call.attribute, expected[i].attribute);
        EXPECT_GE(call.status, VI_SUCCESS);
        if (i > 0) {
            // Every later call goes to the instrument session that viOpen gave.
            EXPECT_EQ(call.session, calls[first].value);
            EXPECT_EQ(call.value, expected[i].value);
        }
    }
    // The identity query and both setup commands each wait for the supply.
    for (std::size_t offset : {5u, 7u, 8u}) {
        SCOPED_TRACE(calls[first + offset].bytes);
        EXPECT_GE(gapBefore(calls, first + offset), kCommandPause);
    }
}

TEST_F(SessionTest, IdentityCheckAcceptsOnlyTheMakersFourFieldReply) {
    struct Row {
        const char *reply;
        ViStatus status;
    } rows[] = {
        {"Veltrix Co,VX1200-40-30,SN1,1.07\n", VI_SUCCESS},
        {"Veltrix Corporation,VX1200,SN1,1.07\n", VI_SUCCESS},
        {"Veltrix Co,VX1200,SN1,1.07,beta\n", VI_SUCCESS},
        {"VELTRIX CO,VX1200,SN1,1.07\n", VI_ERROR_FAIL_ID_QUERY},
        {"VELTRIX,VX1200-40-30\n", VI_ERROR_FAIL_ID_QUERY},
        {"Veltrix Co,VX1200,SN1\n", VI_ERROR_FAIL_ID_QUERY},
        {"Veltrix Co,,SN1,1.07\n", VI_ERROR_FAIL_ID_QUERY},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        instrument.model().identity = row.reply;
        ViSession session = 0;
        ASSERT_EQ(Ivi_SpecificDriverNew("Vtx4000", "", &session), VI_SUCCESS);
        EXPECT_EQ(Vtx4000_IviInit(resource, VI_TRUE, VI_FALSE, session), row.status);
        if (row.status < VI_SUCCESS) {
            ErrorInfo info = takeErrorInfo(session);
            EXPECT_EQ(info.primary, row.status);
            EXPECT_EQ(info.secondary, 0);
            EXPECT_EQ(info.elaboration, "");
            // The VISA session opened for the check is closed again; only the
            // engine's resource manager stays until the session is disposed.
            EXPECT_EQ(instrument.openSessions(), 1u);
        }
        Vtx4000_close(session);
        EXPECT_EQ(instrument.openSessions(), 0u);
    }
}

TEST_F(SessionTest, OpenWithoutIdentityCheckDoesNotQueryIdentity) {
    instrument.model().identity = "somebody else\n";
    ASSERT_EQ(Vtx4000_init(resource, VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    std::vector<std::string> sent = instrument.sent();
    EXPECT_EQ(sent, (std::vector<std::string>{"CONF:SETPT 3", "CONF:REM:SENS 1"}));
}

TEST_F(SessionTest, NullHandlePointerIsRefusedAsItsParameter) {
    EXPECT_EQ(Vtx4000_init(resource, VI_TRUE, VI_FALSE, nullptr), IVI_ERROR_INVALID_PARAMETER);
    ErrorInfo info = takeErrorInfo(VI_NULL);
    EXPECT_EQ(info.primary, IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(info.secondary, VI_ERROR_PARAMETER4);
    EXPECT_EQ(info.elaboration, "Null address for Instrument Handle");

    EXPECT_EQ(Vtx4000_InitWithOptions(resource, VI_TRUE, VI_FALSE, "", nullptr),
              IVI_ERROR_INVALID_PARAMETER);
    info = takeErrorInfo(VI_NULL);
    EXPECT_EQ(info.secondary, VI_ERROR_PARAMETER5);
    EXPECT_EQ(info.elaboration, "Null address for Instrument Handle");
    EXPECT_EQ(instrument.callCount(), 0u);
}

// Fails each VISA call of a successful open in turn, once and persistently:
// every open fails, leaves the handle 0, and closes every VISA session that
// was opened for it (the engine's resource manager included).
TEST_F(SessionTest, EveryFailedVisaCallFailsTheOpenAndFreesIt) {
    ASSERT_EQ(Vtx4000_init(resource, VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    std::size_t openCalls = instrument.callCount();
    ASSERT_EQ(Vtx4000_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    for (bool persistent : {false, true}) {
        for (std::size_t n = 1; n <= openCalls; ++n) {
            SCOPED_TRACE((persistent ? "persistent failure from call " : "failure at call ") +
                         std::to_string(n));
            instrument.clearCalls();
            instrument.failCall(n, VI_ERROR_IO, persistent);
            ViSession session = 12345;
            EXPECT_LT(Vtx4000_init(resource, VI_TRUE, VI_FALSE, &session), VI_SUCCESS);
            EXPECT_EQ(session, VI_NULL);
            instrument.failCall(0, VI_SUCCESS);
            std::vector<vtxfake::Call> calls = instrument.calls();
            for (const vtxfake::Call &created : calls) {
                if ((created.op == Op::viOpen || created.op == Op::viOpenDefaultRM) &&
                    created.status >= VI_SUCCESS) {
                    bool closed =
                        std::any_of(calls.begin(), calls.end(), [&](const vtxfake::Call &call) {
                            return call.op == Op::viClose && call.session == created.value;
                        });
                    EXPECT_TRUE(closed) << "session " << created.value << " was never closed";
                }
            }
        }
        // Closes that the persistent failures refused leave sessions the fake
        // still counts as open; the driver did ask for them to be closed.
        instrument.forgetSessions();
    }
}

TEST_F(SessionTest, ResetOnOpenResetsThenSetsUpAfterItsPause) {
    ASSERT_EQ(Vtx4000_init(resource, VI_TRUE, VI_TRUE, &vi), VI_SUCCESS);
    std::vector<vtxfake::Call> writes = instrument.calls(Op::viWrite);
    std::vector<std::string> sent;
    sent.reserve(writes.size());
    for (const vtxfake::Call &call : writes) {
        sent.push_back(call.bytes);
    }
    ASSERT_EQ(sent, (std::vector<std::string>{"*IDN?", "*RST", "CONF:SETPT 3", "CONF:REM:SENS 1"}));
    EXPECT_GE(writes[2].time - writes[1].time, std::chrono::seconds(2));
}

TEST_F(SessionTest, CloseReleasesTheVisaSessionAndTheHandle) {
    open();
    ViSession closed = vi;
    ASSERT_EQ(Vtx4000_close(vi), VI_SUCCESS);
    vi = VI_NULL;
    EXPECT_EQ(instrument.openSessions(), 0u);
    EXPECT_LT(Vtx4000_SetVoltage(closed, 1.0), VI_SUCCESS);
    EXPECT_LT(Vtx4000_close(closed), VI_SUCCESS);
}

TEST_F(SessionTest, SimulatedSessionMakesNoVisaCall) {
    openSimulated();
    ViReal64 volts = -1.0;
    ViInt32 code = -1;
    ViChar message[VTX4000_ERROR_MESSAGE_SIZE];
    ViChar driverRev[VTX4000_REVISION_SIZE];
    ViChar instrRev[VTX4000_REVISION_SIZE];
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 0.0), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_MeasVoltage(vi, &volts), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetOutput(vi, 1), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(message, "No error.");
    EXPECT_EQ(Vtx4000_reset(vi), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SaveConfigure(vi), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
    ViSession io = 99;
    EXPECT_EQ(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, &io), VI_SUCCESS);
    EXPECT_EQ(io, VI_NULL);
    EXPECT_EQ(Vtx4000_close(vi), VI_SUCCESS);
    vi = VI_NULL;

    // The identity check still runs, on the default reply, which has two fields.
    ViSession checked = 0;
    EXPECT_EQ(Vtx4000_InitWithOptions(resource, VI_TRUE, VI_FALSE, "Simulate=1", &checked),
              VI_ERROR_FAIL_ID_QUERY);
    EXPECT_EQ(checked, VI_NULL);
    EXPECT_EQ(instrument.callCount(), 0u);
}

}  // namespace
}  // namespace vtxtest

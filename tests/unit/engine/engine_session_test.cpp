// Sessions: option strings, resource names, inherent attributes, channels,
// the resource-manager session, disposal and raw I/O.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/option_string.h"
#include "tests/unit/engine/engine_fixture.h"

namespace {

using vtxfake::Op;
using vtxivi::Options;
using vtxivi::parseOptionString;

TEST(EngineOptionString, GoodStringsGiveTheirSettings) {
    struct Row {
        const char *text;
        bool rangeCheck, queryStatus, cache, simulate, recordCoercions;
        const char *driverSetup;
    } rows[] = {
        {VI_NULL, true, false, true, false, false, ""},
        {"", true, false, true, false, false, ""},
        {"Simulate=1", true, false, true, true, false, ""},
        {" simulate = VI_TRUE , RANGECHECK=false,cache=0 ", false, false, false, true, false, ""},
        {"QueryInstrStatus=True,RecordCoercions=vi_true", true, true, true, false, true, ""},
        {"Simulate=0,,", true, false, true, false, false, ""},
        {"Cache=1, DriverSetup=Model:X, Trace = on", true, false, true, false, false,
         "Model:X, Trace = on"},
        {"DriverSetup=", true, false, true, false, false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text ? row.text : "(null)");
        Options o;
        std::string offending;
        ASSERT_EQ(parseOptionString(row.text, o, offending), VI_SUCCESS);
        EXPECT_EQ(o.rangeCheck, row.rangeCheck);
        EXPECT_EQ(o.queryInstrStatus, row.queryStatus);
        EXPECT_EQ(o.cache, row.cache);
        EXPECT_EQ(o.simulate, row.simulate);
        EXPECT_EQ(o.recordCoercions, row.recordCoercions);
        EXPECT_EQ(o.driverSetup, row.driverSetup);
    }
}

TEST(EngineOptionString, BadStringsAreRefusedWithTheirStatus) {
    struct Row {
        const char *text;
        ViStatus expected;
    } rows[] = {
        {"Simulate=2", IVI_ERROR_BAD_OPTION_VALUE}, {"Simulate=yes", IVI_ERROR_BAD_OPTION_VALUE},
        {"Speed=1", IVI_ERROR_BAD_OPTION_NAME},     {"Cache=1,Bogus", IVI_ERROR_BAD_OPTION_NAME},
        {"=x", IVI_ERROR_MISSING_OPTION_NAME},      {"Cache=", IVI_ERROR_MISSING_OPTION_VALUE},
        {"Cache", IVI_ERROR_MISSING_OPTION_VALUE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        Options o;
        std::string offending;
        EXPECT_EQ(parseOptionString(row.text, o, offending), row.expected);
        EXPECT_FALSE(offending.empty());
    }
}

class Sessions : public EngineTest {};

TEST_F(Sessions, NewSessionOpensItsResourceManagerAndDisposeClosesIt) {
    ViSession vi = open();
    const std::vector<vtxfake::Call> opened = instrument.calls(Op::viOpenDefaultRM);
    ASSERT_EQ(opened.size(), 1u);
    ViSession rm = 0;
    ASSERT_EQ(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_VISA_RM_SESSION, 0, &rm), VI_SUCCESS);
    EXPECT_EQ(opened[0].value, rm);
    EXPECT_EQ(instrument.openSessions(), 1u);
    EXPECT_EQ(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_VISA_RM_SESSION,
                                        IVI_VAL_DIRECT_USER_CALL, &rm),
              IVI_ERROR_ATTR_NOT_READABLE);
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    const std::vector<vtxfake::Call> closed = instrument.calls(Op::viClose);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].session, rm);
    EXPECT_EQ(closed[0].status, VI_SUCCESS);
    EXPECT_EQ(instrument.openSessions(), 0u);
    // The handle is stale now, for every entry point.
    EXPECT_EQ(Ivi_Dispose(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_VISA_RM_SESSION, 0, &rm),
              IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(Ivi_LockSession(vi, VI_NULL), IVI_ERROR_INVALID_SESSION_HANDLE);
    // A new session gets another handle.
    EXPECT_NE(open(), vi);
}

// A handle value comes back after 65535 reuses of its slot. A thread whose
// last operation was on the old session must reach the new one under it.
TEST_F(Sessions, AHandleValueThatComesBackReachesTheNewSession) {
    ViSession old = 0;
    ASSERT_EQ(Ivi_SpecificDriverNew("Vtx4000", "Simulate=1", &old), VI_SUCCESS);
    ViBoolean simulate = VI_FALSE;
    ASSERT_EQ(Ivi_GetAttributeViBoolean(old, VI_NULL, IVI_ATTR_SIMULATE, 0, &simulate), VI_SUCCESS);
    ASSERT_EQ(Ivi_Dispose(old), VI_SUCCESS);
    // The slot is reused on another thread, so this one has used nothing since.
    ViSession again = 0;
    std::thread([&] {
        for (int i = 0; i < 0x10000 && again != old; ++i) {
            if (again) Ivi_Dispose(again);
            if (Ivi_SpecificDriverNew("Vtx4000", "Simulate=1", &again) != VI_SUCCESS) return;
        }
    }).join();
    ASSERT_EQ(again, old);
    sessions.push_back(again);
    EXPECT_EQ(Ivi_GetAttributeViBoolean(again, VI_NULL, IVI_ATTR_SIMULATE, 0, &simulate),
              VI_SUCCESS);
}

TEST_F(Sessions, FailedResourceManagerLeavesNoSession) {
    instrument.failNext(Op::viOpenDefaultRM, VI_ERROR_LIBRARY_NFOUND);
    ViSession vi = 77;
    EXPECT_EQ(Ivi_SpecificDriverNew("Vtx4000", "", &vi), VI_ERROR_LIBRARY_NFOUND);
    EXPECT_EQ(vi, 0u);
    EXPECT_EQ(Ivi_SpecificDriverNew("Vtx4000", "", VI_NULL), IVI_ERROR_NULL_POINTER);
}

TEST_F(Sessions, RefusedOptionStringNamesTheOptionInTheThreadsErrorInfo) {
    ViSession vi = 77;
    EXPECT_EQ(Ivi_SpecificDriverNew("Vtx4000", "Simulate=1,Colour=red", &vi),
              IVI_ERROR_BAD_OPTION_NAME);
    EXPECT_EQ(vi, 0u);
    ViStatus primary = 0;
    char text[256];
    ASSERT_EQ(Ivi_GetErrorInfo(VI_NULL, &primary, VI_NULL, text), VI_SUCCESS);
    EXPECT_EQ(primary, IVI_ERROR_BAD_OPTION_NAME);
    EXPECT_STREQ(text, "Colour=red");
}

TEST_F(Sessions, InherentAttributesCarryTheOptionsAndTheDriversSettings) {
    ViSession vi = open("QueryInstrStatus=1, DriverSetup=Model:A");
    EXPECT_EQ(Ivi_QueryInstrStatus(vi), VI_TRUE);
    EXPECT_EQ(Ivi_RangeChecking(vi), VI_TRUE);
    EXPECT_EQ(Ivi_Simulating(vi), VI_FALSE);
    char text[256];
    ASSERT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, IVI_ATTR_DRIVER_SETUP, 0, sizeof text, text),
              VI_SUCCESS);
    EXPECT_STREQ(text, "Model:A");
    ASSERT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 0, sizeof text,
                                       text),
              VI_SUCCESS);
    EXPECT_STREQ(text, "Vtx4000");
    // What the driver's set-up writes, each with its own type and option flags 0.
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, 0, 1),
              VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_IO_SESSION_TYPE, 0, "VISA"),
              VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViAddr(vi, VI_NULL, IVI_ATTR_CHECK_STATUS_CALLBACK, 0,
                                     reinterpret_cast<ViAddr>(&Ivi_Dispose)),
              VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViBoolean(vi, VI_NULL, IVI_ATTR_IO_SESSION_SUPPORTS_WR_BUF_MODE, 0,
                                        VI_TRUE),
              VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViSession(vi, "", IVI_ATTR_IO_SESSION, 0, 4242), VI_SUCCESS);
    EXPECT_EQ(Ivi_IOSession(vi), 4242u);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION,
                                      IVI_VAL_DIRECT_USER_CALL, 2),
              IVI_ERROR_ATTR_NOT_WRITEABLE);
    ViInt32 major = 0;
    ASSERT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION,
                                      IVI_VAL_DIRECT_USER_CALL, &major),
              VI_SUCCESS);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, "x"),
              IVI_ERROR_TYPES_DO_NOT_MATCH);
}

TEST_F(Sessions, ChannelTableAdmitsOnlyItsNames) {
    ViSession vi = open();
    ASSERT_EQ(Ivi_BuildChannelTable(vi, "1", VI_FALSE, VI_NULL), VI_SUCCESS);
    for (const char *name : {(const char *)VI_NULL, "", "1"}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(Ivi_InvalidateAttribute(vi, name, IVI_ATTR_CACHE), VI_SUCCESS);
    }
    EXPECT_EQ(Ivi_InvalidateAttribute(vi, "2", IVI_ATTR_CACHE), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
    ASSERT_EQ(Ivi_BuildChannelTable(vi, "1", VI_TRUE, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(Ivi_InvalidateAttribute(vi, "2", IVI_ATTR_CACHE), VI_SUCCESS);
    EXPECT_EQ(Ivi_ApplyDefaultSetup(vi), VI_SUCCESS);
}

TEST_F(Sessions, ResourceNameIsCopiedWholeOrRefused) {
    char name[IVI_MAX_MESSAGE_BUF_SIZE], options[IVI_MAX_MESSAGE_BUF_SIZE];
    ViBoolean logical = VI_TRUE;
    ASSERT_EQ(
        Ivi_GetInfoFromResourceName((ViRsrc) "GPIB0::5::0", "Simulate=1", name, options, &logical),
        VI_SUCCESS);
    EXPECT_STREQ(name, "GPIB0::5::0");
    EXPECT_STREQ(options, "Simulate=1");
    EXPECT_EQ(logical, VI_FALSE);
    std::string longest(255, 'a'), tooLong(256, 'a');
    EXPECT_EQ(Ivi_GetInfoFromResourceName(longest.data(), VI_NULL, name, options, VI_NULL),
              VI_SUCCESS);
    EXPECT_EQ(std::strlen(name), 255u);
    EXPECT_STREQ(options, "");
    EXPECT_EQ(Ivi_GetInfoFromResourceName(tooLong.data(), "", name, options, VI_NULL),
              IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_GetInfoFromResourceName((ViRsrc) "x", tooLong.c_str(), name, options, VI_NULL),
              IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_GetInfoFromResourceName(VI_NULL, "", name, options, VI_NULL),
              IVI_ERROR_NULL_POINTER);
}

TEST_F(Sessions, RawIoWritesAndReadsOnTheIoSession) {
    ViSession vi = open();
    char buf[16];
    ViInt32 count = -1;
    EXPECT_EQ(Ivi_WriteInstrData(vi, "*IDN?"), IVI_ERROR_NOT_INITIALIZED);  // no I/O session yet
    ViSession rm = 0;
    ViSession io = 0;
    ASSERT_EQ(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_VISA_RM_SESSION, 0, &rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "GPIB0::5::INSTR", VI_NO_LOCK, 0, &io), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViSession(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, io), VI_SUCCESS);
    instrument.setReply("READ?", "5.000\n");
    ASSERT_EQ(Ivi_WriteInstrData(vi, "READ?"), VI_SUCCESS);
    const std::vector<vtxfake::Call> writes = instrument.calls(Op::viWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].session, io);
    EXPECT_EQ(writes[0].bytes, "READ?");
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(Ivi_ReadInstrData(vi, 15, buf, &count), VI_SUCCESS);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::string(buf, 6), "5.000\n");
    // A reply longer than the count is read on by the next read.
    instrument.setReply("LONG?", "0123456789");
    ASSERT_EQ(Ivi_WriteInstrData(vi, "LONG?"), VI_SUCCESS);
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(Ivi_ReadInstrData(vi, 4, buf, &count), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(buf[4], 'x');  // nothing past the byte limit
    ASSERT_EQ(Ivi_ReadInstrData(vi, 15, buf, &count), VI_SUCCESS);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(count)), "456789");
    EXPECT_EQ(Ivi_ReadInstrData(vi, 4, buf, &count), VI_ERROR_TMO);
    EXPECT_EQ(Ivi_ReadInstrData(vi, -1, buf, &count), IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_WriteInstrData(vi, VI_NULL), IVI_ERROR_NULL_POINTER);
    EXPECT_EQ(viClose(io), VI_SUCCESS);
}

TEST_F(Sessions, RawIoIsRefusedWhileSimulating) {
    ViSession vi = open("Simulate=1");
    char buf[8];
    EXPECT_EQ(Ivi_WriteInstrData(vi, "*RST"), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(Ivi_ReadInstrData(vi, 4, buf, VI_NULL), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
    EXPECT_TRUE(instrument.calls(Op::viWrite).empty());
    EXPECT_TRUE(instrument.calls(Op::viRead).empty());
}

// The session and attribute that callEveryEntryPointWithNulls hands to every
// parameter named `vi` or `attributeId`.
ViSession gVi = 0;
ViAttr gAttributeId = 0;

// Calls an entry point with every argument zero or null.
template <typename R, typename... A>
R withZeros(R (*entry)(A...)) {
    return entry(A{}...);
}

// Calls every entry point of the list with null pointers and zero values, but
// the session `vi` and attribute `id`: none may crash or write through a null
// pointer, whatever status it answers. Disposes of the session last. Each row
// becomes a function of the row's parameters whose inner block hides the
// parameters named vi and attributeId.
void callEveryEntryPointWithNulls(ViSession vi, ViAttr id) {
    gVi = vi;
    gAttributeId = id;
#define VTX_IVI_ENTRY(name, ret, params, args, failure)                   \
    if (std::strcmp(#name, "Ivi_Dispose") != 0) {                         \
        withZeros(+[] params -> ret {                                     \
            {                                                             \
                [[maybe_unused]] const ViSession vi = gVi;                \
                [[maybe_unused]] const ViAttr attributeId = gAttributeId; \
                return name args;                                         \
            }                                                             \
        });                                                               \
    }
#include "platform/ivi_entry_points.def"
    Ivi_Dispose(vi);
}

TEST_F(Sessions, EveryEntryPointSurvivesNullArguments) {
    const ViAttr ids[] = {0,
                          IVI_ATTR_CACHE,
                          IVI_ATTR_DRIVER_SETUP,
                          IVI_ATTR_IO_SESSION,
                          IVI_ATTR_OPC_CALLBACK,
                          IVI_ATTR_ENGINE_MAJOR_VERSION,
                          1150009};
    for (ViAttr id : ids) {
        SCOPED_TRACE(id);
        ViSession vi = open();
        ASSERT_EQ(
            Ivi_AddAttributeViReal64(vi, 1150009, "VOLT", 0.0, 0, VI_NULL, VI_NULL, VI_NULL, 0),
            VI_SUCCESS);
        callEveryEntryPointWithNulls(vi, id);
        callEveryEntryPointWithNulls(vi, id);  // now stale
        callEveryEntryPointWithNulls(0, id);
    }
}

}  // namespace

// Attribute access: cache and callbacks, range checks, access flags, simulation.
#include <cstring>

#include "tests/unit/engine/engine_fixture.h"

namespace {

constexpr ViAttr kReal = 1150009;     // a cached real with read and write callbacks
constexpr ViAttr kMeasure = 1150026;  // a never-cached real with a read callback
constexpr ViAttr kInt = 1150005;      // an integer with a discrete table
constexpr ViAttr kLimit = 1150012;    // the limit that the range-table callback reads
constexpr ViAttr kText = 1150001;     // a string with a read callback

struct Calls {
    int reads = 0;
    int writes = 0;
    ViReal64 readValue = 7.5;
    ViReal64 lastWritten = -1;
    ViStatus readStatus = VI_SUCCESS;
    ViStatus writeStatus = VI_SUCCESS;
    const char *text = "VELTRIX,VX1200";
    int tableCalls = 0;
} calls;

ViStatus readReal(ViSession, ViSession, ViConstString, ViAttr, ViReal64 *value) {
    calls.reads++;
    if (calls.readStatus >= 0) *value = calls.readValue;
    return calls.readStatus;
}

ViStatus writeReal(ViSession, ViSession, ViConstString, ViAttr, ViReal64 value) {
    calls.writes++;
    calls.lastWritten = value;
    return calls.writeStatus;
}

ViStatus writeInt(ViSession, ViSession, ViConstString, ViAttr, ViInt32) {
    calls.writes++;
    return calls.writeStatus;
}

ViStatus readText(ViSession vi, ViSession, ViConstString, ViAttr id, ViConstString) {
    calls.reads++;
    return Ivi_SetValInStringCallback(vi, id, calls.text);
}

// The table's maximum is the present value of the limit, as a supply's setpoint table is.
ViStatus limitTable(ViSession vi, ViConstString, ViAttr id, IviRangeTablePtr *table) {
    calls.tableCalls++;
    ViReal64 limit = 0;
    ViStatus status = Ivi_GetAttributeViReal64(vi, VI_NULL, kLimit, 0, &limit);
    if (status < 0) return status;
    IviRangeTablePtr stored = VI_NULL;
    status = Ivi_GetStoredRangeTablePtr(vi, id, &stored);
    if (status < 0) return status;
    status = Ivi_SetRangeTableEntry(stored, 0, 0.0, limit, 0.0, VI_NULL, 0);
    *table = stored;
    return status;
}

IviRangeTableEntry kOutputEntries[] = {
    {0, 0, 0, "STOP", 0}, {1, 0, 0, "START", 1}, IVI_RANGE_TABLE_LAST_ENTRY};
IviRangeTable kOutputTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, kOutputEntries};

class Attributes : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        calls = Calls();
    }

    // A session with the test attributes; `options` as for Ivi_SpecificDriverNew.
    ViSession withAttributes(const char *options = "") {
        ViSession vi = open(options);
        IviRangeTablePtr table = VI_NULL;
        EXPECT_EQ(Ivi_RangeTableNew(vi, 2, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table), VI_SUCCESS);
        // The limit shares the table and is bounded by its own present value, as a supply's limit
        // is.
        EXPECT_EQ(
            Ivi_AddAttributeViReal64(vi, kLimit, "LIMIT", 20.0, 0, VI_NULL, VI_NULL, table, 0),
            VI_SUCCESS);
        EXPECT_EQ(Ivi_SetAttrRangeTableCallback(vi, kLimit, limitTable), VI_SUCCESS);
        EXPECT_EQ(
            Ivi_AddAttributeViReal64(vi, kReal, "VOLT", 0.0, 0, readReal, writeReal, table, 0),
            VI_SUCCESS);
        EXPECT_EQ(Ivi_SetAttrRangeTableCallback(vi, kReal, limitTable), VI_SUCCESS);
        EXPECT_EQ(Ivi_AddAttributeViReal64(vi, kMeasure, "MEAS", 0.0, IVI_VAL_NEVER_CACHE, readReal,
                                           VI_NULL, VI_NULL, 0),
                  VI_SUCCESS);
        EXPECT_EQ(
            Ivi_AddAttributeViInt32(vi, kInt, "OUTPUT", 0, 0, VI_NULL, writeInt, &kOutputTable),
            VI_SUCCESS);
        EXPECT_EQ(Ivi_AddAttributeViString(vi, kText, "IDN", "default text",
                                           IVI_VAL_NOT_USER_WRITABLE, readText, VI_NULL),
                  VI_SUCCESS);
        return vi;
    }
};

TEST_F(Attributes, WriteCachesSoReadsRunNoCallbackUntilInvalidated) {
    ViSession vi = withAttributes();
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, 4.25), VI_SUCCESS);
    EXPECT_EQ(calls.writes, 1);
    EXPECT_EQ(calls.lastWritten, 4.25);
    ViReal64 v = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Ivi_GetAttributeViReal64(vi, "", kReal, 0, &v), VI_SUCCESS);
        EXPECT_EQ(v, 4.25);
    }
    EXPECT_EQ(calls.reads, 0);
    ASSERT_EQ(Ivi_InvalidateAttribute(vi, VI_NULL, kReal), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 7.5);
    EXPECT_EQ(calls.reads, 1);
    ASSERT_EQ(Ivi_InvalidateAllAttributes(vi), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    EXPECT_EQ(calls.reads, 2);
}

TEST_F(Attributes, NeverCachedAttributeRunsItsReadCallbackEveryTime) {
    ViSession vi = withAttributes();
    ViReal64 v = 0;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kMeasure, 0, &v), VI_SUCCESS);
    calls.readValue = 8.0;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kMeasure, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 8.0);
    EXPECT_EQ(calls.reads, 2);
}

TEST_F(Attributes, CacheOffRunsTheReadCallbackOnEveryGet) {
    ViSession vi = withAttributes("Cache=0");
    ViReal64 v = 0;
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, 1.0), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    EXPECT_EQ(calls.reads, 2);
}

TEST_F(Attributes, FailedCallbacksPassTheirStatusAndLeaveTheCacheInvalid) {
    ViSession vi = withAttributes();
    calls.writeStatus = VI_ERROR_TMO;
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, 2.0), VI_ERROR_TMO);
    calls.readStatus = VI_ERROR_IO;
    ViReal64 v = -3;
    EXPECT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_ERROR_IO);
    EXPECT_EQ(v, -3);  // untouched
    calls.readStatus = VI_SUCCESS;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 7.5);
    // The engine recorded nothing of its own: the driver adds its elaboration.
    ViStatus primary = -1;
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(primary, 0);
}

TEST_F(Attributes, CacheOnlySetRunsNoWriteCallback) {
    ViSession vi = withAttributes();
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, IVI_VAL_SET_CACHE_ONLY, 3.0),
              VI_SUCCESS);
    ViReal64 v = 0;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(calls.writes, 0);
    EXPECT_EQ(calls.reads, 0);
}

TEST_F(Attributes, RangedTableFromTheCallbackBoundsTheValueInclusively) {
    ViSession vi = withAttributes();
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kLimit, 0, 20.5), IVI_ERROR_INVALID_VALUE);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kLimit, 0, 12.346), VI_SUCCESS);
    struct Row {
        ViReal64 value;
        ViStatus expected;
    } rows[] = {{12.346, VI_SUCCESS},
                {0.0, VI_SUCCESS},
                {12.347, IVI_ERROR_INVALID_VALUE},
                {-0.001, IVI_ERROR_INVALID_VALUE}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        calls.writes = 0;
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, row.value), row.expected);
        EXPECT_EQ(calls.writes, row.expected == VI_SUCCESS ? 1 : 0);
        EXPECT_EQ(Ivi_CheckAttributeViReal64(vi, VI_NULL, kReal, 0, row.value), row.expected);
    }
    EXPECT_EQ(calls.tableCalls, 10);
    // A refused value leaves no error information of the engine's.
    ViStatus primary = -1;
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(primary, 0);
}

TEST_F(Attributes, DiscreteTableAdmitsOnlyItsValues) {
    ViSession vi = withAttributes();
    for (ViInt32 value : {0, 1}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, value), VI_SUCCESS);
    }
    for (ViInt32 value : {-1, 2}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, value), IVI_ERROR_INVALID_VALUE);
    }
    EXPECT_EQ(calls.writes, 2);
}

TEST_F(Attributes, RangeCheckOffLetsAnyValueThrough) {
    ViSession vi = withAttributes("RangeCheck=False");
    EXPECT_EQ(Ivi_RangeChecking(vi), VI_FALSE);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, 5), VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, 99.0), VI_SUCCESS);
    EXPECT_EQ(calls.tableCalls, 0);
    // A check still checks.
    EXPECT_EQ(Ivi_CheckAttributeViInt32(vi, VI_NULL, kInt, 0, 5), IVI_ERROR_INVALID_VALUE);
}

TEST_F(Attributes, UserCallsHonourTheUserAccessFlags) {
    ViSession vi = withAttributes();
    ASSERT_EQ(Ivi_AddAttributeViInt32(vi, 1100001, "OPC_TIMEOUT", 5000,
                                      IVI_VAL_HIDDEN | IVI_VAL_DONT_CHECK_STATUS, VI_NULL, VI_NULL,
                                      VI_NULL),
              VI_SUCCESS);
    ViInt32 i = 0;
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, 1100001, IVI_VAL_DIRECT_USER_CALL, &i),
              IVI_ERROR_ATTR_NOT_READABLE);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, 1100001, IVI_VAL_DIRECT_USER_CALL, 1),
              IVI_ERROR_ATTR_NOT_WRITEABLE);
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, 1100001, 0, &i), VI_SUCCESS);
    EXPECT_EQ(i, 5000);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, 1100001, 0, 10), VI_SUCCESS);
    // Not user writable, but user readable.
    char text[64];
    EXPECT_EQ(Ivi_SetAttributeViString(vi, VI_NULL, kText, IVI_VAL_DIRECT_USER_CALL, "x"),
              IVI_ERROR_ATTR_NOT_WRITEABLE);
    EXPECT_EQ(
        Ivi_GetAttributeViString(vi, VI_NULL, kText, IVI_VAL_DIRECT_USER_CALL, sizeof text, text),
        VI_SUCCESS);
    EXPECT_STREQ(text, "VELTRIX,VX1200");
}

TEST_F(Attributes, SimulationRunsNoCallbacksUnlessAsked) {
    ViSession vi = withAttributes("Simulate=1");
    EXPECT_TRUE(instrument.calls(vtxfake::Op::viOpenDefaultRM).empty());
    ViReal64 v = -1;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kMeasure, 0, &v), VI_SUCCESS);
    EXPECT_EQ(v, 0.0);  // the default
    ASSERT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, 1), VI_SUCCESS);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, 3),
              IVI_ERROR_INVALID_VALUE);  // still checked
    ViInt32 i = 0;
    ASSERT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, kInt, 0, &i), VI_SUCCESS);
    EXPECT_EQ(i, 1);  // the cached value
    char text[64];
    ASSERT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "default text");
    EXPECT_EQ(calls.reads + calls.writes, 0);
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi), VI_FALSE);

    IviAttrFlags flags = 0;
    ASSERT_EQ(Ivi_GetAttributeFlags(vi, kText, &flags), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeFlags(vi, kText, flags | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION),
              VI_SUCCESS);
    ASSERT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "VELTRIX,VX1200");
    EXPECT_EQ(calls.reads, 1);
    // A simulating session stays simulating.
    EXPECT_EQ(Ivi_SetAttributeViBoolean(vi, VI_NULL, IVI_ATTR_SIMULATE, 0, VI_FALSE),
              IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
}

TEST_F(Attributes, CallbackAccessMarksAStatusCheckUnlessTheAttributeSaysNot) {
    ViSession vi = withAttributes();
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi), VI_FALSE);
    ASSERT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, kReal, 0, 1.0), VI_SUCCESS);
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi), VI_TRUE);
    ASSERT_EQ(Ivi_SetNeedToCheckStatus(vi, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeFlags(vi, kMeasure, IVI_VAL_NEVER_CACHE | IVI_VAL_DONT_CHECK_STATUS),
              VI_SUCCESS);
    ViReal64 v = 0;
    ASSERT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kMeasure, 0, &v), VI_SUCCESS);
    EXPECT_EQ(Ivi_NeedToCheckStatus(vi), VI_FALSE);
}

TEST_F(Attributes, StringBufferRuleCopiesWhatFitsAndReturnsTheSizeNeeded) {
    ViSession vi = withAttributes();
    const size_t needed = std::strlen(calls.text) + 1;  // 15
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, 5, buf),
              static_cast<ViStatus>(needed));
    EXPECT_STREQ(buf, "VELT");
    EXPECT_EQ(buf[5], 'x');  // nothing past the size given
    EXPECT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, 0, VI_NULL),
              static_cast<ViStatus>(needed));
    EXPECT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, -1, buf),
              IVI_ERROR_INVALID_PARAMETER);
    char exact[15];
    EXPECT_EQ(Ivi_GetAttributeViString(vi, VI_NULL, kText, 0, sizeof exact, exact), VI_SUCCESS);
    EXPECT_STREQ(exact, calls.text);
}

TEST_F(Attributes, StringDeliveryOutsideItsReadCallbackIsRefused) {
    ViSession vi = withAttributes();
    EXPECT_EQ(Ivi_SetValInStringCallback(vi, kText, "x"), IVI_ERROR_INVALID_PARAMETER);
}

TEST_F(Attributes, BadRequestsAreRefusedWithTheirStatus) {
    ViSession vi = withAttributes();
    ViInt32 i = 0;
    ViReal64 r = 0;
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, 999, 0, &i), IVI_ERROR_INVALID_ATTRIBUTE);
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, kReal, 0, &i), IVI_ERROR_TYPES_DO_NOT_MATCH);
    EXPECT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kReal, 0, 1), IVI_ERROR_TYPES_DO_NOT_MATCH);
    EXPECT_EQ(Ivi_GetAttributeViReal64(vi, VI_NULL, kReal, 0, VI_NULL), IVI_ERROR_NULL_POINTER);
    EXPECT_EQ(Ivi_SetAttributeViString(vi, VI_NULL, kText, 0, VI_NULL), IVI_ERROR_NULL_POINTER);
    EXPECT_EQ(Ivi_AddAttributeViInt32(vi, kInt, "again", 0, 0, VI_NULL, VI_NULL, VI_NULL),
              IVI_ERROR_INVALID_ATTRIBUTE);
    EXPECT_EQ(Ivi_GetAttributeFlags(vi, kInt, VI_NULL), IVI_ERROR_NULL_POINTER);
    EXPECT_EQ(Ivi_SetAttrReadCallbackViString(vi, kReal, readText), IVI_ERROR_TYPES_DO_NOT_MATCH);
    EXPECT_EQ(Ivi_GetAttributeViReal64(vi, "2", kReal, 0, &r), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
    for (ViSession bad : {ViSession(0), ViSession(0xFFFFFFFF), ViSession(12345)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Ivi_GetAttributeViReal64(bad, VI_NULL, kReal, 0, &r),
                  IVI_ERROR_INVALID_SESSION_HANDLE);
        EXPECT_EQ(Ivi_SetAttributeViString(bad, VI_NULL, kText, 0, VI_NULL),
                  IVI_ERROR_INVALID_SESSION_HANDLE);
        EXPECT_EQ(Ivi_Simulating(bad), VI_FALSE);
        EXPECT_EQ(Ivi_IOSession(bad), 0u);
    }
}

TEST_F(Attributes, CoercedTableRecordsItsCoercionsWhenAsked) {
    ViSession vi = open("RecordCoercions=1");
    IviRangeTablePtr table = VI_NULL;
    ASSERT_EQ(Ivi_RangeTableNew(vi, 1, 2 /* coerced */, VI_TRUE, VI_TRUE, &table), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetRangeTableEntry(table, 0, 0.0, 10.0, 10.0, VI_NULL, 0), VI_SUCCESS);
    ASSERT_EQ(Ivi_AddAttributeViInt32(vi, kInt, "RANGE", 0, 0, VI_NULL, VI_NULL, table),
              VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, 3), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetAttributeViInt32(vi, VI_NULL, kInt, 0, 10), VI_SUCCESS);  // no coercion
    ViInt32 i = 0;
    ASSERT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, kInt, 0, &i), VI_SUCCESS);
    EXPECT_EQ(i, 10);
    char record[256];
    ASSERT_EQ(Ivi_GetNextCoercionString(vi, sizeof record, record), VI_SUCCESS);
    EXPECT_STREQ(record, "Attribute RANGE (1150005): value 3 was coerced to 10.");
    ASSERT_EQ(Ivi_GetNextCoercionString(vi, sizeof record, record), VI_SUCCESS);
    EXPECT_STREQ(record, "");
}

}  // namespace

// Range tables: session-owned tables, registered tables, discrete look-ups.
#include "platform/engine/range_lookup.h"
#include "tests/unit/engine/engine_fixture.h"

namespace {

IviRangeTableEntry kOutputEntries[] = {
    {0, 0, 0, "STOP", 0}, {1, 0, 0, "START", 1}, IVI_RANGE_TABLE_LAST_ENTRY};
IviRangeTable kOutputTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, kOutputEntries};

TEST(EngineRangeLookup, TextMatchIgnoresOnlyTrailingWhiteSpaceAndTerminators) {
    struct Row {
        const char *text;
        ViStatus expected;
        ViInt32 value;
    } rows[] = {
        {"START", VI_SUCCESS, 1},
        {"START\n", VI_SUCCESS, 1},
        {"STOP \r\n", VI_SUCCESS, 0},
        {" START", IVI_ERROR_INVALID_VALUE, 0},
        {"start", IVI_ERROR_INVALID_VALUE, 0},
        {"STAR", IVI_ERROR_INVALID_VALUE, 0},
        {"STARTED", IVI_ERROR_INVALID_VALUE, 0},
        {"", IVI_ERROR_INVALID_VALUE, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        ViInt32 value = -1, index = -1, cmdValue = -1;
        EXPECT_EQ(Ivi_GetViInt32EntryFromString(row.text, &kOutputTable, &value, VI_NULL, VI_NULL,
                                                &index, &cmdValue),
                  row.expected);
        if (row.expected == VI_SUCCESS) {
            EXPECT_EQ(value, row.value);
            EXPECT_EQ(index, row.value);
            EXPECT_EQ(cmdValue, row.value);
        }
    }
    // Every output is optional.
    EXPECT_EQ(Ivi_GetViInt32EntryFromString("START", &kOutputTable, VI_NULL, VI_NULL, VI_NULL,
                                            VI_NULL, VI_NULL),
              VI_SUCCESS);
}

TEST(EngineRangeLookup, ValueLookupGivesTheEntrysCommand) {
    ViConstString cmd = VI_NULL;
    ViInt32 index = -1;
    ASSERT_EQ(Ivi_GetViInt32EntryFromValue(1, &kOutputTable, VI_NULL, VI_NULL, VI_NULL, &index,
                                           &cmd, VI_NULL),
              VI_SUCCESS);
    EXPECT_STREQ(cmd, "START");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Ivi_GetViInt32EntryFromValue(2, &kOutputTable, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                           &cmd, VI_NULL),
              IVI_ERROR_INVALID_VALUE);
}

TEST(EngineRangeLookup, TablesWithoutEndMarkerOrEntriesAreRefused) {
    // Far more entries than any scan looks at, none of them an end marker.
    static IviRangeTableEntry unterminated[8192];
    for (IviRangeTableEntry &e : unterminated) e = {5, 0, 0, "X", 0};
    IviRangeTable noEnd = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, unterminated};
    IviRangeTable noEntries = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, VI_NULL};
    IviRangeTable badType = {7, VI_TRUE, VI_TRUE, VI_NULL, kOutputEntries};
    for (IviRangeTable *table : {&noEnd, &noEntries, &badType}) {
        EXPECT_EQ(Ivi_GetViInt32EntryFromValue(5, table, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                               VI_NULL, VI_NULL),
                  IVI_ERROR_INVALID_RANGE_TABLE);
        EXPECT_EQ(
            Ivi_GetViInt32EntryFromString("X", table, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL),
            IVI_ERROR_INVALID_RANGE_TABLE);
    }
    EXPECT_EQ(Ivi_GetViInt32EntryFromValue(0, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL, VI_NULL,
                                           VI_NULL),
              IVI_ERROR_NO_RANGE_TABLE);
    EXPECT_EQ(Ivi_GetViInt32EntryFromString(VI_NULL, &kOutputTable, VI_NULL, VI_NULL, VI_NULL,
                                            VI_NULL, VI_NULL),
              IVI_ERROR_NULL_POINTER);
}

TEST(EngineRangeLookup, IntegerConversionClampsAndRounds) {
    EXPECT_EQ(vtxivi::toInt32(2.6), 3);
    EXPECT_EQ(vtxivi::toInt32(-1e300), INT32_MIN);
    EXPECT_EQ(vtxivi::toInt32(1e300), INT32_MAX);
    EXPECT_EQ(vtxivi::toInt32(0.0 / 0.0), 0);
}

class RangeTables : public EngineTest {};

TEST_F(RangeTables, NewTableStartsAsEndMarkersAndEndsAfterItsLastFilledEntry) {
    ViSession vi = open("Simulate=1");
    IviRangeTablePtr table = VI_NULL;
    ASSERT_EQ(Ivi_RangeTableNew(vi, 2, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table), VI_SUCCESS);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->type, IVI_VAL_RANGED);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table->rangeValues[i].cmdString, IVI_RANGE_TABLE_END_STRING);
    ASSERT_EQ(Ivi_SetRangeTableEntry(table, 0, 0.0, 5.0, 0.0, VI_NULL, 0), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetRangeTableEntry(table, 1, 10.0, 20.0, 0.0, "HIGH", 1), VI_SUCCESS);
    EXPECT_EQ(Ivi_SetRangeTableEntry(table, 2, 0.0, 0.0, 0.0, VI_NULL, 0),
              IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_SetRangeTableEntry(table, -1, 0.0, 0.0, 0.0, VI_NULL, 0),
              IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(table->rangeValues[2].cmdString, IVI_RANGE_TABLE_END_STRING);  // still closed
    // Both entries count.
    ASSERT_EQ(Ivi_AddAttributeViReal64(vi, 1150009, "VOLT", 0.0, 0, VI_NULL, VI_NULL, table, 0),
              VI_SUCCESS);
    for (ViReal64 v : {0.0, 5.0, 10.0, 20.0})
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, 1150009, 0, v), VI_SUCCESS);
    for (ViReal64 v : {7.0, 20.5})
        EXPECT_EQ(Ivi_SetAttributeViReal64(vi, VI_NULL, 1150009, 0, v), IVI_ERROR_INVALID_VALUE);
    ViInt32 index = -1;
    EXPECT_EQ(
        Ivi_GetViInt32EntryFromString("HIGH\n", table, VI_NULL, VI_NULL, VI_NULL, &index, VI_NULL),
        VI_SUCCESS);
    EXPECT_EQ(index, 1);

    EXPECT_EQ(Ivi_RangeTableNew(vi, 0, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table),
              IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_RangeTableNew(vi, 1, 9, VI_TRUE, VI_TRUE, &table), IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_RangeTableNew(vi, 1, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, VI_NULL),
              IVI_ERROR_NULL_POINTER);
}

TEST_F(RangeTables, StoredTableIsTheOneRegisteredWithTheAttribute) {
    ViSession vi = open("Simulate=1");
    IviRangeTablePtr first = VI_NULL, second = VI_NULL, got = VI_NULL;
    ASSERT_EQ(Ivi_RangeTableNew(vi, 1, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &first), VI_SUCCESS);
    ASSERT_EQ(Ivi_RangeTableNew(vi, 1, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &second), VI_SUCCESS);
    ASSERT_EQ(Ivi_AddAttributeViReal64(vi, 1150009, "VOLT", 0.0, 0, VI_NULL, VI_NULL, first, 0),
              VI_SUCCESS);
    ASSERT_EQ(Ivi_GetStoredRangeTablePtr(vi, 1150009, &got), VI_SUCCESS);
    EXPECT_EQ(got, first);
    ASSERT_EQ(Ivi_SetStoredRangeTablePtr(vi, 1150009, second), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetStoredRangeTablePtr(vi, 1150009, &got), VI_SUCCESS);
    EXPECT_EQ(got, second);
    EXPECT_EQ(Ivi_GetStoredRangeTablePtr(vi, 4711, &got), IVI_ERROR_INVALID_ATTRIBUTE);
}

TEST_F(RangeTables, DisposedSessionsTablesAreRefused) {
    ViSession vi = open("Simulate=1");
    IviRangeTablePtr table = VI_NULL;
    ASSERT_EQ(Ivi_RangeTableNew(vi, 1, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, &table), VI_SUCCESS);
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    EXPECT_EQ(Ivi_SetRangeTableEntry(table, 0, 0.0, 1.0, 0.0, VI_NULL, 0),
              IVI_ERROR_INVALID_RANGE_TABLE);
    EXPECT_EQ(Ivi_SetRangeTableEntry(&kOutputTable, 0, 0.0, 1.0, 0.0, VI_NULL, 0),
              IVI_ERROR_INVALID_RANGE_TABLE);
}

}  // namespace

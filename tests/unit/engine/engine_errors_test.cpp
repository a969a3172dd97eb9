// Error information and status texts.
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "platform/status_text.h"
#include "tests/unit/engine/engine_fixture.h"

namespace {

class ErrorInfo : public EngineTest {};

TEST_F(ErrorInfo, OverwriteFalseKeepsAnEarlierErrorAndGetClears) {
    ViSession vi = open("Simulate=1");
    ASSERT_EQ(
        Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_VALUE, VI_ERROR_PARAMETER2, "Voltage"),
        VI_SUCCESS);
    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, VI_ERROR_TMO, 0, "later"), VI_SUCCESS);
    ViStatus primary = 0, secondary = 0;
    char text[IVI_MAX_MESSAGE_BUF_SIZE];
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, &secondary, text), VI_SUCCESS);
    EXPECT_EQ(primary, IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(secondary, VI_ERROR_PARAMETER2);
    EXPECT_STREQ(text, "Voltage");
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, &secondary, text), VI_SUCCESS);
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(secondary, 0);
    EXPECT_STREQ(text, "");

    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, VI_ERROR_TMO, 0, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_TRUE, VI_ERROR_IO, 1, std::string(400, 'e').c_str()),
              VI_SUCCESS);
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, VI_NULL, text), VI_SUCCESS);
    EXPECT_EQ(primary, VI_ERROR_IO);
    EXPECT_EQ(std::string(text), std::string(255, 'e'));

    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, VI_ERROR_TMO, 0, "x"), VI_SUCCESS);
    ASSERT_EQ(Ivi_ClearErrorInfo(vi), VI_SUCCESS);
    ASSERT_EQ(Ivi_GetErrorInfo(vi, &primary, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(primary, 0);
}

TEST_F(ErrorInfo, HandleZeroKeepsOneRecordPerThread) {
    ASSERT_EQ(Ivi_ClearErrorInfo(VI_NULL), VI_SUCCESS);
    ASSERT_EQ(Ivi_SetErrorInfo(VI_NULL, VI_FALSE, IVI_ERROR_INVALID_PARAMETER, VI_ERROR_PARAMETER4,
                               "Null address for Instrument Handle"),
              VI_SUCCESS);
    ViStatus otherThreadSaw = -1;
    std::thread([&] { Ivi_GetErrorInfo(VI_NULL, &otherThreadSaw, VI_NULL, VI_NULL); }).join();
    EXPECT_EQ(otherThreadSaw, 0);
    ViStatus primary = 0, secondary = 0;
    char text[IVI_MAX_MESSAGE_BUF_SIZE];
    ASSERT_EQ(Ivi_GetErrorInfo(VI_NULL, &primary, &secondary, text), VI_SUCCESS);
    EXPECT_EQ(primary, IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(secondary, VI_ERROR_PARAMETER4);
    EXPECT_STREQ(text, "Null address for Instrument Handle");
}

TEST_F(ErrorInfo, StaleHandleGivesNoInformation) {
    ViSession vi = open("Simulate=1");
    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_FALSE, VI_ERROR_TMO, 0, "x"), VI_SUCCESS);
    ASSERT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    ViStatus primary = -1, secondary = -1;
    char text[IVI_MAX_MESSAGE_BUF_SIZE] = "junk";
    EXPECT_EQ(Ivi_GetErrorInfo(vi, &primary, &secondary, text), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(secondary, 0);
    EXPECT_STREQ(text, "");
}

TEST(EngineParamPosition, NamesParametersOneToEight) {
    for (ViInt32 n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Ivi_ParamPositionError(n), static_cast<ViStatus>(0xBFFC0000u + n));
    }
    EXPECT_EQ(Ivi_ParamPositionError(0), IVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ivi_ParamPositionError(9), IVI_ERROR_INVALID_PARAMETER);
}

const IviStringValueTableEntry kDriverTable[] = {
    {(ViStatus)0xBFFA4001, "The interface is wrong."},
    {(ViStatus)0xBFFA4006, "Can't setup dc_on reference voltage during output on."},
    {VI_ERROR_TMO, "The driver's own time-out text."},
    {0, VI_NULL},
    {(ViStatus)0xBFFA4009, "Past the end."},
};

TEST(EngineStatusDesc, DriverTableFirstThenEngineAndVisaThenHex) {
    struct Row {
        ViStatus status;
        ViStatus expected;
        const char *text;
    } rows[] = {
        {(ViStatus)0xBFFA4006, VI_SUCCESS, "Can't setup dc_on reference voltage during output on."},
        {VI_ERROR_TMO, VI_SUCCESS, "The driver's own time-out text."},
        {IVI_ERROR_CANNOT_LOAD_ENGINE, VI_SUCCESS, "Cannot load IVI engine"},
        {VI_ERROR_RSRC_NFOUND, VI_SUCCESS,
         "Insufficient location information, or the resource is not present in the system."},
        {VI_ERROR_PARAMETER2, VI_SUCCESS, "Parameter 2 out of range, or error trying to set it."},
        {(ViStatus)0xBFFA4009, VI_WARN_UNKNOWN_STATUS, "Unknown status code 0xBFFA4009."},
        {0x12345678, VI_WARN_UNKNOWN_STATUS, "Unknown status code 0x12345678."},
        {0x00000AB0, VI_WARN_UNKNOWN_STATUS, "Unknown status code 0x00000AB0."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        char buf[IVI_MAX_MESSAGE_BUF_SIZE];
        EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(0, row.status, buf, kDriverTable), row.expected);
        EXPECT_STREQ(buf, row.text);
    }
    char buf[IVI_MAX_MESSAGE_BUF_SIZE];
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(0, VI_ERROR_TMO, buf, VI_NULL), VI_SUCCESS);
    EXPECT_STREQ(buf, "Timeout expired before the operation completed.");
    EXPECT_EQ(Ivi_GetSpecificDriverStatusDesc(0, VI_ERROR_TMO, VI_NULL, VI_NULL),
              IVI_ERROR_NULL_POINTER);
}

// Every status code that the platform headers define, as the preprocessor
// lists them at build time, so that a code added there without a text fails here.
const std::pair<const char *, ViStatus> kHeaderStatuses[] = {
#define VTX_DEFINE(name) {#name, name},
#include "status_defines.inc"
#undef VTX_DEFINE
};

TEST(EngineStatusText, EveryStatusOfThePlatformHeadersHasAText) {
    for (const auto &[name, code] : kHeaderStatuses) {
        SCOPED_TRACE(name);
        const char *text = vtx_status_text(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 5u);
        EXPECT_LT(std::strlen(text), static_cast<size_t>(IVI_MAX_MESSAGE_BUF_SIZE));
    }
    EXPECT_GT(std::size(kHeaderStatuses), 100u);  // the preprocessor read both headers
    EXPECT_NE(vtx_status_text(VI_SUCCESS), nullptr);
    EXPECT_EQ(vtx_status_text(0x12345678), nullptr);
}

TEST(EngineStatusText, DescribeTruncatesToTheBufferGiven) {
    char buf[8];
    EXPECT_EQ(vtx_status_describe(IVI_ERROR_CANNOT_LOAD_ENGINE, buf, sizeof buf), VI_SUCCESS);
    EXPECT_STREQ(buf, "Cannot ");
    EXPECT_EQ(vtx_status_describe(0x7, buf, sizeof buf), VI_WARN_UNKNOWN_STATUS);
    EXPECT_STREQ(buf, "Unknown");
}

}  // namespace

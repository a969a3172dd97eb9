// The attribute set as users and the engine see it: defaults, access flags,
// the static tables, the runtime tables bounded by the limits, and caching.
#include <string>
#include <vector>

#include "tests/unit/driver/driver_fixture.h"

namespace vtxtest {
namespace {

using vtxfake::Op;

class AttributesTest : public DriverTest {
  protected:
    // How many times `command` was sent since the calls were last cleared.
    std::size_t timesSent(const std::string &command) const {
        std::size_t count = 0;
        for (const std::string &sent : instrument.sent()) {
            count += sent == command;
        }
        return count;
    }
};

TEST_F(AttributesTest, AttributesWithoutCallbacksKeepTheirDefaults) {
    openSimulated();
    struct Row {
        ViAttr attribute;
        ViInt32 expected;
    } rows[] = {{VTX4000_ATTR_FETC_MEAS, 1}, {VTX4000_ATTR_MODEL, 0}, {VTX4000_ATTR_FWVERSION, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attribute);
        ViInt32 value = -1;
        EXPECT_EQ(Vtx4000_GetAttributeViInt32(vi, VI_NULL, row.attribute, &value), VI_SUCCESS);
        EXPECT_EQ(value, row.expected);
    }
}

TEST_F(AttributesTest, UserAccessFlagsAreEnforcedOnlyForUserCalls) {
    openSimulated();
    ViInt32 timeout = 0;
    EXPECT_EQ(Vtx4000_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_OPC_TIMEOUT, &timeout),
              IVI_ERROR_ATTR_NOT_READABLE);
    EXPECT_EQ(Vtx4000_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_OPC_TIMEOUT, 1),
              IVI_ERROR_ATTR_NOT_WRITEABLE);
    EXPECT_EQ(Ivi_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_OPC_TIMEOUT, 0, &timeout),
              VI_SUCCESS);
    EXPECT_EQ(timeout, 5000);

    EXPECT_EQ(Vtx4000_SetAttributeViString(vi, VI_NULL, VTX4000_ATTR_ID_QUERY_RESPONSE, "x"),
              IVI_ERROR_ATTR_NOT_WRITEABLE);
    ViChar reply[VTX4000_IO_BUFFER_SIZE] = "";
    EXPECT_EQ(Vtx4000_GetAttributeViString(vi, VI_NULL, VTX4000_ATTR_ID_QUERY_RESPONSE,
                                           sizeof reply, reply),
              VI_SUCCESS);
    EXPECT_STREQ(reply, "VELTRIX,VX1200-40-30");
}

TEST_F(AttributesTest, DiscreteTablesAcceptExactlyTheirValues) {
    openSimulated();
    struct Row {
        ViAttr attribute;
        ViInt32 value;
        bool accepted;
    } rows[] = {
        {VTX4000_ATTR_MODEL, 0, true},          {VTX4000_ATTR_MODEL, 28, true},
        {VTX4000_ATTR_MODEL, 29, false},        {VTX4000_ATTR_MODEL, -1, false},
        {VTX4000_ATTR_CONF_SETPT, 3, true},     {VTX4000_ATTR_CONF_SETPT, 4, false},
        {VTX4000_ATTR_CONF_REM_SENSE, 1, true}, {VTX4000_ATTR_CONF_REM_SENSE, 2, false},
        {VTX4000_ATTR_OUTPUT, 1, true},         {VTX4000_ATTR_OUTPUT, 2, false},
        {VTX4000_ATTR_FETC_MEAS, 0, true},      {VTX4000_ATTR_FETC_MEAS, -1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.attribute) + " = " + std::to_string(row.value));
        ViStatus status = Vtx4000_CheckAttributeViInt32(vi, VI_NULL, row.attribute, row.value);
        if (row.accepted) {
            EXPECT_EQ(status, VI_SUCCESS);
        } else {
            EXPECT_EQ(status, IVI_ERROR_INVALID_VALUE);
        }
    }
}

TEST_F(AttributesTest, VoltageSetpointIsBoundedByTheRoundedLimit) {
    instrument.setReply("VOLT?MAX", "60\n");
    instrument.setReply("SOUR:VOLT:PROT?", "12.3456\n");
    open();
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 12.346), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 12.347), IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(Vtx4000_SetVoltage(vi, -0.001), IVI_ERROR_INVALID_VALUE);
    // The limit was read once and then served from the cache.
    EXPECT_EQ(instrument.sent(),
              (std::vector<std::string>{"VOLT?MAX", "SOUR:VOLT:PROT?", "SOUR:VOLT 12.346"}));
}

TEST_F(AttributesTest, ZeroLimitAllowsOnlyZero) {
    instrument.model().voltageProtection = 0.0;
    open();
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 0.0), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 0.001), IVI_ERROR_INVALID_VALUE);
}

TEST_F(AttributesTest, LoweredCurrentLimitBoundsTheLimitAndTheSetpoint) {
    open();
    ASSERT_EQ(Vtx4000_SetCurrentLimit(vi, 2.0), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetCurrentLimit(vi, 3.0), IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(Vtx4000_SetCurrentLimit(vi, 1.5), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetCurrent(vi, 1.501), IVI_ERROR_INVALID_VALUE);
    EXPECT_EQ(Vtx4000_SetCurrent(vi, 1.5), VI_SUCCESS);
    EXPECT_EQ(instrument.sent().back(), "SOUR:CURR 1.500");
}

TEST_F(AttributesTest, MeasurementsAlwaysQuerySetpointsAreCached) {
    open();
    ViReal64 value = 0.0;
    ASSERT_EQ(Vtx4000_MeasVoltage(vi, &value), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_MeasVoltage(vi, &value), VI_SUCCESS);
    EXPECT_EQ(timesSent("MEAS:VOLT?"), 2u);

    ASSERT_EQ(Vtx4000_SetVoltage(vi, 5.0), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_GetVoltage(vi, &value), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_GetVoltage(vi, &value), VI_SUCCESS);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(timesSent("SOUR:VOLT?"), 0u);

    ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_VOLT), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_GetVoltage(vi, &value), VI_SUCCESS);
    EXPECT_EQ(timesSent("SOUR:VOLT?"), 1u);

    // Invalidating them all makes every cached setting ask again.
    ViInt32 state = -1;
    ASSERT_EQ(Vtx4000_SetOutput(vi, 1), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_InvalidateAllAttributes(vi), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_GetVoltage(vi, &value), VI_SUCCESS);
    ASSERT_EQ(Vtx4000_GetOutput(vi, &state), VI_SUCCESS);
    EXPECT_EQ(timesSent("SOUR:VOLT?"), 2u);
    EXPECT_EQ(timesSent("OUTP?"), 1u);
    EXPECT_EQ(state, 1);
}

}  // namespace
}  // namespace vtxtest

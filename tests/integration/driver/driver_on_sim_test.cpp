// The driver end to end against the simulated supply on loopback, through the
// bundled VISA library loaded at run time (VTX_VISA_LIBRARY, set by the test),
// on the road the plug-in uses: GPIB through the simulator's "++" gateway,
// where END ends each command.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/vtx4000.h"
#include "tests/support/sim_process.h"

namespace {

TEST(SimSession, OpenSetMeasureQueryResetClose) {
    vtxtest::SimProcess sim({"--gateway"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    setenv("VTX_VISA_GPIB0", sim.gatewayAddress().c_str(), 1);
    std::string resource = "GPIB0::5::INSTR";

    ViSession vi = VI_NULL;
    ASSERT_EQ(Vtx4000_init(resource.data(), VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetCurrent(vi, 1.0), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetVoltage(vi, 5.0), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_SetOutput(vi, 1), VI_SUCCESS);

    ViInt32 state = -1;
    ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_OUTPUT), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_GetOutput(vi, &state), VI_SUCCESS);
    EXPECT_EQ(state, 1);
    ViReal64 volts = -1.0;
    ViReal64 amps = -1.0;
    EXPECT_EQ(Vtx4000_MeasVoltage(vi, &volts), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_MeasCurrent(vi, &amps), VI_SUCCESS);
    EXPECT_GT(volts, 0.0);
    EXPECT_LE(volts, 5.0 + 1e-6);
    EXPECT_GT(amps, 0.0);
    EXPECT_LE(amps, 1.0 + 1e-6);

    ViInt32 code = -1;
    ViChar message[VTX4000_ERROR_MESSAGE_SIZE] = "";
    EXPECT_EQ(Vtx4000_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0) << message;

    EXPECT_EQ(Vtx4000_reset(vi), VI_SUCCESS);
    ViReal64 setpoint = -1.0;
    ASSERT_EQ(Vtx4000_InvalidAttribute(vi, VTX4000_ATTR_VOLT), VI_SUCCESS);
    EXPECT_EQ(Vtx4000_GetVoltage(vi, &setpoint), VI_SUCCESS);
    EXPECT_EQ(setpoint, 0.0);
    EXPECT_EQ(Vtx4000_close(vi), VI_SUCCESS);
}

}  // namespace

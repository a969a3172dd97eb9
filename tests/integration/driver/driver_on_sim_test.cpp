// The driver end to end against the simulated supply on loopback, through the
// bundled VISA library loaded at run time (VTX_VISA_LIBRARY, set by the test):
// on the road the plug-in uses, GPIB through the simulator's "++" gateway,
// where END ends each command, and on HiSLIP, where DataEnd does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "driver/vtx4000.h"
#include "tests/support/sim_process.h"

namespace {

struct Road {
    const char *name;
    std::vector<std::string> simArgs;
};

void PrintTo(const Road &road, std::ostream *os) {
    *os << road.name;
}

class SimSession : public testing::TestWithParam<Road> {
  protected:
    // The resource that reaches the simulator on this road.
    static std::string resourceOf(const vtxtest::SimProcess &sim) {
        if (GetParam().simArgs.front() == "--hislip") {
            return "TCPIP0::127.0.0.1::hislip0," + std::to_string(sim.port()) + "::INSTR";
        }
        setenv("VTX_VISA_GPIB0", sim.gatewayAddress().c_str(), 1);
        return "GPIB0::5::INSTR";
    }
};

TEST_P(SimSession, OpenSetMeasureQueryResetClose) {
    vtxtest::SimProcess sim(GetParam().simArgs);
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string resource = resourceOf(sim);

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

INSTANTIATE_TEST_SUITE_P(Roads, SimSession,
                         testing::Values(Road{"gateway", {"--gateway"}},
                                         Road{"hislip", {"--hislip"}}),
                         [](const testing::TestParamInfo<Road> &info) { return info.param.name; });

}  // namespace

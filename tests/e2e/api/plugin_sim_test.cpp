// The built plug-in, loaded with dlopen, drives vtxsim (gateway mode) through
// the bundled VISA: the whole chain a host test program uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/e2e/api/plugin_host_fixture.h"
#include "tests/support/sim_process.h"

namespace {

using vtxe2e::LoadedPlugin;

class PluginOnSim : public ::testing::Test {
  protected:
    // The simulator and the VISA settings must be in place before the plug-in
    // loads; each test runs in its own process under ctest.
    static void SetUpTestSuite() {
        sim_ = new vtxtest::SimProcess({"--gateway", "--addresses", "5,6"});
        if (!sim_->ok()) return;
        setenv("VTX_VISA_LIBRARY", "bundled", 1);
        setenv("VTX_VISA_GPIB0", sim_->gatewayAddress().c_str(), 1);
        plugin_ = new LoadedPlugin(VTX_PLUGIN_PATH);
    }
    static void TearDownTestSuite() {
        if (plugin_ && plugin_->table) plugin_->at<API_DC_Close_Fn>(API_IDX_DC_CLOSE)();
        delete plugin_;
        delete sim_;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        ASSERT_NE(plugin_->table, nullptr) << plugin_->error;
        std::memset(&record_, 0, sizeof record_);
    }
    void TearDown() override { EXPECT_EQ(at<API_DC_Close_Fn>(API_IDX_DC_CLOSE)(), 0); }

    template <typename Fn>
    Fn at(int index) {
        return plugin_->at<Fn>(index);
    }
    int32_t open(int32_t primary, int32_t *slot) {
        const DeviceConfig config = {7, 0, 0, primary, 0};
        return at<API_DC_Init_Fn>(API_IDX_DC_INIT)(&config, &record_, slot);
    }

    static vtxtest::SimProcess *sim_;
    static LoadedPlugin *plugin_;
    ApiErrorRecord record_;
};

vtxtest::SimProcess *PluginOnSim::sim_ = nullptr;
LoadedPlugin *PluginOnSim::plugin_ = nullptr;

TEST_F(PluginOnSim, OpenSetReadQueryClose) {
    int32_t slot = -1;
    ASSERT_EQ(open(5, &slot), 0) << record_.message;
    EXPECT_EQ(slot, 0);

    float volts = -1, amps = -1;
    ASSERT_EQ(at<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT)(slot, &volts), 0) << record_.message;
    EXPECT_FLOAT_EQ(volts, 0.0f) << "a new slot starts with its output off at 0 V";

    ASSERT_EQ(at<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT)(slot, 12.3456f), 0) << record_.message;
    ASSERT_EQ(at<API_DC_SetILimit_Fn>(API_IDX_DC_SET_ILIMIT)(slot, 1.5f), 0) << record_.message;
    ASSERT_EQ(at<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS)(slot, 1), 0)
        << record_.message;
    ASSERT_EQ(at<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT)(slot, &volts), 0) << record_.message;
    ASSERT_EQ(at<API_DC_ReadIout_Fn>(API_IDX_DC_READ_IOUT)(slot, &amps), 0) << record_.message;
    EXPECT_NEAR(volts, 12.346, 0.0015) << "the setpoint is sent rounded to millivolts";
    EXPECT_GE(amps, 0.0f);
    EXPECT_LE(amps, 1.5f + 0.001f);

    ASSERT_EQ(at<API_DC_WriteCommandString_Fn>(API_IDX_DC_WRITE_COMMAND_STRING)(slot, "*IDN?"), 0)
        << record_.message;
    char reply[API_RESPONSE_BUFFER_SIZE];
    std::memset(reply, 'x', sizeof reply);
    ASSERT_EQ(at<API_DC_ReadResponseString_Fn>(API_IDX_DC_READ_RESPONSE_STRING)(slot, reply), 0)
        << record_.message;
    EXPECT_EQ(std::string(reply).rfind("Veltrix Co", 0), 0u) << reply;
    EXPECT_LT(std::strlen(reply), sizeof reply);

    ASSERT_EQ(at<API_DC_StandBy_Fn>(API_IDX_DC_STANDBY)(slot), 0) << record_.message;
    ASSERT_EQ(at<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT)(slot, &volts), 0) << record_.message;
    EXPECT_NEAR(volts, 0.0, 0.001);
}

TEST_F(PluginOnSim, TwoSuppliesTakeTwoSlots) {
    int32_t first = -1, second = -1;
    ASSERT_EQ(open(5, &first), 0) << record_.message;
    ASSERT_EQ(open(6, &second), 0) << record_.message;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // With a current setpoint above what the load draws, the supply holds its voltage.
    ASSERT_EQ(at<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT)(second, 3.0f), 0) << record_.message;
    ASSERT_EQ(at<API_DC_SetILimit_Fn>(API_IDX_DC_SET_ILIMIT)(second, 2.0f), 0) << record_.message;
    ASSERT_EQ(at<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS)(second, 1), 0);
    float volts0 = -1, volts1 = -1;
    ASSERT_EQ(at<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT)(first, &volts0), 0) << record_.message;
    ASSERT_EQ(at<API_DC_ReadVout_Fn>(API_IDX_DC_READ_VOUT)(second, &volts1), 0) << record_.message;
    EXPECT_NEAR(volts0, 0.0, 0.001);
    EXPECT_NEAR(volts1, 3.0, 0.001);
}

TEST_F(PluginOnSim, FailuresReachTheErrorRecord) {
    int32_t slot = -1;
    ASSERT_EQ(open(5, &slot), 0) << record_.message;
    EXPECT_EQ(at<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT)(slot, 1.0e6f), API_ERROR);
    const std::string message = record_.message;
    EXPECT_EQ(message.rfind("Driver Message:\n", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 8), "\nVoltage") << message;
    EXPECT_EQ(record_.gpibPrimaryAddress, 5);
    EXPECT_EQ(record_.deviceType, 7);

    // No supply answers at address 9: the open fails and the slot stays free.
    int32_t absent = -1;
    EXPECT_EQ(open(9, &absent), API_ERROR);
    EXPECT_EQ(absent, 1);
    EXPECT_EQ(record_.gpibPrimaryAddress, 9);
    EXPECT_EQ(std::string(record_.message).rfind("Driver Message:\n", 0), 0u) << record_.message;
}

}  // namespace

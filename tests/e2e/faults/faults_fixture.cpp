#include "tests/e2e/faults/faults_fixture.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

namespace vtxfaults {

const vtxe2e::LoadedPlugin &plugin() {
    // The VISA choice must be in the environment before the plug-in binds it.
    static const vtxe2e::LoadedPlugin *loaded = [] {
        setenv("VTX_VISA_LIBRARY", "bundled", 1);
        return new vtxe2e::LoadedPlugin(VTX_PLUGIN_PATH);
    }();
    return *loaded;
}

void pointBoard(int board, const vtxtest::SimProcess &sim) {
    const std::string name = "VTX_VISA_GPIB" + std::to_string(board);
    setenv(name.c_str(), sim.gatewayAddress().c_str(), 1);
}

std::vector<std::string> sameAddressArgs(const std::string &address,
                                         const std::vector<std::string> &extra) {
    std::vector<std::string> args{"--listen", address, "--gateway"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

int openDescriptorCount() {
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory stream's own descriptor
}

void PluginFaults::SetUp() {
    ASSERT_NE(plugin().table, nullptr) << plugin().error;
    std::memset(&record_, 0, sizeof record_);
}

void PluginFaults::TearDown() {
    EXPECT_EQ(close(), VTX_API_OK) << message();
}

int32_t PluginFaults::open(int32_t board, int32_t primary, int32_t *slot) {
    const DeviceConfig config = {7, 0, board, primary, 0};
    return call<API_DC_Init_Fn>(API_IDX_DC_INIT, &config, &record_, slot);
}

void PluginFaults::openSlotZero(const vtxtest::SimProcess &sim, int32_t board) {
    ASSERT_TRUE(sim.ok()) << sim.error();
    pointBoard(board, sim);
    int32_t slot = -1;
    ASSERT_EQ(open(board, 5, &slot), VTX_API_OK) << message();
    ASSERT_EQ(slot, 0);
}

void PluginFaults::openThenKill(std::string *address) {
    killed_ = std::make_unique<vtxtest::SimProcess>(std::vector<std::string>{"--gateway"});
    openSlotZero(*killed_);
    *address = killed_->gatewayAddress();
    killed_->kill();
}

void PluginFaults::driveOutput(int32_t slot, float volts, float amps) {
    ASSERT_EQ(call<API_DC_SetVout_Fn>(API_IDX_DC_SET_VOUT, slot, volts), VTX_API_OK) << message();
    ASSERT_EQ(call<API_DC_SetILimit_Fn>(API_IDX_DC_SET_ILIMIT, slot, amps), VTX_API_OK)
        << message();
    ASSERT_EQ(call<API_DC_SetOutputStatus_Fn>(API_IDX_DC_SET_OUTPUT_STATUS, slot, 1), VTX_API_OK)
        << message();
}

std::string PluginFaults::message() const {
    return std::string(record_.message, strnlen(record_.message, sizeof record_.message));
}

void PluginFaults::expectMessage(const std::string &text) const {
    ASSERT_LT(strnlen(record_.message, sizeof record_.message), sizeof record_.message)
        << "the message is not terminated within its field";
    EXPECT_EQ(message(), kDriverPrefix + text);
}

void PluginFaults::expectMessageContaining(const std::string &part) const {
    ASSERT_LT(strnlen(record_.message, sizeof record_.message), sizeof record_.message)
        << "the message is not terminated within its field";
    const std::string text = message();
    EXPECT_EQ(text.rfind(kDriverPrefix, 0), 0u) << text;
    EXPECT_NE(text.find(part), std::string::npos) << text;
}

void PluginFaults::expectRestartReported() {
    float volts = -7.0f;
    ASSERT_EQ(readVolts(0, &volts), API_ERROR);
    EXPECT_EQ(volts, -7.0f);
    expectMessageContaining(kConnectionLostText);
}

void PluginFaults::expectLostOrTimedOut() const {
    const std::string text = message();
    EXPECT_TRUE(text == kDriverPrefix + std::string(kConnectionLostText) ||
                text == kDriverPrefix + std::string(kTimeoutText))
        << text;
}

}  // namespace vtxfaults

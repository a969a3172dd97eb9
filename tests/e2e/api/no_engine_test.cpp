// A plug-in installed without libvtxivi.so beside it (and none on the loader's
// path) fails every operation with "Cannot load IVI engine".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/api/plugin_host_fixture.h"

namespace fs = std::filesystem;

TEST(PluginWithoutEngine, OpenReportsThatTheEngineCannotLoad) {
    const fs::path built = fs::path(VTX_PLUGIN_PATH).parent_path();
    char pattern[] = "/tmp/vtx-no-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir(pattern);
    fs::copy_file(built / "libvtx4000.so", dir / "libvtx4000.so");
    if (fs::exists(built / "libvtxvisa.so"))
        fs::copy_file(built / "libvtxvisa.so", dir / "libvtxvisa.so");
    ASSERT_FALSE(fs::exists(dir / "libvtxivi.so"));

    vtxe2e::LoadedPlugin plugin((dir / "libvtx4000.so").string());
    fs::remove_all(dir);
    ASSERT_NE(plugin.table, nullptr) << plugin.error;

    ApiErrorRecord record;
    std::memset(&record, 0, sizeof record);
    const DeviceConfig config = {3, 0, 0, 5, 0};
    int32_t slot = -1;
    EXPECT_EQ(plugin.at<API_DC_Init_Fn>(API_IDX_DC_INIT)(&config, &record, &slot), API_ERROR);
    EXPECT_STREQ(record.message, "Cannot load IVI engine");
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(record.deviceType, 3);
    EXPECT_EQ(record.gpibPrimaryAddress, 5);
    EXPECT_EQ(plugin.at<API_DC_Close_Fn>(API_IDX_DC_CLOSE)(), 0);
}

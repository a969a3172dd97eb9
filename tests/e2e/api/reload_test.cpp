// A host that unloads the plug-in with instruments still open: dlclose closes
// them as API_DC_Close would, so that loading and unloading it again and again
// costs neither memory nor descriptors. Real dlopen and dlclose of the built
// plug-in, against vtxsim in gateway mode through the bundled VISA.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "api/vtx4000_plugin.h"
#include "tests/support/sim_process.h"

namespace {

// Descriptors the process holds.
int openDescriptors() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// Resident set of the process, in KiB.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class PluginReload : public ::testing::Test {
  protected:
    // The simulator and the VISA settings are in place before the first load.
    void SetUp() override {
        ASSERT_TRUE(sim_.ok()) << sim_.error();
        setenv("VTX_VISA_LIBRARY", "bundled", 1);
        setenv("VTX_VISA_GPIB0", sim_.gatewayAddress().c_str(), 1);
    }

    // Loads the plug-in, opens `sessions` supplies (closing them again when
    // `close` is set) and unloads it; checks that it is really gone.
    void loadOpenUnload(int sessions, bool close = false) {
        void *library = dlopen(VTX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto get = reinterpret_cast<API_GetFuncTable_Fn>(dlsym(library, API_GET_FUNC_TABLE_SYMBOL));
        ASSERT_NE(get, nullptr);
        const ApiFunction *table = get();
        auto init = reinterpret_cast<API_DC_Init_Fn>(table[API_IDX_DC_INIT]);
        for (int32_t n = 0; n < sessions; ++n) {
            const DeviceConfig config = {7, 0, 0, 5 + n, 0};
            int32_t slot = -1;
            ASSERT_EQ(init(&config, &record_, &slot), 0) << record_.message;
            ASSERT_EQ(slot, n);
        }
        if (close) {
            ASSERT_EQ(reinterpret_cast<API_DC_Close_Fn>(table[API_IDX_DC_CLOSE])(), 0);
        }
        ASSERT_EQ(dlclose(library), 0) << dlerror();
        void *still = dlopen(VTX_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "dlclose left the plug-in loaded";
        if (still != nullptr) dlclose(still);
    }

    vtxtest::SimProcess sim_{{"--gateway", "--addresses", "5,6"}};
    ApiErrorRecord record_{};
};

// Reload cycles with a supply left open each time, in shards that ctest runs
// side by side (each open waits ~120 ms of the supply's pauses): 300 in all.
constexpr int kShards = 4;
constexpr int kCyclesPerShard = 75;
// Allocator pools settle in the first cycles; leaked sessions would show as
// growth after them (~20 KiB per cycle).
constexpr int kSettleCycles = 25;
constexpr long kGrowthBoundKiB = 384;

// The address sanitizer keeps freed memory in quarantine, so its resident set
// grows whatever the plug-in does; there only the descriptors are compared.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapQuarantined = true;
#else
constexpr bool kHeapQuarantined = false;
#endif

class PluginReloadShard : public PluginReload, public ::testing::WithParamInterface<int> {};

TEST_P(PluginReloadShard, UnloadingClosesWhatIsOpenAndReloadingStaysFlat) {
    // The first load binds the engine and VISA for the process: measure after it.
    ASSERT_NO_FATAL_FAILURE(loadOpenUnload(1, true));
    const int descriptors = openDescriptors();

    // The gateway connection lives as long as a session on its board: it is
    // gone after the unload only if every session was closed.
    ASSERT_NO_FATAL_FAILURE(loadOpenUnload(2));
    EXPECT_EQ(openDescriptors(), descriptors) << "a session outlived the unload";

    long settled = 0;
    for (int cycle = 0; cycle < kCyclesPerShard; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle == kSettleCycles) settled = residentKiB();
        ASSERT_NO_FATAL_FAILURE(loadOpenUnload(1));
        ASSERT_EQ(openDescriptors(), descriptors);
    }
    const long grown = residentKiB() - settled;
    if (!kHeapQuarantined) {
        EXPECT_LT(grown, kGrowthBoundKiB)
            << "KiB over " << kCyclesPerShard - kSettleCycles << " reloads";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, PluginReloadShard, ::testing::Range(0, kShards));

}  // namespace

// A host that only opens one supply: loads the plug-in named by its argument,
// calls API_DC_Init and API_DC_Close, prints "done" and exits 0. The test
// chooses the environment (trace, VISA library) and what standard error is.
#include <cstdio>
#include <cstring>

#include "tests/e2e/api/plugin_host_fixture.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    vtxe2e::LoadedPlugin plugin(argv[1]);
    if (!plugin.table) return 3;
    ApiErrorRecord record;
    std::memset(&record, 0, sizeof record);
    const DeviceConfig config = {3, 0, 0, 5, 0};
    int32_t slot = -1;
    plugin.at<API_DC_Init_Fn>(API_IDX_DC_INIT)(&config, &record, &slot);
    plugin.at<API_DC_Close_Fn>(API_IDX_DC_CLOSE)();
    std::printf("done\n");
    return 0;
}

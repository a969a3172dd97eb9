// Loads the built libvtx4000.so with dlopen, as a host program does, and
// takes its function table. One plug-in per test process: the plug-in binds
// its platform libraries once per process.
#ifndef VTX_TESTS_E2E_API_PLUGIN_HOST_FIXTURE_H
#define VTX_TESTS_E2E_API_PLUGIN_HOST_FIXTURE_H

#include <dlfcn.h>

#include <string>

#include "api/vtx4000_plugin.h"

namespace vtxe2e {

struct LoadedPlugin {
    void *library = nullptr;
    const ApiFunction *table = nullptr;
    std::string error;

    explicit LoadedPlugin(const std::string &path) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = dlerror();
            return;
        }
        auto get = reinterpret_cast<API_GetFuncTable_Fn>(dlsym(library, API_GET_FUNC_TABLE_SYMBOL));
        if (get) table = get();
    }

    template <typename Fn>
    Fn at(int index) const {
        return reinterpret_cast<Fn>(table[index]);
    }
};

}  // namespace vtxe2e

#endif

// Loading the plug-in as a host does.
#include "tools/vtxctl/plugin_host.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

PluginHost::PluginHost(const std::string &path) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char *why = dlerror();
        error_ = "cannot load the plug-in " + path + ": " + (why ? why : "unknown reason");
        return;
    }
    auto getTable =
        reinterpret_cast<API_GetFuncTable_Fn>(dlsym(library_, API_GET_FUNC_TABLE_SYMBOL));
    if (!getTable) {
        error_ = path + " does not export " API_GET_FUNC_TABLE_SYMBOL;
        return;
    }
    table_ = getTable();
    if (!table_) error_ = API_GET_FUNC_TABLE_SYMBOL " returned no table";
}

// The library stays loaded: the plug-in's platform libraries may have handed
// out state (threads, handlers) that outlives a dlclose.
PluginHost::~PluginHost() = default;

std::string executableDir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<size_t>(n));
    const std::string::size_type slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

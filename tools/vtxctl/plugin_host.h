// vtxctl's side of the plug-in: loads libvtx4000.so with dlopen as a host test
// program does, takes its table from API_GetFuncTable, and calls entries only
// by their index through the typedefs of the host header.
#ifndef VTX_TOOLS_VTXCTL_PLUGIN_HOST_H
#define VTX_TOOLS_VTXCTL_PLUGIN_HOST_H

#include <cstdint>
#include <string>

#include "api/vtx4000_plugin.h"

class PluginHost {
  public:
    // Loads the plug-in at `path`; ok() tells whether it worked, error() why not.
    explicit PluginHost(const std::string &path);
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    bool ok() const { return table_ != nullptr; }
    const std::string &error() const { return error_; }

    // The entry at `index` as the operation type `Fn`, or null if the plug-in
    // does not offer it.
    template <typename Fn>
    Fn entry(int index) const {
        return reinterpret_cast<Fn>(table_[index]);
    }

  private:
    void *library_ = nullptr;
    const ApiFunction *table_ = nullptr;
    std::string error_;
};

// Directory of the running executable, with a trailing '/' ("" if unknown).
std::string executableDir();

#endif

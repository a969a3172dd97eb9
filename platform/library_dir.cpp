#include "platform/library_dir.h"

#include <dlfcn.h>

std::string vtx_library_dir(const void *addressInside) {
    Dl_info info{};
    if (!dladdr(addressInside, &info) || !info.dli_fname) return "";
    std::string path(info.dli_fname);
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

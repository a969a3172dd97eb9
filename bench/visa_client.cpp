#include "bench/visa_client.h"

#include <dlfcn.h>

#include <cstring>

namespace vtxbench {
namespace {

template <typename Fn>
bool resolve(void *library, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return *fn != nullptr;
}

}  // namespace

ViStatus visaOpen(VisaClient &client, const std::string &directory, const std::string &resource,
                  std::string *why) {
    const std::string path = directory + "libvtxvisa.so";
    client.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!client.library || !resolve(client.library, "viOpenDefaultRM", &client.openDefaultRM) ||
        !resolve(client.library, "viOpen", &client.open) ||
        !resolve(client.library, "viClose", &client.close) ||
        !resolve(client.library, "viWrite", &client.write) ||
        !resolve(client.library, "viRead", &client.read)) {
        *why = "cannot load " + path;
        return VI_ERROR_LIBRARY_NFOUND;
    }
    ViStatus status = client.openDefaultRM(&client.rm);
    if (status >= VI_SUCCESS)
        status = client.open(client.rm, resource.c_str(), VI_NULL, 0, &client.instrument);
    if (status < VI_SUCCESS)
        *why = "cannot open " + resource + ": status " + std::to_string(status);
    return status;
}

ViStatus visaQuery(VisaClient &client, const char *query, std::string *reply) {
    ViUInt32 count = 0;
    ViStatus status = client.write(client.instrument, reinterpret_cast<ViConstBuf>(query),
                                   static_cast<ViUInt32>(std::strlen(query)), &count);
    if (status < VI_SUCCESS) return status;
    ViByte buffer[512];
    status = client.read(client.instrument, buffer, sizeof buffer - 1, &count);
    if (status >= VI_SUCCESS) reply->assign(reinterpret_cast<char *>(buffer), count);
    return status;
}

void visaClose(VisaClient &client) {
    if (client.instrument) client.close(client.instrument);
    if (client.rm) client.close(client.rm);
    client.instrument = client.rm = 0;
}

}  // namespace vtxbench

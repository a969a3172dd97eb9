#include "bench/visa_client.h"

#include <dlfcn.h>

#include <cstring>
#include <string_view>

namespace vtxbench {
ViStatus visaOpen(VisaClient &client, const std::string &directory, const std::string &resource,
                  std::string *why) {
    const std::string path = directory + "libvtxvisa.so";
    client.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (client.library) vtxvisa_resolve_ops(client.library, &client.ops);
    const VtxVisaOps &ops = client.ops;
    if (!ops.openDefaultRM || !ops.open || !ops.close || !ops.write || !ops.read) {
        *why = "cannot load " + path;
        return VI_ERROR_LIBRARY_NFOUND;
    }
    const std::string_view socket = "::SOCKET";
    client.terminator =
        resource.size() >= socket.size() &&
                resource.compare(resource.size() - socket.size(), socket.size(), socket) == 0
            ? "\n"
            : "";
    ViStatus status = client.ops.openDefaultRM(&client.rm);
    if (status >= VI_SUCCESS)
        status = client.ops.open(client.rm, resource.c_str(), VI_NULL, 0, &client.instrument);
    if (status < VI_SUCCESS)
        *why = "cannot open " + resource + ": status " + std::to_string(status);
    return status;
}

ViStatus visaQuery(VisaClient &client, const char *query, std::string *reply) {
    ViUInt32 count = 0;
    const std::string message = query + client.terminator;
    ViStatus status =
        client.ops.write(client.instrument, reinterpret_cast<ViConstBuf>(message.data()),
                         static_cast<ViUInt32>(message.size()), &count);
    if (status < VI_SUCCESS) return status;
    ViByte buffer[512];
    status = client.ops.read(client.instrument, buffer, sizeof buffer - 1, &count);
    if (status >= VI_SUCCESS) reply->assign(reinterpret_cast<char *>(buffer), count);
    return status;
}

void visaClose(VisaClient &client) {
    if (client.instrument) client.ops.close(client.instrument);
    if (client.rm) client.ops.close(client.rm);
    client.instrument = client.rm = 0;
}

}  // namespace vtxbench

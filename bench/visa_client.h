// The bundled VISA library driven directly (dlopen'd libvtxvisa.so), for the
// raw query over a plain socket: the plug-in's own I/O layer without the
// engine and the driver, on the same transport as the bare client.
#ifndef VTX_BENCH_VISA_CLIENT_H
#define VTX_BENCH_VISA_CLIENT_H

#include <string>

#include "platform/visa.h"
#include "platform/visa_binding.h"

namespace vtxbench {

struct VisaClient {
    void *library = nullptr;
    VtxVisaOps ops{};  // resolved by name from the loaded library
    ViSession rm = 0, instrument = 0;
    // Written after each query as data: a line feed on a SOCKET resource,
    // which has no END; nothing where END is the road's own.
    std::string terminator;
};

// Loads `directory`libvtxvisa.so and opens `resource`. Returns the first
// failing VISA status (or VI_ERROR_LIBRARY_NFOUND), with *why set.
ViStatus visaOpen(VisaClient &client, const std::string &directory, const std::string &resource,
                  std::string *why);
// One query: write `query` and the terminator, read the reply.
ViStatus visaQuery(VisaClient &client, const char *query, std::string *reply);
void visaClose(VisaClient &client);

}  // namespace vtxbench

#endif  // VTX_BENCH_VISA_CLIENT_H

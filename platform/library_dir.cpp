#include "platform/library_dir.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/trace_writer.h"

namespace {

// "2026-12-22T04:30:00Z", as the trace's other lines begin with a UTC time.
std::string utcNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

std::string vtx_library_dir(const void *addressInside) {
    Dl_info info{};
    if (!dladdr(addressInside, &info) || !info.dli_fname) return "";
    // Resolved, so that a plug-in reached through a symbolic link from another
    // folder finds the libraries installed beside its real file.
    char resolved[PATH_MAX];
    std::string path(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> vtx_platform_library_candidates(const void *addressInside,
                                                         const std::string &soname) {
    std::vector<std::string> places;
    auto add = [&places](const std::string &place) {
        if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    };
    if (std::string dir = vtx_library_dir(addressInside); !dir.empty()) add(dir + soname);
    add(std::string(VTX_INSTALL_PLATFORM_DIR) + "/" + soname);
    add(soname);
    return places;
}

void vtx_report_bind_failure(const char *what, const std::string &tried) {
    try {
        if (!vtx_trace_on()) return;
        std::string line = utcNow() + " vi=0 bind " + what + " failed; tried: " + tried + "\n";
        vtx_trace_write(line.data(), line.size());
    } catch (...) {
        // A report that cannot be built is dropped; the binding's status stands.
    }
}

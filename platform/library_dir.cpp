#include "platform/library_dir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

// The trace's file descriptor, opened for this one line; -1 when no trace is set.
int openTrace(bool *ownsFd) {
    const char *where = std::getenv("VTX_VISA_TRACE");
    *ownsFd = false;
    if (!where || !*where) return -1;
    if (std::strcmp(where, "stderr") == 0) return STDERR_FILENO;
    *ownsFd = true;
    return open(where, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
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
        bool ownsFd = false;
        int fd = openTrace(&ownsFd);
        if (fd < 0) return;
        std::string line = utcNow() + " vi=0 bind " + what + " failed; tried: " + tried + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = write(fd, line.data() + done, line.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (ownsFd) close(fd);
    } catch (...) {
        // A report that cannot be built is dropped; the binding's status stands.
    }
}

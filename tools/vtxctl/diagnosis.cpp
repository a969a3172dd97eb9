// Diagnoses of failed operations.
#include "tools/vtxctl/diagnosis.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tools/vtxctl/safe_stop.h"

namespace {

// The text of VISA's time-out status, as the error record carries it.
constexpr char kTimeoutText[] = "Timeout expired";
constexpr int kMaxQueuedErrors = 10;
constexpr int kProbeTimeoutMs = 1000;
constexpr const char *kSystemVisaNames[] = {"libivivisa.so.0", "libvisa.so", "libiovisa.so",
                                            "librsvisa.so"};
constexpr char kBundledVisaName[] = "libvtxvisa.so";

bool timedOut(const std::string &message) {
    return message.find(kTimeoutText) != std::string::npos;
}

// The line of a plug-in message that gives the status's text.
std::string statusLine(const std::string &message) {
    constexpr char kPrefix[] = "Driver Message:\n";
    const std::string::size_type start = message.rfind(kPrefix, 0) == 0 ? sizeof kPrefix - 1 : 0;
    return message.substr(start, message.find('\n', start) - start);
}

// What the supply's error queue says, as hints: SYST:ERR? until "0,..." (no
// error), at most kMaxQueuedErrors entries. "Empty" is said only when the
// supply answered so; a query that failed (timed out, say) is told as such.
std::vector<std::string> errorQueueHints(Supply &supply) {
    std::vector<std::string> hints;
    std::string reply;
    for (int i = 0; i < kMaxQueuedErrors; ++i) {
        if (!supply.query("SYST:ERR?", reply)) {
            const std::string message = supply.message();
            hints.push_back(timedOut(message)
                                ? "SYST:ERR? timed out too: the supply's error queue is unknown"
                                : "the supply's error queue could not be read: " +
                                      statusLine(message));
            return hints;
        }
        if (reply.rfind('0', 0) == 0 || reply.rfind("+0", 0) == 0) {
            if (hints.empty()) hints.push_back("the supply's error queue is empty");
            return hints;
        }
        hints.push_back("the supply reports " + reply);
    }
    return hints;
}

// `file` is the library `name` or one of its versions ("libvtxvisa.so.1.1.0").
bool isLibrary(const std::string &file, const std::string &name) {
    return file == name || file.rfind(name + ".", 0) == 0;
}

// The name of the VISA library loaded in this process ("libvtxvisa.so"), or "".
std::string loadedVisaLibrary() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *slash = std::strrchr(info->dlpi_name, '/');
            const std::string file = slash ? slash + 1 : info->dlpi_name;
            std::string &name = *static_cast<std::string *>(data);
            if (isLibrary(file, kBundledVisaName)) name = kBundledVisaName;
            for (const char *system : kSystemVisaNames)
                if (isLibrary(file, system)) name = system;
            return name.empty() ? 0 : 1;
        },
        &found);
    return found;
}

std::string noVisaHint() {
    const char *chosen = std::getenv("VTX_VISA_LIBRARY");
    if (chosen && *chosen && std::strcmp(chosen, "bundled") != 0) {
        void *tried = dlopen(chosen, RTLD_LAZY | RTLD_LOCAL);
        const char *why = tried ? "it lacks VISA entry points" : dlerror();
        if (tried) dlclose(tried);
        return std::string("no VISA library found: VTX_VISA_LIBRARY=") + chosen +
               " cannot be used (" + (why ? why : "unknown reason") + ")";
    }
    return "no VISA library found: no system VISA (libivivisa.so.0, libvisa.so, libiovisa.so, "
           "librsvisa.so) and no libvtxvisa.so beside the plug-in, in the install's library folder "
           "or on the loader's path; set VTX_VISA_LIBRARY";
}

// "HOST:PORT" with a port 1..65535.
bool splitHostPort(const std::string &value, std::string &host, std::string &port) {
    const std::string::size_type colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    return ec == std::errc() && end == port.data() + port.size() && number >= 1 &&
           number <= 65535 && host.find_first_of(" \t/") == std::string::npos;
}

// Tries a TCP connection to host:port within kProbeTimeoutMs; 0 or the errno.
int probeConnect(const std::string &host, const std::string &port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return EHOSTUNREACH;
    int err = ECONNREFUSED;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            err = poll(&p, 1, kProbeTimeoutMs) == 1 &&
                          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0
                      ? err
                      : ETIMEDOUT;
        }
        close(fd);
        if (err == 0) break;
    }
    freeaddrinfo(list);
    return err;
}

// What the board's setting of the bundled VISA says about a failed open.
std::vector<std::string> gatewayHints(const Supply &supply) {
    const std::string variable = "VTX_VISA_GPIB" + std::to_string(supply.gpib().board);
    const char *setting = std::getenv(variable.c_str());
    if (!setting || !*setting)
        return {"GPIB board " + std::to_string(supply.gpib().board) + " is not configured: set " +
                variable + "=HOST:PORT (a \"++\" GPIB-LAN controller), or run with --sim"};
    const std::string value = setting;
    // The other roads of the board setting report their own causes.
    for (const char *road : {"serial:", "vxi11:", "linux-gpib"})
        if (value.rfind(road, 0) == 0) return {};
    std::string host, port;
    if (!splitHostPort(value, host, port))
        return {variable + "=\"" + value + "\" is malformed: expected HOST:PORT, e.g. " + variable +
                "=192.168.1.20:1234"};
    const int err = probeConnect(host, port);
    if (err == ECONNREFUSED)
        return {"nothing is listening at " + value + " (" + variable +
                "): connection refused; is the controller on and the port right?"};
    if (err != 0) return {"cannot reach " + value + " (" + variable + "): " + std::strerror(err)};
    if (timedOut(supply.message()))
        return {"the controller at " + value +
                " accepts connections, but no instrument answered at " + supply.resourceName() +
                ": check --gpib and the supply's address"};
    return {};
}

}  // namespace

std::vector<std::string> openFailureHints(const Supply &supply) {
    const std::string library = loadedVisaLibrary();
    if (library.empty()) return {noVisaHint()};
    if (library != kBundledVisaName)
        return {"the VISA library in use is " + library +
                "; its GPIB boards are configured with its own tools"};
    return gatewayHints(supply);
}

bool reportFailure(Supply &supply, const Reporter &report, const std::string &command,
                   const std::string &label) {
    const std::string message = supply.message();
    std::vector<std::string> hints;
    // After a stop was asked for, the safe stop's bounded time is the
    // stand-by's, not a diagnosis's.
    if (supply.isOpen() && timedOut(message) && !stopRequested()) hints = errorQueueHints(supply);
    report.failure(command, label, message, hints);
    return false;
}

bool reportOpenFailure(Supply &supply, const Reporter &report, const std::string &command) {
    report.failure(command, "open " + supply.resourceName(), supply.message(),
                   openFailureHints(supply));
    return false;
}

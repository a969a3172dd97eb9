// Diagnoses of failed operations.
#include "tools/vtxctl/diagnosis.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/vtxctl/peer_probe.h"
#include "tools/vtxctl/safe_stop.h"

namespace {

// The text of VISA's time-out status, as the error record carries it.
constexpr char kTimeoutText[] = "Timeout expired";
constexpr int kMaxQueuedErrors = 10;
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

// An entry of SYST:ERR? that says "no error" ("0,..." or "+0,...").
bool noError(const std::string &reply) {
    return reply.rfind('0', 0) == 0 || reply.rfind("+0", 0) == 0;
}

// The error code an instrument gives for a read with nothing to send: the
// read that timed out leaves one behind, so it is no news of the command.
constexpr char kQueryUnterminated[] = "-420";

// What the supply's error queue says, as hints: SYST:ERR? until "0,..." (no
// error), at most kMaxQueuedErrors entries. "Empty" is said only when the
// supply answered so; a query that failed (timed out, say) is told as such.
// The last entry, when it is the -420 of the read that timed out, is left
// out, and the hint says so.
// One hint for each error-queue entry, with room for one more.
std::vector<std::string> entryHints(const std::vector<std::string> &entries) {
    std::vector<std::string> hints;
    hints.reserve(entries.size() + 1);
    for (const std::string &entry : entries) hints.push_back("the supply reports " + entry);
    return hints;
}

std::vector<std::string> errorQueueHints(Supply &supply) {
    std::vector<std::string> entries;
    std::string reply;
    for (int i = 0; i < kMaxQueuedErrors; ++i) {
        if (!supply.query("SYST:ERR?", reply)) {
            const std::string message = supply.message();
            std::vector<std::string> hints = entryHints(entries);
            hints.push_back(timedOut(message)
                                ? "SYST:ERR? timed out too: the supply's error queue is unknown"
                                : "the supply's error queue could not be read: " +
                                      statusLine(message));
            return hints;
        }
        if (noError(reply)) break;
        entries.push_back(reply);
    }
    const bool ownRead = !entries.empty() && entries.back().rfind(kQueryUnterminated, 0) == 0;
    if (ownRead) entries.pop_back();
    std::vector<std::string> hints = entryHints(entries);
    if (ownRead)
        hints.push_back(std::string(hints.empty() ? "the supply's error queue is empty but for "
                                                  : "left out: ") +
                        "the -420 \"Query UNTERMINATED\" that vtxctl's own timed-out read caused");
    if (hints.empty()) hints.push_back("the supply's error queue is empty");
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

// Where the probe of a board's road reached, for its hints: "127.0.0.1:1234
// (VTX_VISA_GPIB0)", and what it is: "the controller", "the gateway".
struct Road {
    std::string where;
    std::string variable;
    std::string resource;
    bool timedOut = false;
    std::string device;  // ",5,0": the instrument's part of a VXI-11 device name
    std::string at() const { return where + " (" + variable + ")"; }
};

// The hint for what answered "++ver" or "*IDN?" at the end of a "++" road
// whose open failed; `direct` is how to reach a plain instrument there.
std::vector<std::string> peerHints(const Road &road, const PeerAnswer &answer,
                                   const std::string &direct) {
    switch (answer.kind) {
        case PeerKind::controller:
            if (!road.timedOut) return {};
            return {"the controller at " + road.at() + " answers ++ver (\"" + answer.shown +
                    "\"), but no instrument answered at " + road.resource +
                    ": check --gpib and the supply's address"};
        case PeerKind::otherAnswer:
            return {"the peer at " + road.at() + " answers ++ver with \"" + answer.shown +
                    "\", which is no \"++\" controller's answer (a controller names its "
                    "version): check " +
                    road.variable};
        case PeerKind::scpiInstrument:
            return {"a plain SCPI instrument answered *IDN? at " + road.at() + " (\"" +
                    answer.shown + "\"), not a \"++\" GPIB controller (no ++ver answer): " +
                    direct + " reaches it directly"};
        case PeerKind::garbage:
            return {"the peer at " + road.at() + " answers with bytes that are not text (\"" +
                    answer.shown + "\"): not a \"++\" controller, or a wrong baud rate"};
        case PeerKind::silent:
            break;
    }
    return {"nothing at " + road.at() +
            " answers ++ver or *IDN?: not a \"++\" controller, or one that is still starting "
            "(a clone that resets on open needs ~2 s)"};
}

std::vector<std::string> tcpGatewayHints(Road &road, const std::string &host,
                                         const std::string &port) {
    int err = 0;
    const int fd = connectWithin(host, port, &err);
    if (err == ECONNREFUSED)
        return {"nothing is listening at " + road.at() +
                ": connection refused; is the controller on and the port right?"};
    if (fd < 0) return {"cannot reach " + road.at() + ": " + std::strerror(err)};
    const PeerAnswer answer = probePeer(fd);
    close(fd);
    return peerHints(road, answer, "vtxctl visa idn TCPIP::" + host + "::" + port + "::SOCKET");
}

// The serial line as the controller's default: raw 8N1 at `baud`.
bool setRaw(int fd, unsigned baud) {
    constexpr struct {
        unsigned rate;
        speed_t speed;
    } kRates[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    for (const auto &r : kRates)
        if (r.rate == baud) cfsetspeed(&tio, r.speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string groupOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "dialout";
    const group *g = getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

std::vector<std::string> serialGatewayHints(Road &road, const std::string &setting) {
    const std::string::size_type comma = setting.find(',');
    const std::string path = setting.substr(0, comma);
    unsigned baud = 115200;
    if (comma != std::string::npos)
        std::from_chars(setting.data() + comma + 1, setting.data() + setting.size(), baud);
    road.where = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return {"no such device " + road.at() +
                ": is the adapter plugged in? ls /dev/ttyUSB* /dev/ttyACM* lists the serial ports"};
    if (!S_ISCHR(st.st_mode))
        return {road.at() + " is not a character device (a serial port or a pseudo-terminal)"};
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        const std::string group = groupOf(path);
        return {"no permission to open " + road.at() + ": it belongs to the group " + group +
                "; join it (sudo adduser $USER " + group + ") and log in again"};
    }
    if (fd < 0 && errno == EBUSY)
        return {road.at() + " is busy: another program holds it (fuser -v " + path + " names it)"};
    if (fd < 0) return {"cannot open " + road.at() + ": " + std::strerror(errno)};
    PeerAnswer answer;
    if (setRaw(fd, baud)) {
        tcflush(fd, TCIOFLUSH);
        answer = probePeer(fd);
    }
    close(fd);
    return peerHints(road, answer, "vtxctl visa idn ASRL" + path + "::INSTR");
}

// "vxi11:host[:port][,name]": the portmapper, the server it names, the link.
std::vector<std::string> vxi11GatewayHints(Road &road, const std::string &setting) {
    const std::string::size_type comma = setting.find(',');
    const std::string name = comma == std::string::npos ? "gpib0" : setting.substr(comma + 1);
    const std::string address = setting.substr(0, comma);
    std::string host = address, port;
    if (!splitHostPort(address, host, port)) {
        const char *mapper = std::getenv("VTX_VISA_VXI11_PORTMAPPER");
        const std::string mapperPort = mapper && *mapper ? mapper : "111";
        road.where = host + ":" + mapperPort;
        int err = 0;
        const int fd = connectWithin(host, mapperPort, &err);
        if (fd < 0)
            return {"no portmapper at " + road.at() + ": " + std::strerror(err) +
                    "; is it a VXI-11 gateway? (rpcinfo -p " + host + ")"};
        unsigned found = 0;
        const PortmapperAnswer answer = askPortmapper(fd, &found);
        close(fd);
        if (answer == PortmapperAnswer::notRegistered)
            return {"the portmapper at " + road.at() +
                    " knows no VXI-11 server (program 395183): rpcinfo -p " + host +
                    " lists what it serves"};
        if (answer != PortmapperAnswer::port)
            return {"the portmapper at " + road.at() +
                    (answer == PortmapperAnswer::refused ? " refused the RPC call"
                                                         : " did not answer the RPC call")};
        port = std::to_string(found);
    }
    road.where = host + ":" + port;
    int err = 0;
    const int fd = connectWithin(host, port, &err);
    if (fd < 0)
        return {"the VXI-11 server at " + road.at() + " cannot be reached: " + std::strerror(err)};
    close(fd);
    return {"the VXI-11 server at " + road.at() + " answers, but the link to device " + name +
            road.device + " failed: check the gateway's interface name (" + name + ") and --gpib"};
}

// "linux-gpib[:minor]": the user library, then the board's device node.
std::vector<std::string> linuxGpibHints(Road &road, const std::string &setting) {
    unsigned minor = 0;
    if (!setting.empty())
        std::from_chars(setting.data() + 1, setting.data() + setting.size(), minor);
    void *library = dlopen("libgpib.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        return {"linux-gpib's libgpib.so.0 cannot be loaded (" +
                std::string(why ? why : "not found") +
                "): install linux-gpib, or choose another "
                "road in " +
                road.variable};
    }
    dlclose(library);
    const std::string node = "/dev/gpib" + std::to_string(minor);
    if (access(node.c_str(), F_OK) != 0)
        return {"no GPIB board " + std::to_string(minor) + " (" + road.variable + "): " + node +
                " does not exist; is the card's kernel module loaded and has gpib_config run?"};
    return {};
}

// What the board's setting of the bundled VISA says about a failed open.
std::vector<std::string> gatewayHints(const Supply &supply) {
    const std::string variable = "VTX_VISA_GPIB" + std::to_string(supply.gpib().board);
    const char *setting = std::getenv(variable.c_str());
    if (!setting || !*setting)
        return {"GPIB board " + std::to_string(supply.gpib().board) + " is not configured: set " +
                variable + "=HOST:PORT (a \"++\" GPIB-LAN controller), or run with --sim"};
    const std::string value = setting;
    const GpibAddress &gpib = supply.gpib();
    Road road{value, variable, supply.resourceName(), timedOut(supply.message()),
              "," + std::to_string(gpib.primary) + "," + std::to_string(gpib.secondary)};
    if (value.rfind("serial:", 0) == 0) return serialGatewayHints(road, value.substr(7));
    if (value.rfind("vxi11:", 0) == 0) return vxi11GatewayHints(road, value.substr(6));
    if (value.rfind("linux-gpib", 0) == 0) return linuxGpibHints(road, value.substr(10));
    std::string host, port;
    if (!splitHostPort(value, host, port))
        return {variable + "=\"" + value + "\" is malformed: expected HOST:PORT, e.g. " + variable +
                "=192.168.1.20:1234"};
    return tcpGatewayHints(road, host, port);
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

bool readsErrorQueue(const std::string &command) {
    std::string upper;
    for (const char c : command)
        if (c != ' ' && c != '\t')
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!upper.empty() && upper.front() == ':') upper.erase(0, 1);
    return upper.rfind("SYST", 0) == 0 && upper.find(":ERR") != std::string::npos;
}

void warnOfEarlierErrors(Supply &supply) {
    std::string reply;
    for (int i = 0; i < kMaxQueuedErrors && supply.query("SYST:ERR?", reply) && !noError(reply);
         ++i)
        std::fprintf(stderr,
                     "vtxctl: warning: the supply's error queue held %s (left by an earlier "
                     "command)\n",
                     reply.c_str());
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

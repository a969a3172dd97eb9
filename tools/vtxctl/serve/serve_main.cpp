// The serve subcommand: options, bench file, plug-in, owner thread, HTTP
// server, and the safe stop on SIGINT, SIGTERM and SIGHUP.
#include "tools/vtxctl/serve/serve_main.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/run_commands.h"
#include "tools/vtxctl/safe_stop.h"
#include "tools/vtxctl/serve/access_token.h"
#include "tools/vtxctl/serve/bench_file.h"
#include "tools/vtxctl/serve/bench_owner.h"
#include "tools/vtxctl/serve/bench_server.h"
#include "tools/vtxctl/serve/event_hub.h"
#include "tools/vtxctl/sim_child.h"

namespace {

struct ServeOptions {
    std::string benchPath;
    std::string host = "127.0.0.1";
    int port = 0;
    bool sim = false;
    double intervalSeconds = 1.0;
    bool keepState = false;
    bool metricsPublic = false;
    bool printBench = false;
    bool help = false;
    std::string pluginPath;
};

constexpr char kServeUsage[] =
    "usage: vtxctl serve --bench FILE [--listen HOST:PORT] [--sim] [--interval S]\n"
    "                    [--keep-state] [--metrics-public] [--plugin PATH]\n"
    "       vtxctl serve --print-bench\n"
    "\n"
    "Opens every supply of the bench file once through the plug-in (each starts\n"
    "in its safe state: 0 V, 0 A, output off), keeps them open, reads volts and\n"
    "amps every --interval seconds (default 1), and serves a page at /, a JSON\n"
    "API under /api/v1/, events at /api/v1/events and OpenMetrics at /metrics.\n"
    "\n"
    "  --listen HOST:PORT  numeric IPv4 address and port (default 127.0.0.1:0, a\n"
    "                      free port); anything but loopback prints a warning\n"
    "  --sim               serve a bench of simulated supplies (vtxsim, one \"++\"\n"
    "                      controller with every address of the file)\n"
    "  --keep-state        leave the supplies as they are on SIGINT/SIGTERM/SIGHUP\n"
    "  --metrics-public    /metrics without the token\n"
    "  --print-bench       write a starting bench file and exit\n"
    "\n"
    "Every request needs the token printed at start (in the URL, then a cookie; or\n"
    "\"Authorization: Bearer TOKEN\"); it is also written to a 0600 file.\n";

enum ServeOption {
    kBench = 256,
    kListen,
    kSim,
    kInterval,
    kKeepState,
    kMetricsPublic,
    kPrintBench,
    kPlugin,
    kHelp,
};

const option kServeOptions[] = {
    {"bench", required_argument, nullptr, kBench},
    {"listen", required_argument, nullptr, kListen},
    {"sim", no_argument, nullptr, kSim},
    {"interval", required_argument, nullptr, kInterval},
    {"keep-state", no_argument, nullptr, kKeepState},
    {"metrics-public", no_argument, nullptr, kMetricsPublic},
    {"print-bench", no_argument, nullptr, kPrintBench},
    {"plugin", required_argument, nullptr, kPlugin},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// "HOST:PORT" with a numeric IPv4 host ("localhost" is 127.0.0.1).
bool parseListen(const std::string &text, std::string &host, int &port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    if (host == "localhost") host = "127.0.0.1";
    unsigned char address[4];
    int parts = 0;
    for (size_t at = 0; at <= host.size() && parts < 5; ++parts) {
        const size_t dot = std::min(host.find('.', at), host.size());
        int n = -1;
        const auto r = std::from_chars(host.data() + at, host.data() + dot, n);
        if (r.ec != std::errc() || r.ptr != host.data() + dot || n < 0 || n > 255 || parts >= 4)
            return false;
        address[parts] = static_cast<unsigned char>(n);
        at = dot + 1;
    }
    (void)address;
    const std::string digits = text.substr(colon + 1);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return parts == 4 && r.ec == std::errc() && r.ptr == digits.data() + digits.size() &&
           port >= 0 && port <= 65535;
}

bool parseServe(int argc, char **argv, ServeOptions &o, std::string &error) {
    optind = 0;
    opterr = 0;
    for (int code; (code = getopt_long(argc, argv, "+:", kServeOptions, nullptr)) != -1;) {
        const std::string word = argv[optind - 1];
        const std::string value = optarg ? optarg : "";
        switch (code) {
            case kBench:
                o.benchPath = value;
                break;
            case kListen:
                if (!parseListen(value, o.host, o.port))
                    error = "serve --listen needs a numeric IPv4 HOST:PORT, not '" + value + "'";
                break;
            case kSim:
                o.sim = true;
                break;
            case kInterval:
                if (!parseNumber(value, o.intervalSeconds) || !(o.intervalSeconds >= 0.01) ||
                    o.intervalSeconds > 3600)
                    error = "serve --interval needs seconds from 0.01 to 3600, not '" + value + "'";
                break;
            case kKeepState:
                o.keepState = true;
                break;
            case kMetricsPublic:
                o.metricsPublic = true;
                break;
            case kPrintBench:
                o.printBench = true;
                break;
            case kPlugin:
                o.pluginPath = value;
                break;
            case kHelp:
                o.help = true;
                break;
            case ':':
                error = "serve: option '" + word + "' needs a value";
                break;
            default:
                error = "serve: unknown option '" + word + "'";
        }
        if (!error.empty()) return false;
    }
    if (optind < argc) error = std::string("serve: unexpected '") + argv[optind] + "'";
    if (error.empty() && !o.help && !o.printBench && o.benchPath.empty())
        error = "serve needs --bench FILE (vtxctl serve --print-bench writes one)";
    return error.empty();
}

// As vtxctl's own commands load it: --plugin, else beside vtxctl, else installed.
std::string pluginToLoad(const std::string &given) {
    if (!given.empty()) return given.find('/') == std::string::npos ? "./" + given : given;
    const std::string beside = executableDir() + "libvtx4000.so";
    return access(beside.c_str(), F_OK) == 0 ? beside : executableDir() + VTX_PLUGIN_FROM_BINDIR;
}

// vtxsim's --addresses list for the bench; false when two supplies would
// meet at one address of the one simulated controller.
bool simAddresses(const Bench &bench, std::string &list, std::string &error) {
    for (size_t i = 0; i < bench.supplies.size(); ++i) {
        const GpibAddress &a = bench.supplies[i].gpib;
        for (size_t j = 0; j < i; ++j) {
            const GpibAddress &b = bench.supplies[j].gpib;
            if (a.primary == b.primary && a.secondary == b.secondary) {
                error = "--sim serves every board from one controller, and supplies[" +
                        std::to_string(j) + "] and supplies[" + std::to_string(i) +
                        "] have the same address on it";
                return false;
            }
        }
        if (!list.empty()) list += ",";
        list += std::to_string(a.primary);
        if (a.secondary != 0) list += ":" + std::to_string(a.secondary);
    }
    return true;
}

// The roads go into the bundled VISA's settings, which it reads at each open;
// they are set before any thread starts.
bool setRoads(Bench &bench, bool sim, std::string &error) {
    if (sim) {
        std::string addresses, endpoint;
        if (!simAddresses(bench, addresses, error)) return false;
        if (!startSimChild(executableDir() + "vtxsim", addresses, endpoint, error)) return false;
        for (BenchSupply &s : bench.supplies) s.road = endpoint;
        setenv("VTX_VISA_LIBRARY", "bundled", 1);
    }
    for (const BenchSupply &s : bench.supplies) {
        if (s.road.empty()) continue;
        setenv("VTX_VISA_LIBRARY", "bundled", 0);
        setenv(("VTX_VISA_GPIB" + std::to_string(s.gpib.board)).c_str(), s.road.c_str(), 1);
    }
    return true;
}

// The stop signals reach the main thread only, whose waits they cut short.
void blockStopSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

int fail(const std::string &what) {
    std::fprintf(stderr, "vtxctl serve: %s\n", what.c_str());
    return kExitFailure;
}

int serveBench(const ServeOptions &o, Bench &bench) {
    // A first signal always asks for an orderly stop (the token file goes, the
    // plug-in is closed); --keep-state only spares the supplies the stand-by.
    installSafeStop(false);
    std::string error;
    if (!setRoads(bench, o.sim, error)) return fail("start the simulated bench: " + error);
    const std::string token = makeToken();
    if (token.empty()) return fail("no random token: the kernel's random source failed");
    const PluginHost plugin(pluginToLoad(o.pluginPath));
    if (!plugin.ok()) return fail(plugin.error());
    blockStopSignals(true);
    EventHub events;
    const auto interval = std::chrono::milliseconds(std::llround(o.intervalSeconds * 1000));
    BenchOwner owner(plugin, bench, interval, events);
    BenchServer server(owner, events, {token, o.metricsPublic});
    if (!owner.start(error)) {
        owner.shutdown(false);
        return fail("refused: " + error);
    }
    if (!server.bind(o.host, o.port, error)) {
        for (const std::string &line : owner.shutdown(o.keepState)) fail(line);
        return fail(error);
    }
    std::thread http([&server] { server.serve(); });
    blockStopSignals(false);
    const std::string base = "http://" + o.host + ":" + std::to_string(server.port()) + "/";
    const std::string tokenPath = tokenFilePath(o.host, server.port(), error);
    std::printf("vtxctl serve: %s, %zu supplies, on %s\n", bench.station.c_str(),
                bench.supplies.size(), base.c_str());
    std::printf("open %s?token=%s\n", base.c_str(), token.c_str());
    if (!tokenPath.empty() && writeTokenFile(tokenPath, token, error))
        std::printf("token file: %s\n", tokenPath.c_str());
    else
        std::fprintf(stderr, "vtxctl serve: warning: %s\n", error.c_str());
    if (o.host != "127.0.0.1")
        std::fprintf(stderr,
                     "vtxctl serve: warning: listening on %s, not loopback: anyone who can reach "
                     "it and has the token can switch these outputs, in plain HTTP; put a reverse "
                     "proxy with TLS in front\n",
                     o.host.c_str());
    std::fflush(stdout);
    while (sleepUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
    }
    const int signalNumber = stopSignal();
    server.stop();
    http.join();
    const std::string why = "vtxctl serve: interrupted by " + signalName(signalNumber) + ": ";
    for (const std::string &line : owner.shutdown(o.keepState))
        std::fprintf(stderr, "%s%s\n", why.c_str(), line.c_str());
    if (!tokenPath.empty()) unlink(tokenPath.c_str());
    return 128 + signalNumber;
}

}  // namespace

int runServe(int argc, char **argv) {
    ServeOptions o;
    std::string error;
    if (!parseServe(argc, argv, o, error)) {
        std::fprintf(stderr, "vtxctl: %s\ntry 'vtxctl serve --help'\n", error.c_str());
        return kExitUsage;
    }
    if (o.help || o.printBench) {
        std::fputs(o.help ? kServeUsage : exampleBench().c_str(), stdout);
        return kExitOk;
    }
    Bench bench;
    if (!readBenchFile(o.benchPath, bench, error)) {
        std::fprintf(stderr, "vtxctl serve: %s\n", error.c_str());
        return kExitUsage;
    }
    return serveBench(o, bench);
}

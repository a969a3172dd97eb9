// Benchmarks of the plug-in as a host loads it (dlopen, table by index)
// against vtxsim through the bundled VISA: open, read and set voltage, a raw
// query against a bare socket client, the bundled VISA alone and PyVISA, many
// instruments behind one gateway, and the driver's pause. Each figure is a
// time for report.py to set against its floor; nothing here asserts timing.
//
// Also: `plugin_bench --callgrind plugin|bare|set|read N` runs N raw queries (or voltage sets or
// reads) with callgrind's collection switched on around them only (run it under valgrind
// --tool=callgrind --collect-atstart=no).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bare_client.h"
#include "bench/bench_plugin_host.h"
#include "bench/interleave.h"
#include "bench/percentiles.h"
#include "bench/rss.h"
#include "bench/visa_client.h"
#include "driver/pause.h"
#include "tests/support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using vtxbench::PluginHost;

constexpr int kBoard = 0;    // the gateway's board
constexpr int kPrimary = 5;  // the instrument of the single-instrument benchmarks
constexpr int kMaxInstruments = 40;

// GPIB has 31 primary addresses, so the gateway's 40 supplies sit at primary
// addresses 1..20 with the secondary addresses 0 and 1 each.
struct GpibAddress {
    int primary, secondary;
};
GpibAddress instrumentAddress(int index) {
    return {1 + index / 2, index % 2};
}
const char kQuery[] = "*IDN?";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string addressList(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        const GpibAddress a = instrumentAddress(i);
        list += (i > 0 ? "," : "") + std::to_string(a.primary) + ":" + std::to_string(a.secondary);
    }
    return list;
}

// Everything the benchmarks share: a gateway with 40 supplies, a plain-socket simulator, the
// bare server in both flavours (the floors' server), and the loaded plug-in pointed at the
// gateway through the bundled VISA. Started once, on first use.
struct Environment {
    vtxtest::SimProcess gateway{{"--gateway", "--addresses", addressList(kMaxInstruments)}};
    vtxtest::SimProcess socket{{}};
    vtxtest::SimProcess bareGateway{{"--gateway"}, VTX_BENCH_BARE_SERVER};
    vtxtest::SimProcess bareSocket{{}, VTX_BENCH_BARE_SERVER};
    PluginHost host{VTX_BENCH_OUT_DIR};
    std::string error;

    Environment() {
        if (!gateway.ok() || !socket.ok() || !bareGateway.ok() || !bareSocket.ok()) {
            error = "vtxsim or the bare server: " + gateway.error() + socket.error() +
                    bareGateway.error() + bareSocket.error();
            return;
        }
        // The bundled VISA reads its settings when the plug-in first opens a session.
        ::setenv("VTX_VISA_LIBRARY", "bundled", 1);
        ::setenv(("VTX_VISA_GPIB" + std::to_string(kBoard)).c_str(),
                 gateway.gatewayAddress().c_str(), 1);
        if (!host.loaded()) {
            error = "cannot load the plug-in: " +
                    (host.plugin.error.empty() ? "no function table" : host.plugin.error);
            return;
        }
        // One open and close first, so that loading the engine and VISA and
        // the gateway's first connection are not part of any figure.
        int32_t slot = -1;
        if (vtxbench::openInstrument(host, kBoard, kPrimary, 0, &slot) != VTX_API_OK)
            error = host.record.message;
        vtxbench::closeAll(host);
    }
};

Environment &environment() {
    static Environment env;
    return env;
}

// Skips the benchmark when the environment could not be set up.
bool ready(benchmark::State &state) {
    if (environment().error.empty()) return true;
    state.SkipWithError(environment().error.c_str());
    return false;
}

// Opens the single instrument for a benchmark; false (skipped) on failure.
bool openOne(benchmark::State &state, int32_t *slot) {
    if (!ready(state)) return false;
    PluginHost &host = environment().host;
    if (vtxbench::openInstrument(host, kBoard, kPrimary, 0, slot) == VTX_API_OK) return true;
    state.SkipWithError(host.record.message);
    return false;
}

// ---- Bare round trips: the floors' unit ----

// Seconds of one call of `operation`, for a benchmark on manual time whose
// counters give the percentiles of its iterations.
template <typename Operation>
bool timedIteration(benchmark::State &state, std::vector<double> &samples, Operation operation) {
    const Clock::time_point start = Clock::now();
    const bool ok = operation();
    const double length = secondsSince(start);
    state.SetIterationTime(length);
    samples.push_back(length);
    return ok;
}

// The bare client's round trip on vtxsim (`onBareServer` false) or on the bare server.
void BM_BareRoundTrip(benchmark::State &state, bool throughGateway, bool onBareServer) {
    if (!ready(state)) return;
    vtxbench::BareClient client;
    Environment &env = environment();
    const vtxtest::SimProcess &server = throughGateway
                                            ? (onBareServer ? env.bareGateway : env.gateway)
                                            : (onBareServer ? env.bareSocket : env.socket);
    const int port = server.port();
    if (!vtxbench::bareConnect(client, port) ||
        (throughGateway && !vtxbench::bareGatewaySetup(client, kPrimary, 0))) {
        state.SkipWithError("bare client cannot connect");
        return;
    }
    std::string reply;
    std::vector<double> samples;
    for (auto _ : state) {
        const bool ok = timedIteration(state, samples, [&] {
            return throughGateway ? vtxbench::bareGatewayQuery(client, kQuery, &reply)
                                  : vtxbench::bareQuery(client, kQuery, &reply);
        });
        if (!ok) {
            state.SkipWithError("bare query failed");
            break;
        }
    }
    vtxbench::setPercentiles(state, "", std::move(samples));
    vtxbench::bareClose(client);
}
BENCHMARK_CAPTURE(BM_BareRoundTrip, socket, false, false)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRoundTrip, gateway, true, false)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRoundTrip, bare_socket, false, true)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareRoundTrip, bare_gateway, true, true)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- Paced floors: the bare client on the bare gateway, with the driver's pauses ----

// One command of a paced exchange: the pause before it, its text, and whether a reply is read.
struct PacedCommand {
    double pauseSeconds;
    const char *text;
    bool query;
};

// The exchanges of an open, a voltage read and a voltage set as the plug-in
// makes them, each command after its pause (no text: the open's plain wait). A query is a data line
// and a read command in two sends, as a VISA write and a VISA read must make them.
const std::vector<PacedCommand> kPacedOpen = {{0.010, "*IDN?", true},
                                              {0.010, "CONF:SETPT 3", false},
                                              {0.010, "CONF:REM:SENS 1", false},
                                              {0.010, "CURR?MAX", true},
                                              {0.010, "SOUR:CURR:PROT?", true},
                                              {0.010, "SOUR:CURR 0.000", false},
                                              {0.030, nullptr, false},
                                              {0.010, "VOLT?MAX", true},
                                              {0.010, "SOUR:VOLT:PROT?", true},
                                              {0.010, "SOUR:VOLT 0.000", false},
                                              {0.0, "OUTP:STOP", false}};
const std::vector<PacedCommand> kPacedRead = {{0.010, "MEAS:VOLT?", true}};
const std::vector<PacedCommand> kPacedSet = {{0.010, "SOUR:VOLT 2.000", false}};

bool pacedExchange(vtxbench::BareClient &client, const std::vector<PacedCommand> &commands) {
    std::string reply;
    for (const PacedCommand &c : commands) {
        vtx4000_pause(c.pauseSeconds);
        if (c.text == nullptr) continue;
        const bool ok = c.query ? vtxbench::bareGatewayQueryTwoSends(client, c.text, &reply)
                                : vtxbench::bareSend(client, std::string(c.text) + "\n");
        if (!ok) return false;
    }
    return true;
}

// The least an open, a read or a set can take on this machine: the same
// pauses and exchanges from the bare client to the bare server (or, with
// `onSim`, to vtxsim's gateway, the plug-in's own server), so that the
// wake-ups after each pause count in the floor as they do for the plug-in.
void pacedFloor(benchmark::State &state, const std::vector<PacedCommand> *commands, bool onSim) {
    if (!ready(state)) return;
    vtxbench::BareClient client;
    const int port = onSim ? environment().gateway.port() : environment().bareGateway.port();
    if (!vtxbench::bareConnect(client, port) || !vtxbench::bareGatewaySetup(client, kPrimary, 0)) {
        state.SkipWithError("bare client cannot connect");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        if (!timedIteration(state, samples, [&] { return pacedExchange(client, *commands); })) {
            state.SkipWithError("bare exchange failed");
            break;
        }
    }
    vtxbench::setPercentiles(state, "", std::move(samples));
    vtxbench::bareClose(client);
}

void BM_PacedFloor(benchmark::State &state, const std::vector<PacedCommand> *commands) {
    pacedFloor(state, commands, false);
}

void BM_PacedFloorSim(benchmark::State &state, const std::vector<PacedCommand> *commands) {
    pacedFloor(state, commands, true);
}
BENCHMARK_CAPTURE(BM_PacedFloorSim, open, &kPacedOpen)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacedFloorSim, read, &kPacedRead)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacedFloorSim, set, &kPacedSet)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacedFloor, open, &kPacedOpen)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacedFloor, read, &kPacedRead)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PacedFloor, set, &kPacedSet)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Open, read voltage, set voltage through the table ----

void BM_Open(benchmark::State &state) {
    if (!ready(state)) return;
    PluginHost &host = environment().host;
    std::vector<double> samples;
    for (auto _ : state) {
        int32_t slot = -1;
        int32_t result = VTX_API_OK;
        timedIteration(state, samples, [&] {
            result = vtxbench::openInstrument(host, kBoard, kPrimary, 0, &slot);
            return true;
        });
        vtxbench::closeAll(host);
        if (result != VTX_API_OK) {
            state.SkipWithError(host.record.message);
            break;
        }
    }
    vtxbench::setPercentiles(state, "", std::move(samples));
}
BENCHMARK(BM_Open)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opens the single instrument, runs `operation(host, slot)` (an API result)
// once per iteration, and closes it.
template <typename Operation>
void onOneInstrument(benchmark::State &state, Operation operation) {
    int32_t slot = -1;
    if (!openOne(state, &slot)) return;
    PluginHost &host = environment().host;
    std::vector<double> samples;
    for (auto _ : state) {
        if (!timedIteration(state, samples, [&] { return operation(host, slot) == VTX_API_OK; })) {
            state.SkipWithError(host.record.message);
            break;
        }
    }
    vtxbench::setPercentiles(state, "", std::move(samples));
    vtxbench::closeAll(host);
}

void BM_ReadVoltage(benchmark::State &state) {
    float volts = 0;
    onOneInstrument(state, [&](PluginHost &host, int32_t slot) {
        return vtxbench::readVout(host, slot, &volts);
    });
}
BENCHMARK(BM_ReadVoltage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetVoltage(benchmark::State &state) {
    float volts = 1.0f;
    onOneInstrument(state, [&](PluginHost &host, int32_t slot) {
        // Alternate, so that every set is a new value that reaches the supply.
        volts = volts == 1.0f ? 2.0f : 1.0f;
        return vtxbench::setVout(host, slot, volts);
    });
}
BENCHMARK(BM_SetVoltage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Raw query: plug-in, bare client, bundled VISA alone, PyVISA ----

// One raw query through the table; an API result.
int32_t pluginQuery(PluginHost &host, int32_t slot) {
    char response[API_RESPONSE_BUFFER_SIZE];
    const int32_t result = vtxbench::writeCommand(host, slot, kQuery);
    return result != VTX_API_OK ? result : vtxbench::readResponse(host, slot, response);
}

// The plug-in, the bare client (plain socket; gateway with the data line and
// the read command in one send, and in two sends as a VISA write and a VISA
// read must do it) and the bundled VISA alone on a plain socket, in alternation.
void BM_RawQueryInterleaved(benchmark::State &state) {
    int32_t slot = -1;
    if (!openOne(state, &slot)) return;
    Environment &env = environment();
    vtxbench::BareClient socketClient, gatewayClient, bareSocketClient, bareGatewayClient;
    vtxbench::VisaClient visa;
    std::string why, reply;
    const bool connected = vtxbench::bareConnect(socketClient, env.socket.port()) &&
                           vtxbench::bareConnect(gatewayClient, env.gateway.port()) &&
                           vtxbench::bareGatewaySetup(gatewayClient, kPrimary, 0) &&
                           vtxbench::bareConnect(bareSocketClient, env.bareSocket.port()) &&
                           vtxbench::bareConnect(bareGatewayClient, env.bareGateway.port()) &&
                           vtxbench::bareGatewaySetup(bareGatewayClient, kPrimary, 0) &&
                           vtxbench::visaOpen(visa, VTX_BENCH_OUT_DIR, env.socket.socketResource(),
                                              &why) >= VI_SUCCESS;
    if (connected) {
        std::vector<vtxbench::QueryPath> paths = {
            {"plugin", [&] { return pluginQuery(env.host, slot) == VTX_API_OK; }},
            {"bare_socket", [&] { return vtxbench::bareQuery(socketClient, kQuery, &reply); }},
            {"bare_gateway",
             [&] { return vtxbench::bareGatewayQuery(gatewayClient, kQuery, &reply); }},
            {"bare_gateway_two_sends",
             [&] { return vtxbench::bareGatewayQueryTwoSends(gatewayClient, kQuery, &reply); }},
            {"visa_socket",
             [&] { return vtxbench::visaQuery(visa, kQuery, &reply) >= VI_SUCCESS; }},
            {"bare_socket_bareserver",
             [&] { return vtxbench::bareQuery(bareSocketClient, kQuery, &reply); }},
            {"bare_gateway_bareserver",
             [&] { return vtxbench::bareGatewayQuery(bareGatewayClient, kQuery, &reply); }},
            {"bare_gateway_two_sends_bareserver",
             [&] { return vtxbench::bareGatewayQueryTwoSends(bareGatewayClient, kQuery, &reply); }},
        };
        vtxbench::measureInterleaved(state, paths, 25, 200);
    } else {
        state.SkipWithError(why.empty() ? "bare client cannot connect" : why.c_str());
    }
    vtxbench::visaClose(visa);
    vtxbench::bareClose(socketClient);
    vtxbench::bareClose(gatewayClient);
    vtxbench::bareClose(bareSocketClient);
    vtxbench::bareClose(bareGatewayClient);
    vtxbench::closeAll(env.host);
}
BENCHMARK(BM_RawQueryInterleaved)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Heap allocations per raw query through the plug-in on the steady path (the
// first query, which may size buffers, is not counted).
void BM_RawQueryAllocations(benchmark::State &state) {
    int32_t slot = -1;
    if (!openOne(state, &slot)) return;
    PluginHost &host = environment().host;
    constexpr int kQueries = 2000;
    bool ok = pluginQuery(host, slot) == VTX_API_OK;
    for (auto _ : state) {
        const std::uint64_t before = vtxbench::allocationCount();
        for (int i = 0; ok && i < kQueries; ++i) ok = pluginQuery(host, slot) == VTX_API_OK;
        state.counters["allocs_per_query"] =
            static_cast<double>(vtxbench::allocationCount() - before) / kQueries;
    }
    if (!ok) state.SkipWithError(host.record.message);
    vtxbench::closeAll(host);
}
BENCHMARK(BM_RawQueryAllocations)->Iterations(1)->Repetitions(1);

// ---- Peers: PyVISA's two backends, lxi-tools ----

// The standard port of the portmapper: PyVISA's pure-Python backend and
// lxi-tools find a VXI-11 server through it only. The VXI-11 rows run when
// it is free on this machine (the benchmark runs as root), and are skipped
// otherwise.
const char kStandardPortmapper[] = "127.0.0.1:111";

// Runs `command` (built from the build's own paths and port numbers) and
// returns its whole output; empty when it could not run or failed.
std::string childOutput(const std::string &command) {
    std::string output;
    std::FILE *child = ::popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
    if (child == nullptr) return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, got);
    return ::pclose(child) == 0 ? output : std::string();
}

// The figure that follows `key` in `text` (0 when it is missing).
double figureAfter(const std::string &text, const std::string &key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + key.size());
}

// PyVISA as a child (it inherits this process's CPU affinity) with both its
// backends open at once, its pure-Python one ("@py") and the bundled VISA
// through its ctypes wrapper, measured in alternation by
// bench/pyvisa_query.py (TCP_NODELAY on both). Manual time is @py's median
// per query; the counters give both in microseconds and their ratio.
void runPyVisa(benchmark::State &state, const std::string &resource) {
    const std::string command = "/usr/bin/python3 " VTX_BENCH_SOURCE_DIR "/pyvisa_query.py " +
                                resource + " 20 100 " VTX_BENCH_OUT_DIR "libvtxvisa.so";
    for (auto _ : state) {
        const std::string output = childOutput(command);
        const double py = figureAfter(output, "@py "), bundled = figureAfter(output, "library ");
        if (py <= 0 || bundled <= 0) {
            state.SkipWithError("PyVISA client failed (python3-pyvisa and -pyvisa-py installed?)");
            break;
        }
        state.SetIterationTime(py);
        state.counters["py_us"] = py * 1e6;
        state.counters["bundled_us"] = bundled * 1e6;
        state.counters["ratio"] = bundled / py;
    }
}

void BM_RawQuery_PyVisa(benchmark::State &state) {
    if (!ready(state)) return;
    runPyVisa(state,
              "TCPIP::127.0.0.1::" + std::to_string(environment().socket.port()) + "::SOCKET");
}
BENCHMARK(BM_RawQuery_PyVisa)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RawQuery_PyVisaVxi11(benchmark::State &state) {
    vtxtest::SimProcess sim({"--vxi11", "--portmapper", kStandardPortmapper});
    if (!sim.ok()) {
        state.SkipWithError(("vtxsim --vxi11 on the standard portmapper: " + sim.error()).c_str());
        return;
    }
    runPyVisa(state, "TCPIP::127.0.0.1::inst0::INSTR");
}
BENCHMARK(BM_RawQuery_PyVisaVxi11)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// lxi-tools' own benchmark (`lxi benchmark`, "*IDN?" N times on one
// connection, its own timing of the loop) beside the bundled VISA alone on the
// same vtxsim, in alternation: 5 rounds of 2000 queries each. Manual time is
// the bundled VISA's median per query; the counters give lxi's and the ratio.
void lxiBeside(benchmark::State &state, const std::string &lxiArguments,
               const std::string &resource) {
    constexpr int kRounds = 5;
    constexpr int kQueries = 2000;
    vtxbench::VisaClient visa;
    std::string why, reply;
    if (visaOpen(visa, VTX_BENCH_OUT_DIR, resource, &why) < VI_SUCCESS) {
        state.SkipWithError(("bundled VISA: " + why).c_str());
        return;
    }
    const std::string command = "lxi benchmark -a 127.0.0.1 " + lxiArguments + " -c " +
                                std::to_string(kQueries) + " 2>/dev/null";
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double perSecond = figureAfter(childOutput(command), "Result: ");
            const Clock::time_point start = Clock::now();
            bool ok = perSecond > 0;
            for (int i = 0; ok && i < kQueries; ++i)
                ok = vtxbench::visaQuery(visa, kQuery, &reply) >= VI_SUCCESS;
            if (!ok) {
                state.SkipWithError("lxi-tools (lxi) or the bundled VISA failed a query");
                break;
            }
            ours.push_back(secondsSince(start) / kQueries);
            theirs.push_back(1.0 / perSecond);
        }
        if (ours.empty()) break;
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        const double mine = vtxbench::percentile(ours, 0.5),
                     lxi = vtxbench::percentile(theirs, 0.5);
        state.SetIterationTime(mine);
        state.counters["lxi_us"] = lxi * 1e6;
        state.counters["ratio"] = mine / lxi;
    }
    visaClose(visa);
}

void BM_RawQuery_LxiSocket(benchmark::State &state) {
    if (!ready(state)) return;
    const std::string port = std::to_string(environment().socket.port());
    lxiBeside(state, "-r -p " + port, "TCPIP::127.0.0.1::" + port + "::SOCKET");
}
BENCHMARK(BM_RawQuery_LxiSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RawQuery_LxiVxi11(benchmark::State &state) {
    vtxtest::SimProcess sim({"--vxi11", "--portmapper", kStandardPortmapper});
    if (!sim.ok()) {
        state.SkipWithError(("vtxsim --vxi11 on the standard portmapper: " + sim.error()).c_str());
        return;
    }
    ::setenv("VTX_VISA_VXI11_PORTMAPPER", "111", 1);
    lxiBeside(state, "", "TCPIP::127.0.0.1::inst0::INSTR");
}
BENCHMARK(BM_RawQuery_LxiVxi11)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- 1 MiB reads on a plain socket ----

constexpr std::size_t kLargeReplyBytes = 1 << 20;

// One large reply read by the bundled VISA (a line feed ends it: the
// termination character is switched on); true when all of it came.
bool visaLargeRead(vtxbench::VisaClient &visa, std::vector<ViByte> &buffer) {
    ViUInt32 count = 0;
    const char query[] = "READ?\n";
    if (visa.ops.write(visa.instrument, reinterpret_cast<ViConstBuf>(query), sizeof query - 1,
                       &count) < VI_SUCCESS)
        return false;
    std::size_t total = 0;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (status == VI_SUCCESS_MAX_CNT && total < buffer.size()) {
        status = visa.ops.read(visa.instrument, buffer.data() + total,
                               static_cast<ViUInt32>(buffer.size() - total), &count);
        total += count;
    }
    return status >= VI_SUCCESS && total == kLargeReplyBytes;
}

// The same with blocking receives of 64 KiB into the same buffer, as the least
// a client can do; true when all of it came.
bool bareLargeRead(vtxbench::BareClient &client, std::vector<ViByte> &buffer) {
    if (!vtxbench::bareSend(client, "READ?\n")) return false;
    std::size_t total = 0;
    while (total == 0 || buffer[total - 1] != '\n') {
        const std::size_t room = std::min<std::size_t>(65536, buffer.size() - total);
        const ssize_t n = ::recv(client.fd, buffer.data() + total, room, 0);
        if (n <= 0 || room == 0) return false;
        total += static_cast<std::size_t>(n);
    }
    return total == kLargeReplyBytes;
}

// 1 MiB replies of the bare server read by the bundled VISA and by a bare
// client, in alternation: 10 rounds of 20 reads each. Manual time is the
// bundled VISA's median per read; the counters give the bare client's, the
// ratio and the bundled VISA's rate in MiB/s.
void BM_LargeRead_Socket(benchmark::State &state) {
    constexpr int kRounds = 10;
    constexpr int kReads = 20;
    vtxtest::SimProcess server({"--reply-bytes", std::to_string(kLargeReplyBytes)},
                               VTX_BENCH_BARE_SERVER);
    const std::string port = std::to_string(server.port());
    vtxbench::VisaClient visa;
    vtxbench::BareClient bare;
    std::string why;
    if (!server.ok() || !vtxbench::bareConnect(bare, server.port()) ||
        visaOpen(visa, VTX_BENCH_OUT_DIR, "TCPIP::127.0.0.1::" + port + "::SOCKET", &why) <
            VI_SUCCESS ||
        visa.ops.setAttribute(visa.instrument, VI_ATTR_TERMCHAR_EN, VI_TRUE) < VI_SUCCESS) {
        state.SkipWithError(("large reads cannot start: " + why + server.error()).c_str());
        return;
    }
    std::vector<ViByte> buffer(kLargeReplyBytes + 16);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        bool ok = true;
        for (int round = 0; ok && round < kRounds; ++round) {
            Clock::time_point start = Clock::now();
            for (int i = 0; ok && i < kReads; ++i) ok = visaLargeRead(visa, buffer);
            ours.push_back(secondsSince(start) / kReads);
            start = Clock::now();
            for (int i = 0; ok && i < kReads; ++i) ok = bareLargeRead(bare, buffer);
            theirs.push_back(secondsSince(start) / kReads);
        }
        if (!ok) {
            state.SkipWithError("a large read came short");
            break;
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        const double mine = vtxbench::percentile(ours, 0.5),
                     floor = vtxbench::percentile(theirs, 0.5);
        state.SetIterationTime(mine);
        state.counters["bare_us"] = floor * 1e6;
        state.counters["ratio"] = mine / floor;
        state.counters["mib_per_s"] = 1.0 / mine;
    }
    vtxbench::bareClose(bare);
    visaClose(visa);
}
BENCHMARK(BM_LargeRead_Socket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Many instruments behind one gateway ----

// Opens `count` instruments, reads each in turn, closes
// all. Manual time is the mean time of one read; counters give memory per
// instrument (heap in use, and resident set) and the time of the close.
void BM_Scale(benchmark::State &state) {
    if (!ready(state)) return;
    PluginHost &host = environment().host;
    const int count = static_cast<int>(state.range(0));
    const int rounds = std::max(3, 120 / count);
    for (auto _ : state) {
        const long before = vtxbench::residentBytes();
        const std::size_t heapBefore = vtxbench::heapInUse();
        std::vector<int32_t> slots(count, -1);
        for (int i = 0; i < count; ++i) {
            const GpibAddress a = instrumentAddress(i);
            if (vtxbench::openInstrument(host, kBoard, a.primary, a.secondary, &slots[i]) !=
                VTX_API_OK) {
                state.SkipWithError(host.record.message);
                vtxbench::closeAll(host);
                return;
            }
        }
        const long after = vtxbench::residentBytes();
        const std::size_t heapAfter = vtxbench::heapInUse();
        float volts = 0;
        const Clock::time_point readStart = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (int32_t slot : slots) {
                if (vtxbench::readVout(host, slot, &volts) != VTX_API_OK) {
                    state.SkipWithError(host.record.message);
                    vtxbench::closeAll(host);
                    return;
                }
            }
        }
        const double perRead = secondsSince(readStart) / (rounds * count);
        const Clock::time_point closeStart = Clock::now();
        vtxbench::closeAll(host);
        state.counters["close_all_ms"] = secondsSince(closeStart) * 1e3;
        state.counters["rss_kib_per_instrument"] =
            static_cast<double>(after - before) / 1024.0 / count;
        state.counters["heap_kib_per_instrument"] =
            (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / 1024.0 / count;
        state.counters["reads"] = rounds * count;
        state.SetIterationTime(perRead);
    }
}
// One repetition only: the resident set grows only the first time.
BENCHMARK(BM_Scale)->Arg(1)->Arg(10)->Arg(40)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// ---- The driver's 10 ms pause ----

// Manual time is the median pause; counters give the overshoot's median, 90th
// and 99th percentiles and maximum in microseconds, and the CPU time of the
// calling thread per pause, with the spin margin of `spinSeconds` (0: none;
// negative: the margin that follows the wake-ups, the default).
void BM_Pause10ms(benchmark::State &state, double spinSeconds) {
    constexpr int kPauses = 300;
    if (spinSeconds < 0.0) {
        vtx4000_set_pause_spin_adaptive();
    } else {
        vtx4000_set_pause_spin(spinSeconds);
    }
    for (auto _ : state) {
        std::vector<double> overshoots(kPauses);
        timespec cpuStart{}, cpuEnd{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        for (double &overshoot : overshoots) {
            const Clock::time_point start = Clock::now();
            vtx4000_pause(0.01);
            overshoot = secondsSince(start) - 0.01;
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        const double cpu = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                           static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9;
        state.counters["cpu_per_pause_us"] = cpu / kPauses * 1e6;
        state.counters["overshoot_max_us"] =
            *std::max_element(overshoots.begin(), overshoots.end()) * 1e6;
        std::vector<double> sorted = overshoots;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(0.01 + vtxbench::percentile(sorted, 0.5));
        vtxbench::setPercentiles(state, "overshoot_", std::move(overshoots));
    }
    vtx4000_set_pause_spin_adaptive();
}
BENCHMARK_CAPTURE(BM_Pause10ms, adaptive, -1.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pause10ms, spin_100us, 100e-6)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pause10ms, spin_200us, 200e-6)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pause10ms, no_spin, 0.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Instructions per query (callgrind) ----

// Runs `queries` raw queries (or voltage sets or reads) on the chosen path with callgrind
// collecting only around them. Returns the process exit code.
int callgrindRun(const std::string &path, int queries) {
    Environment &env = environment();
    if (!env.error.empty()) {
        std::fprintf(stderr, "%s\n", env.error.c_str());
        return 1;
    }
    bool ok = true;
    if (path == "set" || path == "read") {
        // Sets alternate between two values, so that each reaches the supply.
        int32_t slot = -1;
        float volts = 1.0f;
        auto operation = [&] {
            if (path == "read") return vtxbench::readVout(env.host, slot, &volts) == VTX_API_OK;
            volts = volts == 1.0f ? 2.0f : 1.0f;
            return vtxbench::setVout(env.host, slot, volts) == VTX_API_OK;
        };
        ok = vtxbench::openInstrument(env.host, kBoard, kPrimary, 0, &slot) == VTX_API_OK &&
             operation() && operation();
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; ok && i < queries; ++i) ok = operation();
        CALLGRIND_TOGGLE_COLLECT;
        vtxbench::closeAll(env.host);
    } else if (path == "plugin") {
        int32_t slot = -1;
        ok = vtxbench::openInstrument(env.host, kBoard, kPrimary, 0, &slot) == VTX_API_OK &&
             pluginQuery(env.host, slot) == VTX_API_OK;
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; ok && i < queries; ++i) ok = pluginQuery(env.host, slot) == VTX_API_OK;
        CALLGRIND_TOGGLE_COLLECT;
        vtxbench::closeAll(env.host);
    } else {
        vtxbench::BareClient client;
        std::string reply;
        ok = vtxbench::bareConnect(client, env.socket.port()) &&
             vtxbench::bareQuery(client, kQuery, &reply);
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; ok && i < queries; ++i) ok = vtxbench::bareQuery(client, kQuery, &reply);
        CALLGRIND_TOGGLE_COLLECT;
        vtxbench::bareClose(client);
    }
    if (!ok) std::fprintf(stderr, "query failed on the %s path\n", path.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--callgrind") == 0)
        return callgrindRun(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

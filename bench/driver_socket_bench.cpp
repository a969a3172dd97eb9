// The raw query through the same stack as the plug-in's (driver pass-through,
// engine raw I/O, bundled VISA) but on a plain-socket vtxsim, so that it can be
// set against the bare socket client on the same transport: the plug-in
// itself can open GPIB resources only. The driver and the engine are linked
// statically; the bundled VISA is bound at run time by path. The bare client
// on the bare server runs beside them, as the floor of the same exchange.
//
// Also: `driver_socket_bench --queries N` runs N driver-stack queries with
// callgrind's collection switched on around them only (for callgrind and strace).
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bare_client.h"
#include "bench/interleave.h"
#include "driver/vtx4000.h"
#include "tests/support/sim_process.h"

namespace {

// The driver stack's query carries its line feed: a SOCKET write sends the
// caller's bytes as they are, and nothing else ends the message there. The
// bare client adds its own.
const char kQuery[] = "*IDN?";
const char kDriverQuery[] = "*IDN?\n";

// A plain-socket simulator and one driver session on it.
struct Environment {
    vtxtest::SimProcess sim{{}};
    vtxtest::SimProcess bareServer{{}, VTX_BENCH_BARE_SERVER};
    ViSession vi = 0;
    ViStatus status = VI_ERROR_RSRC_NFOUND;

    Environment() {
        if (!sim.ok()) return;
        ::setenv("VTX_VISA_LIBRARY", VTX_BENCH_OUT_DIR "libvtxvisa.so", 1);
        std::string resource = sim.socketResource();
        // No identity query or reset: the driver ends its commands by END,
        // which a socket does not carry, so its set-up commands reach the
        // simulator unterminated. One line feed ends them (as one line the
        // simulator refuses) and *CLS clears what that refusal queued.
        status = Vtx4000_init(resource.data(), VI_FALSE, VI_FALSE, &vi);
        if (status >= VI_SUCCESS) status = Vtx4000_WriteInstrData(vi, "\n*CLS\n");
    }
    ~Environment() {
        if (vi) Vtx4000_close(vi);
    }
};

Environment &environment() {
    static Environment env;
    return env;
}

// One query through the driver stack.
bool driverQuery(ViSession vi) {
    ViChar reply[512];
    ViInt32 count = 0;
    return Vtx4000_WriteInstrData(vi, kDriverQuery) >= VI_SUCCESS &&
           Vtx4000_ReadInstrData(vi, sizeof reply - 1, reply, &count) >= VI_SUCCESS;
}

// The driver stack and the bare client on the same simulator, and the bare
// client on the bare server, in alternation.
void BM_RawQueryInterleaved_DriverSocket(benchmark::State &state) {
    Environment &env = environment();
    if (env.status < VI_SUCCESS) {
        state.SkipWithError(
            ("cannot open a driver session on " + env.sim.socketResource()).c_str());
        return;
    }
    vtxbench::BareClient client, bareClient;
    if (!vtxbench::bareConnect(client, env.sim.port()) ||
        !vtxbench::bareConnect(bareClient, env.bareServer.port())) {
        state.SkipWithError("bare client cannot connect");
        return;
    }
    std::string bareReply;
    std::vector<vtxbench::QueryPath> paths = {
        {"driver_socket", [&] { return driverQuery(env.vi); }},
        {"bare_socket", [&] { return vtxbench::bareQuery(client, kQuery, &bareReply); }},
        {"bare_socket_bareserver",
         [&] { return vtxbench::bareQuery(bareClient, kQuery, &bareReply); }},
    };
    vtxbench::measureInterleaved(state, paths, 25, 200);
    vtxbench::bareClose(client);
    vtxbench::bareClose(bareClient);
}
BENCHMARK(BM_RawQueryInterleaved_DriverSocket)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Heap allocations per driver-stack query on the steady path.
void BM_RawQueryAllocations_DriverSocket(benchmark::State &state) {
    Environment &env = environment();
    constexpr int kQueries = 2000;
    bool ok = env.status >= VI_SUCCESS && driverQuery(env.vi);
    for (auto _ : state) {
        const std::uint64_t before = vtxbench::allocationCount();
        for (int i = 0; ok && i < kQueries; ++i) ok = driverQuery(env.vi);
        state.counters["allocs_per_query"] =
            static_cast<double>(vtxbench::allocationCount() - before) / kQueries;
    }
    if (!ok) state.SkipWithError("driver query failed");
}
BENCHMARK(BM_RawQueryAllocations_DriverSocket)->Iterations(1)->Repetitions(1);

// Runs `queries` driver-stack queries with callgrind collecting around them
// only. Returns the process exit code.
int countedRun(int queries) {
    Environment &env = environment();
    bool ok = env.status >= VI_SUCCESS && driverQuery(env.vi);
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; ok && i < queries; ++i) ok = driverQuery(env.vi);
    CALLGRIND_TOGGLE_COLLECT;
    if (!ok) std::fprintf(stderr, "driver query failed on %s\n", env.sim.socketResource().c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--queries") == 0) return countedRun(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The raw query through the same stack as the plug-in's (driver pass-through,
// engine raw I/O, bundled VISA) but on a plain-socket vtxsim, so that it can be
// set against the bare socket client on the same transport: the plug-in
// itself can open GPIB resources only. The driver and the engine are linked
// statically; the bundled VISA is bound at run time by path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bare_client.h"
#include "bench/interleave.h"
#include "driver/vtx4000.h"
#include "tests/support/sim_process.h"

namespace {

const char kQuery[] = "*IDN?";

// A plain-socket simulator and one driver session on it.
struct Environment {
    vtxtest::SimProcess sim{{}};
    ViSession vi = 0;
    ViStatus status = VI_ERROR_RSRC_NFOUND;

    Environment() {
        if (!sim.ok()) return;
        ::setenv("VTX_VISA_LIBRARY", VTX_BENCH_OUT_DIR "libvtxvisa.so", 1);
        std::string resource = sim.socketResource();
        status = Vtx4000_init(resource.data(), VI_TRUE, VI_FALSE, &vi);
    }
    ~Environment() {
        if (vi) Vtx4000_close(vi);
    }
};

Environment &environment() {
    static Environment env;
    return env;
}

// The driver stack and the bare client on the same simulator, in alternation.
void BM_RawQueryInterleaved_DriverSocket(benchmark::State &state) {
    Environment &env = environment();
    if (env.status < VI_SUCCESS) {
        state.SkipWithError(
            ("cannot open a driver session on " + env.sim.socketResource()).c_str());
        return;
    }
    vtxbench::BareClient client;
    if (!vtxbench::bareConnect(client, env.sim.port())) {
        state.SkipWithError("bare client cannot connect");
        return;
    }
    ViChar reply[512];
    ViInt32 count = 0;
    std::string bareReply;
    std::vector<vtxbench::QueryPath> paths = {
        {"driver_socket",
         [&] {
             return Vtx4000_WriteInstrData(env.vi, kQuery) >= VI_SUCCESS &&
                    Vtx4000_ReadInstrData(env.vi, sizeof reply - 1, reply, &count) >= VI_SUCCESS;
         }},
        {"bare_socket", [&] { return vtxbench::bareQuery(client, kQuery, &bareReply); }},
    };
    vtxbench::measureInterleaved(state, paths, 25, 200);
    vtxbench::bareClose(client);
}
BENCHMARK(BM_RawQueryInterleaved_DriverSocket)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

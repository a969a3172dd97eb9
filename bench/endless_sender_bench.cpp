// A gateway whose instrument never stops sending, through the plug-in as a
// host loads it: how long the voltage read it hits takes, how long until the
// session reads its own replies again (the next read's clear stops the
// sender), and how much the process's peak resident set grew meanwhile.
// Full speed and a trickle. Nothing here asserts timing; report.py compares
// with the session's time-out.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_plugin_host.h"
#include "tests/support/hostile_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBoard = 9;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakResidentKiB() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

vtxbench::PluginHost &host() {
    // VTX_VISA_LIBRARY from the environment wins, so that another build's
    // libvtxvisa.so can be measured the same way.
    static vtxbench::PluginHost *loaded = [] {
        ::setenv("VTX_VISA_LIBRARY", "bundled", 0);
        return new vtxbench::PluginHost(VTX_BENCH_OUT_DIR);
    }();
    return *loaded;
}

void BM_EndlessSender(benchmark::State &state, const vtxtest::FaultScript &script) {
    if (!host().loaded()) {
        state.SkipWithError(host().plugin.error.c_str());
        return;
    }
    vtxtest::HostilePeer peer(vtxtest::HostilePeer::Role::gateway);
    ::setenv(("VTX_VISA_GPIB" + std::to_string(kBoard)).c_str(), peer.address().c_str(), 1);
    int32_t slot = -1;
    if (vtxbench::openInstrument(host(), kBoard, 5, 0, &slot) != VTX_API_OK) {
        state.SkipWithError(host().record.message);
        return;
    }
    const long rssBefore = peakResidentKiB();
    double hitSeconds = 0, recoverSeconds = 0;
    bool recovered = false;
    for (auto _ : state) {
        peer.arm(script);
        float volts = 0;
        Clock::time_point start = Clock::now();
        vtxbench::readVout(host(), slot, &volts);
        hitSeconds = secondsSince(start);
        // Until a read succeeds with the supply's own reply (the open left 0 V).
        for (int tries = 0; tries < 5 && !recovered; ++tries)
            recovered = vtxbench::readVout(host(), slot, &volts) == VTX_API_OK && volts == 0.0f;
        recoverSeconds = secondsSince(start);
        state.SetIterationTime(hitSeconds);
    }
    state.counters["hit_s"] = hitSeconds;
    state.counters["back_in_step_s"] = recoverSeconds;
    state.counters["recovered"] = recovered ? 1 : 0;
    state.counters["peak_rss_growth_kib"] = static_cast<double>(peakResidentKiB() - rssBefore);
    state.counters["timeout_s"] = 5.0;  // the session time-out the driver sets
    vtxbench::closeAll(host());
}

BENCHMARK_CAPTURE(BM_EndlessSender, full_speed,
                  vtxtest::FaultScript{vtxtest::Fault::endless, "MEAS:VOLT?", "#"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndlessSender, trickle,
                  vtxtest::FaultScript{vtxtest::Fault::trickle, "MEAS:VOLT?", "#", 0, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

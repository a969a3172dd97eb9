// Engine operations on a driver session whose instrument is the scripted one
// (zero latency), everything linked statically: a cached get, a set that runs
// the range-table callback on a cached limit, and the composition of an error
// message. The driver's command pause cannot be switched off, so the set is
// made with the engine's cache-only option: range check and range-table
// callback run, the write callback (pause and command) does not. Counters give
// allocations per operation; nothing asserts them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "api/error_report.h"
#include "bench/allocation_counter.h"
#include "driver/vtx4000.h"
#include "platform/ivi.h"
#include "tests/fakes/scripted_instrument.h"

namespace {

// One open driver session on the scripted instrument, with the voltage
// setpoint and the voltage limit cached (the limit read once from the model).
struct Session {
    vtxfake::ScriptedInstrument instrument;
    ViSession vi = 0;
    ViStatus status = VI_SUCCESS;

    Session() {
        status = Vtx4000_init(const_cast<ViRsrc>("GPIB0::5::0"), VI_TRUE, VI_FALSE, &vi);
        if (status >= VI_SUCCESS) status = Vtx4000_SetVoltage(vi, 1.0);
    }
    ~Session() {
        if (vi) Vtx4000_close(vi);
    }
};

Session &session() {
    static Session s;
    return s;
}

bool ready(benchmark::State &state) {
    if (session().status >= VI_SUCCESS) return true;
    state.SkipWithError("cannot open a driver session on the scripted instrument");
    return false;
}

// Runs `operation` for every iteration and reports allocations per operation.
template <typename Operation>
void measure(benchmark::State &state, Operation operation) {
    const std::uint64_t before = vtxbench::allocationCount();
    for (auto _ : state) {
        if (operation() < VI_SUCCESS) {
            state.SkipWithError("operation failed");
            break;
        }
    }
    const double operations = static_cast<double>(state.iterations());
    state.counters["allocs_per_op"] = static_cast<double>(vtxbench::allocationCount() - before) /
                                      (operations > 0 ? operations : 1);
    state.counters["ops_per_s"] = benchmark::Counter(operations, benchmark::Counter::kIsRate);
}

void BM_CachedGet(benchmark::State &state) {
    if (!ready(state)) return;
    ViReal64 volts = 0;
    measure(state, [&] {
        return Ivi_GetAttributeViReal64(session().vi, VI_NULL, VTX4000_ATTR_VOLT, 0, &volts);
    });
    benchmark::DoNotOptimize(volts);
}
BENCHMARK(BM_CachedGet);

void BM_SetWithRangeCallback(benchmark::State &state) {
    if (!ready(state)) return;
    ViReal64 volts = 1.0;
    measure(state, [&] {
        volts = volts == 1.0 ? 2.0 : 1.0;
        return Ivi_SetAttributeViReal64(session().vi, VI_NULL, VTX4000_ATTR_VOLT,
                                        IVI_VAL_SET_CACHE_ONLY, volts);
    });
}
BENCHMARK(BM_SetWithRangeCallback);

// A refused voltage as the driver records it, then the host's message.
void BM_ErrorMessage(benchmark::State &state) {
    if (!ready(state)) return;
    char message[API_MESSAGE_MAX_LEN + 1];
    measure(state, [&] {
        ViStatus status = Ivi_SetErrorInfo(session().vi, VI_FALSE, IVI_ERROR_INVALID_VALUE,
                                           Ivi_ParamPositionError(2), "Voltage");
        api_getAllErrorMessage(session().vi, IVI_ERROR_INVALID_VALUE, message);
        return status;
    });
    benchmark::DoNotOptimize(message);
}
BENCHMARK(BM_ErrorMessage);

}  // namespace

BENCHMARK_MAIN();

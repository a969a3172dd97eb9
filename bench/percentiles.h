// Distribution counters of a benchmark's samples: the median, 90th and 99th
// percentiles, so that a row shows its tail and not only a mean.
#ifndef VTX_BENCH_PERCENTILES_H
#define VTX_BENCH_PERCENTILES_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vtxbench {

// The sample below which `fraction` of the sorted `samples` lie.
inline double percentile(const std::vector<double> &sorted, double fraction) {
    if (sorted.empty()) return 0.0;
    const auto index =
        static_cast<std::size_t>(std::lround(fraction * static_cast<double>(sorted.size() - 1)));
    return sorted[std::min(index, sorted.size() - 1)];
}

// Sets "<prefix>p50_us", "<prefix>p90_us" and "<prefix>p99_us" from samples in seconds.
inline void setPercentiles(benchmark::State &state, const std::string &prefix,
                           std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    state.counters[prefix + "p50_us"] = percentile(samples, 0.50) * 1e6;
    state.counters[prefix + "p90_us"] = percentile(samples, 0.90) * 1e6;
    state.counters[prefix + "p99_us"] = percentile(samples, 0.99) * 1e6;
}

}  // namespace vtxbench

#endif  // VTX_BENCH_PERCENTILES_H

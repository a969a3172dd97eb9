// Measures several ways of doing the same query in alternation, so that a
// ratio between them is not skewed by the machine's load drifting between
// two separate runs: rounds of one batch per path, then the median of each
// path's batch means. Every query is timed as well, for its percentiles.
#ifndef VTX_BENCH_INTERLEAVE_H
#define VTX_BENCH_INTERLEAVE_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/percentiles.h"

namespace vtxbench {

struct QueryPath {
    std::string name;             // counter name: "<name>_us"
    std::function<bool()> query;  // one query; false when it failed
};

// Runs `rounds` rounds of `batch` queries on every path, in turn, once per
// benchmark iteration. Sets the counter "<name>_us" of each path to the median
// of its batch means in microseconds, "<name>_p50_us" (p90, p99) to the
// percentiles of its single queries, and the iteration's manual time to the
// first path's. Skips the benchmark when a query fails.
inline void measureInterleaved(benchmark::State &state, std::vector<QueryPath> &paths, int rounds,
                               int batch) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::vector<std::vector<double>> means(paths.size()), singles(paths.size());
        for (auto &s : singles) s.reserve(static_cast<std::size_t>(rounds) * batch);
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t p = 0; p < paths.size(); ++p) {
                const Clock::time_point start = Clock::now();
                for (int i = 0; i < batch; ++i) {
                    const Clock::time_point begin = Clock::now();
                    if (!paths[p].query()) {
                        state.SkipWithError((paths[p].name + " query failed").c_str());
                        return;
                    }
                    singles[p].push_back(
                        std::chrono::duration<double>(Clock::now() - begin).count());
                }
                means[p].push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                                   batch);
            }
        }
        for (std::size_t p = 0; p < paths.size(); ++p) {
            std::vector<double> &m = means[p];
            std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2),
                             m.end());
            state.counters[paths[p].name + "_us"] = m[m.size() / 2] * 1e6;
            setPercentiles(state, paths[p].name + "_", std::move(singles[p]));
            if (p == 0) state.SetIterationTime(m[m.size() / 2]);
        }
    }
}

}  // namespace vtxbench

#endif  // VTX_BENCH_INTERLEAVE_H

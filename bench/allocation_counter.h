// Counts heap allocations of this process: the benchmark binary replaces
// malloc, calloc and realloc (operator new reaches them too) with counting
// forwarders to the C library's own allocator.
#ifndef VTX_BENCH_ALLOCATION_COUNTER_H
#define VTX_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>

namespace vtxbench {

// Allocations made since the process started (every thread).
std::uint64_t allocationCount();

}  // namespace vtxbench

#endif  // VTX_BENCH_ALLOCATION_COUNTER_H

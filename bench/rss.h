// Memory of this process (resident set, heap in use), for the
// memory-per-instrument figure.
#ifndef VTX_BENCH_RSS_H
#define VTX_BENCH_RSS_H

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace vtxbench {

// Resident set size in bytes, from /proc/self/statm; 0 if it cannot be read.
inline long residentBytes() {
    long pages = 0, resident = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : 0;
}

// Bytes of heap in use by this process (every arena, mapped blocks included).
inline std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace vtxbench

#endif  // VTX_BENCH_RSS_H

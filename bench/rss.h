// Resident memory of this process, for the memory-per-instrument figure.
#ifndef VTX_BENCH_RSS_H
#define VTX_BENCH_RSS_H

#include <unistd.h>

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

}  // namespace vtxbench

#endif  // VTX_BENCH_RSS_H

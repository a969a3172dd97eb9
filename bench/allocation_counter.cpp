#include "bench/allocation_counter.h"

#include <atomic>
#include <cstddef>

// The C library's allocator under its own names, so that the replacements
// below can forward to it (glibc's own reserved names, hence the NOLINTs).
extern "C" void *__libc_malloc(std::size_t size);                     // NOLINT
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);  // NOLINT
extern "C" void *__libc_realloc(void *pointer, std::size_t size);     // NOLINT

namespace {
std::atomic<std::uint64_t> allocations{0};
}

extern "C" void *malloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace vtxbench {

std::uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

}  // namespace vtxbench

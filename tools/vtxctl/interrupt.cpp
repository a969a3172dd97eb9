// The cancel flag and the wait that honours it.
#include "tools/vtxctl/interrupt.h"

#include <time.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t gCancel = 0;

}  // namespace

void requestCancel() {
    gCancel = 1;
}

void clearCancel() {
    gCancel = 0;
}

bool cancelRequested() {
    return gCancel != 0;
}

bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at = {static_cast<time_t>(seconds.count()),
                         static_cast<long>((since - seconds).count())};
    // steady_clock is CLOCK_MONOTONIC on Linux; a signal cuts the wait short
    // (the handlers are installed without SA_RESTART) and the flags decide.
    while (!commandShouldEnd()) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        if (rc != EINTR) return true;
    }
    return false;
}

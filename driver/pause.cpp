#include "driver/pause.h"

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Longest wait honoured; longer requests are cut to it so the deadline stays
// representable.
constexpr double kMaxPauseSeconds = 86400.0;
constexpr long kNanosPerSecond = 1000000000L;
// The last stretch of a pause is spun on the clock rather than slept: an idle
// core wakes from a timer some 50-150 us late, a spinning one sees the
// deadline within a clock read.
constexpr long kDefaultSpinNanos = 100000L;
constexpr long kMaxSpinNanos = 10000000L;

long spinNanosFromEnvironment() {
    const char *text = std::getenv("VTX_PAUSE_SPIN_US");
    if (text == nullptr || *text == '\0') return kDefaultSpinNanos;
    char *end = nullptr;
    const long micros = std::strtol(text, &end, 10);
    if (*end != '\0' || micros < 0 || micros > kMaxSpinNanos / 1000) return kDefaultSpinNanos;
    return micros * 1000L;
}

std::atomic<long> &spinNanos() {
    static std::atomic<long> nanos{spinNanosFromEnvironment()};
    return nanos;
}

timespec addNanos(timespec t, long long nanos) {
    t.tv_sec += static_cast<time_t>(nanos / kNanosPerSecond);
    t.tv_nsec += static_cast<long>(nanos % kNanosPerSecond);
    if (t.tv_nsec >= kNanosPerSecond) {
        t.tv_nsec -= kNanosPerSecond;
        t.tv_sec += 1;
    } else if (t.tv_nsec < 0) {
        t.tv_nsec += kNanosPerSecond;
        t.tv_sec -= 1;
    }
    return t;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The kernel may wake a sleeper up to its timer slack (50 us by default) late;
// the pauses pace every command, so a pausing thread's slack is cut to 1 ns,
// once per thread: a system call per pause would cost more than it saves.
void cutTimerSlackOnce() {
    thread_local bool cut = false;
    if (cut) return;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    cut = true;
}

void spinUntil(const timespec &deadline) {
    while (before(now(), deadline)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

extern "C" void vtx4000_set_pause_spin(double seconds) {
    long nanos = 0;
    if (seconds > 0.0) {
        nanos = seconds * kNanosPerSecond >= kMaxSpinNanos
                    ? kMaxSpinNanos
                    : static_cast<long>(std::lround(seconds * kNanosPerSecond));
    }
    spinNanos().store(nanos, std::memory_order_relaxed);
}

extern "C" void vtx4000_pause(double seconds) {
    if (!(seconds > 0.0)) {
        return;
    }
    if (seconds > kMaxPauseSeconds) {
        seconds = kMaxPauseSeconds;
    }
    const long long total = std::llround(seconds * kNanosPerSecond);
    const timespec deadline = addNanos(now(), total);
    const long spin = spinNanos().load(std::memory_order_relaxed);
    cutTimerSlackOnce();
    if (total > spin) {
        const timespec wake = addNanos(deadline, -spin);
        // An absolute deadline makes a restart after a signal wait only the rest.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
    }
    spinUntil(deadline);
}

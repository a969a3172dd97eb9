#include "driver/pause.h"

#include <sys/prctl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Longest wait honoured; longer requests are cut to it so the deadline stays
// representable.
constexpr double kMaxPauseSeconds = 86400.0;
constexpr long kNanosPerSecond = 1000000000L;
constexpr long kMaxSpinNanos = 10000000L;

// The last stretch of a pause is spun on the clock rather than slept: a core
// wakes from a timer some 50-150 us late (more on a loaded machine), a
// spinning one sees the deadline within a clock read. The margin follows the
// late wake-ups this process sees: the seventh largest of the latest 64
// (about their 90th percentile) and a little more, so that a pause keeps its
// 99th percentile when the machine's wake-ups drift; a higher percentile
// spins away more CPU on every pause for the few that wake later still.
constexpr std::size_t kWakeSamples = 64;
constexpr std::size_t kRankFromTop = 6;  // samples above the one taken
constexpr long kHeadroomNanos = 10000L;
constexpr long kMinAdaptiveNanos = 20000L;
constexpr long kMaxAdaptiveNanos = 1000000L;
// The margin is worked out again after this many sleeps, not on every pause.
constexpr unsigned kSamplesPerUpdate = 8;
// Until wake-ups have been seen, the margin is 100 us.
constexpr long kFirstLatencyNanos = 100000L - kHeadroomNanos;

struct SpinMargin {
    std::atomic<bool> adaptive{true};
    std::atomic<long> nanos{kFirstLatencyNanos + kHeadroomNanos};
    std::atomic<unsigned> next{0};
    std::array<std::atomic<long>, kWakeSamples> lateWakeups;

    SpinMargin() {
        for (std::atomic<long> &sample : lateWakeups) sample.store(kFirstLatencyNanos);
    }
};

// A fixed margin from VTX_PAUSE_SPIN_US, or -1 when it does not give one.
long spinNanosFromEnvironment() {
    const char *text = std::getenv("VTX_PAUSE_SPIN_US");
    if (text == nullptr || *text == '\0') return -1;
    char *end = nullptr;
    const long micros = std::strtol(text, &end, 10);
    if (*end != '\0' || micros < 0 || micros > kMaxSpinNanos / 1000) return -1;
    return micros * 1000L;
}

SpinMargin &spinMargin() {
    static SpinMargin *margin = [] {
        static SpinMargin m;
        const long fixed = spinNanosFromEnvironment();
        if (fixed >= 0) {
            m.adaptive.store(false);
            m.nanos.store(fixed);
        }
        return &m;
    }();
    return *margin;
}

// The margin from the recorded late wake-ups: the one of rank kRankFromTop
// from the top, and the headroom, within its bounds.
long adaptiveMargin(const SpinMargin &margin) {
    std::array<long, kRankFromTop + 1> top{};  // the largest seen, in falling order
    for (const std::atomic<long> &sample : margin.lateWakeups) {
        long late = sample.load(std::memory_order_relaxed);
        for (long &kept : top) {
            if (late > kept) std::swap(late, kept);
        }
    }
    const long nanos = top.back() + kHeadroomNanos;
    return nanos < kMinAdaptiveNanos ? kMinAdaptiveNanos
                                     : (nanos > kMaxAdaptiveNanos ? kMaxAdaptiveNanos : nanos);
}

// Records how late a sleep woke; runs in the time the pause would spin anyway.
void recordLateWakeup(SpinMargin &margin, long lateNanos) {
    if (!margin.adaptive.load(std::memory_order_relaxed)) return;
    const unsigned index = margin.next.fetch_add(1, std::memory_order_relaxed);
    const long bounded =
        lateNanos < 0 ? 0 : (lateNanos > kMaxAdaptiveNanos ? kMaxAdaptiveNanos : lateNanos);
    margin.lateWakeups[index % kWakeSamples].store(bounded, std::memory_order_relaxed);
    if (index % kSamplesPerUpdate == kSamplesPerUpdate - 1) {
        margin.nanos.store(adaptiveMargin(margin), std::memory_order_relaxed);
    }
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

long long nanosBetween(const timespec &from, const timespec &to) {
    return static_cast<long long>(to.tv_sec - from.tv_sec) * kNanosPerSecond +
           (to.tv_nsec - from.tv_nsec);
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
    SpinMargin &margin = spinMargin();
    margin.adaptive.store(false, std::memory_order_relaxed);
    margin.nanos.store(nanos, std::memory_order_relaxed);
}

extern "C" void vtx4000_set_pause_spin_adaptive(void) {
    SpinMargin &margin = spinMargin();
    margin.adaptive.store(true, std::memory_order_relaxed);
    margin.nanos.store(adaptiveMargin(margin), std::memory_order_relaxed);
}

extern "C" void vtx4000_pause(double seconds) {
    const timespec start = now();
    vtx4000_pause_since(&start, seconds);
}

extern "C" void vtx4000_pause_since(const struct timespec *start, double seconds) {
    if (!(seconds > 0.0)) {
        return;
    }
    if (seconds > kMaxPauseSeconds) {
        seconds = kMaxPauseSeconds;
    }
    const timespec deadline = addNanos(*start, std::llround(seconds * kNanosPerSecond));
    vtx4000_pause_until(&deadline);
}

extern "C" void vtx4000_pause_until(const struct timespec *deadline) {
    SpinMargin &margin = spinMargin();
    const long spin = margin.nanos.load(std::memory_order_relaxed);
    const timespec wake = addNanos(*deadline, -spin);
    cutTimerSlackOnce();
    if (before(now(), wake)) {
        // An absolute deadline makes a restart after a signal wait only the rest.
        int result = 0;
        while ((result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr)) ==
               EINTR) {
        }
        if (result == 0) recordLateWakeup(margin, static_cast<long>(nanosBetween(wake, now())));
    }
    spinUntil(*deadline);
}

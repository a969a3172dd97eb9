#include "driver/pause.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

// Longest wait honoured; longer requests are cut to it so the deadline stays
// representable.
constexpr double kMaxPauseSeconds = 86400.0;
constexpr long kNanosPerSecond = 1000000000L;

timespec deadlineAfter(double seconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double whole = 0.0;
    double fraction = std::modf(seconds, &whole);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(whole);
    deadline.tv_nsec = now.tv_nsec + std::lround(fraction * kNanosPerSecond);
    while (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_nsec -= kNanosPerSecond;
        deadline.tv_sec += 1;
    }
    return deadline;
}

}  // namespace

extern "C" void vtx4000_pause(double seconds) {
    if (!(seconds > 0.0)) {
        return;
    }
    if (seconds > kMaxPauseSeconds) {
        seconds = kMaxPauseSeconds;
    }
    timespec deadline = deadlineAfter(seconds);
    // The kernel may wake a sleeper up to its timer slack (50 us by default)
    // late; the pauses pace every command, so the calling thread's slack is
    // cut to 1 ns for the wait and given back afterwards.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // An absolute deadline makes a restart after a signal wait only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (slack > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

// The signal handlers of the safe stop.
#include "tools/vtxctl/safe_stop.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/vtxctl/sim_child.h"

namespace {

volatile sig_atomic_t gStopSignal = 0;
volatile sig_atomic_t gArmed = 0;
volatile sig_atomic_t gKeepState = 0;

void say(const char *text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe throughout: flags, write(2), kill, waitpid, _exit.
extern "C" void onStopSignal(int signalNumber) {
    if (gStopSignal == 0 && gArmed && !gKeepState) {
        gStopSignal = signalNumber;
        return;
    }
    if (gStopSignal != 0)
        say("vtxctl: second signal: exiting at once; the supply was not stood by\n");
    else if (gArmed)
        say("vtxctl: interrupted; the supply is left as it is (--keep-state)\n");
    stopSimChildFromSignal();
    _exit(128 + signalNumber);
}

}  // namespace

void installSafeStop(bool keepState) {
    gKeepState = keepState ? 1 : 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void armSafeStop(bool armed) {
    gArmed = armed ? 1 : 0;
}

int stopSignal() {
    return gStopSignal;
}

bool sleepUntil(std::chrono::steady_clock::time_point deadline) {
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at = {static_cast<time_t>(seconds.count()),
                         static_cast<long>((since - seconds).count())};
    // steady_clock is CLOCK_MONOTONIC on Linux; an absolute wait does not
    // drift however often a signal cuts it short.
    while (!stopRequested()) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        if (rc == 0) return true;
        if (rc != EINTR) return true;
    }
    return false;
}

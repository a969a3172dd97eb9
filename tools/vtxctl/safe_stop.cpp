// The signal handlers of the safe stop, its time bound, and the confirmed stand-by.
#include "tools/vtxctl/safe_stop.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/vtxctl/sim_child.h"
#include "tools/vtxctl/supply.h"

namespace {

// The supply's answer to "OUTP?" while its output is off.
constexpr char kOutputOffWord[] = "STOP";

volatile sig_atomic_t gStopSignal = 0;
volatile sig_atomic_t gArmed = 0;
volatile sig_atomic_t gKeepState = 0;
volatile sig_atomic_t gReportedExit = 0;  // the reported outcome's exit status, once told

void say(const char *text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe throughout: flags, write(2), kill, waitpid, _exit.
extern "C" void onStopSignal(int signalNumber) {
    if (gStopSignal == 0 && gArmed && !gKeepState) {
        gStopSignal = signalNumber;
        // A supply or controller that stalls holds a VISA call for its whole
        // time-out, and more than one call may be due: the bound is kept by
        // the clock, not by the calls.
        alarm(kSafeStopBoundSeconds);
        return;
    }
    if (gStopSignal != 0)
        say("vtxctl: second signal: exiting at once; the supply was not stood by\n");
    else if (gArmed)
        say("vtxctl: interrupted; the supply is left as it is (--keep-state)\n");
    stopSimChildFromSignal();
    _exit(128 + signalNumber);
}

// The safe stop's bound ran out: whatever the run was doing, the supply did
// not confirm the stand-by in time.
extern "C" void onSafeStopBound(int) {
    static_assert(kSafeStopBoundSeconds == 8, "the text below names the bound");
    if (gReportedExit == 0)
        say("vtxctl: interrupted: no confirmation of the stand-by within 8 s: the supply may "
            "still be on\n");
    stopSimChildFromSignal();
    _exit(gReportedExit != 0 ? gReportedExit : kExitNotStoodBy);
}

}  // namespace

void installSafeStop(bool keepState) {
    gKeepState = keepState ? 1 : 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    struct sigaction bound = {};
    bound.sa_handler = onSafeStopBound;
    sigemptyset(&bound.sa_mask);
    sigaction(SIGALRM, &bound, nullptr);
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

StandBy standByAndConfirm(Supply &supply, std::string &why) {
    if (!supply.standBy()) {
        why = supply.message();
        return StandBy::Failed;
    }
    // The commands may only have reached a socket buffer: the supply's own
    // answer is what shows they arrived and took effect.
    std::string reply;
    if (!supply.query("OUTP?", reply)) {
        why = supply.message();
        return StandBy::Unconfirmed;
    }
    if (!confirmsOutputOff(reply)) {
        why = "OUTP? answered \"" + reply + "\"";
        return StandBy::Unconfirmed;
    }
    return StandBy::Confirmed;
}

bool confirmsOutputOff(const std::string &reply) {
    const std::string::size_type first = reply.find_first_not_of(" \t\r\n");
    const std::string::size_type last = reply.find_last_not_of(" \t\r\n");
    return first != std::string::npos &&
           reply.compare(first, last - first + 1, kOutputOffWord) == 0;
}

void safeStopReported(int exitStatus) {
    gReportedExit = exitStatus;
}

std::string signalName(int signalNumber) {
    switch (signalNumber) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "signal " + std::to_string(signalNumber);
}

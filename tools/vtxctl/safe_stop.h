// Safe stop: SIGINT, SIGTERM and SIGHUP during a run ask for a stop; the run
// then stands by what it opened, asks the supply whether its output is off,
// and exits. A signal while nothing is open, with --keep-state, or a second
// signal ends vtxctl at once. From the first signal on, the whole stop (the
// command in progress included) is bounded: when the supply has not confirmed
// the stand-by within kSafeStopBoundSeconds, vtxctl says so and exits.
#ifndef VTX_TOOLS_VTXCTL_SAFE_STOP_H
#define VTX_TOOLS_VTXCTL_SAFE_STOP_H

#include <chrono>
#include <string>

class Supply;

// Exit status of a stopped run whose stand-by the supply did not confirm:
// the stand-by failed, the output query did not answer the off word, or no
// answer came within the bound. The supply may still be on.
inline constexpr int kExitNotStoodBy = 3;
// From the first signal to the exit, at most: one reply time-out (5 s) of the
// command in progress and a few hundred milliseconds for the stand-by and its
// confirmation on a supply that answers.
inline constexpr unsigned kSafeStopBoundSeconds = 8;

// Installs the handlers (without SA_RESTART, so that waits end early).
void installSafeStop(bool keepState);
// Whether a supply is open, so that a first signal asks for a safe stop
// rather than ending the process.
void armSafeStop(bool armed);
// The signal that asked for a stop, or 0.
int stopSignal();
inline bool stopRequested() {
    return stopSignal() != 0;
}

// Waits until `deadline` on the monotonic clock; false if a stop was asked first.
bool sleepUntil(std::chrono::steady_clock::time_point deadline);

enum class StandBy {
    Confirmed,    // the supply answered the output query with the off word
    Unconfirmed,  // the stand-by went out, but the supply did not confirm it
    Failed,       // the stand-by itself failed
};

// Stands `supply` by (0 V, output off) and asks its output state back. On
// anything but Confirmed, `why` says what went wrong.
StandBy standByAndConfirm(Supply &supply, std::string &why);

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N": for the stop's report.
std::string signalName(int signalNumber);

// Whether `reply` to "OUTP?" is the off word (blanks and line ends around it
// aside).
bool confirmsOutputOff(const std::string &reply);

// Tells the bound's timer that the safe stop's outcome has been reported and
// that `exitStatus` says it: if the timer fires afterwards (a close that
// hangs), it exits with that status without a word.
void safeStopReported(int exitStatus);

#endif

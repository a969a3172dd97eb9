#include "driver/command_pacing.h"

#include <ctime>

#include "driver/internal.h"
#include "driver/pause.h"

namespace {

// The calling thread's pacing clock: the operations that hold it open, and
// when the pause before their next command began.
struct PacingClock {
    int depth = 0;
    timespec start{};
};

PacingClock &pacingClock() {
    thread_local PacingClock clock;
    return clock;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

}  // namespace

Vtx4000PacedOperation::Vtx4000PacedOperation(ViSession vi) : vi_(vi) {
    if (Ivi_LockSession(vi_, &locked_) < VI_SUCCESS || locked_ == VI_FALSE) return;
    PacingClock &clock = pacingClock();
    if (clock.depth++ == 0) clock.start = now();
}

Vtx4000PacedOperation::~Vtx4000PacedOperation() {
    if (locked_ == VI_FALSE) return;
    --pacingClock().depth;
    Ivi_UnlockSession(vi_, &locked_);
}

void vtx4000_wait_command_pause() {
    const PacingClock &clock = pacingClock();
    const timespec start = clock.depth > 0 ? clock.start : now();
    vtx4000_pause_since(&start, VTX4000_COMMAND_PAUSE_SECONDS);
}

void vtx4000_exchange_ended() {
    PacingClock &clock = pacingClock();
    if (clock.depth > 0) clock.start = now();
}

// The command pause, counted from the start of the operation that sends the
// command: the work an operation does before its command leaves (the range
// check, the limit it reads, the command's text) runs while the pause runs,
// and the command still leaves no sooner than the full pause after both the
// operation's start and the end of the last exchange with the instrument.
#ifndef VTX_DRIVER_COMMAND_PACING_H
#define VTX_DRIVER_COMMAND_PACING_H

#include "driver/vtx4000.h"

// Held by a driver function for the whole operation: takes the session lock
// (so that no other thread's exchange can end after the clock starts), then
// starts the calling thread's pacing clock. Operations nest: only the
// outermost starts the clock. Without the lock (a bad handle) no clock runs,
// and the engine call that follows reports the handle.
class Vtx4000PacedOperation {
  public:
    explicit Vtx4000PacedOperation(ViSession vi);
    ~Vtx4000PacedOperation();
    Vtx4000PacedOperation(const Vtx4000PacedOperation &) = delete;
    Vtx4000PacedOperation &operator=(const Vtx4000PacedOperation &) = delete;

  private:
    ViSession vi_;
    ViBoolean locked_ = VI_FALSE;
};

// Waits until the command pause has passed since the pacing clock's start;
// with no operation running, the whole pause from now.
void vtx4000_wait_command_pause();

// Restarts a running pacing clock: called at the end of every exchange
// (a command sent, a reply read, whether or not it succeeded).
void vtx4000_exchange_ended();

#endif  // VTX_DRIVER_COMMAND_PACING_H

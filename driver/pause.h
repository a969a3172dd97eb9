/* The driver's one way of waiting: every pause before a command and every
 * pacing delay goes through it. */
#ifndef VTX_DRIVER_PAUSE_H
#define VTX_DRIVER_PAUSE_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks the calling thread for `seconds`, measured on the monotonic clock to
 * an absolute deadline, so that signals and wall-clock changes neither cut the
 * wait short nor stretch it. Zero, negative and non-numbers return at once.
 * As vtx4000_pause_since from now. */
void vtx4000_pause(double seconds);

/* Blocks the calling thread until `seconds` after `start` (a reading of the
 * monotonic clock), as vtx4000_pause_until does; returns at once when that
 * has passed, or for zero, negative and non-numbers. */
void vtx4000_pause_since(const struct timespec *start, double seconds);

/* Blocks the calling thread until the monotonic clock reaches `deadline`;
 * returns at once when it has passed. The thread sleeps to the deadline less
 * the spin margin and spins on the clock for the rest; its timer slack is cut
 * to 1 ns on its first pause. */
void vtx4000_pause_until(const struct timespec *deadline);

/* Fixes the spin margin of every later pause in the process, in seconds (at
 * most 0.01; 0 or less sleeps the whole pause). VTX_PAUSE_SPIN_US
 * microseconds in the environment fix it the same way at the first pause. */
void vtx4000_set_pause_spin(double seconds);

/* Lets the spin margin follow the wake-up latency again, as it does by
 * default: a high percentile of the latest sleeps' late wake-ups, kept
 * between 20 us and 1 ms. */
void vtx4000_set_pause_spin_adaptive(void);

#ifdef __cplusplus
}
#endif

#endif /* VTX_DRIVER_PAUSE_H */

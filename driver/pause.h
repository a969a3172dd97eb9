/* The driver's one way of waiting: every pause before a command and every
 * pacing delay goes through it. */
#ifndef VTX_DRIVER_PAUSE_H
#define VTX_DRIVER_PAUSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks the calling thread for `seconds`, measured on the monotonic clock to
 * an absolute deadline, so that signals and wall-clock changes neither cut the
 * wait short nor stretch it. Zero, negative and non-numbers return at once.
 * The thread sleeps to the deadline less the spin margin and spins on the
 * clock for the rest; its timer slack is cut to 1 ns on its first pause. */
void vtx4000_pause(double seconds);

/* Sets the spin margin of every later pause in the process, in seconds (at
 * most 0.01; 0 or less sleeps the whole pause). Its default is 100 us, or
 * VTX_PAUSE_SPIN_US microseconds from the environment at the first pause. */
void vtx4000_set_pause_spin(double seconds);

#ifdef __cplusplus
}
#endif

#endif /* VTX_DRIVER_PAUSE_H */

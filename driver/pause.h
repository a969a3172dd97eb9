/* The driver's one way of waiting: every pause before a command and every
 * pacing delay goes through it. */
#ifndef VTX_DRIVER_PAUSE_H
#define VTX_DRIVER_PAUSE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks the calling thread for `seconds`, measured on the monotonic clock to
 * an absolute deadline, so that signals and wall-clock changes neither cut the
 * wait short nor stretch it. Zero, negative and non-numbers return at once. */
void vtx4000_pause(double seconds);

#ifdef __cplusplus
}
#endif

#endif /* VTX_DRIVER_PAUSE_H */

// The one writer of the trace named by VTX_VISA_TRACE (a file, or "stderr"),
// shared by the bundled VISA and the bindings' failure reports. It must never
// harm the host: no write can raise SIGPIPE or block, a file is opened
// without blocking (a FIFO without reader is refused at once) and only a
// regular file, a FIFO or a character device is taken, and a destination that
// cannot be opened or written is reported once on standard error; the trace
// then stays off.
#ifndef VTX_PLATFORM_TRACE_WRITER_H
#define VTX_PLATFORM_TRACE_WRITER_H

#include <atomic>
#include <cstddef>

namespace vtx_trace_detail {
// 1 while the trace is on, -1 once it is off for good, 0 before the setting
// has been read.
extern std::atomic<int> state;
// Reads the setting (once per process, whoever calls first); true when on.
bool configure();
}  // namespace vtx_trace_detail

// True while a destination is set and has not failed. The setting is read
// once, on the first call; after that a call is one load of a cached flag,
// inline, since every VISA operation asks.
inline bool vtx_trace_on() {
    const int state = vtx_trace_detail::state.load(std::memory_order_acquire);
    return state > 0 || (state == 0 && vtx_trace_detail::configure());
}

// Writes line[0..len) (one whole line, its '\n' included) to the trace, if
// on, in one piece among the lines of other threads. A failed write turns the
// trace off for good, with the warning.
void vtx_trace_write(const char *line, std::size_t len);

#endif

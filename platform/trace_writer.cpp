// The trace writer. Every write to the trace goes through here, so that the
// rules that keep the host safe (no SIGPIPE, no blocking, warn once, then off)
// hold for every line, whichever library writes it.
#include "platform/trace_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex writeLock;          // held for every write to the trace, and to turn it off
std::atomic<int> traceFd{-1};  // set once, on first use; -1 when off
bool ownFd = false;            // the trace opened the descriptor (not standard error)
bool mayRaiseSigpipe = false;  // the destination is a pipe or socket
char tracePath[256] = "";      // as the warning names it
std::atomic<bool> warned{false};

// Writes all of text to fd; a pipe or socket without reader gives EPIPE
// instead of SIGPIPE: the signal is blocked for the write and, if the write
// raised it, taken off again (one that was pending before is left alone).
// Returns 0 or the errno of the failed write.
int writeAll(int fd, const char *text, std::size_t len, bool guardSigpipe) {
    sigset_t pipeSet, oldMask, pending;
    bool pendingBefore = false;
    if (guardSigpipe) {
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
        pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }
    int err = 0;
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, text + done, len - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = n < 0 ? errno : EIO;
            break;
        }
    }
    if (guardSigpipe) {
        if (err == EPIPE && !pendingBefore) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    }
    return err;
}

// One line on standard error, once per process, naming the trace's path and
// the system error.
void warnOnce(const char *what, int err) {
    if (warned.exchange(true)) return;
    char reason[128];
    const char *text = err ? strerror_r(err, reason, sizeof reason) : what;
    char line[512];
    int n = std::snprintf(line, sizeof line, "vtxvisa: %s the trace %s: %s; tracing is off\n",
                          err ? what : "cannot use", tracePath, text);
    if (n <= 0) return;
    std::size_t len =
        static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    // Standard error may itself be a pipe without reader.
    struct stat st {};
    bool guard = fstat(STDERR_FILENO, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    writeAll(STDERR_FILENO, line, len, guard);
}

bool isPipeOrSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Opens the trace file without ever blocking (a FIFO without reader fails at
// once with ENXIO instead of waiting for one) and keeps it non-blocking, so
// that a reader that stops reading cannot stall the host: the trace is then
// turned off instead. Only regular files, FIFOs and character devices are
// taken.
int openTraceFile(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        warnOnce("cannot open", errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        close(fd);
        warnOnce("not a regular file, FIFO or character device", 0);
        return -1;
    }
    return fd;
}

void configureOnce() {
    const char *where = std::getenv("VTX_VISA_TRACE");
    if (!where || !*where) {
        vtx_trace_detail::state.store(-1, std::memory_order_release);
        return;
    }
    bool toStderr = std::strcmp(where, "stderr") == 0;
    std::snprintf(tracePath, sizeof tracePath, "%s%s%s", toStderr ? "" : "\"",
                  toStderr ? "on standard error" : where, toStderr ? "" : "\"");
    int fd = toStderr ? STDERR_FILENO : openTraceFile(where);
    if (fd < 0) {
        vtx_trace_detail::state.store(-1, std::memory_order_release);
        return;
    }
    ownFd = !toStderr;
    mayRaiseSigpipe = isPipeOrSocket(fd);
    traceFd = fd;
    vtx_trace_detail::state.store(1, std::memory_order_release);
}

// Writes one line; on failure turns the trace off for good. Lock held.
void writeLine(const char *line, std::size_t len) {
    int fd = traceFd.load();
    if (fd < 0) return;  // turned off since the caller looked
    int err = writeAll(fd, line, len, mayRaiseSigpipe);
    if (err == 0) return;
    traceFd = -1;
    vtx_trace_detail::state.store(-1, std::memory_order_release);
    if (ownFd) close(fd);
    warnOnce("cannot write", err);
}

}  // namespace

std::atomic<int> vtx_trace_detail::state{0};

bool vtx_trace_detail::configure() {
    static const bool configuredOnce = (configureOnce(), true);
    (void)configuredOnce;
    return state.load(std::memory_order_acquire) > 0;
}

void vtx_trace_write(const char *line, std::size_t len) {
    if (!vtx_trace_on()) return;
    std::lock_guard<std::mutex> guard(writeLock);
    writeLine(line, len);
}

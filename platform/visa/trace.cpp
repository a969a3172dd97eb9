// The operation trace. It must never harm the host: no write can raise
// SIGPIPE or block, a destination that cannot be opened or written is
// reported once on standard error, and the trace then stays off.
#include "platform/visa_trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/wire/byte_escape.h"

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

void configure() {
    const char *where = std::getenv("VTX_VISA_TRACE");
    if (!where || !*where) return;
    bool toStderr = std::strcmp(where, "stderr") == 0;
    std::snprintf(tracePath, sizeof tracePath, "%s%s%s", toStderr ? "" : "\"",
                  toStderr ? "on standard error" : where, toStderr ? "" : "\"");
    int fd = toStderr ? STDERR_FILENO : openTraceFile(where);
    if (fd < 0) return;
    ownFd = !toStderr;
    mayRaiseSigpipe = isPipeOrSocket(fd);
    traceFd = fd;
}

// Writes one line; on failure turns the trace off for good. Lock held.
void writeLine(const std::string &line) {
    int fd = traceFd.load();
    if (fd < 0) return;  // turned off since the caller looked
    int err = writeAll(fd, line.data(), line.size(), mayRaiseSigpipe);
    if (err == 0) return;
    traceFd = -1;
    if (ownFd) close(fd);
    warnOnce("cannot write", err);
}

// "2026-12-22T04:30:00.123Z" into buf (at least 32 bytes).
void utcNow(char *buf, std::size_t size) {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    std::snprintf(buf, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
}

}  // namespace

namespace {

// Configured on first use; a function-local static's fast path is one load,
// which matters since every VISA operation asks.
std::atomic<bool> configured{false};  // set once the first use has configured

inline bool tracingNow() {
    static const bool configuredOnce = (configure(), configured.store(true), true);
    (void)configuredOnce;
    return traceFd.load(std::memory_order_relaxed) >= 0;
}

}  // namespace

bool vtxvisa_tracing() {
    return tracingNow();
}

namespace {

// Kept out of line, so that vtxvisa_trace with tracing off sets up no frame
// for the line's buffers nor saves its arguments: it runs on every read and write.
[[gnu::noinline]] void traceLine(ViSession vi, const char *operation, const void *bytes,
                                 std::size_t len, ViStatus status) {
    if (!tracingNow()) return;
    try {
        char head[160];
        char when[64];
        utcNow(when, sizeof when);
        std::snprintf(head, sizeof head, "%s vi=%u %s \"", when, vi, operation);
        std::string line(head);
        vtxvisa_escape_bytes(bytes, len, &line);
        char tail[32];
        std::snprintf(tail, sizeof tail, "\" status=0x%08X\n", static_cast<unsigned>(status));
        line.append(tail);
        std::lock_guard<std::mutex> guard(writeLock);
        writeLine(line);
    } catch (...) {
        // A trace line that cannot be built is dropped; the operation goes on.
    }
}

}  // namespace

void vtxvisa_trace(ViSession vi, const char *operation, const void *bytes, std::size_t len,
                   ViStatus status) {
    // Once configured, a trace that is off costs two loads here; the first
    // use configures in traceLine.
    if (configured.load() && traceFd.load(std::memory_order_relaxed) < 0) return;
    traceLine(vi, operation, bytes, len, status);
}

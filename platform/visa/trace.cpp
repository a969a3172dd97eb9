// The operation trace.
#include "platform/visa/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/visa/byte_escape.h"

namespace {

std::mutex writeLock;
int traceFd = -1;  // set once, on first use

void configure() {
    const char *where = std::getenv("VTX_VISA_TRACE");
    if (!where || !*where) return;
    if (std::strcmp(where, "stderr") == 0) {
        traceFd = STDERR_FILENO;
        return;
    }
    traceFd = open(where, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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

bool vtxvisa_tracing() {
    // Configured on first use; a function-local static's fast path is one
    // load, which matters since every VISA operation asks.
    static const bool configuredOnce = (configure(), true);
    (void)configuredOnce;
    return traceFd >= 0;
}

void vtxvisa_trace(ViSession vi, const char *operation, const void *bytes, std::size_t len,
                   ViStatus status) {
    if (!vtxvisa_tracing()) return;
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
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = write(traceFd, line.data() + done, line.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // A trace line that cannot be built is dropped; the operation goes on.
    }
}

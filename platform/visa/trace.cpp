// The operation trace's lines: UTC time, session, operation, escaped bytes,
// status, written by the one trace writer (platform/trace_writer.h).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/trace_writer.h"
#include "platform/visa_trace.h"
#include "platform/wire/byte_escape.h"

namespace {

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

// The bytes a line shows, quoted and escaped.
struct Shown {
    const void *bytes;
    std::size_t len;
};

// Kept out of line, so that vtxvisa_trace with tracing off sets up no frame
// for the line's buffers: it runs on every read and write.
[[gnu::noinline]] void traceLine(ViSession vi, const char *operation, const Shown *parts,
                                 std::size_t count, ViStatus status) {
    try {
        char head[160];
        char when[64];
        utcNow(when, sizeof when);
        std::snprintf(head, sizeof head, "%s vi=%u %s \"", when, vi, operation);
        std::string line(head);
        for (std::size_t i = 0; i < count; ++i) {
            if (i) line.append("\" \"");
            vtxvisa_escape_bytes(parts[i].bytes, parts[i].len, &line);
        }
        char tail[32];
        std::snprintf(tail, sizeof tail, "\" status=0x%08X\n", static_cast<unsigned>(status));
        line.append(tail);
        vtx_trace_write(line.data(), line.size());
    } catch (...) {
        // A trace line that cannot be built is dropped; the operation goes on.
    }
}

}  // namespace

void vtxvisa_trace(ViSession vi, const char *operation, const void *bytes, std::size_t len,
                   ViStatus status) {
    if (!vtx_trace_on()) return;
    const Shown part{bytes, len};
    traceLine(vi, operation, &part, 1, status);
}

void vtxvisa_trace_query(ViSession vi, const char *operation, const void *sent, std::size_t sentLen,
                         const void *got, std::size_t gotLen, ViStatus status) {
    if (!vtx_trace_on()) return;
    const Shown parts[] = {{sent, sentLen}, {got, gotLen}};
    traceLine(vi, operation, parts, 2, status);
}

void vtxvisa_trace_text(ViSession vi, const char *operation, ViStatus status, const char *fmt,
                        ...) {
    if (!vtx_trace_on()) return;
    char text[320];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::size_t len = n < 0
                          ? 0
                          : (static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                       : sizeof text - 1);
    const Shown part{text, len};
    traceLine(vi, operation, &part, 1, status);
}

// Byte-level framing of the "++" gateway protocol.
#include "platform/visa/gateway_protocol.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kEsc = 27;

// ESC, CR, LF and '+', as one mask test per byte.
constexpr std::uint64_t kEscaped = (1ULL << kEsc) | (1ULL << '\r') | (1ULL << '\n') | (1ULL << '+');

bool needsEscape(ViByte b) {
    return b < 64 && ((kEscaped >> b) & 1) != 0;
}

void appendNumber(unsigned v, std::string *out) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

void vtxgw_append_data(const ViByte *data, std::size_t len, bool endWithLf, std::string *out) {
    // The runs between escaped bytes go in whole: a command has few or none,
    // and growing by append keeps the cost linear whatever the data.
    const char *run = reinterpret_cast<const char *>(data);
    const char *end = run + len;
    for (const char *p = run; p < end; ++p) {
        if (!needsEscape(static_cast<ViByte>(*p))) continue;
        out->append(run, static_cast<std::size_t>(p - run));
        out->push_back(kEsc);
        run = p;  // the escaped byte starts the next run
    }
    out->append(run, static_cast<std::size_t>(end - run));
    if (endWithLf) {
        out->push_back(kEsc);
        out->push_back('\n');
    }
    out->push_back('\n');
}

void vtxgw_append_addr(unsigned primary, unsigned secondary, std::string *out) {
    out->append("++addr ");
    appendNumber(primary, out);
    if (secondary != VI_NO_SEC_ADDR) {
        out->push_back(' ');
        appendNumber(96 + secondary, out);
    }
    out->push_back('\n');
}

void vtxgw_append_setting(const char *name, unsigned value, std::string *out) {
    out->append("++");
    out->append(name);
    out->push_back(' ');
    appendNumber(value, out);
    out->push_back('\n');
}

unsigned vtxgw_read_timeout(ViUInt32 sessionTimeoutMs) {
    if (sessionTimeoutMs == 0) return 1;
    return sessionTimeoutMs > 3000 ? 3000 : sessionTimeoutMs;
}

std::size_t vtxgw_reply_length(const char *data, std::size_t len) {
    const void *lf = len ? std::memchr(data, '\n', len) : nullptr;
    return lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - data) + 1 : 0;
}

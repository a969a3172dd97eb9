// Byte-level framing of the "++" gateway protocol.
#include "platform/visa/gateway_protocol.h"

#include <charconv>
#include <cstring>

namespace {

constexpr char kEsc = 27;

bool needsEscape(ViByte b) {
    return b == kEsc || b == '\r' || b == '\n' || b == '+';
}

void appendNumber(unsigned v, std::string *out) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

void vtxgw_append_data(const ViByte *data, std::size_t len, bool endWithLf, std::string *out) {
    // One pass into room for the worst case (every byte escaped), then cut to
    // what was written: no growth per byte.
    const std::size_t start = out->size();
    out->resize(start + 2 * len + 3);
    char *to = out->data() + start;
    for (std::size_t i = 0; i < len; ++i) {
        if (needsEscape(data[i])) *to++ = kEsc;
        *to++ = static_cast<char>(data[i]);
    }
    if (endWithLf) {
        *to++ = kEsc;
        *to++ = '\n';
    }
    *to++ = '\n';
    out->resize(static_cast<std::size_t>(to - out->data()));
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

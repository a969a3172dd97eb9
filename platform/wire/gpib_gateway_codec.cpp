// Byte-level framing of the "++" gateway protocol.
#include "platform/wire/gpib_gateway_codec.h"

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

bool vtxgw_is_version_answer(std::string_view line) {
    if (line.empty() || line.front() == '+' || line.front() == '-') return false;
    std::string lower;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) return false;
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower.find("ver") != std::string::npos;
}

namespace {

using ScanState = VtxGwReplyScan::State;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One byte of a reply outside a block's data, other than its line feed.
void scanByte(VtxGwReplyScan *scan, char c) {
    if (scan->state == ScanState::hash) {
        if (c >= '1' && c <= '9') {
            scan->state = ScanState::lengthDigits;
            scan->digitsLeft = static_cast<unsigned>(c - '0');
            scan->count = 0;
            return;
        }
        scan->state = ScanState::text;  // "#0" (ended by NL^END alone), "#H1F" and the like
    } else if (scan->state == ScanState::lengthDigits) {
        if (isDigit(c)) {
            scan->count = scan->count * 10 + static_cast<unsigned>(c - '0');
            if (--scan->digitsLeft == 0)
                scan->state = scan->count ? ScanState::blockData : ScanState::text;
            return;
        }
        scan->state = ScanState::text;  // not a block header after all
    }
    if (scan->state == ScanState::quoted) {
        if (c == '"') scan->state = ScanState::text;  // a doubled quote reopens at once
    } else if (c == '"') {
        scan->state = ScanState::quoted;
    } else if (c == ',' || c == ';' || c == ' ') {
        scan->state = ScanState::elementStart;
    } else {
        scan->state =
            c == '#' && scan->state == ScanState::elementStart ? ScanState::hash : ScanState::text;
    }
}

}  // namespace

std::size_t vtxgw_scan_reply(VtxGwReplyScan *scan, const char *data, std::size_t len) {
    std::size_t i = 0;
    while (i < len) {
        if (scan->state == ScanState::blockData) {
            // The data goes by whole, whatever it holds.
            const std::size_t left = len - i;
            const std::size_t skip =
                scan->count < left ? static_cast<std::size_t>(scan->count) : left;
            i += skip;
            scan->count -= skip;
            if (scan->count == 0) scan->state = ScanState::text;
            continue;
        }
        const char c = data[i++];
        if (c == '\n') {
            *scan = VtxGwReplyScan{};
            return i;
        }
        scanByte(scan, c);
    }
    return 0;
}

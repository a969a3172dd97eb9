#include "driver/wire_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/bounded_text.h"

namespace {

// Longest number text: a double's integer part (309 digits) and its decimals.
constexpr std::size_t kNumberChars = 400;

void appendChars(Vtx4000Text *text, const char *part, std::size_t count) {
    text->length +=
        vtx_copy_text_n(text->data + text->length, text->size - text->length, part, count);
}

// Values within this magnitude take the short path of three decimals: their
// thousandths, and the halves around them, are exact doubles.
constexpr double kShortPathLimit = 1e12;

// `value` (finite, within kShortPathLimit) in thousandths, rounded as
// "%.3f" rounds: to the nearest by the exact binary value, a tie to even.
// fma gives the sign of value * 1000 - (n +/- 0.5) exactly, so a product that
// rounds across a half is put right.
std::int64_t thousandthsOf(double value) {
    double n = std::nearbyint(value * 1000.0);
    const double above = std::fma(value, 1000.0, -(n + 0.5));
    const double below = std::fma(value, 1000.0, -(n - 0.5));
    if (above > 0.0 || (above == 0.0 && std::fmod(n, 2.0) != 0.0)) {
        n += 1.0;
    } else if (below < 0.0 || (below == 0.0 && std::fmod(n, 2.0) != 0.0)) {
        n -= 1.0;
    }
    return static_cast<std::int64_t>(n);
}

// "%.3f" of a value within kShortPathLimit into out (at least 18 characters);
// returns its length. A negative value (negative zero included) keeps its sign
// even when it rounds to zero, as printf keeps it.
std::size_t formatThreeDecimals(double value, char *out) {
    std::size_t length = 0;
    if (std::signbit(value)) out[length++] = '-';
    const std::int64_t thousandths = thousandthsOf(std::fabs(value));
    const auto integral = std::to_chars(out + length, out + 18, thousandths / 1000);
    length = static_cast<std::size_t>(integral.ptr - out);
    const auto fraction = static_cast<int>(thousandths % 1000);
    out[length++] = '.';
    out[length++] = static_cast<char>('0' + fraction / 100);
    out[length++] = static_cast<char>('0' + fraction / 10 % 10);
    out[length++] = static_cast<char>('0' + fraction % 10);
    return length;
}

// The escape of one byte into out[4]; returns its length.
std::size_t escapeByte(unsigned char byte, char out[4]) {
    static const char kHex[] = "0123456789abcdef";  // as the VISA trace shows bytes
    const char *named = byte == '\n'   ? "\\n"
                        : byte == '\r' ? "\\r"
                        : byte == '\t' ? "\\t"
                        : byte == '\\' ? "\\\\"
                        : byte == '"'  ? "\\\""
                                       : nullptr;
    if (named != nullptr) {
        std::memcpy(out, named, 2);
        return 2;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kHex[byte >> 4];
    out[3] = kHex[byte & 0xF];
    return 4;
}

}  // namespace

Vtx4000Text vtx4000_text(char *buffer, std::size_t size) {
    buffer[0] = '\0';
    return Vtx4000Text{buffer, size, 0};
}

void vtx4000_text_append(Vtx4000Text *text, const char *part) {
    appendChars(text, part, std::strlen(part));
}

void vtx4000_text_append_fixed(Vtx4000Text *text, double value, int decimals) {
    char number[kNumberChars];
    if (decimals == 3 && std::fabs(value) < kShortPathLimit) {
        appendChars(text, number, formatThreeDecimals(value, number));
        return;
    }
    auto result = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed,
                                std::clamp(decimals, 0, 17));
    if (result.ec == std::errc()) {
        appendChars(text, number, static_cast<std::size_t>(result.ptr - number));
    }
}

void vtx4000_text_append_int(Vtx4000Text *text, ViInt32 value) {
    char number[16];
    auto result = std::to_chars(number, number + sizeof number, value);
    appendChars(text, number, static_cast<std::size_t>(result.ptr - number));
}

void vtx4000_text_append_escaped(Vtx4000Text *text, const char *bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char escaped[4];
        std::size_t length = escapeByte(static_cast<unsigned char>(bytes[i]), escaped);
        if (text->length + length > text->size - 1) {
            return;
        }
        appendChars(text, escaped, length);
    }
}

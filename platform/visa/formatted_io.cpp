// The formatted-I/O engine: C printf/scanf conversions over whole messages,
// with every number written and read independently of the process locale.
#include "platform/visa/formatted_io.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Size modifier of one conversion.
enum class Size { none, hh, h, l, ll, L, z };

// One parsed conversion specification ("%-08.3lf" and the like).
struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    bool suppress = false;  // scanf '*'
    int width = -1;         // -1: none
    int precision = -1;     // -1: none
    Size size = Size::none;
    char conv = 0;
};

// Case changes of ASCII letters only, whatever the locale says.
char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads a run of decimal digits at *p as a non-negative int, saturating at INT_MAX.
int readCount(const char *&p) {
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p++ - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    return static_cast<int>(n);
}

// Reads h/hh/l/ll/L/z at *p.
Size readSize(const char *&p) {
    switch (*p) {
        case 'h':
            ++p;
            if (*p == 'h') {
                ++p;
                return Size::hh;
            }
            return Size::h;
        case 'l':
            ++p;
            if (*p == 'l') {
                ++p;
                return Size::ll;
            }
            return Size::l;
        case 'L':
            ++p;
            return Size::L;
        case 'z':
            ++p;
            return Size::z;
        default:
            return Size::none;
    }
}

// Conversions of the instrument standard that this engine does not provide
// (binary blocks, arrays; "to END" when formatting); they are refused as
// unsupported, not as bad.
bool isUnsupportedVisaConversion(char c) {
    return std::strchr("bByYtTp", c) != nullptr || c == ',' || c == '@' || c == 'a' || c == 'A';
}

// ---------------------------------------------------------------- formatting

// Pads `body` (sign included) to the conversion's width and appends it to *out.
// `zeroAfter` is the number of leading characters (sign, "0x") before which
// zero padding may not go; zero padding applies only when `zeroOk`.
void appendPadded(std::string *out, const char *body, std::size_t len, const Conversion &s,
                  std::size_t zeroAfter, bool zeroOk) {
    std::size_t width = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
    std::size_t pad = width > len ? width - len : 0;
    if (s.left) {
        out->append(body, len);
        out->append(pad, ' ');
    } else if (s.zero && zeroOk) {
        out->append(body, zeroAfter);
        out->append(pad, '0');
        out->append(body + zeroAfter, len - zeroAfter);
    } else {
        out->append(pad, ' ');
        out->append(body, len);
    }
}

// Formats one floating conversion with std::to_chars, so the decimal point is
// always '.', whatever LC_NUMERIC says.
ViStatus formatFloating(std::string *out, const Conversion &s, long double value) {
    if (s.alt) return VI_ERROR_NSUP_FMT;
    char buf[512];
    char *p = buf;
    double v = static_cast<double>(value);
    bool negative = std::signbit(v);
    if (negative)
        *p++ = '-';
    else if (s.plus)
        *p++ = '+';
    else if (s.space)
        *p++ = ' ';
    std::size_t signLen = static_cast<std::size_t>(p - buf);
    double mag = negative ? -v : v;
    int precision = s.precision < 0 ? 6 : s.precision;
    if (precision > 400) precision = 400;  // more than a double has; keeps buf bounded
    std::chars_format fmt = std::chars_format::general;
    char lower = asciiLower(s.conv);
    if (lower == 'f')
        fmt = std::chars_format::fixed;
    else if (lower == 'e')
        fmt = std::chars_format::scientific;
    char *end = buf + sizeof buf;
    std::to_chars_result r{};
    if (fmt == std::chars_format::fixed && mag >= 1e100) {
        // Very large fixed values: fall back to scientific width-bounded text
        // rather than 300+ digits; no instrument command carries such a value.
        r = std::to_chars(p, end, mag, std::chars_format::scientific, precision);
    } else {
        r = std::to_chars(p, end, mag, fmt, precision);
    }
    if (r.ec != std::errc()) return VI_ERROR_INV_FMT;
    bool finite = std::isfinite(mag);
    if (s.conv != lower)
        for (char *q = p; q < r.ptr; ++q) *q = asciiUpper(*q);
    appendPadded(out, buf, static_cast<std::size_t>(r.ptr - buf), s, signLen, finite);
    return VI_SUCCESS;
}

// Fetches the integer argument of a conversion by its size, widened.
long long signedArg(va_list *ap, Size size) {
    switch (size) {
        case Size::hh:
            return static_cast<signed char>(va_arg(*ap, int));
        case Size::h:
            return static_cast<short>(va_arg(*ap, int));
        case Size::l:
            return va_arg(*ap, long);
        case Size::ll:
            return va_arg(*ap, long long);
        case Size::z:
            return static_cast<long long>(va_arg(*ap, std::size_t));
        default:
            return va_arg(*ap, int);
    }
}

unsigned long long unsignedArg(va_list *ap, Size size) {
    switch (size) {
        case Size::hh:
            return static_cast<unsigned char>(va_arg(*ap, unsigned));
        case Size::h:
            return static_cast<unsigned short>(va_arg(*ap, unsigned));
        case Size::l:
            return va_arg(*ap, unsigned long);
        case Size::ll:
            return va_arg(*ap, unsigned long long);
        // l and z are one type on LP64 but not everywhere, so both stay.
        case Size::z:  // NOLINT(bugprone-branch-clone)
            return va_arg(*ap, std::size_t);
        default:
            return va_arg(*ap, unsigned);
    }
}

// Formats one integer conversion (d i u x X o) with printf's flag rules.
void formatInteger(std::string *out, const Conversion &s, va_list *ap) {
    bool isSigned = s.conv == 'd' || s.conv == 'i';
    unsigned long long mag = 0;
    bool negative = false;
    if (isSigned) {
        long long v = signedArg(ap, s.size);
        negative = v < 0;
        mag = negative ? 0ULL - static_cast<unsigned long long>(v)
                       : static_cast<unsigned long long>(v);
    } else {
        mag = unsignedArg(ap, s.size);
    }
    int base = s.conv == 'o' ? 8 : (s.conv == 'x' || s.conv == 'X') ? 16 : 10;
    char digits[32];
    std::size_t ndig = 0;
    if (!(mag == 0 && s.precision == 0)) {
        auto r = std::to_chars(digits, digits + sizeof digits, mag, base);
        ndig = static_cast<std::size_t>(r.ptr - digits);
    }
    if (s.conv == 'X')
        for (std::size_t i = 0; i < ndig; ++i) digits[i] = asciiUpper(digits[i]);
    char prefix[3];
    std::size_t plen = 0;
    if (negative)
        prefix[plen++] = '-';
    else if (isSigned && s.plus)
        prefix[plen++] = '+';
    else if (isSigned && s.space)
        prefix[plen++] = ' ';
    if (s.alt && base == 16 && mag != 0) {
        prefix[plen++] = '0';
        prefix[plen++] = s.conv;
    }
    std::size_t minDigits = s.precision > 0 ? static_cast<std::size_t>(s.precision) : 0;
    if (s.alt && base == 8 && (ndig == 0 || digits[0] != '0') && minDigits <= ndig)
        minDigits = ndig + 1;
    std::size_t zeros = minDigits > ndig ? minDigits - ndig : 0;
    std::string body;  // short: stays in the small-string buffer for typical widths
    body.append(prefix, plen);
    body.append(zeros, '0');
    body.append(digits, ndig);
    appendPadded(out, body.data(), body.size(), s, plen, s.precision < 0);
}

// Formats %s and %c.
void formatText(std::string *out, const Conversion &s, va_list *ap) {
    if (s.conv == 'c') {
        char c = static_cast<char>(va_arg(*ap, int));
        appendPadded(out, &c, 1, s, 0, false);
        return;
    }
    const char *text = va_arg(*ap, const char *);
    if (!text) text = "(null)";
    std::size_t len =
        s.precision >= 0 ? strnlen(text, static_cast<std::size_t>(s.precision)) : std::strlen(text);
    appendPadded(out, text, len, s, 0, false);
}

// Parses the flags, width, precision and size of a printf conversion at *p
// (just after '%'); width and precision may come from the arguments ('*').
ViStatus parsePrintSpec(const char *&p, va_list *ap, Conversion *s) {
    for (;; ++p) {
        if (*p == '-')
            s->left = true;
        else if (*p == '+')
            s->plus = true;
        else if (*p == ' ')
            s->space = true;
        else if (*p == '#')
            s->alt = true;
        else if (*p == '0')
            s->zero = true;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        int w = va_arg(*ap, int);
        if (w < 0) {
            s->left = true;
            w = w == INT_MIN ? INT_MAX : -w;
        }
        s->width = w;
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
        s->width = readCount(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            int prec = va_arg(*ap, int);
            s->precision = prec < 0 ? -1 : prec;
        } else {
            s->precision = readCount(p);
        }
    }
    s->size = readSize(p);
    s->conv = *p;
    if (s->conv == 0) return VI_ERROR_INV_FMT;
    ++p;
    return VI_SUCCESS;
}

// Formats one conversion whose conversion has been parsed.
ViStatus formatOne(std::string *out, const Conversion &s, va_list *ap) {
    switch (s.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (s.size == Size::L) return VI_ERROR_INV_FMT;
            formatInteger(out, s, ap);
            return VI_SUCCESS;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            if (s.size == Size::L) return formatFloating(out, s, va_arg(*ap, long double));
            return formatFloating(out, s, va_arg(*ap, double));
        case 's':
        case 'c':
            if (s.size != Size::none) return VI_ERROR_NSUP_FMT;
            formatText(out, s, ap);
            return VI_SUCCESS;
        case '%':
            out->push_back('%');
            return VI_SUCCESS;
        default:
            return isUnsupportedVisaConversion(s.conv) || s.conv == 'n' ? VI_ERROR_NSUP_FMT
                                                                        : VI_ERROR_INV_FMT;
    }
}

// ------------------------------------------------------------------ scanning

// Cursor over the message being parsed.
struct Input {
    const char *data;
    std::size_t len;
    std::size_t pos;
    bool atEnd() const { return pos >= len; }
    char peek() const { return data[pos]; }
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skipSpace(Input *in) {
    while (!in->atEnd() && isSpace(in->peek())) ++in->pos;
}

// Bytes the conversion may look at: the rest of the input, bounded by its width.
std::size_t span(const Input &in, const Conversion &s) {
    std::size_t rest = in.len - in.pos;
    if (s.width > 0 && static_cast<std::size_t>(s.width) < rest)
        return static_cast<std::size_t>(s.width);
    return rest;
}

// Stores an integer into the caller's place of the conversion's size, refusing
// a value that does not fit there (a plainly wrong result otherwise).
bool storeSigned(va_list *ap, Size size, long long v) {
    auto fits = [v](long long lo, long long hi) { return v >= lo && v <= hi; };
    switch (size) {
        case Size::hh:
            if (!fits(SCHAR_MIN, SCHAR_MAX)) return false;
            *va_arg(*ap, signed char *) = static_cast<signed char>(v);
            return true;
        case Size::h:
            if (!fits(SHRT_MIN, SHRT_MAX)) return false;
            *va_arg(*ap, short *) = static_cast<short>(v);
            return true;
        case Size::l:
            *va_arg(*ap, long *) = static_cast<long>(v);
            return true;
        case Size::ll:
            *va_arg(*ap, long long *) = v;
            return true;
        case Size::z:
            if (v < 0) return false;
            *va_arg(*ap, std::size_t *) = static_cast<std::size_t>(v);
            return true;
        default:
            if (!fits(INT_MIN, INT_MAX)) return false;
            *va_arg(*ap, int *) = static_cast<int>(v);
            return true;
    }
}

bool storeUnsigned(va_list *ap, Size size, unsigned long long v) {
    switch (size) {
        case Size::hh:
            if (v > UCHAR_MAX) return false;
            *va_arg(*ap, unsigned char *) = static_cast<unsigned char>(v);
            return true;
        case Size::h:
            if (v > USHRT_MAX) return false;
            *va_arg(*ap, unsigned short *) = static_cast<unsigned short>(v);
            return true;
        case Size::l:
            *va_arg(*ap, unsigned long *) = static_cast<unsigned long>(v);
            return true;
        case Size::ll:
            *va_arg(*ap, unsigned long long *) = v;
            return true;
        case Size::z:
            *va_arg(*ap, std::size_t *) = static_cast<std::size_t>(v);
            return true;
        default:
            if (v > UINT_MAX) return false;
            *va_arg(*ap, unsigned *) = static_cast<unsigned>(v);
            return true;
    }
}

// Scans an integer (d i u x X o): optional sign, base prefix where the base
// allows one, digits. A negative value for an unsigned conversion, an
// overflow, or no digit at all is a mismatch.
ViStatus scanInteger(Input *in, const Conversion &s, va_list *ap) {
    skipSpace(in);
    const char *p = in->data + in->pos;
    const char *end = p + span(*in, s);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int base = s.conv == 'o' ? 8 : (s.conv == 'x' || s.conv == 'X') ? 16 : s.conv == 'i' ? 0 : 10;
    auto hexPrefix = [&] {
        return end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
               std::isxdigit(static_cast<unsigned char>(p[2]));
    };
    if (base == 0) {
        if (hexPrefix()) {
            base = 16;
            p += 2;
        } else if (p < end && *p == '0')
            base = 8;
        else
            base = 10;
    } else if (base == 16 && hexPrefix()) {
        p += 2;
    }
    unsigned long long mag = 0;
    auto r = std::from_chars(p, end, mag, base);
    if (r.ec != std::errc() || r.ptr == p) return VI_ERROR_INP_PROT_VIOL;
    in->pos = static_cast<std::size_t>(r.ptr - in->data);
    if (s.suppress) return VI_SUCCESS;
    bool isSigned = s.conv == 'd' || s.conv == 'i';
    if (!isSigned) {
        if (negative && mag != 0) return VI_ERROR_INP_PROT_VIOL;
        return storeUnsigned(ap, s.size, mag) ? VI_SUCCESS : VI_ERROR_INP_PROT_VIOL;
    }
    constexpr unsigned long long limit = static_cast<unsigned long long>(LLONG_MAX);
    if (mag > limit + (negative ? 1 : 0)) return VI_ERROR_INP_PROT_VIOL;
    long long v = negative ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
    if (s.size == Size::l && (v < LONG_MIN || v > LONG_MAX)) return VI_ERROR_INP_PROT_VIOL;
    return storeSigned(ap, s.size, v) ? VI_SUCCESS : VI_ERROR_INP_PROT_VIOL;
}

// ASCII case-insensitive comparison of n bytes (independent of the locale).
bool equalsNoCase(const char *a, const char *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != b[i]) return false;
    }
    return true;
}

// Length of the longest prefix of [p, end) that has the shape of a decimal
// real (digits, point, exponent) or of inf/nan; 0 when there is none.
std::size_t realPrefix(const char *p, const char *end) {
    const char *q = p;
    auto digits = [&] {
        const char *start = q;
        while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q;
        return q > start;
    };
    bool mantissa = digits();
    if (q < end && *q == '.') {
        ++q;
        mantissa = digits() || mantissa;
    }
    if (!mantissa) {
        for (const char *word : {"infinity", "inf", "nan"}) {
            std::size_t n = std::strlen(word);
            if (static_cast<std::size_t>(end - p) >= n && equalsNoCase(p, word, n)) return n;
        }
        return 0;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char *mark = q++;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (!digits()) q = mark;  // "1e" is the number 1 followed by text
    }
    return static_cast<std::size_t>(q - p);
}

// Scans a real (f e g E G F) with std::from_chars, never with the C locale.
ViStatus scanReal(Input *in, const Conversion &s, va_list *ap) {
    skipSpace(in);
    const char *start = in->data + in->pos;
    const char *p = start;
    const char *end = p + span(*in, s);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::size_t n = realPrefix(p, end);
    if (n == 0) return VI_ERROR_INP_PROT_VIOL;
    double v = 0;
    auto r = std::from_chars(p, p + n, v, std::chars_format::general);
    // Out of range still yields a consumed number; C gives +-HUGE_VAL or 0 then.
    if (r.ec == std::errc::result_out_of_range) {
        const char *e = std::find_if(p, p + n, [](char c) { return c == 'e' || c == 'E'; });
        bool tiny = e + 1 < p + n && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || r.ptr != p + n) {
        return VI_ERROR_INP_PROT_VIOL;
    }
    if (negative) v = -v;
    in->pos = static_cast<std::size_t>(p + n - in->data);
    if (s.suppress) return VI_SUCCESS;
    if (s.size == Size::L)
        *va_arg(*ap, long double *) = v;
    else if (s.size == Size::l)
        *va_arg(*ap, double *) = v;
    else if (s.size == Size::none)
        *va_arg(*ap, float *) = static_cast<float>(v);
    else
        return VI_ERROR_INV_FMT;
    return VI_SUCCESS;
}

// Parses the scan set at *p (just after '['), up to and including its ']',
// into a 256-entry membership table. VI_ERROR_INV_FMT when it is unterminated.
ViStatus parseScanSet(const char *&p, bool member[256]) {
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    bool in[256] = {};
    const char *first = p;
    for (;; ++p) {
        if (*p == 0) return VI_ERROR_INV_FMT;
        if (*p == ']' && p != first) break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (p[1] == '-' && p[2] != ']' && p[2] != 0 && static_cast<unsigned char>(p[2]) >= c) {
            for (unsigned x = c; x <= static_cast<unsigned char>(p[2]); ++x) in[x] = true;
            p += 2;
        } else {
            in[c] = true;
        }
    }
    ++p;
    for (int i = 0; i < 256; ++i) member[i] = in[i] != negate;
    return VI_SUCCESS;
}

// Scans %s, %c and %[...]: the width bounds the characters taken; %s and %[
// store a NUL after them (not counted in the width), %c stores none.
ViStatus scanText(Input *in, const Conversion &s, const bool *member, va_list *ap) {
    if (s.size != Size::none) return VI_ERROR_NSUP_FMT;
    if (s.conv == 's') skipSpace(in);
    std::size_t limit = s.conv == 'c' && s.width < 0 ? 1 : span(*in, s);
    if (s.conv == 'c' && limit > in->len - in->pos) return VI_ERROR_INP_PROT_VIOL;
    std::size_t n = 0;
    while (n < limit && in->pos + n < in->len) {
        unsigned char c = static_cast<unsigned char>(in->data[in->pos + n]);
        if (s.conv == 's' && isSpace(static_cast<char>(c))) break;
        if (s.conv == '[' && !member[c]) break;
        ++n;
    }
    if (n == 0) return VI_ERROR_INP_PROT_VIOL;
    if (!s.suppress) {
        char *dst = va_arg(*ap, char *);
        std::memcpy(dst, in->data + in->pos, n);
        if (s.conv != 'c') dst[n] = 0;
    }
    in->pos += n;
    return VI_SUCCESS;
}

// Scans %t (the rest of the message, up to and with its END) and %T (up to
// and with the first line feed, or the rest when there is none): the width
// bounds the characters taken; a NUL is stored after them (not counted).
ViStatus scanToEnd(Input *in, const Conversion &s, va_list *ap) {
    if (s.size != Size::none) return VI_ERROR_NSUP_FMT;
    std::size_t n = span(*in, s);
    if (s.conv == 'T') {
        const void *lf = n ? std::memchr(in->data + in->pos, '\n', n) : nullptr;
        if (lf)
            n = static_cast<std::size_t>(static_cast<const char *>(lf) - (in->data + in->pos)) + 1;
    }
    if (!s.suppress) {
        char *dst = va_arg(*ap, char *);
        if (n) std::memcpy(dst, in->data + in->pos, n);
        dst[n] = 0;
    }
    in->pos += n;
    return VI_SUCCESS;
}

// Parses the flags, width and size of a scanf conversion at *p (just after '%').
ViStatus parseScanSpec(const char *&p, Conversion *s) {
    if (*p == '*') {
        s->suppress = true;
        ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        s->width = readCount(p);
        if (s->width == 0) return VI_ERROR_INV_FMT;
    }
    s->size = readSize(p);
    s->conv = *p;
    if (s->conv == 0) return VI_ERROR_INV_FMT;
    ++p;
    return VI_SUCCESS;
}

// Scans one conversion whose conversion has been parsed; *p is just past it.
ViStatus scanOne(Input *in, const Conversion &s, const char *&p, va_list *ap) {
    switch (s.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (s.size == Size::L) return VI_ERROR_INV_FMT;
            return scanInteger(in, s, ap);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            return scanReal(in, s, ap);
        case 's':
        case 'c':
            return scanText(in, s, nullptr, ap);
        case '[': {
            bool member[256];
            ViStatus st = parseScanSet(p, member);
            if (st < VI_SUCCESS) return st;
            return scanText(in, s, member, ap);
        }
        case 't':
        case 'T':
            return scanToEnd(in, s, ap);
        case 'n':
            if (!s.suppress && !storeSigned(ap, s.size, static_cast<long long>(in->pos)))
                return VI_ERROR_INV_FMT;
            return VI_SUCCESS;
        case '%':
            skipSpace(in);
            if (in->atEnd() || in->peek() != '%') return VI_ERROR_INP_PROT_VIOL;
            ++in->pos;
            return VI_SUCCESS;
        default:
            return isUnsupportedVisaConversion(s.conv) ? VI_ERROR_NSUP_FMT : VI_ERROR_INV_FMT;
    }
}

}  // namespace

ViStatus vtxfmt_vformat_consume(ViConstString fmt, va_list *ap, std::string *out) {
    if (!fmt || !out) return VI_ERROR_INV_PARAMETER;
    std::size_t mark = out->size();
    ViStatus status = VI_SUCCESS;
    try {
        const char *p = fmt;
        while (*p && status >= VI_SUCCESS) {
            const char *lit = p;
            while (*p && *p != '%') ++p;
            out->append(lit, static_cast<std::size_t>(p - lit));
            if (!*p) break;
            ++p;
            Conversion s;
            status = parsePrintSpec(p, ap, &s);
            if (status >= VI_SUCCESS) status = formatOne(out, s, ap);
        }
    } catch (...) {
        status = VI_ERROR_ALLOC;
    }
    if (status < VI_SUCCESS) out->resize(mark);
    return status;
}

ViStatus vtxfmt_vformat(ViConstString fmt, va_list args, std::string *out) {
    va_list ap;
    va_copy(ap, args);
    ViStatus status = vtxfmt_vformat_consume(fmt, &ap, out);
    va_end(ap);
    return status;
}

ViStatus vtxfmt_vscan(const char *data, std::size_t len, ViConstString fmt, va_list args,
                      std::size_t *consumed) {
    if (!fmt || (!data && len)) return VI_ERROR_INV_PARAMETER;
    Input in{data, len, 0};
    ViStatus status = VI_SUCCESS;
    va_list ap;
    va_copy(ap, args);
    const char *p = fmt;
    while (*p && status >= VI_SUCCESS) {
        if (isSpace(*p)) {
            while (isSpace(*p)) ++p;
            skipSpace(&in);
        } else if (*p != '%') {
            // A literal must be there; running out of input is a mismatch too.
            if (in.atEnd() || in.peek() != *p)
                status = VI_ERROR_INP_PROT_VIOL;
            else {
                ++in.pos;
                ++p;
            }
        } else {
            ++p;
            Conversion s;
            status = parseScanSpec(p, &s);
            if (status >= VI_SUCCESS) status = scanOne(&in, s, p, &ap);
        }
    }
    va_end(ap);
    if (consumed) *consumed = in.pos;
    return status;
}

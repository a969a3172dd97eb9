#include "driver/reply_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/bounded_text.h"

namespace {

constexpr char kMaker[] = "Veltrix Co";
constexpr std::size_t kMakerLength = sizeof kMaker - 1;
constexpr std::size_t kIdentityFields = 4;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

const char *skipSpace(const char *p) {
    while (isSpace(*p)) {
        ++p;
    }
    return p;
}

const char *skipDigits(const char *p) {
    while (isDigit(*p)) {
        ++p;
    }
    return p;
}

// Skips an optional sign; *negative tells whether it was a minus.
const char *takeSign(const char *p, bool *negative) {
    *negative = *p == '-';
    return *p == '+' || *p == '-' ? p + 1 : p;
}

// End of the longest decimal number (without sign) that starts at p, or p when
// there is none; *exponentNegative tells the sign of an explicit exponent.
const char *numberEnd(const char *p, bool *exponentNegative) {
    const char *end = skipDigits(p);
    bool digits = end != p;
    if (*end == '.') {
        const char *fractionEnd = skipDigits(end + 1);
        digits = digits || fractionEnd != end + 1;
        end = fractionEnd;
    }
    if (!digits) {
        return p;
    }
    if (*end == 'e' || *end == 'E') {
        bool negative = false;
        const char *q = takeSign(end + 1, &negative);
        const char *exponentEnd = skipDigits(q);
        if (exponentEnd != q) {
            *exponentNegative = negative;
            end = exponentEnd;
        }
    }
    return end;
}

}  // namespace

bool vtx4000_scan_real(const char *text, ViReal64 *value) {
    if (text == nullptr) {
        return false;
    }
    bool negative = false;
    const char *p = takeSign(skipSpace(text), &negative);
    bool exponentNegative = false;
    const char *end = numberEnd(p, &exponentNegative);
    if (end == p) {
        return false;
    }
    double magnitude = 0.0;
    auto result = std::from_chars(p, end, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = exponentNegative ? 0.0 : std::numeric_limits<double>::infinity();
    }
    *value = negative ? -magnitude : magnitude;
    return true;
}

bool vtx4000_scan_int(const char *text, ViInt32 *value) {
    if (text == nullptr) {
        return false;
    }
    bool negative = false;
    const char *p = takeSign(skipSpace(text), &negative);
    if (!isDigit(*p)) {
        return false;
    }
    std::int64_t magnitude = 0;
    constexpr std::int64_t kBound = std::int64_t{std::numeric_limits<ViInt32>::max()} + 1;
    for (; isDigit(*p); ++p) {
        // Held at one past the largest magnitude: enough to clamp both signs.
        magnitude = std::min(magnitude * 10 + (*p - '0'), kBound);
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    signedValue = std::clamp<std::int64_t>(signedValue, std::numeric_limits<ViInt32>::min(),
                                           std::numeric_limits<ViInt32>::max());
    *value = static_cast<ViInt32>(signedValue);
    return true;
}

ViReal64 vtx4000_parse_real(const char *text) {
    ViReal64 value = 0.0;
    vtx4000_scan_real(text, &value);
    return value;
}

ViInt32 vtx4000_parse_int(const char *text) {
    ViInt32 value = 0;
    vtx4000_scan_int(text, &value);
    return value;
}

std::size_t vtx4000_split_fields(const char *text, Vtx4000Field *fields, std::size_t maxFields) {
    if (text == nullptr || fields == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    const char *p = text;
    while (count < maxFields) {
        const char *comma = std::strchr(p, ',');
        bool last = count + 1 == maxFields;
        if (comma == nullptr && !last) {
            // Only the last field may end at the end of the text.
            break;
        }
        const char *end = comma != nullptr ? comma : p + std::strlen(p);
        fields[count++] = Vtx4000Field{p, static_cast<std::size_t>(end - p)};
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
    return count;
}

bool vtx4000_identity_accepted(const char *reply) {
    Vtx4000Field fields[kIdentityFields];
    if (vtx4000_split_fields(reply, fields, kIdentityFields) != kIdentityFields) {
        return false;
    }
    for (const Vtx4000Field &field : fields) {
        if (field.length == 0) {
            return false;
        }
    }
    return fields[0].length >= kMakerLength &&
           std::memcmp(fields[0].begin, kMaker, kMakerLength) == 0;
}

void vtx4000_identity_field(const char *reply, std::size_t index, char *out, std::size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return;
    }
    out[0] = '\0';
    constexpr std::size_t kMaxIndex = 8;
    if (index >= kMaxIndex) {
        return;
    }
    Vtx4000Field fields[kMaxIndex];
    std::size_t count = vtx4000_split_fields(reply, fields, index + 1);
    if (count <= index) {
        return;
    }
    for (std::size_t i = 0; i <= index; ++i) {
        if (fields[i].length == 0) {
            return;
        }
    }
    vtx_copy_text_n(out, outSize, fields[index].begin,
                    std::min(fields[index].length, VTX4000_FIELD_MAX_CHARS));
}

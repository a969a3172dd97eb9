#include "driver/wire_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/bounded_text.h"

namespace {

// Longest number text: a double's integer part (309 digits) and its decimals.
constexpr std::size_t kNumberChars = 400;

void appendChars(Vtx4000Text *text, const char *part, std::size_t count) {
    text->length +=
        vtx_copy_text_n(text->data + text->length, text->size - text->length, part, count);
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

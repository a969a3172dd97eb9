// Fuzzes the formatted-read engine with the formats the driver reads replies
// with, each into buffers of exactly the size its width calls for (width + 1),
// so that a write past a bound shows under ASan. The first input byte picks
// the format; the rest is the received message.
#include <cstdarg>
#include <cstring>

#include "fuzz/fuzz_text.h"
#include "platform/visa/formatted_io.h"

namespace {

// Calls the engine as viScanf would: a variadic front end over its va_list form.
ViStatus scan(const std::string &message, const char *format, std::size_t *consumed, ...) {
    va_list args;
    va_start(args, consumed);
    const ViStatus status = vtxfmt_vscan(message.data(), message.size(), format, args, consumed);
    va_end(args);
    return status;
}

void checkTerminated(const char *text, std::size_t size) {
    vtxfuzz::require(strnlen(text, size) < size, "a scanned text is terminated inside its buffer");
}

void scanWith(unsigned choice, const std::string &message) {
    std::size_t consumed = 0;
    switch (choice % 8) {
        case 0: {  // the firmware revision: the fourth field of the identity
            char field[257] = "";
            scan(message, "%*[^,],%*[^,],%*[^,],%256[^\n]", &consumed, field);
            checkTerminated(field, sizeof field);
            break;
        }
        case 1: {  // the instrument's error queue: code, then its quoted text
            long code = 0;
            char text[256] = "";
            scan(message, "%ld,\"%255[^\"]", &consumed, &code, text);
            checkTerminated(text, sizeof text);
            break;
        }
        case 2: {  // the manufacturer field
            char field[257] = "";
            scan(message, "%256[^,]", &consumed, field);
            checkTerminated(field, sizeof field);
            break;
        }
        case 3: {  // the model field
            char field[257] = "";
            scan(message, "%*[^,],%256[^,]", &consumed, field);
            checkTerminated(field, sizeof field);
            break;
        }
        case 4: {
            int whole = 0;
            double real = 0;
            scan(message, "%d,%lf", &consumed, &whole, &real);
            break;
        }
        case 5: {
            char word[16] = "";
            char rest[32] = "";
            scan(message, "%15s %31c", &consumed, word, rest);
            checkTerminated(word, sizeof word);
            break;
        }
        case 6: {
            unsigned hex = 0;
            short small = 0;
            long long big = 0;
            int count = 0;
            scan(message, "%x %hd %lld%n", &consumed, &hex, &small, &big, &count);
            break;
        }
        default: {
            float single = 0;
            char digits[9] = "";
            scan(message, " %g ; %8[0-9]", &consumed, &single, digits);
            checkTerminated(digits, sizeof digits);
            break;
        }
    }
    vtxfuzz::require(consumed <= message.size(), "the engine consumes no more than the message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    // The message keeps NUL bytes: a reply on the wire may carry them.
    const std::string message(reinterpret_cast<const char *>(data) + 1, size - 1);
    scanWith(data[0], message);
    return 0;
}

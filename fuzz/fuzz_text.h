// What every fuzz target needs: the fuzzer's bytes as a NUL-terminated text
// (the parsers under test read C strings), and a fatal check that a property
// held, so that a broken property shows as a crash with its reproducer.
#ifndef VTX_FUZZ_FUZZ_TEXT_H
#define VTX_FUZZ_FUZZ_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vtxfuzz {

// The input up to its first NUL, as the parser would see a received reply.
inline std::string asText(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    return text;
}

// Aborts with `what` when `ok` is false: the fuzzer records the input.
inline void require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace vtxfuzz

#endif  // VTX_FUZZ_FUZZ_TEXT_H

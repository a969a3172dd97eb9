// Fuzzes viFindRsrc's expression matcher: the first line of the input is the
// expression, the rest a resource name. Compiling and matching must end, in
// time bounded by the sizes, whatever the input; an expression that compiles
// matches itself when it holds no special character.
#include <cstring>

#include "fuzz/fuzz_text.h"
#include "platform/visa/find_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text = vtxfuzz::asText(data, size);
    const std::size_t cut = text.find('\n');
    const std::string expr = text.substr(0, cut);
    const std::string name = cut == std::string::npos ? "" : text.substr(cut + 1);

    VtxFindPattern pattern;
    ViStatus st = vtxvisa_find_compile(expr.c_str(), &pattern);
    vtxfuzz::require(st == VI_SUCCESS || st == VI_ERROR_INV_EXPR || st == VI_ERROR_NSUP_OPER,
                     "compile answers a documented status");
    if (st != VI_SUCCESS) {
        vtxfuzz::require(!vtxvisa_find_match(pattern, name.c_str()),
                         "a failed compile matches nothing");
        return 0;
    }
    (void)vtxvisa_find_match(pattern, name.c_str());
    if (expr.find_first_of("?*+[]()|\\{}^") == std::string::npos)
        vtxfuzz::require(vtxvisa_find_match(pattern, expr.c_str()),
                         "a plain expression matches itself");
    return 0;
}

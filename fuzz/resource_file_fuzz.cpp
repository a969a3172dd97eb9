// Fuzzes the resource file's parse. A file that parses gives resources in
// their canonical spelling, each named once, with aliases that are names and
// never resource names; a faulty one names its line and configures nothing.
#include <strings.h>

#include "fuzz/fuzz_text.h"
#include "platform/visa/resource_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<VtxConfiguredResource> all;
    unsigned line = 0;
    std::string why;
    if (!vtxvisa_parse_resource_file(text, &all, &line, &why)) {
        vtxfuzz::require(all.empty() && line >= 1 && !why.empty(), "a fault names its line");
        return 0;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        VtxResource rsrc{};
        vtxfuzz::require(vtxvisa_parse_resource(all[i].name.c_str(), &rsrc) == VI_SUCCESS &&
                             all[i].name == rsrc.canonical,
                         "a configured resource is a canonical name");
        const std::string &alias = all[i].alias;
        vtxfuzz::require(alias.size() <= kVtxMaxAlias, "an alias is short");
        if (!alias.empty())
            vtxfuzz::require(vtxvisa_parse_resource(alias.c_str(), &rsrc) == VI_ERROR_INV_RSRC_NAME,
                             "an alias is no resource name");
        for (char c : alias)
            vtxfuzz::require(c > ' ' && c != '/' && c != '$' && c != ';',
                             "an alias is a plain name");
        for (std::size_t j = 0; j < i; ++j) {
            vtxfuzz::require(strcasecmp(all[i].name.c_str(), all[j].name.c_str()) != 0,
                             "a resource is named once");
            vtxfuzz::require(alias.empty() || strcasecmp(alias.c_str(), all[j].alias.c_str()) != 0,
                             "an alias is named once");
        }
    }
    return 0;
}

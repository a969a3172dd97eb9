// The resource manager's operations: finding resources and parsing names.
//
// What can be found is what can be known without a network search: each
// configured GPIB board as GPIB<n>::INTFC, followed by the instruments that
// answer on it: a listener check of every primary address, kListenerCheckMs
// each, so that one board takes at most about 1.6 s; then, for each primary
// address named in VTX_VISA_GPIB<n>_SECONDARIES that did not answer, of its 31
// secondary addresses (about 1.6 s more for each). Searching the secondaries
// of every silent address would take 31 times as long (about 48 s a board),
// so it is asked for by address. SOCKET resources cannot be discovered and
// are never listed.
#include <cstdio>
#include <cstring>

#include "platform/visa/find_expression.h"
#include "platform/visa/session.h"
#include "platform/visa/transports/board_road.h"
#include "platform/visa_trace.h"

namespace {

constexpr ViUInt32 kListenerCheckMs = 50;

void copyName(const std::string &name, char desc[VI_FIND_BUFLEN]) {
    if (desc) std::snprintf(desc, VI_FIND_BUFLEN, "%s", name.c_str());
}

// Every resource that can be known, in the order they are listed.
std::vector<std::string> knownResources() {
    std::vector<std::string> names;
    for (ViUInt16 board : vtx_gpib_configured_boards()) {
        names.push_back("GPIB" + std::to_string(board) + "::INTFC");
        std::vector<VtxGpibAddress> listeners;
        if (vtx_gpib_listeners(board, kListenerCheckMs, vtxvisa_board_secondary_search(board),
                               &listeners) < VI_SUCCESS)
            continue;
        for (VtxGpibAddress at : listeners) {
            std::string name = "GPIB" + std::to_string(board) + "::" + std::to_string(at.primary);
            if (at.secondary != VI_NO_SEC_ADDR) name += "::" + std::to_string(at.secondary);
            names.push_back(name + "::INSTR");
        }
    }
    return names;
}

}  // namespace

ViStatus vtxvisa_find_resources(ViSession rm, const char *expr, ViFindList *list, ViUInt32 *count,
                                char desc[VI_FIND_BUFLEN]) {
    if (list) *list = VI_NULL;
    if (count) *count = 0;
    if (desc) desc[0] = 0;
    VtxFindPattern pattern;
    ViStatus st = vtxvisa_find_compile(expr, &pattern);
    if (st < VI_SUCCESS) return st;
    std::vector<std::string> matched;
    for (std::string &name : knownResources())
        if (vtxvisa_find_match(pattern, name.c_str())) matched.push_back(std::move(name));
    if (matched.empty()) return VI_ERROR_RSRC_NFOUND;
    if (count) *count = static_cast<ViUInt32>(matched.size());
    copyName(matched.front(), desc);
    if (!list) return VI_SUCCESS;
    return vtxvisa_open_find_list(rm, std::move(matched), list);
}

ViStatus vtxvisa_find_next(VtxSession *list, char desc[VI_FIND_BUFLEN]) {
    if (!desc) return VI_ERROR_INV_PARAMETER;
    // The first name went out with viFindRsrc.
    if (list->nextFound == 0) list->nextFound = 1;
    if (list->nextFound >= list->found.size()) {
        desc[0] = 0;
        return VI_ERROR_RSRC_NFOUND;
    }
    copyName(list->found[list->nextFound++], desc);
    return VI_SUCCESS;
}

ViStatus vtxvisa_parse_rsrc_ex(const char *name, ViUInt16 *intfType, ViUInt16 *intfNum,
                               char rsrcClass[VI_FIND_BUFLEN], char expanded[VI_FIND_BUFLEN],
                               char alias[VI_FIND_BUFLEN]) {
    VtxResource rsrc{};
    ViStatus st = vtxvisa_parse_resource(name, &rsrc);
    if (st < VI_SUCCESS) return st;
    if (intfType) *intfType = vtxvisa_interface_type(&rsrc);
    if (intfNum) *intfNum = rsrc.board;
    if (rsrcClass) copyName(vtxvisa_resource_class(&rsrc), rsrcClass);
    if (expanded) copyName(rsrc.canonical, expanded);
    if (alias) alias[0] = 0;  // this library has no aliases
    return VI_SUCCESS;
}

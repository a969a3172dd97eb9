// The resource manager's operations: finding resources and parsing names.
//
// What can be found is what can be known without a network search: the
// resources of the resource file, listed as written and never probed; each
// configured GPIB board as GPIB<n>::INTFC, followed by the instruments that
// answer on it (a listener check of every primary address, each poll given
// at most kListenerCheckMs; then, for each primary address named in
// VTX_VISA_GPIB<n>_SECONDARIES that did not answer, its 31 secondary
// addresses); and the serial ports of the machine. SOCKET and LAN resources
// cannot be discovered: only the resource file names them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/visa/find_expression.h"
#include "platform/visa/resource_config.h"
#include "platform/visa/serial_ports.h"
#include "platform/visa/session.h"
#include "platform/visa/transports/board_road.h"
#include "platform/visa_trace.h"

namespace {

constexpr ViUInt32 kListenerCheckMs = 50;

void copyName(const std::string &name, char desc[VI_FIND_BUFLEN]) {
    if (desc) std::snprintf(desc, VI_FIND_BUFLEN, "%s", name.c_str());
}

// A resource that can be known, with the alias the resource file gives it.
struct Known {
    std::string name, alias;
};

void addBoard(ViUInt16 board, std::vector<Known> *known) {
    known->push_back({"GPIB" + std::to_string(board) + "::INTFC", ""});
    std::vector<VtxGpibAddress> listeners;
    if (vtx_gpib_listeners(board, kListenerCheckMs, vtxvisa_board_secondary_search(board),
                           &listeners) < VI_SUCCESS)
        return;
    for (VtxGpibAddress at : listeners) {
        std::string name = "GPIB" + std::to_string(board) + "::" + std::to_string(at.primary);
        if (at.secondary != VI_NO_SEC_ADDR) name += "::" + std::to_string(at.secondary);
        known->push_back({name + "::INSTR", ""});
    }
}

// Every resource that can be known, in the order they are listed: what the
// resource file names first, in its order (what the user named comes before
// what was found), then the boards and the serial ports; a resource found
// that the file names too is listed once.
std::vector<Known> knownResources() {
    std::vector<Known> known;
    for (VtxConfiguredResource &r : vtxvisa_configured_resources())
        known.push_back({std::move(r.name), std::move(r.alias)});
    const std::size_t configured = known.size();
    std::vector<Known> found;
    for (ViUInt16 board : vtx_gpib_configured_boards()) addBoard(board, &found);
    for (std::string &name : vtxvisa_serial_ports("/dev", "/sys/class/tty"))
        found.push_back({std::move(name), ""});
    for (Known &k : found) {
        const auto configuredEnd = known.begin() + static_cast<std::ptrdiff_t>(configured);
        auto same = std::find_if(known.begin(), configuredEnd,
                                 [&](const Known &c) { return vtxvisa_same_name(c.name, k.name); });
        if (same == configuredEnd) known.push_back(std::move(k));
    }
    return known;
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
    // An alias matches as its resource's name does.
    for (Known &k : knownResources())
        if (vtxvisa_find_match(pattern, k.name.c_str()) ||
            (!k.alias.empty() && vtxvisa_find_match(pattern, k.alias.c_str())))
            matched.push_back(std::move(k.name));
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
    char found[VI_FIND_BUFLEN] = "";
    ViStatus st = vtxvisa_resolve_resource(name, &rsrc, alias ? found : nullptr);
    if (st < VI_SUCCESS) return st;
    if (intfType) *intfType = vtxvisa_interface_type(&rsrc);
    if (intfNum) *intfNum = rsrc.board;
    if (rsrcClass) copyName(vtxvisa_resource_class(&rsrc), rsrcClass);
    if (expanded) copyName(rsrc.canonical, expanded);
    if (alias) copyName(found, alias);
    return VI_SUCCESS;
}

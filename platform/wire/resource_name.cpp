// Resource-name grammar of the bundled VISA.
#include "platform/wire/resource_name.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kMaxTokens = 6;
constexpr unsigned kHislipDefaultPort = 4880;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Parses a whole token of decimal digits into a value no larger than `max`.
bool parseNumber(std::string_view text, unsigned max, unsigned *value) {
    if (text.empty() || text.size() > 5) return false;
    unsigned v = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// Splits `name` at "::" into at most kMaxTokens tokens. False when there are
// more, or when a token is empty.
bool split(std::string_view name, std::string_view tokens[kMaxTokens], std::size_t *count) {
    std::size_t n = 0;
    for (;;) {
        std::size_t at = name.find("::");
        std::string_view token = name.substr(0, at);
        if (token.empty() || n == kMaxTokens) return false;
        tokens[n++] = token;
        if (at == std::string_view::npos) break;
        name.remove_prefix(at + 2);
    }
    *count = n;
    return true;
}

// Splits the first token into its interface keyword and board number
// ("GPIB0" -> "GPIB", 0). False when the board part is not a number.
bool splitBoard(std::string_view first, std::string_view *keyword, unsigned *board) {
    std::size_t i = 0;
    while (i < first.size() && (isAlpha(first[i]) || first[i] == '-')) ++i;
    *keyword = first.substr(0, i);
    *board = 0;
    return !keyword->empty() && (i == first.size() || parseNumber(first.substr(i), 65535, board));
}

ViStatus parseSocket(const std::string_view *t, std::size_t n, unsigned board, VtxResource *out) {
    unsigned port = 0;
    if (n != 4 || !equalsNoCase(t[3], "SOCKET")) return VI_ERROR_INV_RSRC_NAME;
    if (!vtxvisa_valid_host(t[1].data(), static_cast<unsigned>(t[1].size())))
        return VI_ERROR_INV_RSRC_NAME;
    if (!parseNumber(t[2], 65535, &port) || port == 0) return VI_ERROR_INV_RSRC_NAME;
    out->kind = VtxResourceKind::tcpipSocket;
    out->board = static_cast<ViUInt16>(board);
    std::memcpy(out->host, t[1].data(), t[1].size());
    out->host[t[1].size()] = 0;
    out->port = static_cast<ViUInt16>(port);
    out->primary = 0;
    out->secondary = VI_NO_SEC_ADDR;
    int written = std::snprintf(out->canonical, sizeof out->canonical, "TCPIP%u::%s::%u::SOCKET",
                                board, out->host, port);
    return written > 0 && static_cast<unsigned>(written) < sizeof out->canonical
               ? VI_SUCCESS
               : VI_ERROR_INV_RSRC_NAME;
}

// GPIB[board]::INTFC: the board itself, the controller in charge.
ViStatus gpibInterface(unsigned board, VtxResource *out) {
    out->kind = VtxResourceKind::gpibIntfc;
    out->board = static_cast<ViUInt16>(board);
    out->host[0] = 0;
    out->port = 0;
    out->primary = 0;
    out->secondary = VI_NO_SEC_ADDR;
    std::snprintf(out->canonical, sizeof out->canonical, "GPIB%u::INTFC", board);
    return VI_SUCCESS;
}

ViStatus parseGpib(const std::string_view *t, std::size_t n, unsigned board, VtxResource *out) {
    if (n == 2 && equalsNoCase(t[1], "INTFC")) return gpibInterface(board, out);
    if (n >= 2 && equalsNoCase(t[n - 1], "INSTR"))
        --n;
    else if (n == 2 && equalsNoCase(t[n - 1], "SERVANT"))
        return VI_ERROR_RSRC_NFOUND;
    unsigned primary = 0, secondary = VI_NO_SEC_ADDR;
    if (n < 2 || n > 3 || !parseNumber(t[1], 30, &primary)) return VI_ERROR_INV_RSRC_NAME;
    // Secondary addresses are 0 to 30: the bus has no code for a 31st (the
    // gateway's 96 + n would be 127, which it ignores, and the session would
    // go on talking to the instrument addressed before).
    if (n == 3 && !parseNumber(t[2], 30, &secondary)) return VI_ERROR_INV_RSRC_NAME;
    out->kind = VtxResourceKind::gpibInstr;
    out->board = static_cast<ViUInt16>(board);
    out->host[0] = 0;
    out->port = 0;
    out->primary = static_cast<ViUInt16>(primary);
    out->secondary = static_cast<ViUInt16>(secondary);
    if (secondary == VI_NO_SEC_ADDR)
        std::snprintf(out->canonical, sizeof out->canonical, "GPIB%u::%u::INSTR", board, primary);
    else
        std::snprintf(out->canonical, sizeof out->canonical, "GPIB%u::%u::%u::INSTR", board,
                      primary, secondary);
    return VI_SUCCESS;
}

// A VXI-11 device name: "inst0", "gpib0,5", "gpib0,5,0" (letters, digits, ',' and '_').
bool validDeviceName(std::string_view name) {
    if (name.empty() || name.size() >= 64 || !isAlpha(name[0])) return false;
    for (char c : name)
        if (!isAlpha(c) && !isDigit(c) && c != ',' && c != '_') return false;
    return true;
}

void clearAddresses(VtxResource *out) {
    out->port = 0;
    out->primary = 0;
    out->secondary = VI_NO_SEC_ADDR;
}

// "hislipN[,port]": the sub-address goes to the server as it is written;
// the port, 4880 when absent, is shown in the canonical name only when given.
ViStatus parseHislip(std::string_view host, std::string_view device, unsigned board,
                     VtxResource *out) {
    const std::size_t comma = device.find(',');
    const std::string_view sub = device.substr(0, comma);
    unsigned port = kHislipDefaultPort;
    if (sub.size() == 6) return VI_ERROR_INV_RSRC_NAME;  // "hislip" without its number
    if (comma != std::string_view::npos &&
        (!parseNumber(device.substr(comma + 1), 65535, &port) || port == 0))
        return VI_ERROR_INV_RSRC_NAME;
    out->kind = VtxResourceKind::tcpipHislip;
    out->board = static_cast<ViUInt16>(board);
    std::memcpy(out->host, host.data(), host.size());
    out->host[host.size()] = 0;
    std::memcpy(out->device, sub.data(), sub.size());
    out->device[sub.size()] = 0;
    clearAddresses(out);
    out->port = static_cast<ViUInt16>(port);
    int written =
        comma == std::string_view::npos
            ? std::snprintf(out->canonical, sizeof out->canonical, "TCPIP%u::%s::%s::INSTR", board,
                            out->host, out->device)
            : std::snprintf(out->canonical, sizeof out->canonical, "TCPIP%u::%s::%s,%u::INSTR",
                            board, out->host, out->device, port);
    return written > 0 && static_cast<unsigned>(written) < sizeof out->canonical
               ? VI_SUCCESS
               : VI_ERROR_INV_RSRC_NAME;
}

ViStatus parseTcpipInstr(const std::string_view *t, std::size_t n, unsigned board,
                         VtxResource *out) {
    if (n >= 3 && equalsNoCase(t[n - 1], "INSTR")) --n;
    if (n < 2 || n > 3 || !vtxvisa_valid_host(t[1].data(), static_cast<unsigned>(t[1].size())))
        return VI_ERROR_INV_RSRC_NAME;
    std::string_view device = n == 3 ? t[2] : std::string_view("inst0");
    if (!validDeviceName(device)) return VI_ERROR_INV_RSRC_NAME;
    if (equalsNoCase(device.substr(0, 6), "hislip")) return parseHislip(t[1], device, board, out);
    out->kind = VtxResourceKind::tcpipInstr;
    out->board = static_cast<ViUInt16>(board);
    std::memcpy(out->host, t[1].data(), t[1].size());
    out->host[t[1].size()] = 0;
    std::memcpy(out->device, device.data(), device.size());
    out->device[device.size()] = 0;
    clearAddresses(out);
    int written = std::snprintf(out->canonical, sizeof out->canonical, "TCPIP%u::%s::%s::INSTR",
                                board, out->host, out->device);
    return written > 0 && static_cast<unsigned>(written) < sizeof out->canonical
               ? VI_SUCCESS
               : VI_ERROR_INV_RSRC_NAME;
}

// ASRL<n>[::INSTR] or ASRL/<absolute path>[::INSTR].
ViStatus parseAsrl(const std::string_view *t, std::size_t n, VtxResource *out) {
    if (n == 2 && equalsNoCase(t[1], "INSTR")) --n;
    if (n != 1) return VI_ERROR_INV_RSRC_NAME;
    std::string_view rest = t[0].substr(4);
    unsigned port = 0;
    if (!rest.empty() && rest[0] == '/') {
        if (!vtxvisa_valid_device_path(rest.data(), static_cast<unsigned>(rest.size())))
            return VI_ERROR_INV_RSRC_NAME;
        std::memcpy(out->device, rest.data(), rest.size());
        out->device[rest.size()] = 0;
    } else if (parseNumber(rest, 65535, &port) && port >= 1) {
        std::snprintf(out->device, sizeof out->device, "/dev/ttyS%u", port - 1);
    } else {
        return VI_ERROR_INV_RSRC_NAME;
    }
    out->kind = VtxResourceKind::asrlInstr;
    out->board = static_cast<ViUInt16>(port);
    out->host[0] = 0;
    clearAddresses(out);
    if (port)
        std::snprintf(out->canonical, sizeof out->canonical, "ASRL%u::INSTR", port);
    else
        std::snprintf(out->canonical, sizeof out->canonical, "ASRL%.240s::INSTR", out->device);
    return VI_SUCCESS;
}

}  // namespace

const char *vtxvisa_resource_class(const VtxResource *rsrc) {
    switch (rsrc->kind) {
        case VtxResourceKind::tcpipSocket:
            return "SOCKET";
        case VtxResourceKind::gpibIntfc:
            return "INTFC";
        default:
            return "INSTR";
    }
}

ViUInt16 vtxvisa_interface_type(const VtxResource *rsrc) {
    switch (rsrc->kind) {
        case VtxResourceKind::tcpipSocket:
        case VtxResourceKind::tcpipInstr:
        case VtxResourceKind::tcpipHislip:
            return VI_INTF_TCPIP;
        case VtxResourceKind::asrlInstr:
            return VI_INTF_ASRL;
        default:
            return VI_INTF_GPIB;
    }
}

bool vtxvisa_valid_host(const char *host, unsigned len) {
    if (!host || len == 0 || len >= kVtxNameSize) return false;
    unsigned label = 0;
    for (unsigned i = 0; i < len; ++i) {
        char c = host[i];
        if (c == '.') {
            if (label == 0 || host[i - 1] == '-') return false;
            label = 0;
        } else if (isAlpha(c) || isDigit(c) || (c == '-' && label > 0)) {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    return label > 0 && host[len - 1] != '-';
}

bool vtxvisa_parse_host_port(const char *text, char host[kVtxNameSize], ViUInt16 *port) {
    if (!text) return false;
    std::string_view all(text);
    std::size_t colon = all.rfind(':');
    if (colon == std::string_view::npos) return false;
    unsigned value = 0;
    if (!vtxvisa_valid_host(text, static_cast<unsigned>(colon))) return false;
    if (!parseNumber(all.substr(colon + 1), 65535, &value) || value == 0) return false;
    std::memcpy(host, text, colon);
    host[colon] = 0;
    *port = static_cast<ViUInt16>(value);
    return true;
}

ViStatus vtxvisa_parse_resource(const char *name, VtxResource *out) {
    if (!name || !out) return VI_ERROR_INV_RSRC_NAME;
    std::string_view text(name, strnlen(name, kVtxNameSize));
    if (text.size() >= kVtxNameSize) return VI_ERROR_INV_RSRC_NAME;
    std::string_view t[kMaxTokens];
    std::size_t n = 0;
    std::string_view keyword;
    unsigned board = 0;
    if (!split(text, t, &n)) return VI_ERROR_INV_RSRC_NAME;
    out->device[0] = 0;
    if (equalsNoCase(t[0].substr(0, 4), "ASRL")) return parseAsrl(t, n, out);
    if (!splitBoard(t[0], &keyword, &board)) return VI_ERROR_INV_RSRC_NAME;
    if (equalsNoCase(keyword, "TCPIP")) {
        if (equalsNoCase(t[n - 1], "SOCKET")) return parseSocket(t, n, board, out);
        return parseTcpipInstr(t, n, board, out);
    }
    if (equalsNoCase(keyword, "GPIB")) return parseGpib(t, n, board, out);
    for (const char *other : {"USB", "VXI", "PXI", "GPIB-VXI"})
        if (equalsNoCase(keyword, other)) return VI_ERROR_RSRC_NFOUND;
    return VI_ERROR_INV_RSRC_NAME;
}

bool vtxvisa_valid_device_path(const char *path, unsigned len) {
    std::string_view p(path ? path : "", path ? len : 0);
    if (p.size() < 2 || p.size() > 200 || p[0] != '/') return false;
    for (char c : p)
        if (!isAlpha(c) && !isDigit(c) && c != '_' && c != '-' && c != '.' && c != '/')
            return false;
    return p.find("/.") == std::string_view::npos && p.find("//") == std::string_view::npos &&
           p.back() != '/';
}

namespace {

bool parseSerialRoad(std::string_view text, VtxBoardRoad *out) {
    std::size_t comma = text.find(',');
    std::string_view path = text.substr(0, comma);
    unsigned baud = 115200;
    if (comma != std::string_view::npos) {
        std::string_view digits = text.substr(comma + 1);
        if (digits.size() > 7 || digits.empty()) return false;
        baud = 0;
        for (char c : digits) {
            if (!isDigit(c)) return false;
            baud = baud * 10 + static_cast<unsigned>(c - '0');
        }
        if (baud == 0) return false;
    }
    if (!vtxvisa_valid_device_path(path.data(), static_cast<unsigned>(path.size()))) return false;
    out->kind = VtxBoardRoadKind::serialGateway;
    std::memcpy(out->host, path.data(), path.size());
    out->host[path.size()] = 0;
    out->baud = baud;
    return true;
}

bool parseVxi11Road(std::string_view text, VtxBoardRoad *out) {
    std::size_t comma = text.find(',');
    std::string_view address = text.substr(0, comma);
    std::string_view intf =
        comma == std::string_view::npos ? std::string_view("gpib0") : text.substr(comma + 1);
    if (intf.empty() || intf.size() >= sizeof out->interfaceName || !isAlpha(intf[0])) return false;
    for (char c : intf)
        if (!isAlpha(c) && !isDigit(c)) return false;
    std::size_t colon = address.find(':');
    std::string_view host = address.substr(0, colon);
    unsigned port = 0;
    if (colon != std::string_view::npos &&
        (!parseNumber(address.substr(colon + 1), 65535, &port) || port == 0))
        return false;
    if (!vtxvisa_valid_host(host.data(), static_cast<unsigned>(host.size()))) return false;
    out->kind = VtxBoardRoadKind::vxi11;
    std::memcpy(out->host, host.data(), host.size());
    out->host[host.size()] = 0;
    out->port = static_cast<ViUInt16>(port);
    std::memcpy(out->interfaceName, intf.data(), intf.size());
    out->interfaceName[intf.size()] = 0;
    return true;
}

}  // namespace

bool vtxvisa_parse_board_road(const char *text, VtxBoardRoad *out) {
    if (!text) return false;
    std::string_view all(text, strnlen(text, kVtxNameSize));
    if (all.size() >= kVtxNameSize) return false;
    *out = VtxBoardRoad{};
    if (all.substr(0, 7) == "serial:") return parseSerialRoad(all.substr(7), out);
    if (all.substr(0, 6) == "vxi11:") return parseVxi11Road(all.substr(6), out);
    if (all == "linux-gpib" || all.substr(0, 11) == "linux-gpib:") {
        unsigned minor = 0;
        if (all.size() > 10 && !parseNumber(all.substr(11), 15, &minor)) return false;
        out->kind = VtxBoardRoadKind::linuxGpib;
        out->minor = minor;
        return true;
    }
    out->kind = VtxBoardRoadKind::tcpGateway;
    return vtxvisa_parse_host_port(text, out->host, &out->port);
}

bool vtxvisa_parse_primary_list(const char *text, ViUInt32 *mask) {
    if (!text || !*text) return false;
    ViUInt32 found = 0;
    std::string_view rest(text);
    for (;;) {
        std::size_t comma = rest.find(',');
        unsigned primary = 0;
        if (!parseNumber(rest.substr(0, comma), 30, &primary)) return false;
        found |= ViUInt32{1} << primary;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    *mask = found;
    return true;
}

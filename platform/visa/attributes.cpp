// Attributes of instrument sessions. Each get writes exactly the width of
// the attribute's type: ViUInt32, ViUInt16, ViBoolean (16 bits), ViUInt8, or
// a string of at most 256 bytes with its NUL.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/visa/session.h"
#include "vtx_version.h"

namespace {

template <typename T>
ViStatus put(void *value, T v) {
    std::memcpy(value, &v, sizeof v);
    return VI_SUCCESS;
}

ViStatus putText(void *value, const char *text) {
    vtx_copy_text(static_cast<char *>(value), kVtxNameSize, text);
    return VI_SUCCESS;
}

ViBoolean boolean(bool b) {
    return b ? VI_TRUE : VI_FALSE;
}

bool isSocket(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::tcpipSocket;
}

bool isAsrl(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::asrlInstr;
}

// The attributes that belong to some resource classes only, by group: an
// attribute of a group that the session's class lacks is not supported
// there (VI_ERROR_NSUP_ATTR), whatever the road beneath (GPIB through a
// VXI-11 gateway is GPIB).
enum AttrGroup : unsigned {
    kGpibGroup = 1u << 0,      // the bus address and addressing
    kTcpipGroup = 1u << 1,     // the peer on the network
    kSocketGroup = 1u << 2,    // the raw socket's port and options
    kVxi11Group = 1u << 3,     // the LAN device name
    kAsrlGroup = 1u << 4,      // the serial port
    kTriggerGroup = 1u << 5,   // the trigger line
    kLanInstrGroup = 1u << 6,  // what protocol a LAN instrument speaks
    kHislipGroup = 1u << 7,    // the HiSLIP connection's version, mode and message size
};

struct GroupedAttr {
    ViAttr attr;
    AttrGroup group;
};
constexpr GroupedAttr kGroupedAttrs[] = {
    {VI_ATTR_GPIB_PRIMARY_ADDR, kGpibGroup},
    {VI_ATTR_GPIB_SECONDARY_ADDR, kGpibGroup},
    {VI_ATTR_GPIB_READDR_EN, kGpibGroup},
    {VI_ATTR_GPIB_UNADDR_EN, kGpibGroup},
    {VI_ATTR_GPIB_REN_STATE, kGpibGroup},
    {VI_ATTR_TCPIP_ADDR, kTcpipGroup},
    {VI_ATTR_TCPIP_HOSTNAME, kTcpipGroup},
    {VI_ATTR_TCPIP_PORT, kSocketGroup},
    {VI_ATTR_TCPIP_NODELAY, kSocketGroup},
    {VI_ATTR_TCPIP_KEEPALIVE, kSocketGroup},
    {VI_ATTR_TCPIP_DEVICE_NAME, kVxi11Group},
    {VI_ATTR_ASRL_BAUD, kAsrlGroup},
    {VI_ATTR_ASRL_DATA_BITS, kAsrlGroup},
    {VI_ATTR_ASRL_PARITY, kAsrlGroup},
    {VI_ATTR_ASRL_STOP_BITS, kAsrlGroup},
    {VI_ATTR_ASRL_FLOW_CNTRL, kAsrlGroup},
    {VI_ATTR_ASRL_END_IN, kAsrlGroup},
    {VI_ATTR_ASRL_END_OUT, kAsrlGroup},
    {VI_ATTR_ASRL_AVAIL_NUM, kAsrlGroup},
    {VI_ATTR_TRIG_ID, kTriggerGroup},
    {VI_ATTR_TCPIP_IS_HISLIP, kLanInstrGroup},
    {VI_ATTR_TCPIP_HISLIP_VERSION, kHislipGroup},
    {VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, kHislipGroup},
    {VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, kHislipGroup},
};

struct ClassGroups {
    VtxResourceKind kind;
    unsigned groups;
};
constexpr ClassGroups kClassGroups[] = {
    {VtxResourceKind::tcpipSocket, kTcpipGroup | kSocketGroup},
    {VtxResourceKind::tcpipInstr, kTcpipGroup | kVxi11Group | kTriggerGroup | kLanInstrGroup},
    {VtxResourceKind::tcpipHislip,
     kTcpipGroup | kVxi11Group | kTriggerGroup | kLanInstrGroup | kHislipGroup},
    {VtxResourceKind::gpibInstr, kGpibGroup | kTriggerGroup},
    {VtxResourceKind::gpibIntfc, kGpibGroup | kTriggerGroup},
    {VtxResourceKind::asrlInstr, kAsrlGroup | kTriggerGroup},
};

// False when `attr` belongs to a group that the session's class lacks.
bool classHas(const VtxSession *s, ViAttr attr) {
    unsigned group = 0;
    for (const GroupedAttr &g : kGroupedAttrs)
        if (g.attr == attr) group = g.group;
    if (group == 0) return true;
    for (const ClassGroups &c : kClassGroups)
        if (c.kind == s->rsrc.kind) return (c.groups & group) != 0;
    return false;
}

// The serial attributes, as one table: their field in the session's
// attributes and the values VISA defines for them.
struct AsrlAttr {
    ViAttr attr;
    ViUInt16 VtxSessionAttrs::*field;
    ViUInt16 first, last;  // accepted range
};
constexpr AsrlAttr kAsrlAttrs[] = {
    {VI_ATTR_ASRL_DATA_BITS, &VtxSessionAttrs::dataBits, 5, 8},
    {VI_ATTR_ASRL_PARITY, &VtxSessionAttrs::parity, VI_ASRL_PAR_NONE, VI_ASRL_PAR_SPACE},
    {VI_ATTR_ASRL_STOP_BITS, &VtxSessionAttrs::stopBits, VI_ASRL_STOP_ONE, VI_ASRL_STOP_TWO},
    {VI_ATTR_ASRL_FLOW_CNTRL, &VtxSessionAttrs::flowCntrl, VI_ASRL_FLOW_NONE, VI_ASRL_FLOW_DTR_DSR},
    {VI_ATTR_ASRL_END_IN, &VtxSessionAttrs::endIn, VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_ASRL_END_OUT, &VtxSessionAttrs::endOut, VI_ASRL_END_NONE, VI_ASRL_END_BREAK},
};

const AsrlAttr *asrlAttr(ViAttr attr) {
    for (const AsrlAttr &a : kAsrlAttrs)
        if (a.attr == attr) return &a;
    return nullptr;
}

// The bytes a read would find without waiting: the session's and the port's.
ViStatus putBytesWaiting(const VtxSession *s, void *value) {
    std::size_t link = 0;
    ViStatus st = s->ops->bytes_waiting ? s->ops->bytes_waiting(s->link, &link) : VI_SUCCESS;
    if (st < VI_SUCCESS) return st;
    const std::size_t n = s->in.size() + link;
    return put<ViUInt32>(value, n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ViUInt32>(n));
}

ViStatus getAsrlAttribute(const VtxSession *s, ViAttr attr, void *value) {
    if (attr == VI_ATTR_ASRL_BAUD) return put<ViUInt32>(value, s->attrs.baud);
    if (attr == VI_ATTR_ASRL_AVAIL_NUM) return putBytesWaiting(s, value);
    const AsrlAttr *a = asrlAttr(attr);
    return a ? put<ViUInt16>(value, s->attrs.*(a->field)) : VI_ERROR_NSUP_ATTR;
}

// Sets one attribute of a serial session; VI_ERROR_NSUP_ATTR when `attr` is
// not a serial attribute.
ViStatus setAsrlAttribute(VtxSessionAttrs *a, ViAttr attr, ViAttrState value) {
    if (attr == VI_ATTR_ASRL_BAUD) {
        if (value == 0 || value > 4000000) return VI_ERROR_NSUP_ATTR_STATE;
        a->baud = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    }
    const AsrlAttr *known = asrlAttr(attr);
    if (!known) return VI_ERROR_NSUP_ATTR;
    if (value < known->first || value > known->last) return VI_ERROR_NSUP_ATTR_STATE;
    a->*(known->field) = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

// The session attributes that a link is told of (configure).
bool shapesTheLink(ViAttr attr) {
    return attr == VI_ATTR_TMO_VALUE || attr == VI_ATTR_TERMCHAR || attr == VI_ATTR_TERMCHAR_EN ||
           attr == VI_ATTR_SEND_END_EN || attr == VI_ATTR_ASRL_BAUD || asrlAttr(attr) != nullptr;
}

// A ViBoolean attribute value: VI_TRUE or VI_FALSE only.
ViStatus setBoolean(bool *field, ViAttrState value) {
    if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
    *field = value == VI_TRUE;
    return VI_SUCCESS;
}

// The implementation version: major, minor and patch in the standard's
// ViVersion layout (bits 31-20, 19-8, 7-0).
constexpr ViVersion kImplVersion =
    (VTX_VERSION_MAJOR << 20) | (VTX_VERSION_MINOR << 8) | VTX_VERSION_PATCH;
constexpr char kManufacturer[] =
    "vtx4000 project (bundled VISA, libvtxvisa " VTX_VERSION_STRING ")";
// The implementer's VXI manufacturer id. The registered ids are twelve bits
// (0 to 0xFFF); this library has none, so it answers the top of the
// attribute's range, which no registered implementer can hold.
constexpr ViUInt16 kManufacturerId = 0x3FFF;

// The attributes that every session has, the resource manager's included.
ViStatus getCommonAttribute(const VtxSession *s, ViAttr attr, void *value) {
    switch (attr) {
        case VI_ATTR_RSRC_IMPL_VERSION:
            return put<ViVersion>(value, kImplVersion);
        case VI_ATTR_RSRC_SPEC_VERSION:
            return put<ViVersion>(value, VI_SPEC_VERSION);
        case VI_ATTR_RSRC_MANF_NAME:
            return putText(value, kManufacturer);
        case VI_ATTR_RSRC_MANF_ID:
            return put<ViUInt16>(value, kManufacturerId);
        case VI_ATTR_USER_DATA_64:
            return put<ViUInt64>(value, s->attrs.userData);
        case VI_ATTR_USER_DATA_32:
            return put<ViUInt32>(value, static_cast<ViUInt32>(s->attrs.userData));
        case VI_ATTR_RSRC_LOCK_STATE:
            return put<ViAccessMode>(value, s->isInstrument() ? vtxvisa_lock_state(s) : VI_NO_LOCK);
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

// "GPIB0 (GPIB board)", "TCPIP0 (raw TCP socket)": what the interface is.
ViStatus putInterfaceName(const VtxSession *s, void *value) {
    const char *what = "GPIB board";
    const char *prefix = "GPIB";
    if (isSocket(s)) prefix = "TCPIP", what = "raw TCP socket";
    if (s->rsrc.kind == VtxResourceKind::tcpipInstr) prefix = "TCPIP", what = "VXI-11";
    if (s->rsrc.kind == VtxResourceKind::tcpipHislip) prefix = "TCPIP", what = "HiSLIP";
    if (isAsrl(s)) prefix = "ASRL", what = "serial port";
    char text[kVtxNameSize];
    std::snprintf(text, sizeof text, "%s%u (%s)", prefix, s->rsrc.board, what);
    return putText(value, text);
}

// The host name of a TCPIP resource as its name gives it; "" when that is
// a numeric address (no reverse look-up is made).
ViStatus putHostName(const VtxSession *s, void *value) {
    const char *host = s->rsrc.host;
    bool numeric = std::strspn(host, "0123456789.") == std::strlen(host);
    return putText(value, numeric ? "" : host);
}

// An attribute that the session's road keeps (HiSLIP's).
ViStatus roadAttribute(const VtxSession *s, ViAttr attr, void *value) {
    if (!s->link || s->ops != &vtx_hislip_transport) return VI_ERROR_NSUP_ATTR;
    return vtx_hislip_get_attribute(s->link, attr, value);
}

// The read-only attributes of the resource itself.
ViStatus getResourceAttribute(VtxSession *s, ViAttr attr, void *value) {
    switch (attr) {
        case VI_ATTR_RSRC_NAME:
            return putText(value, s->rsrc.canonical);
        case VI_ATTR_RSRC_CLASS:
            return putText(value, vtxvisa_resource_class(&s->rsrc));
        case VI_ATTR_INTF_TYPE:
            return put<ViUInt16>(value, vtxvisa_interface_type(&s->rsrc));
        case VI_ATTR_INTF_NUM:
            return put<ViUInt16>(value, s->rsrc.board);
        case VI_ATTR_INTF_INST_NAME:
            return putInterfaceName(s, value);
        case VI_ATTR_RM_SESSION:
            return put<ViSession>(value, s->rm);
        case VI_ATTR_RD_BUF_SIZE:
            return put<ViUInt32>(value, static_cast<ViUInt32>(s->readBufSize));
        case VI_ATTR_WR_BUF_SIZE:
            return put<ViUInt32>(value, static_cast<ViUInt32>(s->writeBufSize));
        case VI_ATTR_DMA_ALLOW_EN:
            return put<ViBoolean>(value, VI_FALSE);
        default:
            break;
    }
    // Attributes of some classes only: the caller has checked the class.
    switch (attr) {
        case VI_ATTR_TRIG_ID:
            // Every road triggers by software (viAssertTrigger) only.
            return put<ViInt16>(value, VI_TRIG_SW);
        case VI_ATTR_TCPIP_ADDR: {
            char addr[kVtxNameSize];
            s->ops->peer_address(s->link, addr, sizeof addr);
            return putText(value, addr);
        }
        case VI_ATTR_TCPIP_HOSTNAME:
            return putHostName(s, value);
        case VI_ATTR_TCPIP_DEVICE_NAME:
            return putText(value, s->rsrc.device);
        case VI_ATTR_TCPIP_IS_HISLIP:
            return put<ViBoolean>(value, boolean(s->rsrc.kind == VtxResourceKind::tcpipHislip));
        case VI_ATTR_TCPIP_HISLIP_VERSION:
        case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN:
        case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB:
            return roadAttribute(s, attr, value);
        case VI_ATTR_TCPIP_PORT:
            return put<ViUInt16>(value, s->rsrc.port);
        case VI_ATTR_TCPIP_NODELAY:
            return put<ViBoolean>(value, VI_TRUE);
        case VI_ATTR_TCPIP_KEEPALIVE:
            return put<ViBoolean>(value, VI_FALSE);
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            return put<ViUInt16>(value, s->rsrc.primary);
        case VI_ATTR_GPIB_SECONDARY_ADDR:
            return put<ViUInt16>(value, s->rsrc.secondary);
        case VI_ATTR_GPIB_UNADDR_EN:
            return put<ViBoolean>(value, VI_FALSE);
        case VI_ATTR_GPIB_REN_STATE:
            // The "++" protocol has no way to read the line.
            return put<ViInt16>(value, VI_STATE_UNKNOWN);
        default:
            return getAsrlAttribute(s, attr, value);
    }
}

}  // namespace

ViStatus vtxvisa_get_attribute(VtxSession *s, ViAttr attr, void *value) {
    ViStatus common = getCommonAttribute(s, attr, value);
    if (common != VI_ERROR_NSUP_ATTR) return common;
    if (s->role == VtxRole::event) return vtxvisa_event_attribute(s, attr, value);
    if (!s->isInstrument() || !classHas(s, attr)) return VI_ERROR_NSUP_ATTR;
    const VtxSessionAttrs &a = s->attrs;
    switch (attr) {
        case VI_ATTR_IO_PROT:
            return put<ViUInt16>(value, a.ioProt);
        case VI_ATTR_MAX_QUEUE_LENGTH:
            return put<ViUInt32>(value, a.maxQueueLength);
        case VI_ATTR_FILE_APPEND_EN:
            return put<ViBoolean>(value, boolean(a.fileAppend));
        case VI_ATTR_GPIB_READDR_EN:
            return put<ViBoolean>(value, boolean(a.readdressing));
        case VI_ATTR_TMO_VALUE:
            return put<ViUInt32>(value, a.timeoutMs);
        case VI_ATTR_TERMCHAR:
            return put<ViUInt8>(value, a.termchar);
        case VI_ATTR_TERMCHAR_EN:
            return put<ViBoolean>(value, boolean(a.termcharEnabled));
        case VI_ATTR_SEND_END_EN:
            return put<ViBoolean>(value, boolean(a.sendEnd));
        case VI_ATTR_SUPPRESS_END_EN:
            return put<ViBoolean>(value, boolean(a.suppressEnd));
        case VI_ATTR_RD_BUF_OPER_MODE:
            return put<ViUInt16>(value, a.readBufMode);
        case VI_ATTR_WR_BUF_OPER_MODE:
            return put<ViUInt16>(value, a.writeBufMode);
        default:
            return getResourceAttribute(s, attr, value);
    }
}

namespace {

// VI_TRIG_SW (-1) as a ViInt16 value, passed as 16 bits or sign-extended to
// 32 or 64.
bool isSoftwareTrigger(ViAttrState value) {
    return value == 0xFFFFu || value == 0xFFFFFFFFu || value == ~ViAttrState{0};
}

// The attributes of a few values only: a setting this library cannot
// carry out is refused, never stored in name only.
ViStatus setLimited(VtxSession *s, ViAttr attr, ViAttrState value) {
    VtxSessionAttrs &a = s->attrs;
    switch (attr) {
        case VI_ATTR_IO_PROT:
            // 488.2 strings serve the roads without a bus (a socket, a serial
            // port); GPIB speaks the bus's own.
            if (value != VI_PROT_NORMAL &&
                !((isSocket(s) || isAsrl(s)) && value == VI_PROT_4882_STRS))
                return VI_ERROR_NSUP_ATTR_STATE;
            a.ioProt = static_cast<ViUInt16>(value);
            return VI_SUCCESS;
        case VI_ATTR_MAX_QUEUE_LENGTH:
            if (value == 0 || value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
            a.maxQueueLength = static_cast<ViUInt32>(value);
            return VI_SUCCESS;
        case VI_ATTR_DMA_ALLOW_EN:
        case VI_ATTR_TCPIP_KEEPALIVE:
        case VI_ATTR_GPIB_UNADDR_EN:
            return value == VI_FALSE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
        case VI_ATTR_GPIB_READDR_EN:
            return setBoolean(&a.readdressing, value);
        case VI_ATTR_TRIG_ID:
            return isSoftwareTrigger(value) ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
        case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN:
        case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB:
            if (!s->link || s->ops != &vtx_hislip_transport) return VI_ERROR_NSUP_ATTR;
            return vtx_hislip_set_attribute(s->link, attr, value);
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus setSessionAttribute(VtxSession *s, ViAttr attr, ViAttrState value) {
    if (attr == VI_ATTR_USER_DATA_64 || attr == VI_ATTR_USER_DATA_32) {
        s->attrs.userData = attr == VI_ATTR_USER_DATA_32 ? (value & 0xFFFFFFFFull) : value;
        return VI_SUCCESS;
    }
    if (!s->isInstrument()) {
        char probe[kVtxNameSize];
        return getCommonAttribute(s, attr, probe) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY
                                                                : VI_ERROR_NSUP_ATTR;
    }
    if (!classHas(s, attr)) return VI_ERROR_NSUP_ATTR;
    VtxSessionAttrs &a = s->attrs;
    ViStatus limited = setLimited(s, attr, value);
    if (limited != VI_ERROR_NSUP_ATTR) return limited;
    switch (attr) {
        case VI_ATTR_FILE_APPEND_EN:
            return setBoolean(&a.fileAppend, value);
        case VI_ATTR_TMO_VALUE:
            if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
            if (!a.timeoutPinned) a.timeoutMs = static_cast<ViUInt32>(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR:
            if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
            a.termchar = static_cast<ViUInt8>(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
            return setBoolean(&a.termcharEnabled, value);
        case VI_ATTR_SEND_END_EN:
            return setBoolean(&a.sendEnd, value);
        case VI_ATTR_SUPPRESS_END_EN:
            return setBoolean(&a.suppressEnd, value);
        case VI_ATTR_RD_BUF_OPER_MODE:
            if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_DISABLE)
                return VI_ERROR_NSUP_ATTR_STATE;
            a.readBufMode = static_cast<ViUInt16>(value);
            return VI_SUCCESS;
        case VI_ATTR_WR_BUF_OPER_MODE:
            if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_WHEN_FULL)
                return VI_ERROR_NSUP_ATTR_STATE;
            a.writeBufMode = static_cast<ViUInt16>(value);
            return VI_SUCCESS;
        default: {
            if (isAsrl(s)) {
                ViStatus st = setAsrlAttribute(&a, attr, value);
                if (st != VI_ERROR_NSUP_ATTR) return st;
            }
            // A known read-only attribute of this resource is refused as read-only.
            char probe[kVtxNameSize];
            bool known = getResourceAttribute(s, attr, probe) == VI_SUCCESS ||
                         getCommonAttribute(s, attr, probe) == VI_SUCCESS;
            return known ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
        }
    }
}

}  // namespace

void vtxvisa_pin_timeout(VtxSessionAttrs *attrs) {
    constexpr unsigned long kMaxPinnedMs = 3600000;
    const char *text = std::getenv("VTX_VISA_TIMEOUT_MS");
    if (!text || *text < '0' || *text > '9') return;
    char *end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    if (*end != '\0' || ms < 1 || ms > kMaxPinnedMs) return;
    attrs->timeoutMs = static_cast<ViUInt32>(ms);
    attrs->timeoutPinned = true;
}

ViStatus vtxvisa_configure_link(VtxSession *s) {
    if (!s->ops->configure) return VI_SUCCESS;
    const VtxSessionAttrs &a = s->attrs;
    VtxLinkSettings settings{a.timeoutMs, 0,           a.termchar, a.termcharEnabled,
                             a.sendEnd,   a.baud,      a.dataBits, a.parity,
                             a.stopBits,  a.flowCntrl, a.endIn,    a.endOut};
    return s->ops->configure(s->link, &settings);
}

// A setting the link must apply that it refuses leaves the session as it was.
ViStatus vtxvisa_set_attribute(VtxSession *s, ViAttr attr, ViAttrState value) {
    VtxSessionAttrs before = s->attrs;
    ViStatus st = setSessionAttribute(s, attr, value);
    if (st >= VI_SUCCESS && s->isInstrument() && shapesTheLink(attr)) {
        ViStatus configured = vtxvisa_configure_link(s);
        if (configured < VI_SUCCESS) {
            s->attrs = before;
            st = configured;
        }
    }
    return st;
}

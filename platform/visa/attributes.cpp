// Attributes of instrument sessions. Each get writes exactly the width of
// the attribute's type: ViUInt32, ViUInt16, ViBoolean (16 bits), ViUInt8, or
// a string of at most 256 bytes with its NUL.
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

// A ViBoolean attribute value: VI_TRUE or VI_FALSE only.
ViStatus setBoolean(bool *field, ViAttrState value) {
    if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
    *field = value == VI_TRUE;
    return VI_SUCCESS;
}

// The read-only attributes of the resource itself.
ViStatus getResourceAttribute(VtxSession *s, ViAttr attr, void *value) {
    switch (attr) {
        case VI_ATTR_RSRC_NAME:
            return putText(value, s->rsrc.canonical);
        case VI_ATTR_RSRC_IMPL_VERSION:  // as VI_SPEC_VERSION: 12 bits major, 12 minor, 8 patch
            return put<ViUInt32>(
                value, (VTX_VERSION_MAJOR << 20) | (VTX_VERSION_MINOR << 8) | VTX_VERSION_PATCH);
        case VI_ATTR_INTF_TYPE:
            return put<ViUInt16>(value, isSocket(s) ? VI_INTF_TCPIP : VI_INTF_GPIB);
        case VI_ATTR_INTF_NUM:
            return put<ViUInt16>(value, s->rsrc.board);
        default:
            break;
    }
    if (isSocket(s)) {
        switch (attr) {
            case VI_ATTR_TCPIP_ADDR: {
                char addr[kVtxNameSize];
                s->ops->peer_address(s->link, addr, sizeof addr);
                return putText(value, addr);
            }
            case VI_ATTR_TCPIP_PORT:
                return put<ViUInt16>(value, s->rsrc.port);
            case VI_ATTR_TCPIP_NODELAY:
                return put<ViBoolean>(value, VI_TRUE);
            default:
                return VI_ERROR_NSUP_ATTR;
        }
    }
    switch (attr) {
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            return put<ViUInt16>(value, s->rsrc.primary);
        case VI_ATTR_GPIB_SECONDARY_ADDR:
            return put<ViUInt16>(value, s->rsrc.secondary);
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

}  // namespace

ViStatus vtxvisa_get_attribute(VtxSession *s, ViAttr attr, void *value) {
    if (s->isRm()) return VI_ERROR_NSUP_ATTR;
    const VtxSessionAttrs &a = s->attrs;
    switch (attr) {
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

ViStatus vtxvisa_set_attribute(VtxSession *s, ViAttr attr, ViAttrState value) {
    if (s->isRm()) return VI_ERROR_NSUP_ATTR;
    VtxSessionAttrs &a = s->attrs;
    switch (attr) {
        case VI_ATTR_TMO_VALUE:
            if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
            a.timeoutMs = static_cast<ViUInt32>(value);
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
            // A known read-only attribute of this resource is refused as read-only.
            char probe[kVtxNameSize];
            return getResourceAttribute(s, attr, probe) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY
                                                                      : VI_ERROR_NSUP_ATTR;
        }
    }
}

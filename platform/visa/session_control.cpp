// Bus operations of instrument sessions: status byte, trigger, remote and
// local, interface clear. GPIB carries them on the bus through the board's
// road; a SOCKET or serial instrument has no bus, and gets the IEEE 488.2
// strings ("*STB?", "*TRG") only when VI_ATTR_IO_PROT asks for them.
#include <charconv>
#include <string>

#include "platform/visa/session.h"
#include "platform/visa_trace.h"

namespace {

bool isSocket(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::tcpipSocket;
}

bool isAsrl(const VtxSession *s) {
    return s->rsrc.kind == VtxResourceKind::asrlInstr;
}

bool speaks4882Strings(const VtxSession *s) {
    return (isSocket(s) || isAsrl(s)) && s->attrs.ioProt == VI_PROT_4882_STRS;
}

// What ends a 488.2 string and its reply: a line feed on a socket; on a
// serial port the session's termination character.
char messageEnd(const VtxSession *s) {
    return isSocket(s) ? '\n' : static_cast<char>(s->attrs.termchar);
}

// The 488.2 string `command` as it goes out, ending once with its
// terminator: written here as data, unless the serial port adds it itself
// as the write's END.
std::string stringCommand(const VtxSession *s, const char *command) {
    std::string text(command);
    bool portEnds = isAsrl(s) && s->attrs.sendEnd && s->attrs.endOut == VI_ASRL_END_TERMCHAR;
    if (!portEnds) text += messageEnd(s);
    return text;
}

// The reply to "*STB?": a decimal number 0..255 with optional white space.
ViStatus parseStatusByte(const std::string &reply, ViUInt16 *stb) {
    std::size_t from = reply.find_first_not_of(" \t\r\n+");
    std::size_t to = reply.find_last_not_of(" \t\r\n");
    if (from == std::string::npos) return VI_ERROR_IO;
    unsigned v = 0;
    auto r = std::from_chars(reply.data() + from, reply.data() + to + 1, v);
    if (r.ec != std::errc() || r.ptr != reply.data() + to + 1 || v > 255) return VI_ERROR_IO;
    *stb = static_cast<ViUInt16>(v);
    return VI_SUCCESS;
}

}  // namespace

ViStatus vtxvisa_read_stb(VtxSession *s, ViUInt16 *stb) {
    // A serial poll made while waiting for a service request has read (and
    // cleared) the byte already: that byte is the answer.
    if (s->srq.pendingStb >= 0) {
        *stb = static_cast<ViUInt16>(s->srq.pendingStb);
        s->srq.pendingStb = -1;
        return VI_SUCCESS;
    }
    if (speaks4882Strings(s)) {
        std::string reply;
        ViStatus st = vtxvisa_query_line(s, stringCommand(s, "*STB?"), messageEnd(s), &reply);
        return st < VI_SUCCESS ? st : parseStatusByte(reply, stb);
    }
    if (isSocket(s) || !s->ops->read_stb) return VI_ERROR_NSUP_OPER;
    return s->ops->read_stb(s->link, vtx_deadline_in(s->attrs.timeoutMs), stb);
}

ViStatus vtxvisa_assert_trigger(VtxSession *s, ViUInt16 protocol) {
    if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
    if (speaks4882Strings(s)) {
        ViUInt32 sent = 0;
        const std::string trg = stringCommand(s, "*TRG");
        return vtxvisa_write(s, reinterpret_cast<const ViByte *>(trg.data()),
                             static_cast<ViUInt32>(trg.size()), &sent);
    }
    if (isSocket(s) || !s->ops->trigger) return VI_ERROR_NSUP_OPER;
    return s->ops->trigger(s->link, vtx_deadline_in(s->attrs.timeoutMs));
}

ViStatus vtxvisa_control_ren(VtxSession *s, ViUInt16 mode) {
    if (mode > VI_GPIB_REN_ADDRESS_GTL) return VI_ERROR_INV_MODE;
    if (isSocket(s) || !s->ops->remote_local) return VI_ERROR_NSUP_OPER;
    return s->ops->remote_local(s->link, mode, vtx_deadline_in(s->attrs.timeoutMs));
}

ViStatus vtxvisa_send_ifc(VtxSession *s) {
    if (s->rsrc.kind != VtxResourceKind::gpibIntfc || !s->ops->send_ifc) return VI_ERROR_NSUP_OPER;
    return s->ops->send_ifc(s->link, vtx_deadline_in(s->attrs.timeoutMs));
}

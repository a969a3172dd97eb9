// The serial transport: ASRL<n>::INSTR and ASRL/dev/...::INSTR, an
// instrument on a serial port (RS-232, or a USB serial adapter), with the
// standard ASRL attributes: baud rate, data bits, parity, stop bits and flow
// control go to the tty; VI_ATTR_ASRL_END_OUT says what marks the end of a
// write (nothing, the termination character, or a break) and
// VI_ATTR_ASRL_END_IN what ends a read (nothing but the count or the
// time-out, or the termination character). The ninth-bit forms
// (VI_ASRL_END_LAST_BIT) are refused: termios has no ninth bit.
//
// A port that goes away (an adapter unplugged: EIO) is a lost connection;
// the next operation opens the device again.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/visa/transports/board_road.h"
#include "platform/visa/transports/byte_stream.h"
#include "platform/visa/transports/transport.h"

namespace {

struct SerialLink {
    char path[kVtxNameSize];
    int fd = -1;
    VtxLinkSettings settings{};
    std::string ahead;  // bytes read past a termination character, for the next read
};

SerialLink *serialOf(VtxLink *link) {
    return reinterpret_cast<SerialLink *>(link);
}

void disconnect(SerialLink *l) {
    if (l->fd >= 0) close(l->fd);
    l->fd = -1;
    l->ahead.clear();
}

ViStatus apply(int fd, const VtxLinkSettings &s) {
    bool endsKnown = (s.endIn == VI_ASRL_END_NONE || s.endIn == VI_ASRL_END_TERMCHAR) &&
                     (s.endOut == VI_ASRL_END_NONE || s.endOut == VI_ASRL_END_TERMCHAR ||
                      s.endOut == VI_ASRL_END_BREAK);
    if (!endsKnown) return VI_ERROR_NSUP_ATTR_STATE;
    return vtxtty_apply(fd, s.baud, s.dataBits, s.parity, s.stopBits, s.flowCntrl);
}

// Opens the port again after a loss, with the session's settings.
ViStatus reopen(SerialLink *l) {
    if (l->fd >= 0) return VI_SUCCESS;
    int fd = -1;
    ViStatus st = vtxtty_open(l->path, l->settings.baud, &fd);
    if (st >= VI_SUCCESS) st = apply(fd, l->settings);
    if (st < VI_SUCCESS) {
        if (fd >= 0) close(fd);
        return VI_ERROR_CONN_LOST;
    }
    l->fd = fd;
    return VI_SUCCESS;
}

// A failed transfer that lost the port closes it, for the next to reopen.
ViStatus checked(SerialLink *l, ViStatus st) {
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

ViStatus serialOpen(const VtxResource *rsrc, VtxDeadline, VtxLink **out) {
    if (!vtxvisa_serial_device_usable(rsrc->device, rsrc->canonical)) return VI_ERROR_RSRC_NFOUND;
    auto *l = new (std::nothrow) SerialLink;
    if (!l) return VI_ERROR_ALLOC;
    std::memcpy(l->path, rsrc->device, sizeof l->path);
    // The session's settings follow at once through configure.
    ViStatus st = vtxtty_open(l->path, 9600, &l->fd);
    if (st < VI_SUCCESS) {
        delete l;
        return VI_ERROR_RSRC_NFOUND;
    }
    *out = reinterpret_cast<VtxLink *>(l);
    return st;
}

void serialClose(VtxLink *link) {
    SerialLink *l = serialOf(link);
    disconnect(l);
    delete l;
}

ViStatus serialWrite(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                     VtxDeadline deadline, std::size_t *sent) {
    SerialLink *l = serialOf(link);
    *sent = 0;
    ViStatus st = reopen(l);
    if (st < VI_SUCCESS) return st;
    char termchar = static_cast<char>(l->settings.termchar);
    bool markEnd = end && l->settings.endOut == VI_ASRL_END_TERMCHAR;
    iovec iov[2] = {{const_cast<ViByte *>(data), len}, {&termchar, markEnd ? 1u : 0u}};
    st = checked(l, vtx_tty_stream.send_all(l->fd, iov, 2, deadline));
    if (st >= VI_SUCCESS && end && l->settings.endOut == VI_ASRL_END_BREAK)
        st = tcdrain(l->fd) == 0 && tcsendbreak(l->fd, 0) == 0 ? VI_SUCCESS : VI_ERROR_IO;
    if (st >= VI_SUCCESS) *sent = len;
    return st;
}

// Appends what came, up to and including a termination character that ends
// the read (END); bytes after it wait for the next read.
// Takes what an earlier read left past its termination character, else
// receives from the port; the bytes land in buf either way.
ViStatus takeBytes(SerialLink *l, char *buf, std::size_t cap, VtxDeadline deadline,
                   std::size_t *got) {
    if (l->ahead.empty())
        return checked(l, vtx_tty_stream.recv_awaited(l->fd, buf, cap, deadline, nullptr, got));
    *got = l->ahead.size() < cap ? l->ahead.size() : cap;
    std::memcpy(buf, l->ahead.data(), *got);
    l->ahead.erase(0, *got);
    return VI_SUCCESS;
}

ViStatus serialRead(VtxLink *link, char *buf, std::size_t cap, VtxDeadline deadline,
                    std::size_t *got, bool *end) {
    SerialLink *l = serialOf(link);
    *end = false;
    *got = 0;
    ViStatus st = reopen(l);
    std::size_t n = 0;
    if (st >= VI_SUCCESS) st = takeBytes(l, buf, cap, deadline, &n);
    if (st < VI_SUCCESS) return st;
    const void *term = l->settings.endIn == VI_ASRL_END_TERMCHAR
                           ? std::memchr(buf, l->settings.termchar, n)
                           : nullptr;
    if (term) {
        // What follows the termination character is the next read's, ahead
        // of anything still kept.
        const auto upTo = static_cast<std::size_t>(static_cast<const char *>(term) - buf) + 1;
        try {
            l->ahead.insert(0, buf + upTo, n - upTo);
        } catch (const std::bad_alloc &) {
            return VI_ERROR_ALLOC;
        }
        n = upTo;
        *end = true;
    }
    *got = n;
    return VI_SUCCESS;
}

// Device clear on a serial port: what either side holds unsent or unread
// is dropped.
ViStatus serialClear(VtxLink *link, VtxDeadline) {
    SerialLink *l = serialOf(link);
    ViStatus st = reopen(l);
    if (st < VI_SUCCESS) return st;
    l->ahead.clear();
    return tcflush(l->fd, TCIOFLUSH) == 0 ? VI_SUCCESS : VI_ERROR_IO;
}

// What the instrument sent that no read took (bytes after a termination
// character included) is stale before a command. A port found gone is closed
// here, the write is not made, and the next operation opens it again. Bytes
// that came on the line when nothing was due were not asked for (those that
// came with the last reply, past its termination character, may have been).
ViStatus serialDiscard(VtxLink *link, VtxDiscardFor why, VtxDeadline deadline,
                       std::string *dropped) {
    SerialLink *l = serialOf(link);
    if (dropped) dropped->append(l->ahead, 0, kVtxDroppedShown);
    l->ahead.clear();
    if (l->fd < 0) return VI_SUCCESS;
    std::size_t count = 0;
    ViStatus st = checked(
        l, vtx_tty_stream.discard_pending(l->fd, deadline, dropped, kVtxDroppedShown, &count));
    if (st >= VI_SUCCESS && count > 0 && why == VtxDiscardFor::nothingDue)
        st = VTX_VISA_ERROR_UNEXPECTED_DATA;
    return st;
}

void serialPeerAddress(VtxLink *, char *addr, std::size_t size) {
    if (size) addr[0] = 0;
}

ViStatus serialConfigure(VtxLink *link, const VtxLinkSettings *settings) {
    SerialLink *l = serialOf(link);
    ViStatus st = l->fd >= 0 ? apply(l->fd, *settings) : VI_SUCCESS;
    if (st >= VI_SUCCESS) l->settings = *settings;
    return st;
}

// What a read would find at once: the bytes kept past a termination
// character and those the tty holds. A port that is gone holds none.
ViStatus serialBytesWaiting(VtxLink *link, std::size_t *count) {
    SerialLink *l = serialOf(link);
    int queued = 0;
    if (l->fd >= 0 && ioctl(l->fd, FIONREAD, &queued) != 0) return VI_ERROR_IO;
    *count = l->ahead.size() + static_cast<std::size_t>(queued > 0 ? queued : 0);
    return VI_SUCCESS;
}

}  // namespace

const VtxTransportOps vtx_serial_transport = {
    .name = "ASRL",
    .open = serialOpen,
    .close = serialClose,
    .write = serialWrite,
    .read = serialRead,
    .clear = serialClear,
    .discard = serialDiscard,
    .discard_and_write = nullptr,
    .peer_address = serialPeerAddress,
    .configure = serialConfigure,
    .bytes_waiting = serialBytesWaiting,
    .read_stb = nullptr,
    .trigger = nullptr,
    .remote_local = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .push_srq = nullptr,
};

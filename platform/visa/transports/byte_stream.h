// The byte streams that carry the "++" controller protocol: a TCP socket (a
// LAN controller) or a serial port (the USB controllers, seen as a tty). The
// protocol code is one; each stream translates its own errno to a status.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_BYTE_STREAM_H
#define VTX_PLATFORM_VISA_TRANSPORTS_BYTE_STREAM_H

#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "platform/visa.h"
#include "platform/visa/transports/deadline.h"
#include "platform/visa/transports/tcp.h"

// The operations of one kind of stream on an open descriptor, with the
// meanings of the vtxtcp_ functions of the same names (tcp.h). recv_awaited
// waits the stream's own best way: a socket in the receive itself, under the
// time-out kept in *rcv for the connection; a tty with poll, which keeps the
// deadline exact (VTIME counts tenths of a second between bytes, up to 25.5
// s), so it ignores *rcv, which may then be null.
struct VtxByteStream {
    ViStatus (*send_all)(int fd, struct iovec *iov, int count, VtxDeadline deadline);
    ViStatus (*recv_some)(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                          std::size_t *got);
    ViStatus (*recv_awaited)(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                             VtxRecvTimeout *rcv, std::size_t *got);
    ViStatus (*discard_pending)(int fd, VtxDeadline deadline, std::string *dropped,
                                std::size_t keep, std::size_t *count);
    void (*peer_address)(int fd, char *addr, std::size_t size);
};

extern const VtxByteStream vtx_tcp_stream;
extern const VtxByteStream vtx_tty_stream;

// Opens a serial device raw: 8 data bits, no parity, one stop bit, no flow
// control, no echo or line editing, non-blocking, at `baud` (a standard rate;
// others are refused). Returns VI_SUCCESS and *fd; VI_ERROR_RSRC_NFOUND when
// the device cannot be opened or is not a tty; VI_ERROR_NSUP_ATTR_STATE for a
// baud rate the system does not know.
ViStatus vtxtty_open(const char *path, ViUInt32 baud, int *fd);

// Applies serial settings (VI_ATTR_ASRL_* values) to an open tty. Returns
// VI_SUCCESS, or VI_ERROR_NSUP_ATTR_STATE for a value the port cannot take
// (the port keeps its previous settings then).
ViStatus vtxtty_apply(int fd, ViUInt32 baud, ViUInt16 dataBits, ViUInt16 parity, ViUInt16 stopBits,
                      ViUInt16 flowCntrl);

#endif

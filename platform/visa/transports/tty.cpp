// System calls of serial ports: raw termios set-up, and sends and receives
// on a non-blocking tty, each bounded by a deadline. errno becomes a VISA
// status here: EIO (the USB adapter was unplugged, or the far end of a
// pseudo-terminal went away) is a lost connection.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/visa/transports/byte_stream.h"
#include "platform/visa/transports/stream_loops.h"

namespace {

ViStatus statusFromErrno(int err) {
    switch (err) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case EBADF:
            return VI_ERROR_CONN_LOST;
        case ENOMEM:
            return VI_ERROR_ALLOC;
        default:
            return VI_ERROR_IO;
    }
}

ViStatus waitFor(int fd, short events, VtxDeadline deadline) {
    return vtx_stream_wait(fd, events, deadline, statusFromErrno);
}

speed_t speedOf(ViUInt32 baud) {
    struct Rate {
        ViUInt32 baud;
        speed_t speed;
    };
    static const Rate kRates[] = {
        {300, B300},       {1200, B1200},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate &r : kRates)
        if (r.baud == baud) return r.speed;
    return B0;
}

ViStatus ttySendAll(int fd, struct iovec *iov, int count, VtxDeadline deadline) {
    return vtx_stream_send_all(fd, iov, count, deadline, writev, statusFromErrno);
}

// A tty in raw mode with nothing to read says EAGAIN; 0 means hang-up.
ViStatus ttyRecvSome(int fd, char *buf, std::size_t cap, VtxDeadline deadline, std::size_t *got) {
    return vtx_stream_recv_some(fd, buf, cap, deadline, got, read, statusFromErrno);
}

// Waits for the first bytes with poll, then takes them: for a reply just
// asked for, which cannot be there yet, it saves the read that would only say
// "nothing yet".
ViStatus ttyRecvAwaited(int fd, char *buf, std::size_t cap, VtxDeadline deadline, VtxRecvTimeout *,
                        std::size_t *got) {
    ViStatus st = waitFor(fd, POLLIN, deadline);
    return st < VI_SUCCESS ? st : ttyRecvSome(fd, buf, cap, deadline, got);
}

ViStatus ttyDiscardPending(int fd, VtxDeadline deadline, std::string *dropped, std::size_t keep,
                           std::size_t *count) {
    return vtx_stream_discard(fd, deadline, dropped, keep, count, read, statusFromErrno);
}

void ttyPeerAddress(int, char *addr, std::size_t size) {
    if (size) addr[0] = 0;
}

}  // namespace

const VtxByteStream vtx_tty_stream = {
    .send_all = ttySendAll,
    .recv_some = ttyRecvSome,
    .recv_awaited = ttyRecvAwaited,
    .discard_pending = ttyDiscardPending,
    .peer_address = ttyPeerAddress,
};

ViStatus vtxtty_apply(int fd, ViUInt32 baud, ViUInt16 dataBits, ViUInt16 parity, ViUInt16 stopBits,
                      ViUInt16 flowCntrl) {
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    speed_t speed = speedOf(baud);
    // Mark and space parity, 1.5 stop bits and DTR/DSR flow are beyond termios.
    if (speed == B0 || dataBits < 5 || dataBits > 8 || parity > VI_ASRL_PAR_EVEN ||
        (stopBits != VI_ASRL_STOP_ONE && stopBits != VI_ASRL_STOP_TWO) ||
        (flowCntrl != VI_ASRL_FLOW_NONE && flowCntrl != VI_ASRL_FLOW_XON_XOFF &&
         flowCntrl != VI_ASRL_FLOW_RTS_CTS))
        return VI_ERROR_NSUP_ATTR_STATE;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return statusFromErrno(errno);
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= kSizes[dataBits - 5] | CLOCAL | CREAD;
    if (parity != VI_ASRL_PAR_NONE) t.c_cflag |= PARENB;
    if (parity == VI_ASRL_PAR_ODD) t.c_cflag |= PARODD;
    if (stopBits == VI_ASRL_STOP_TWO) t.c_cflag |= CSTOPB;
    if (flowCntrl == VI_ASRL_FLOW_RTS_CTS) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flowCntrl == VI_ASRL_FLOW_XON_XOFF) t.c_iflag |= IXON | IXOFF;
    // With VMIN 0 a read that finds nothing returns 0, as at a hang-up, even
    // on a non-blocking descriptor; with VMIN 1 it says EAGAIN (the
    // descriptor never blocks), and 0 means only a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) == 0) return VI_SUCCESS;
    // The port itself refuses the settings (a pseudo-terminal takes no parity).
    return errno == EINVAL ? VI_ERROR_NSUP_ATTR_STATE : statusFromErrno(errno);
}

ViStatus vtxtty_open(const char *path, ViUInt32 baud, int *fd) {
    if (speedOf(baud) == B0) return VI_ERROR_NSUP_ATTR_STATE;
    int opened = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return VI_ERROR_RSRC_NFOUND;
    ViStatus st = isatty(opened) ? vtxtty_apply(opened, baud, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE,
                                                VI_ASRL_FLOW_NONE)
                                 : VI_ERROR_RSRC_NFOUND;
    if (st < VI_SUCCESS) {
        close(opened);
        return st == VI_ERROR_NSUP_ATTR_STATE ? st : VI_ERROR_RSRC_NFOUND;
    }
    *fd = opened;
    return VI_SUCCESS;
}

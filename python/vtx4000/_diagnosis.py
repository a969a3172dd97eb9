"""The likely cause of a failed open, as vtxctl's hints say it.

The plug-in's table has no entry for diagnoses, so the checks are made here
again, the same ones with the same words as vtxctl's: the board's setting of
the bundled VISA, then whatever answers at the end of its road.
"""
import ctypes
import errno
import grp
import os
import select
import socket
import stat
import struct
import termios
import time
import tty
from typing import Optional

ANSWER_TIMEOUT_S = 0.5
CONNECT_TIMEOUT_S = 1.0
MOST_SHOWN = 60
VXI11_CORE = 395183
BUNDLED_VISA = "libvtxvisa.so"
SYSTEM_VISAS = ("libivivisa.so.0", "libvisa.so", "libiovisa.so", "librsvisa.so")
BAUDS = {9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
         57600: termios.B57600, 115200: termios.B115200, 230400: termios.B230400,
         460800: termios.B460800, 921600: termios.B921600}


class _Road:
    def __init__(self, where: str, variable: str, resource: str, timed_out: bool,
                 device: str) -> None:
        self.where = where
        self.variable = variable
        self.resource = resource
        self.timed_out = timed_out
        self.device = device

    def at(self) -> str:
        return "%s (%s)" % (self.where, self.variable)


def _answer_to(send, receive, question: bytes) -> bytes:
    send(question)
    answer = b""
    end = time.monotonic() + ANSWER_TIMEOUT_S
    while b"\n" not in answer and len(answer) < 512:
        chunk = receive(end - time.monotonic())
        if not chunk:
            break
        answer += chunk
    return answer


def _shown(answer: bytes) -> str:
    text = ""
    for byte in answer.rstrip(b"\r\n"):
        if len(text) >= MOST_SHOWN:
            return text + "..."
        text += chr(byte) if 0x20 <= byte <= 0x7e and byte != 0x5c else "\\x%02x" % byte
    return text


def _is_text(answer: bytes) -> bool:
    return all(0x20 <= b <= 0x7e or b in b"\r\n\t" for b in answer)


def _is_version_answer(line: bytes) -> bool:
    """A controller's answer to ++ver, by the bundled VISA's rule: printable text
    naming a version, neither an echo of the query nor starting with a sign."""
    return (bool(line) and line[:1] not in (b"+", b"-")
            and all(0x20 <= b <= 0x7e for b in line) and b"ver" in line.lower())


def _probe(send, receive):
    """("controller" | "other" | "scpi" | "garbage" | "silent", the answer shown)."""
    for question in (b"++ver\n", b"*IDN?\n"):
        answer = _answer_to(send, receive, question)
        if not answer:
            continue
        if not _is_text(answer):
            return "garbage", _shown(answer)
        if question == b"*IDN?\n":
            return "scpi", _shown(answer)
        line = answer.split(b"\n", 1)[0].rstrip(b"\r")
        return ("controller" if _is_version_answer(line) else "other"), _shown(answer)
    return "silent", ""


def _peer_hint(road: _Road, kind: str, shown: str, direct: str) -> Optional[str]:
    if kind == "controller":
        if not road.timed_out:
            return None
        return ("the controller at %s answers ++ver (\"%s\"), but no instrument answered at %s: "
                "check --gpib and the supply's address" % (road.at(), shown, road.resource))
    if kind == "other":
        return ("the peer at %s answers ++ver with \"%s\", which is no \"++\" controller's "
                "answer (a controller names its version): check %s"
                % (road.at(), shown, road.variable))
    if kind == "scpi":
        return ("a plain SCPI instrument answered *IDN? at %s (\"%s\"), not a \"++\" GPIB "
                "controller (no ++ver answer): vtxctl visa idn %s reaches it directly"
                % (road.at(), shown, direct))
    if kind == "garbage":
        return ("the peer at %s answers with bytes that are not text (\"%s\"): not a \"++\" "
                "controller, or a wrong baud rate" % (road.at(), shown))
    return ("nothing at %s answers ++ver or *IDN?: not a \"++\" controller, or one that is still "
            "starting (a clone that resets on open needs ~2 s)" % road.at())


def _connect(host: str, port: int) -> socket.socket:
    return socket.create_connection((host, port), timeout=CONNECT_TIMEOUT_S)


def _socket_io(sock: socket.socket):
    def receive(left: float) -> bytes:
        if left <= 0:
            return b""
        sock.settimeout(left)
        try:
            return sock.recv(128)
        except (socket.timeout, OSError):
            return b""
    return sock.sendall, receive


def _split_host_port(value: str):
    host, colon, port = value.rpartition(":")
    if not colon or not host or not port.isdigit() or not 1 <= int(port) <= 65535 \
            or any(c in host for c in " \t/"):
        return None
    return host, int(port)


def _tcp_hint(road: _Road, host: str, port: int) -> Optional[str]:
    try:
        sock = _connect(host, port)
    except ConnectionRefusedError:
        return ("nothing is listening at %s: connection refused; is the controller on and the "
                "port right?" % road.at())
    except OSError as error:
        return "cannot reach %s: %s" % (road.at(), os.strerror(error.errno or errno.EHOSTUNREACH))
    with sock:
        kind, shown = _probe(*_socket_io(sock))
    return _peer_hint(road, kind, shown, "TCPIP::%s::%d::SOCKET" % (host, port))


def _serial_hint(road: _Road, setting: str) -> Optional[str]:
    path, _, baud = setting.partition(",")
    road.where = path
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return ("no such device %s: is the adapter plugged in? ls /dev/ttyUSB* /dev/ttyACM* "
                "lists the serial ports" % road.at())
    except OSError:
        mode = 0
    if not stat.S_ISCHR(mode):
        return "%s is not a character device (a serial port or a pseudo-terminal)" % road.at()
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except PermissionError:
        try:
            group = grp.getgrgid(os.stat(path).st_gid).gr_name
        except (KeyError, OSError):
            group = "dialout"
        return ("no permission to open %s: it belongs to the group %s; join it (sudo adduser "
                "$USER %s) and log in again" % (road.at(), group, group))
    except OSError as error:
        if error.errno == errno.EBUSY:
            return "%s is busy: another program holds it (fuser -v %s names it)" % (road.at(), path)
        return "cannot open %s: %s" % (road.at(), os.strerror(error.errno or 0))
    try:
        tty.setraw(fd)
        speed = BAUDS.get(int(baud) if baud.isdigit() else 115200)
        if speed is not None:
            attributes = termios.tcgetattr(fd)
            attributes[4] = attributes[5] = speed
            termios.tcsetattr(fd, termios.TCSANOW, attributes)
        termios.tcflush(fd, termios.TCIOFLUSH)

        def send(data: bytes) -> None:
            os.write(fd, data)

        def receive(left: float) -> bytes:
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return b""
            try:
                return os.read(fd, 128)
            except OSError:
                return b""
        kind, shown = _probe(send, receive)
    except (termios.error, OSError):
        kind, shown = "silent", ""
    finally:
        os.close(fd)
    return _peer_hint(road, kind, shown, "ASRL%s::INSTR" % path)


def _portmapper_port(sock: socket.socket) -> Optional[int]:
    """The VXI-11 core's port (0: not registered); None when refused."""
    call = struct.pack(">14I", 0x76747831, 0, 2, 100000, 2, 3, 0, 0, 0, 0, VXI11_CORE, 1, 6, 0)
    sock.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
    reply = b""
    end = time.monotonic() + CONNECT_TIMEOUT_S
    receive = _socket_io(sock)[1]
    while len(reply) < 32:
        chunk = receive(end - time.monotonic())
        if not chunk:
            break
        reply += chunk
    if len(reply) >= 16 and struct.unpack(">I", reply[12:16])[0] != 0:
        return None
    if len(reply) < 32:
        raise OSError(errno.ETIMEDOUT, "no reply")
    accepted, port = struct.unpack(">II", reply[24:32])
    return port if accepted == 0 else None


def _vxi11_hint(road: _Road, setting: str) -> Optional[str]:
    address, _, name = setting.partition(",")
    name = name or "gpib0"
    split = _split_host_port(address)
    if split:
        host, port = split
    else:
        host = address
        mapper = os.environ.get("VTX_VISA_VXI11_PORTMAPPER") or "111"
        road.where = "%s:%s" % (host, mapper)
        try:
            with _connect(host, int(mapper)) as sock:
                port = _portmapper_port(sock)
        except OSError as error:
            if error.errno == errno.ETIMEDOUT and "no reply" in str(error):
                return "the portmapper at %s did not answer the RPC call" % road.at()
            return ("no portmapper at %s: %s; is it a VXI-11 gateway? (rpcinfo -p %s)"
                    % (road.at(), os.strerror(error.errno or errno.EHOSTUNREACH), host))
        if port is None:
            return "the portmapper at %s refused the RPC call" % road.at()
        if port == 0:
            return ("the portmapper at %s knows no VXI-11 server (program 395183): rpcinfo -p %s "
                    "lists what it serves" % (road.at(), host))
    road.where = "%s:%d" % (host, port)
    try:
        _connect(host, port).close()
    except OSError as error:
        return "the VXI-11 server at %s cannot be reached: %s" % (
            road.at(), os.strerror(error.errno or errno.EHOSTUNREACH))
    return ("the VXI-11 server at %s answers, but the link to device %s%s failed: check the "
            "gateway's interface name (%s) and --gpib" % (road.at(), name, road.device, name))


def _linux_gpib_hint(road: _Road, setting: str) -> Optional[str]:
    minor = setting[1:] if setting.startswith(":") else "0"
    try:
        ctypes.CDLL("libgpib.so.0")
    except OSError as error:
        return ("linux-gpib's libgpib.so.0 cannot be loaded (%s): install linux-gpib, or choose "
                "another road in %s" % (error, road.variable))
    node = "/dev/gpib" + minor
    if not os.path.exists(node):
        return ("no GPIB board %s (%s): %s does not exist; is the card's kernel module loaded and "
                "has gpib_config run?" % (minor, road.variable, node))
    return None


def _loaded_visa() -> Optional[str]:
    """The VISA library loaded in this process ("libvtxvisa.so"), or None."""
    try:
        with open("/proc/self/maps") as maps:
            names = {line.split()[-1].rsplit("/", 1)[-1] for line in maps if "/" in line}
    except OSError:
        return BUNDLED_VISA
    for library in SYSTEM_VISAS + (BUNDLED_VISA,):
        if any(n == library or n.startswith(library + ".") for n in names):
            return library
    return None


def open_failure_hint(board: int, primary: int, secondary: int, message: str) -> Optional[str]:
    """The likely cause of a failed open of GPIB<board>::<primary>::<secondary>."""
    library = _loaded_visa()
    if library is None:
        chosen = os.environ.get("VTX_VISA_LIBRARY", "")
        if chosen and chosen != "bundled":
            return "no VISA library found: VTX_VISA_LIBRARY=%s cannot be used" % chosen
        return ("no VISA library found: no system VISA (%s) and no %s beside the plug-in, in the "
                "install's library folder or on the loader's path; set VTX_VISA_LIBRARY"
                % (", ".join(SYSTEM_VISAS), BUNDLED_VISA))
    if library != BUNDLED_VISA:
        return "the VISA library in use is %s; its GPIB boards are configured with its own tools" \
            % library
    variable = "VTX_VISA_GPIB%d" % board
    value = os.environ.get(variable, "")
    if not value:
        return ("GPIB board %d is not configured: set %s=HOST:PORT (a \"++\" GPIB-LAN "
                "controller), or run with --sim" % (board, variable))
    road = _Road(value, variable, "GPIB%d::%d::%d" % (board, primary, secondary),
                 "Timeout expired" in message, ",%d,%d" % (primary, secondary))
    if value.startswith("serial:"):
        return _serial_hint(road, value[7:])
    if value.startswith("vxi11:"):
        return _vxi11_hint(road, value[6:])
    if value.startswith("linux-gpib"):
        return _linux_gpib_hint(road, value[10:])
    split = _split_host_port(value)
    if not split:
        return ("%s=\"%s\" is malformed: expected HOST:PORT, e.g. %s=192.168.1.20:1234"
                % (variable, value, variable))
    return _tcp_hint(road, *split)

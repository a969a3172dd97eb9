"""PyVISA itself, through its own ctypes wrapper, with libvtxvisa.so as its
VISA library, against vtxsim: listing, opening, I/O, time-outs, the status
byte, trigger, remote/local, locks, binary blocks on the "++" roads and
closing. The SOCKET sessions are run
twice, once through libvtxvisa.so and once through PyVISA's pure-Python
backend (@py), and both must get the same replies and put the same messages
into vtxsim's log, and the same bytes on the wire.

usage: pyvisa_library.py PATH-TO-VTXSIM PATH-TO-LIBVTXVISA
Exits 0 on success, 1 on a failure, 77 when PyVISA is not installed (skip).
"""
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

try:
    import pyvisa
    from pyvisa import constants
    from pyvisa.errors import VisaIOError
except ImportError:
    print("pyvisa is not importable: skipped")
    sys.exit(SKIP)


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def listed(rm, expr="?*::INSTR"):
    """What the library lists for `expr`, the machine's own serial ports left out."""
    return tuple(n for n in rm.list_resources(expr) if not n.startswith("ASRL"))


def expect_error(what, code, action):
    try:
        action()
    except VisaIOError as e:
        check(what, e.error_code, code)
        return
    raise AssertionError("%s: no error, expected %r" % (what, code))


class Sim:
    """vtxsim on a free loopback port, logging to a file; stopped on exit."""

    def __init__(self, path, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="vtxsim-", suffix=".log", delete=False).name
        self.proc = subprocess.Popen([path, "--listen", "127.0.0.1:0", "--log", self.log] +
                                     list(args), stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        if not ready:
            self.stop()
            raise RuntimeError("vtxsim printed no listening line within 10 s")
        # "serial on /dev/pts/N" comes first when the gateway is on a
        # pseudo-terminal too; "listening on HOST:PORT" is the last line.
        self.tty = None
        for line in self.proc.stdout:
            what, _, where = line.decode().strip().partition(" on ")
            if what == "serial":
                self.tty = where
            if what == "listening":
                self.port = int(where.rsplit(":", 1)[1])
                break

    def messages(self):
        """The log's received and sent lines, without times and peers."""
        lines = []
        with open(self.log) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 1)
                if len(parts) == 2 and re.search(r' (received|sent|<-|->) "', parts[1]):
                    lines.append(parts[1])
        return lines

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        os.unlink(self.log)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def socket_session(rm, port):
    """What a user does with a SOCKET instrument; returns the replies."""
    inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port,
                            read_termination="\n", write_termination="\n")
    replies = [inst.query("*IDN?")]
    inst.write("SOUR:VOLT 1.500")
    replies.append(inst.query("SOUR:VOLT?"))
    inst.write("SOUR:CURR?")
    replies.append(inst.read())
    inst.write("MEAS:VOLT?")
    replies.append(inst.read_raw())
    check("default time-out", inst.timeout, 2000)
    inst.timeout = 300
    check("time-out set", inst.timeout, 300)
    expect_error("read with nothing to read", constants.StatusCode.error_timeout, inst.read)
    inst.timeout = 2000
    inst.clear()
    replies.append(inst.query("SOUR:VOLT?"))
    inst.close()
    return replies


def compare_with_pure_python(sim_path, lib):
    results = {}
    for backend in (lib, "@py"):
        with Sim(sim_path) as sim:
            rm = pyvisa.ResourceManager(backend)
            replies = socket_session(rm, sim.port)
            rm.close()
            time.sleep(0.2)  # the simulator logs the close
            results[backend] = (replies, sim.messages())
    check("replies, ours against @py", results[lib][0], results["@py"][0])
    check("simulator's log, ours against @py", results[lib][1], results["@py"][1])
    empty = [m for m in results[lib][1] if m.endswith(' ""')]
    check("empty messages in the log", empty, [])


class Recorder:
    """A plain-socket instrument of the test's own, on a free loopback port: it
    keeps every byte it receives, answers "*IDN?" with "ID\\r", and answers
    "SLOW?" in five pieces 40 ms apart (a reply still in flight when the
    host clears the session)."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.received = b""
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        conn, _ = self.server.accept()
        pending = b""
        with conn:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                self.received += data
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if line.endswith(b"*IDN?"):
                        conn.sendall(b"ID\r")
                    elif line.endswith(b"SLOW?"):
                        for piece in (b"SL", b"OW", b"-R", b"EP", b"LY\r"):
                            time.sleep(0.04)
                            conn.sendall(piece)

    def close(self):
        self.thread.join(10)
        self.server.close()


def wire_session(rm, port):
    """Commands with PyVISA's terminations, a binary write, a clear while a
    reply is on its way; returns the replies."""
    inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port,
                            read_termination="\r", write_termination="\n")
    inst.timeout = 2000
    replies = [inst.query("*IDN?")]
    inst.write("VOLT 1")
    inst.write_raw(b"\x01\x02")
    inst.write("SLOW?")
    time.sleep(0.05)  # its first piece has come, the rest is on its way
    inst.clear()
    replies.append(inst.query("*IDN?"))
    inst.close()
    return replies


def compare_socket_wire(lib):
    """The same script through libvtxvisa.so and through @py puts the same
    bytes on the wire and reads the same replies."""
    results = {}
    for backend in (lib, "@py"):
        peer = Recorder()
        rm = pyvisa.ResourceManager(backend)
        replies = wire_session(rm, peer.port)
        rm.close()
        peer.close()
        results[backend] = (replies, peer.received)
    check("bytes on the wire", results[lib][1], b"*IDN?\nVOLT 1\n\x01\x02SLOW?\n*IDN?\n")
    check("bytes on the wire, ours against @py", results[lib][1], results["@py"][1])
    check("replies", results[lib][0], ["ID", "ID"])
    check("replies, ours against @py", results[lib][0], results["@py"][0])


def answers_serial_poll(port):
    """Whether the simulator's controller answers "++spoll" at all."""
    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
        s.sendall(b"++spoll 5\n")
        ready, _, _ = select.select([s], [], [], 0.5)
        return bool(ready) and s.recv(64) != b""


def gpib_session(lib, sim):
    os.environ["VTX_VISA_GPIB0"] = "127.0.0.1:%d" % sim.port
    polls = answers_serial_poll(sim.port)
    rm = pyvisa.ResourceManager(lib)
    started = time.monotonic()
    found = listed(rm, "?*")
    listing = time.monotonic() - started
    if listing > 3:
        raise AssertionError("listing one board took %.1f s" % listing)
    expected = ("GPIB0::INTFC",) + (("GPIB0::5::INSTR", "GPIB0::7::INSTR") if polls else ())
    check("resources on the board", found, expected)
    check("default query finds the instruments", listed(rm), expected[1:])

    a = rm.open_resource("GPIB0::5::INSTR", read_termination="\n", write_termination="\n")
    b = rm.open_resource("GPIB0::5::INSTR", read_termination="\n", write_termination="\n")
    check("identity over GPIB", a.query("*IDN?").split(",")[0], "Veltrix Co")
    check("resource class", a.resource_class, "INSTR")
    check("interface type", a.interface_type, constants.InterfaceType.gpib)
    check("implementation", a.resource_manufacturer_name.split(" ")[0], "vtx4000")
    if polls:
        check("status byte type", type(a.read_stb()), int)
    a.assert_trigger()
    a.control_ren(constants.RENLineOperation.address_gtl)
    a.control_ren(constants.RENLineOperation.asrt_llo)
    expect_error("REN deassert", constants.StatusCode.error_nonsupported_mode,
                 lambda: a.control_ren(constants.RENLineOperation.deassert))
    a.timeout = 200
    expect_error("GPIB read that times out", constants.StatusCode.error_timeout, a.read)

    a.lock_excl(1000)
    check("lock state", a.lock_state, constants.AccessModes.exclusive_lock)
    expect_error("write from a session that holds no lock",
                 constants.StatusCode.error_resource_locked, lambda: b.write("*CLS"))
    expect_error("second exclusive lock", constants.StatusCode.error_timeout,
                 lambda: b.lock_excl(100))
    a.unlock()
    b.write("*CLS")

    intfc = rm.open_resource("GPIB0::INTFC")
    intfc.send_ifc()
    intfc.close()
    a.close()
    b.close()
    rm.close()
    time.sleep(0.2)
    log = sim.messages()
    for command in ("++trg", "++loc", "++llo", "++ifc") + (("++spoll",) if polls else ()):
        if not any(('"%s' % command) in m for m in log):
            raise AssertionError("the gateway never saw %s: %r" % (command, log))
    if not polls:
        print("note: this vtxsim answers no ++spoll: instrument listing and the status"
              " byte were not checked")


def binary_blocks(lib, sim):
    """query_binary_values on the "++" roads, LAN and serial: blocks holding
    every byte value, line feeds among them, small and large; a block of 11
    bytes ends its data with a line feed. Text replies around them stay whole."""
    roads = {"LAN": "127.0.0.1:%d" % sim.port, "serial": "serial:" + sim.tty}
    for road, setting in roads.items():
        os.environ["VTX_VISA_GPIB0"] = setting
        rm = pyvisa.ResourceManager(lib)
        inst = rm.open_resource("GPIB0::5::INSTR", read_termination="\n", write_termination="\n")
        for size in (1, 11, 256, 1000, 65536):
            block = inst.query_binary_values("DIAG:PATT? %d" % size, datatype="B", container=bytes)
            check("%s block of %d bytes" % (road, size), block, bytes(i & 0xFF for i in range(size)))
            check("%s reply after the block" % road, inst.query("*IDN?").split(",")[0], "Veltrix Co")
        words = inst.query_binary_values("DIAG:PATT? 1024", datatype="H", is_big_endian=True)
        check("%s block as 16-bit words" % road, words[:3], [0x0001, 0x0203, 0x0405])
        inst.close()
        rm.close()


def main():
    sim_path, lib = sys.argv[1], sys.argv[2]
    for name in [n for n in os.environ if n.startswith("VTX_VISA_GPIB")]:
        del os.environ[name]
    os.environ["VTX_VISA_RESOURCES"] = ""  # no resource file of the machine's user
    rm = pyvisa.ResourceManager(lib)  # loads the library (its descriptors stay)
    rm.close()
    before = open_descriptors()

    rm = pyvisa.ResourceManager(lib)
    check("no board configured", listed(rm), ())
    check("no board configured, every class", listed(rm, "?*"), ())
    info = rm.resource_info("TCPIP::127.0.0.1::5025::SOCKET")
    check("parsed class", info.resource_class, "SOCKET")
    check("expanded name", info.resource_name, "TCPIP0::127.0.0.1::5025::SOCKET")
    rm.close()

    compare_with_pure_python(sim_path, lib)
    compare_socket_wire(lib)
    with Sim(sim_path, "--gateway", "--addresses", "5,7") as sim:
        gpib_session(lib, sim)
    with Sim(sim_path, "--gateway", "--serial") as sim:
        binary_blocks(lib, sim)
    check("descriptors after closing", open_descriptors(), before)
    print("PyVISA through libvtxvisa.so: all checks passed")


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a failure, not a crash of the harness
        print("FAILED: %s: %s" % (type(e).__name__, e))
        sys.exit(1)

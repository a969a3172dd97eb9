"""Talks to vtxsim through PyVISA and its pure-Python backend, a client that
this project did not write: identity, a set/query round trip, the error queue.

usage: pyvisa_interop.py PATH-TO-VTXSIM
Exits 0 on success, 1 on a failure, 77 when PyVISA is not installed (skip).
"""
import select
import subprocess
import sys

SKIP = 77

try:
    import pyvisa
except ImportError:
    print("pyvisa is not importable: skipped")
    sys.exit(SKIP)


def start_sim(path):
    """Starts vtxsim on a free loopback port; returns (process, port) once it
    has printed its listening line (bounded wait of 10 s)."""
    sim = subprocess.Popen([path, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE)
    ready, _, _ = select.select([sim.stdout], [], [], 10)
    if not ready:
        sim.kill()
        raise RuntimeError("vtxsim printed no listening line within 10 s")
    line = sim.stdout.readline().decode().strip()
    if not line.startswith("listening on "):
        sim.kill()
        raise RuntimeError("unexpected first line from vtxsim: %r" % line)
    return sim, int(line.rsplit(":", 1)[1])


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def exchange(port):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port,
                            read_termination="\n", write_termination="\n", timeout=5000)
    try:
        idn = inst.query("*IDN?")
        check("identity fields", len(idn.split(",")), 4)
        check("manufacturer", idn.split(",")[0][:10], "Veltrix Co")
        inst.write("SOUR:VOLT 12.346")
        check("voltage setpoint", float(inst.query("SOUR:VOLT?")), 12.346)
        inst.write("SOUR:CURR 0.5")
        inst.write("OUTP:START")
        check("output", inst.query("OUTP?"), "START")
        # 12.346 V into the default 10 ohms wants 1.2346 A: held at 0.5 A.
        check("measured current", inst.query_ascii_values("MEAS:CURR?"), [0.5])
        inst.write("NO:SUCH:HEADER")
        check("error queue", inst.query("SYST:ERR?"), '-113,"Undefined header"')
        check("empty error queue", inst.query("SYST:ERR?"), '0,"No error"')
    finally:
        inst.close()
        rm.close()


def main():
    sim, port = start_sim(sys.argv[1])
    try:
        exchange(port)
    finally:
        sim.terminate()
        code = sim.wait(timeout=5)
    check("vtxsim exit code after SIGTERM", code, 0)
    print("PyVISA talked to vtxsim on port %d" % port)


if __name__ == "__main__":
    main()

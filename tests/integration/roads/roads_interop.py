#!/usr/bin/python3
"""Clients we did not write against vtxsim's roads, and the plug-in on each road.

usage: roads_interop.py VTXSIM VTXCTL LIBVTXVISA GPIB_STANDIN_DIR

- lxi-tools and pyvisa-py (VXI-11) against vtxsim --vxi11 on 127.0.0.77, whose
  portmapper takes port 111 there (the port those clients ask); when 111
  cannot be bound that part is skipped with a message (exit 77 at the end);
- pyserial speaking "++" to vtxsim --serial;
- vtxctl (the plug-in through the bundled VISA) on the LAN "++" road, the
  serial "++" road, the VXI-11 gateway road and the linux-gpib road (the
  stand-in libgpib.so.0 in GPIB_STANDIN_DIR, with vtxsim's supply on its bus):
  the supply receives the same command bytes on each (the simulators' logs).
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile

VTXSIM, VTXCTL, LIBVISA, GPIB_STANDIN_DIR = sys.argv[1:5]
IDN = "Veltrix Co,VX4000-60-10,SN000001,FW1.07"
failures = []
skipped = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def supply_messages(logged):
    """The bytes the supply at GPIB 5 received, in order, from a traffic log."""
    out = []
    for line in logged:
        m = re.match(r"\S+ (gpib 5|gpib0,5) <- (.*)$", line.strip())
        if m:
            out.append(m.group(2))
    return out


class Sim:
    """vtxsim as a child; the lines it prints before listening are kept."""

    def __init__(self, *args):
        self.log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
        self.proc = subprocess.Popen([VTXSIM, "--log", self.log, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = {}
        for line in self.proc.stdout:
            what, _, where = line.strip().partition(" on ")
            self.lines[what] = where
            if what == "listening":
                break

    def ok(self):
        return "listening" in self.lines

    def stop(self):
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=10)
        with open(self.log) as f:
            self.logged = f.readlines()
        os.unlink(self.log)
        return err

    def supply_messages(self):
        return supply_messages(self.logged)


def vxi11_peers():
    sim = Sim("--vxi11", "--listen", "127.0.0.77:0", "--portmapper", "127.0.0.77:111")
    if not sim.ok():
        err = sim.stop()
        skipped.append("lxi-tools and pyvisa-py: port 111 of 127.0.0.77 cannot be bound (" +
                       err.strip() + "); they ask the portmapper there")
        return
    try:
        r = subprocess.run(["lxi", "scpi", "-a", "127.0.0.77", "*IDN?"], capture_output=True,
                           text=True, timeout=20)
        check("lxi scpi -a 127.0.0.77 *IDN?", r.returncode == 0 and r.stdout.strip() == IDN,
              repr(r.stdout) + repr(r.stderr))
        import pyvisa
        rm = pyvisa.ResourceManager("@py")
        for name in ("TCPIP::127.0.0.77::INSTR", "TCPIP::127.0.0.77::gpib0,5::INSTR"):
            inst = rm.open_resource(name)
            reply = inst.query("*IDN?").strip()
            inst.close()
            check("pyvisa-py " + name, reply == IDN, repr(reply))
        rm.close()
        visa_surface_complete = all(hasattr(ctypes.CDLL(LIBVISA), f) for f in ("viParseRsrcEx",))
        if not visa_surface_complete:
            print("note: PyVISA through libvtxvisa.so not run: the library lacks viParseRsrcEx")
        else:
            rm = pyvisa.ResourceManager(LIBVISA)
            inst = rm.open_resource("TCPIP::127.0.0.77::INSTR", read_termination="\n")
            reply = inst.query("*IDN?").strip()
            inst.close()
            check("PyVISA through libvtxvisa.so TCPIP::127.0.0.77::INSTR", reply == IDN, repr(reply))
    finally:
        sim.stop()


def pyserial_client():
    import serial
    sim = Sim("--serial")
    try:
        port = serial.Serial(sim.lines["serial"], 115200, timeout=3)
        port.write(b"++addr 5\n*IDN?\n++read eoi\n")
        reply = port.readline().decode().strip()
        port.write(b"++ver\n")
        version = port.readline().decode().strip()
        port.close()
        check("pyserial ++ on " + sim.lines["serial"], reply == IDN, repr(reply))
        check("pyserial ++ver", version != "", repr(version))
    finally:
        sim.stop()


def plugin_on_each_road():
    commands = ["set-voltage", "12.3456", "set-current", "1.5", "output", "on", "read-voltage",
                "read-current", "close"]
    received = {}
    for road, args in (("lan", ("--gateway",)), ("serial", ("--serial",)),
                       ("vxi11", ("--vxi11",))):
        sim = Sim(*args)
        env = dict(os.environ, VTX_VISA_LIBRARY="bundled")
        if road == "lan":
            env["VTX_VISA_GPIB0"] = sim.lines["listening"]
        elif road == "serial":
            env["VTX_VISA_GPIB0"] = "serial:" + sim.lines["serial"]
        else:
            env["VTX_VISA_GPIB0"] = "vxi11:127.0.0.1"
            env["VTX_VISA_VXI11_PORTMAPPER"] = sim.lines["portmapper"].rpartition(":")[2]
        r = subprocess.run([VTXCTL, "--gpib", "0::5::0", *commands], env=env,
                           capture_output=True, text=True, timeout=60)
        sim.stop()
        check("vtxctl on the " + road + " road", r.returncode == 0, r.stdout + r.stderr)
        received[road] = sim.supply_messages()
    # The linux-gpib road: the stand-in library is loaded into vtxctl itself.
    log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
    env = dict(os.environ, VTX_VISA_LIBRARY="bundled", VTX_VISA_GPIB0="linux-gpib",
               VTX_GPIB_STANDIN_LOG=log, LD_LIBRARY_PATH=GPIB_STANDIN_DIR)
    r = subprocess.run([VTXCTL, "--gpib", "0::5::0", *commands], env=env, capture_output=True,
                       text=True, timeout=60)
    check("vtxctl on the linux-gpib road", r.returncode == 0, r.stdout + r.stderr)
    with open(log) as f:
        received["linux-gpib"] = supply_messages(f.readlines())
    os.unlink(log)
    check("the supply received the same bytes on every road",
          received["lan"] == received["serial"] == received["vxi11"] == received["linux-gpib"]
          and received["lan"], repr(received))


vxi11_peers()
pyserial_client()
plugin_on_each_road()
for s in skipped:
    print("skipped: " + s)
if failures:
    sys.exit(1)
sys.exit(77 if skipped else 0)

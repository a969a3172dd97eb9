#!/usr/bin/python3
"""VXI-11 device locks between processes, and vtxsim's portmapper as clients we
did not write see it.

usage: vxi11_interop.py VTXSIM LIBVTXVISA

vtxsim --vxi11 runs on 127.0.0.77 with its portmapper on port 111 there (the
port pyvisa-py and rpcinfo ask); when 111 cannot be bound, only our library
against itself runs (told the portmapper's port), and the test ends as
skipped (exit 77).
- rpcinfo -p 127.0.0.77 (Debian's rpcbind) lists the portmapper and the core
  channel;
- one process holds the exclusive lock, another process finds the device
  locked (its query and its own lock get VI_ERROR_RSRC_LOCKED) until the
  holder lets go: our library (through PyVISA) against itself, and against
  pyvisa-py (@py) in both directions.

A child run as "vxi11_interop.py --other BACKEND RESOURCE" tries a query and a
lock and prints what each gave (a status, or the reply).
"""
import json
import os
import shutil
import subprocess
import sys

RESOURCE = "TCPIP::127.0.0.77::INSTR"
PAIRS = (("libvtxvisa", "libvtxvisa"), ("libvtxvisa", "pyvisa-py"), ("pyvisa-py", "libvtxvisa"))
IDN = "Veltrix Co,VX4000-60-10,SN000001,FW1.07"
SKIP = 77

try:
    import pyvisa
    from pyvisa.errors import VisaIOError
except ImportError:
    print("pyvisa is not importable: skipped")
    sys.exit(SKIP)

RSRC_LOCKED = int(pyvisa.constants.StatusCode.error_resource_locked)
# pyvisa-py reports any error of a device_write as an I/O error.
REFUSED_QUERY = {"libvtxvisa": {RSRC_LOCKED},
                 "pyvisa-py": {RSRC_LOCKED, int(pyvisa.constants.StatusCode.error_io)}}


def outcome(action):
    try:
        result = action()
        return result.strip() if isinstance(result, str) else 0
    except VisaIOError as e:
        return int(e.error_code)


def other_process(backend, resource):
    rm = pyvisa.ResourceManager(backend)
    inst = rm.open_resource(resource, read_termination="\n", timeout=1000)
    query = outcome(lambda: inst.query("*IDN?"))
    lock = outcome(lambda: inst.lock_excl(100))
    if lock == 0:
        inst.unlock()
    inst.close()
    rm.close()
    print(json.dumps({"query": query, "lock": lock}))


if len(sys.argv) == 4 and sys.argv[1] == "--other":
    other_process(sys.argv[2], sys.argv[3])
    sys.exit(0)

VTXSIM, LIBVISA = sys.argv[1:3]
BACKENDS = {"libvtxvisa": LIBVISA, "pyvisa-py": "@py"}
failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def run_other(backend):
    r = subprocess.run([sys.executable, __file__, "--other", BACKENDS[backend], resource],
                       capture_output=True, text=True, timeout=60)
    try:
        return json.loads(r.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"error": r.stdout + r.stderr}


def rpcinfo(core_port):
    if not shutil.which("rpcinfo"):
        check("rpcinfo is installed (Debian's rpcbind)", False)
        return
    r = subprocess.run(["rpcinfo", "-p", "127.0.0.77"], capture_output=True, text=True,
                       timeout=20)
    rows = {tuple(line.split()[:4]) for line in r.stdout.splitlines()[1:]}
    check("rpcinfo -p 127.0.0.77 lists the core channel and the portmapper",
          r.returncode == 0 and ("395183", "1", "tcp", str(core_port)) in rows
          and ("100000", "2", "tcp", "111") in rows, repr(r.stdout) + repr(r.stderr))


def locks(pairs):
    for holder, other in pairs:
        what = "%s holds the lock, %s in another process" % (holder, other)
        rm = pyvisa.ResourceManager(BACKENDS[holder])
        inst = rm.open_resource(resource, read_termination="\n", timeout=2000)
        try:
            inst.lock_excl(1000)
            while_locked = run_other(other)
            check(what + ": its query and its lock are refused",
                  while_locked.get("query") in REFUSED_QUERY[other]
                  and while_locked.get("lock") == RSRC_LOCKED, repr(while_locked))
            check(what + ": the holder's own query goes on", inst.query("*IDN?").strip() == IDN)
            inst.unlock()
            after = run_other(other)
            check(what + ": both work once it is given back",
                  after == {"query": IDN, "lock": 0}, repr(after))
        finally:
            inst.close()
            rm.close()


def start_sim(host, portmapper):
    sim = subprocess.Popen([VTXSIM, "--vxi11", "--listen", host + ":0", "--portmapper",
                            host + ":" + portmapper], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    announced = {}
    for line in sim.stdout:
        what, _, where = line.strip().partition(" on ")
        announced[what] = where
        if what == "listening":
            break
    if "listening" in announced:
        return sim, announced
    print("note: vtxsim on %s: %s" % (host, sim.stderr.read().strip()))
    sim.wait(10)
    return None, announced


skipped = False
resource = RESOURCE
sim, announced = start_sim("127.0.0.77", "111")
if not sim:
    print("skipped: rpcinfo and pyvisa-py, which ask port 111 of 127.0.0.77")
    skipped = True
    sim, announced = start_sim("127.0.0.1", "0")
    os.environ["VTX_VISA_VXI11_PORTMAPPER"] = announced["portmapper"].rpartition(":")[2]
    resource = "TCPIP::127.0.0.1::INSTR"
try:
    if not skipped:
        rpcinfo(int(announced["listening"].rpartition(":")[2]))
    locks(PAIRS[:1] if skipped else PAIRS)
finally:
    sim.terminate()
    sim.wait(10)
sys.exit(1 if failures else SKIP if skipped else 0)

#!/usr/bin/python3
"""HiSLIP through peers we did not write: PyVISA's ctypes wrapper over
libvtxvisa.so on a session with vtxsim --hislip (query, read_stb, clear,
lock_excl, with a second process refused the lock; a shared lock that a
second process joins with the key), and Wireshark's HiSLIP
dissector over the loopback traffic of that session (every frame decoded as
HiSLIP, no malformed packet, no expert error).

usage: hislip_interop.py VTXSIM LIBVTXVISA
Exit 77 (skipped) when pyvisa is not importable; the capture is skipped,
with its reason, when dumpcap may not capture on the loopback interface.
"""

import os
import select
import subprocess
import sys
import time

import loopback_capture

SKIP = 77

try:
    import pyvisa
    from pyvisa import constants
    from pyvisa.errors import VisaIOError
except ImportError:
    print("pyvisa is not importable: skipped")
    sys.exit(SKIP)

IDN = "Veltrix Co,VX4000-60-10,SN000001,FW1.07"


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def start_sim(path):
    proc = subprocess.Popen([path, "--hislip", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    if not ready:
        proc.kill()
        raise RuntimeError("vtxsim printed no listening line within 10 s")
    line = proc.stdout.readline().decode().strip()
    return proc, int(line.rsplit(":", 1)[1])


# The second process: opens the same server under another sub-address (so
# that its own library's lock table has no say) and asks for the lock.
LOCKER = """
import sys, pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError
inst = pyvisa.ResourceManager(sys.argv[1]).open_resource(sys.argv[2])
try:
    if len(sys.argv) > 3:
        inst.lock(timeout=300, requested_key=sys.argv[3])
    else:
        inst.lock_excl(timeout=300)
except VisaIOError as e:
    print(e.error_code)
else:
    print("granted")
"""


def session(lib, port):
    rm = pyvisa.ResourceManager(lib)
    inst = rm.open_resource("TCPIP0::127.0.0.1::hislip0,%d::INSTR" % port)
    inst.timeout = 3000
    check("query", inst.query("*IDN?").strip(), IDN)
    inst.write("*IDN?")
    stb = 0
    for _ in range(100):
        stb = inst.read_stb()
        if stb & 0x10:
            break
        time.sleep(0.01)
    check("MAV with a response waiting", stb & 0x10, 0x10)
    inst.clear()
    check("MAV after the clear", inst.read_stb() & 0x10, 0)
    check("is HiSLIP", inst.get_visa_attribute(constants.VI_ATTR_TCPIP_IS_HISLIP), constants.VI_TRUE)
    inst.lock_excl()
    other = "TCPIP0::127.0.0.1::hislip1,%d::INSTR" % port
    out = subprocess.run([sys.executable, "-c", LOCKER, lib, other], capture_output=True,
                         text=True, timeout=30)
    check("the other process's lock", out.stdout.strip(),
          str(constants.StatusCode.error_resource_locked))
    check("query under the lock", inst.query("SYST:ERR?").strip(), '0,"No error"')
    inst.unlock()
    out = subprocess.run([sys.executable, "-c", LOCKER, lib, other], capture_output=True,
                         text=True, timeout=30)
    check("the other process's lock once released", out.stdout.strip(), "granted")

    def other_locks(*key):
        return subprocess.run([sys.executable, "-c", LOCKER, lib, other] + list(key),
                              capture_output=True, text=True, timeout=30).stdout.strip()
    key = inst.lock(requested_key="bench")
    check("the shared lock's key", key.decode() if isinstance(key, bytes) else key, "bench")
    check("the other process joins the shared lock", other_locks("bench"), "granted")
    locked = str(constants.StatusCode.error_resource_locked)
    check("another key while it is held", other_locks("not the bench"), locked)
    check("the exclusive lock while it is held", other_locks(), locked)
    inst.unlock()
    check("the exclusive lock once it is given back", other_locks(), "granted")
    inst.close()
    rm.close()


def capture(sim_path, lib):
    """The session of `session`, captured on lo and decoded by tshark."""
    proc, port = start_sim(sim_path)
    pcap = None
    try:
        pcap = loopback_capture.capture("hislip-", "tcp port %d" % port, lambda: session(lib, port))
        if pcap:
            count, _ = loopback_capture.decode(pcap, {port: "hislip"}, ("HiSLIP",))
            print("tshark decoded %d HiSLIP frames, none malformed" % count)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
        loopback_capture.remove(pcap)


def main():
    sim_path, lib = sys.argv[1], sys.argv[2]
    proc, port = start_sim(sim_path)
    try:
        session(lib, port)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    skipped = loopback_capture.skip_reason()
    if skipped:
        print("capture skipped: %s" % skipped)
    else:
        capture(sim_path, lib)
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Events through PyVISA's ctypes wrapper over libvtxvisa.so, against
vtxsim: service requests on HiSLIP, on VXI-11 TCPIP INSTR and behind a
VXI-11 gateway (PyVISA's wait_for_srq there), by the queue and by a handler
installed with install_handler; an asynchronous read and its completion
event. As root, the VXI-11 session is captured on the loopback interface and
Wireshark's dissectors decode it: every frame of the core and the interrupt
channel as VXI-11, none malformed, no expert error.

usage: events_interop.py VTXSIM LIBVTXVISA
Exit 77 (skipped) when pyvisa is not importable; the capture is skipped,
with its reason, when dumpcap may not capture on the loopback interface.
"""

import os
import re
import subprocess
import sys
import tempfile
import threading

import loopback_capture

SKIP = 77

try:
    import pyvisa
    from pyvisa import constants
except ImportError:
    print("pyvisa is not importable: skipped")
    sys.exit(SKIP)

IDN = "Veltrix Co,VX4000-60-10,SN000001,FW1.07"
SRQ = constants.EventType.service_request


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def start_sim(path, road, log=None):
    """vtxsim on a free loopback port, and what it announced."""
    args = [path, road, "--listen", "127.0.0.1:0"] + (["--log", log] if log else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    announced = {}
    for line in proc.stdout:  # the test's time-out bounds a simulator that says nothing
        what, _, where = line.strip().partition(" on ")
        announced[what] = where
        if what == "listening":
            return proc, announced
    proc.wait(10)
    raise RuntimeError("vtxsim printed no listening line")


def ask_for_service(inst):
    """The supply requests service once a response waits (MAV)."""
    inst.write("*SRE 16")
    inst.write("*IDN?")


def by_queue(inst, gateway):
    ask_for_service(inst)
    if gateway:
        inst.wait_for_srq(timeout=3000)
    else:
        inst.enable_event(SRQ, constants.EventMechanism.queue)
        inst.wait_on_event(SRQ, 3000)
        check("RQS in the status byte", inst.stb & 0x40, 0x40)
        inst.disable_event(SRQ, constants.EventMechanism.queue)
    check("the response", inst.read().strip(), IDN)


def by_handler(inst):
    seen = threading.Event()
    stbs = []

    def handler(resource, event, user_handle):
        stbs.append(resource.read_stb())
        seen.set()

    wrapped = inst.wrap_handler(handler)
    user = inst.install_handler(SRQ, wrapped, 7)
    inst.enable_event(SRQ, constants.EventMechanism.handler)
    ask_for_service(inst)
    if not seen.wait(3):
        raise AssertionError("the handler was not called")
    check("RQS read in the handler", stbs[0] & 0x40, 0x40)
    inst.disable_event(SRQ, constants.EventMechanism.handler)
    inst.uninstall_handler(SRQ, wrapped, user)
    check("the response", inst.read().strip(), IDN)


def read_async(inst):
    completion = constants.EventType.io_completion
    inst.enable_event(completion, constants.EventMechanism.queue)
    inst.write("*IDN?")
    lib = inst.visalib
    _buf, job, status = lib.read_asynchronously(inst.session, 256)
    check("viReadAsync", status, constants.StatusCode.success)
    response = inst.wait_on_event(completion, 3000)  # its event lives as long as it does
    event = response.event
    check("the job", event.job_id, job)
    check("its status", event.status, constants.StatusCode.success)
    check("its data", bytes(event.data).decode().strip(), IDN)
    inst.disable_event(completion, constants.EventMechanism.queue)


def road(sim_path, lib, which, log=None):
    proc, announced = start_sim(sim_path, "--hislip" if which == "hislip" else "--vxi11", log)
    try:
        port = announced["listening"].rpartition(":")[2]
        if which == "hislip":
            name = "TCPIP0::127.0.0.1::hislip0,%s::INSTR" % port
        else:
            os.environ["VTX_VISA_VXI11_PORTMAPPER"] = announced["portmapper"].rpartition(":")[2]
            os.environ["VTX_VISA_GPIB6"] = "vxi11:127.0.0.1"
            name = "TCPIP::127.0.0.1::INSTR" if which == "instr" else "GPIB6::5::INSTR"
        rm = pyvisa.ResourceManager(lib)
        inst = rm.open_resource(name)
        inst.timeout = 3000
        by_queue(inst, which == "gateway")
        by_handler(inst)
        read_async(inst)
        inst.close()
        rm.close()
        print("%s: service requests by queue and handler, an asynchronous read" % which)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    return announced


def capture(sim_path, lib):
    """The VXI-11 road's session captured on lo and decoded by tshark."""
    log = tempfile.NamedTemporaryFile(prefix="vxi11-", suffix=".log", delete=False).name
    announced = {}
    pcap = None
    try:
        pcap = loopback_capture.capture(
            "vxi11-", "tcp and host 127.0.0.1",
            lambda: announced.update(road(sim_path, lib, "instr", log)))
        if not pcap:
            return
        core = int(announced["listening"].rpartition(":")[2])
        intr = [int(p) for p in re.findall(r"create_intr_chan port (\d+)", open(log).read())]
        if not intr:
            raise AssertionError("the simulator's log shows no interrupt channel")
        count, seen = loopback_capture.decode(pcap, {port: "rpc" for port in [core] + intr},
                                              ("VXI-11 Core", "VXI-11 Intr"))
        check("the channels decoded", seen, {"VXI-11 Core", "VXI-11 Intr"})
        print("tshark decoded %d VXI-11 frames (core and interrupt), none malformed" % count)
    finally:
        loopback_capture.remove(pcap)
        os.unlink(log)


def main():
    sim_path, lib = sys.argv[1], sys.argv[2]
    for which in ("hislip", "instr", "gateway"):
        road(sim_path, lib, which)
    skipped = loopback_capture.skip_reason()
    if skipped:
        print("capture skipped: %s" % skipped)
    else:
        capture(sim_path, lib)
    print("ok")


if __name__ == "__main__":
    main()

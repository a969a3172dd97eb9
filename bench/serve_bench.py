"""The bench server's throughput, event latency and cost, against the floor
of the plug-in itself.

For 1, 10 and 40 simulated supplies behind one "++" controller:
  - floor: volts-and-amps readings per second that one thread gets from the
    plug-in directly (ctypes, as a host loads it), every supply in turn;
  - server: readings per second `vtxctl serve --interval 0.01` sustains (its
    owner thread reads back to back), from its readings counter;
  - latency from a reading's time stamp to its arrival on /api/v1/events
    (median and p99);
  - the server's CPU time per wall second and its peak resident memory.
Prints a Markdown section; never asserts.

usage: serve_bench.py OUT_DIR [SECONDS_PER_RUN]"""

import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SIZES = (1, 10, 40)


def addresses(n):
    """n GPIB addresses: primaries 1 to 30, then secondaries of primaries 1 to 10."""
    pairs = [(p, 0) for p in range(1, 31)] + [(p, 1) for p in range(1, 11)]
    return pairs[:n]


def start_sim(out, pairs):
    listed = ",".join("%d:%d" % (p, s) if s else str(p) for p, s in pairs)
    sim = subprocess.Popen([out + "/vtxsim", "--listen", "127.0.0.1:0", "--gateway", "--addresses",
                            listed], stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    return sim, line.split("listening on ")[1].strip()


def floor(out, gateway, pairs, seconds):
    """Readings per second straight through the plug-in, in a child so that its
    registry starts empty."""
    code = r"""
import ctypes, sys, time
lib = ctypes.CDLL(sys.argv[1])
lib.API_GetFuncTable.restype = ctypes.POINTER(ctypes.c_void_p)
table = lib.API_GetFuncTable()
class Config(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int32) for n in ("type", "iface", "board", "primary", "secondary")]
class Record(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int32) for n in ("type", "iface", "board", "primary", "secondary")] + [("message", ctypes.c_char * 513)]
fn = lambda i, *args: ctypes.CFUNCTYPE(ctypes.c_int32, *args)(table[i])
init = fn(0, ctypes.POINTER(Config), ctypes.POINTER(Record), ctypes.POINTER(ctypes.c_int32))
close = fn(1)
readv = fn(14, ctypes.c_int32, ctypes.POINTER(ctypes.c_float))
readi = fn(25, ctypes.c_int32, ctypes.POINTER(ctypes.c_float))
record = Record()
slots = []
for pair in sys.argv[3].split(","):
    p, s = (int(x) for x in pair.split(":"))
    slot = ctypes.c_int32()
    assert init(ctypes.byref(Config(0, 0, 0, p, s)), ctypes.byref(record), ctypes.byref(slot)) == 0, record.message
    slots.append(slot.value)
value = ctypes.c_float()
n = 0
end = time.monotonic() + float(sys.argv[2])
start = time.monotonic()
while time.monotonic() < end:
    for slot in slots:
        readv(slot, ctypes.byref(value)); readi(slot, ctypes.byref(value)); n += 1
print(n / (time.monotonic() - start))
close()
"""
    env = dict(os.environ, VTX_VISA_LIBRARY="bundled", VTX_VISA_GPIB0=gateway)
    listed = ",".join("%d:%d" % pair for pair in pairs)
    result = subprocess.run([sys.executable, "-c", code, out + "/libvtx4000.so", str(seconds), listed],
                            env=env, capture_output=True, text=True, check=True)
    return float(result.stdout.strip())


def proc_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Events(threading.Thread):
    """Collects, for every reading event, its arrival minus its time stamp."""

    def __init__(self, host, port, token):
        super().__init__(daemon=True)
        self.connection = http.client.HTTPConnection(host, port, timeout=30)
        self.connection.request("GET", "/api/v1/events", headers={"Authorization": "Bearer " + token})
        self.response = self.connection.getresponse()
        self.latencies = []
        self.stop = False

    def run(self):
        event = None
        while not self.stop:
            line = self.response.readline()
            if not line:
                return
            arrived = time.time()
            line = line.decode().rstrip("\n")
            if line.startswith("event: "):
                event = line[7:]
            elif line.startswith("data: ") and event == "reading":
                self.latencies.append(arrived - json.loads(line[6:])["time"])


def served(out, gateway, pairs, seconds):
    work = tempfile.mkdtemp(prefix="vtxserve-bench-")
    os.mkdir(work + "/run", 0o700)
    bench = {"station": "bench", "supplies": [
        {"name": "s%d" % i, "gpib": {"primary": p, "secondary": s}, "road": gateway,
         "maxVolts": 10, "maxAmps": 1} for i, (p, s) in enumerate(pairs)]}
    with open(work + "/bench.json", "w") as f:
        json.dump(bench, f)
    server = subprocess.Popen([out + "/vtxctl", "serve", "--bench", work + "/bench.json",
                               "--interval", "0.01"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True,
                              env=dict(os.environ, XDG_RUNTIME_DIR=work + "/run"))
    server.stdout.readline()
    entry = server.stdout.readline().strip()  # open http://127.0.0.1:PORT/?token=T
    token = entry.split("?token=")[1]
    port = int(entry.split("/")[2].split(":")[1])

    def readings():
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        c.request("GET", "/api/v1/bench", headers={"Authorization": "Bearer " + token})
        total = sum(s["readings"] for s in json.load(c.getresponse())["supplies"])
        c.close()
        return total

    events = Events("127.0.0.1", port, token)
    events.start()
    time.sleep(0.5)  # past the opens
    cpu0, n0, t0 = proc_cpu_seconds(server.pid), readings(), time.monotonic()
    time.sleep(seconds)
    cpu1, n1, t1 = proc_cpu_seconds(server.pid), readings(), time.monotonic()
    peak = proc_peak_kib(server.pid)
    events.stop = True
    server.terminate()
    server.wait(30)
    lat = sorted(events.latencies)
    return {
        "rate": (n1 - n0) / (t1 - t0),
        "cpu": (cpu1 - cpu0) / (t1 - t0),
        "peak_kib": peak,
        "median_ms": statistics.median(lat) * 1000 if lat else float("nan"),
        "p99_ms": lat[int(len(lat) * 0.99) - 1] * 1000 if lat else float("nan"),
        "events": len(lat),
    }


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    rows = []
    for n in SIZES:
        pairs = addresses(n)
        sim, gateway = start_sim(out, pairs)
        try:
            base = floor(out, gateway, pairs, seconds)
            s = served(out, gateway, pairs, seconds)
        finally:
            sim.terminate()
            sim.wait(10)
        rows.append((n, base, s))
    print("\n## Bench server (`vtxctl serve`)\n")
    print("Readings (volts and amps of one supply) per second through one \"++\" controller on"
          " loopback, %g s per run; the floor is one thread calling the plug-in directly. Latency"
          " runs from a reading's time stamp to its arrival on the event stream.\n" % seconds)
    print("| supplies | floor /s | server /s | server / floor | event median | event p99 |"
          " server CPU | peak RSS |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n, base, s in rows:
        print("| %d | %.0f | %.0f | %.2f | %.2f ms | %.2f ms | %.0f %% | %.1f MiB |"
              % (n, base, s["rate"], s["rate"] / base, s["median_ms"], s["p99_ms"],
                 s["cpu"] * 100, s["peak_kib"] / 1024))


if __name__ == "__main__":
    main()

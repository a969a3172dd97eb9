#!/usr/bin/python3
"""The raw query on each road, from vtx_roads_bench's JSON: a Markdown section.

usage: roads_report.py roads.json
"""
import json
import sys

ROADS = (("BM_RoadRawQuery_Serial", "serial \"++\" (pty)", "bare_pty"),
         ("BM_RoadRawQuery_Vxi11", "VXI-11 (inst0)", "bare_vxi11"),
         ("BM_RoadRawQuery_Hislip", "HiSLIP (hislip0)", "bare_hislip"),
         ("BM_RoadRawQuery_LinuxGpib", "linux-gpib (stand-in)", "bare_libgpib"))

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
print("\n## Raw query on each road\n")
print("Median of the repetitions' medians, \"*IDN?\" and its reply; the bundled VISA beside a")
print("bare client of the same road, in alternation against the same peer. The target is")
print("1.2x of the bare client; the linux-gpib stand-in answers in-process, so its ratio")
print("is the session layer's cost alone (a real bus adds milliseconds to both). The plain")
print("socket's row is in the raw-query table above (the bundled VISA alone beside the bare")
print("C client).\n")
print("| road | bundled VISA (us) | bare client (us) | ratio | target | verdict |")
print("|---|---|---|---|---|---|")
TARGET = 1.2
missed = []


def figure(us):
    """Microseconds with two decimals below 10 (the in-process road), one above."""
    return "%.2f" % us if us < 10 else "%.1f" % us



for name, label, bare in ROADS:
    rows = [r for r in runs if r["name"].startswith(name) and r.get("aggregate_name") == "median"]
    if not rows:
        rows = [r for r in runs if r["name"].startswith(name) and "visa_us" in r]
    if not rows or "visa_us" not in rows[0]:
        print("| %s | skipped | | | | |" % label)
        continue
    visa, base = rows[0]["visa_us"], rows[0][bare + "_us"]
    ok = visa / base <= TARGET
    print("| %s | %s | %s | %.2f | <= %.1f | %s |" % (label, figure(visa), figure(base), visa / base,
                                                    TARGET, "met" if ok else "not met"))
    if not ok:
        missed.append((name, label, visa, base))
if missed:
    print("\nWhy these targets are not met:\n")
for name, label, visa, base in missed:
    text = ("- %s: %s us against %s us, %s us more per query: the bundled VISA's own work "
            "on the two calls (entry points, the session's look-up and lock, deadlines, the "
            "read's framing) over the bare client's two calls" % (label, figure(visa), figure(base),
                                                                  figure(visa - base)))
    if name == "BM_RoadRawQuery_LinuxGpib":
        text += (". The stand-in answers in-process, so the bare client's figure is two function "
                 "calls (ibwrt, ibrd) and the ratio is that fixed cost alone; on a real bus, where a query "
                 "takes milliseconds, the same %s us are far below the target. What would close "
                 "it: nothing short of skipping the session layer; the ratio measures its fixed "
                 "cost per query." % figure(visa - base))
    else:
        text += ". What would close it: fewer user-space instructions per call in the bundled VISA."
    print(text)

STALLS = (("BM_StalledQueryFails_Socket", "TCPIP SOCKET"),
          ("BM_StalledQueryFails_LanGateway", "\"++\" controller, LAN"),
          ("BM_StalledQueryFails_SerialGateway", "\"++\" controller, serial (pty)"))
print("\n## A stalled peer: how long a failing query takes, against its time-out\n")
print("vtxsim stopped with SIGSTOP under an open session, five queries (write and read) each")
print("with a 200 ms time-out; medians of the repetitions. Every query must fail with the")
print("time-out (\"wrong successes\" counts those that did not), and once the simulator")
print("wakes the next query must get its own reply (\"recovered\").\n")
print("| road | time-out (ms) | fails after, median (ms) | slowest (ms) | wrong successes | recovered |")
print("|---|---|---|---|---|---|")
for name, label in STALLS:
    rows = [r for r in runs if r["name"].startswith(name) and r.get("aggregate_name") == "median"]
    if not rows:
        rows = [r for r in runs if r["name"].startswith(name) and "fail_median_ms" in r]
    if not rows or "fail_median_ms" not in rows[0]:
        print("| %s | skipped | | | | |" % label)
        continue
    r = rows[0]
    print("| %s | %.0f | %.1f | %.1f | %.0f | %s |" % (label, r["timeout_ms"], r["fail_median_ms"],
                                                    r["fail_max_ms"], r["wrong_successes"],
                                                    "yes" if r["recovered"] >= 1 else "no"))

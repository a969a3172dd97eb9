#!/usr/bin/python3
"""The raw query on each road, from vtx_roads_bench's JSON: a Markdown section.

usage: roads_report.py roads.json
"""
import json
import sys

ROADS = (("BM_RoadRawQuery_Serial", "serial \"++\" (pty)", "bare_pty"),
         ("BM_RoadRawQuery_Vxi11", "VXI-11 (inst0)", "bare_vxi11"),
         ("BM_RoadRawQuery_LinuxGpib", "linux-gpib (stand-in)", "bare_libgpib"))

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
print("\n## Raw query on each road\n")
print("Median of the repetitions' medians, \"*IDN?\" and its reply; the bundled VISA beside a")
print("bare client of the same road, in alternation against the same peer. The target is")
print("1.2x of the bare client; the linux-gpib stand-in answers in-process, so its ratio")
print("is the session layer's cost alone (a real bus adds milliseconds to both).\n")
print("| road | bundled VISA (us) | bare client (us) | ratio |")
print("|---|---|---|---|")
for name, label, bare in ROADS:
    rows = [r for r in runs if r["name"].startswith(name) and r.get("aggregate_name") == "median"]
    if not rows:
        rows = [r for r in runs if r["name"].startswith(name) and "visa_us" in r]
    if not rows or "visa_us" not in rows[0]:
        print("| %s | skipped | | |" % label)
        continue
    visa, base = rows[0]["visa_us"], rows[0][bare + "_us"]
    print("| %s | %.1f | %.1f | %.2f |" % (label, visa, base, visa / base))

#!/usr/bin/python3
"""PyVISA's own assisted suite (Debian's python3-pyvisa ships it) against
vtxsim's message store, through libvtxvisa.so and, for comparison, through
pyvisa-py.

The suite expects its virtual instrument at TCPIP::127.0.0.1::INSTR (VXI-11,
so the portmapper on port 111) and TCPIP::127.0.0.1::5025::SOCKET, and the
alias "tcpip" for the first. Those fixed ports are taken in a network
namespace of our own (unshare --net as root, else a user namespace), never
on the machine's loopback. The run passes when every failure through our
library is on known_failures.txt, beside this file, and every test on that
list still fails: a new failure and an unexpected pass both fail the run.

usage: run_suite.py VTXSIM LIBVTXVISA
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = "/usr/lib/python3/dist-packages/pyvisa/testsuite/keysight_assisted_tests"
INNER = "--in-namespace"


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def enter_namespace():
    """Re-runs this script in a network namespace of its own."""
    if not shutil.which("unshare"):
        skip("unshare (util-linux) is not installed")
    ways = [["unshare", "--net"]] if os.geteuid() == 0 else []
    ways.append(["unshare", "--user", "--map-root-user", "--net"])
    for way in ways:
        if subprocess.run(way + ["true"], capture_output=True).returncode == 0:
            cmd = way + [sys.executable, os.path.abspath(__file__), INNER] + sys.argv[1:]
            sys.exit(subprocess.run(cmd).returncode)
    skip("no private network namespace can be made here (not root, no user namespaces)")


def start_sim(vtxsim, *args):
    sim = subprocess.Popen([vtxsim, "--message-store", *args], stdout=subprocess.PIPE, text=True)
    seen = []
    while len(seen) < 3:  # "listening on ..." (and "portmapper on ...")
        seen.append(sim.stdout.readline())
        if seen[-1].startswith("listening on"):
            return sim
    sim.kill()
    raise SystemExit("vtxsim did not start: %r" % seen)


def known_failures():
    """The known failures: {test id: reason}."""
    known = {}
    with open(os.path.join(HERE, "known_failures.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            test, _, reason = line.partition(" -- ")
            if not reason:
                raise SystemExit("known_failures.txt: no reason for " + test)
            known[test.strip()] = reason.strip()
    return known


def run_suite(library, scratch, env):
    """Runs the suite with `library` as PyVISA's; {test id: outcome}."""
    report = os.path.join(scratch, "report.xml")
    env = dict(env, PYVISA_LIBRARY=library, PYVISA_KEYSIGHT_VIRTUAL_INSTR="1",
               PYTHONDONTWRITEBYTECODE="1")
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                    "--rootdir", scratch, "--junitxml", report, SUITE],
                   env=env, cwd=scratch, timeout=900, stdout=subprocess.DEVNULL)
    outcomes = {}
    for case in ET.parse(report).getroot().iter("testcase"):
        test = case.get("classname").rsplit(".", 1)[-1] + "::" + case.get("name")
        if case.find("failure") is not None or case.find("error") is not None:
            outcomes[test] = "failed"
        elif case.find("skipped") is not None:
            outcomes[test] = "skipped"
        else:
            outcomes[test] = "passed"
    return outcomes


def counts(outcomes):
    values = list(outcomes.values())
    return "%d tests: %d passed, %d failed, %d skipped or expected to fail" % (
        len(values), values.count("passed"), values.count("failed"), values.count("skipped"))


def main(vtxsim, libvtxvisa):
    if not os.path.isdir(SUITE):
        skip("python3-pyvisa's assisted suite is not installed")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sims = [start_sim(vtxsim, "--vxi11", "--listen", "127.0.0.1:0",
                      "--portmapper", "127.0.0.1:111"),
            start_sim(vtxsim, "--listen", "127.0.0.1:5025")]
    try:
        with tempfile.TemporaryDirectory(prefix="pyvisa-assisted-") as scratch:
            resources = os.path.join(scratch, "resources.conf")
            with open(resources, "w", encoding="ascii") as f:
                f.write("TCPIP::127.0.0.1::INSTR tcpip\nTCPIP::127.0.0.1::5025::SOCKET\n")
            env = dict(os.environ, VTX_VISA_RESOURCES=resources, HOME=scratch)
            ours = run_suite(libvtxvisa, scratch, env)
            theirs = run_suite("@py", scratch, env)
    finally:
        for sim in sims:
            sim.terminate()
            sim.wait(10)
    print("libvtxvisa.so: " + counts(ours))
    print("pyvisa-py:     " + counts(theirs))
    known = known_failures()
    failed = sorted(t for t, o in ours.items() if o == "failed")
    new = [t for t in failed if t not in known]
    passing = sorted(t for t in known if ours.get(t) == "passed")
    gone = sorted(t for t in known if t not in ours)
    for t in failed:
        if t in known:
            print("known failure: %s (%s)" % (t, known[t]))
    for t in new:
        print("NEW FAILURE: " + t)
    for t in passing:
        print("UNEXPECTED PASS (take it off known_failures.txt): " + t)
    for t in gone:
        print("NOT RUN (take it off known_failures.txt): " + t)
    return 1 if new or passing or gone else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if not args or args[0] != INNER:
        if len(args) != 2:
            raise SystemExit(__doc__)
        enter_namespace()
    sys.exit(main(*[os.path.abspath(a) for a in args[1:]]))

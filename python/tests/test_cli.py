"""python3 -m vtx4000, as a person without the C tools runs it."""
import subprocess
import sys


def run(*args):
    return subprocess.run([sys.executable, "-m", "vtx4000", *args], capture_output=True,
                          text=True, timeout=60)


def test_sim_demo_and_query():
    done = run("--sim", "demo", "query", "*IDN?")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("demo: 12.3460 V")
    assert lines[1].startswith("query: Veltrix Co,")


def test_usage_errors_exit_2_before_opening():
    for args in (["--sim", "fly"], ["--sim", "set-voltage", "x"], ["output"]):
        done = run(*args)
        assert done.returncode == 2, args

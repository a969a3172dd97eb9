"""Sweeps, monitors, time-outs and replies through the package, against vtxsim."""
import os
import socket
import subprocess
import sys
import time
import warnings

import pytest

from vtx4000 import Records, Sample, Supply, SweepPoint, Vtx4000Error


def test_sweep_returns_plain_records_and_stands_the_supply_by(supply):
    supply.set_current(1.0)
    points = supply.sweep("voltage", 0, 12, 2, settle=0)
    assert isinstance(points, Records) and all(isinstance(p, SweepPoint) for p in points)
    assert [p.setpoint for p in points] == [0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0]
    assert [p.mode for p in points] == ["CV"] * 6 + ["CC"]  # 1 A into 10 ohm holds 10 V
    assert points[-1].volts == pytest.approx(10.0)
    assert supply.query("OUTP?") == "STOP"


def test_a_step_finer_than_a_millivolt_warns_and_is_made_one(supply):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        points = supply.sweep("voltage", 1, 1.002, 0.0004, limit=1, settle=0)
    assert [p.setpoint for p in points] == [1.0, 1.001, 1.002]
    assert "finer than the 0.001" in str(caught[0].message)


def test_a_failed_sweep_stands_the_supply_by_and_raises(supply):
    supply.set_voltage(3)
    supply.output(True)
    with pytest.raises(Vtx4000Error):
        supply.sweep("current", 0, 20, 10, settle=0)  # 20 A is beyond the 10 A rating
    supply.invalidate()
    assert supply.query("OUTP?") == "STOP"
    assert supply.read_voltage() == pytest.approx(0.0)


def test_monitor_keeps_its_schedule(supply):
    supply.set_current(1.0)
    supply.set_voltage(2.5)
    supply.output(True)
    samples = supply.monitor(count=4, interval=0.05)
    assert [s.sample for s in samples] == [1, 2, 3, 4]
    assert all(isinstance(s, Sample) and s.volts == pytest.approx(2.5) for s in samples)
    assert samples[-1].elapsed_s == pytest.approx(0.15, abs=0.1)
    assert samples[0].time.tzinfo is not None


def test_to_pandas_needs_pandas_only_when_called(supply):
    samples = supply.monitor(count=1, interval=0.01)
    try:
        import pandas  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="needs pandas"):
            samples.to_pandas()
    else:
        assert list(samples.to_pandas().columns) == ["sample", "time", "elapsed_s", "volts",
                                                     "amps", "late"]


def test_replies_come_without_their_line_end_and_repr_names_the_address(supply):
    assert supply.query("*IDN?") == "Veltrix Co,VX4000-60-10,SN000001,FW1.07"
    supply.write("SOUR:VOLT?")
    assert not supply.read().endswith("\n")
    assert repr(supply) == "<Supply GPIB0::5::0 slot 0>"


def test_timeout_bounds_the_open_of_a_silent_instrument():
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        host, port = silent.getsockname()
        before = dict(os.environ)
        os.environ.update({"VTX_VISA_LIBRARY": "bundled", "VTX_VISA_GPIB3": "%s:%d" % (host, port)})
        try:
            started = time.monotonic()
            # A listener that never answers ++ver is no controller: the open
            # says so once the time-out has passed.
            with pytest.raises(Vtx4000Error, match=r'not a "\+\+" controller'):
                Supply.open(board=3, primary=5, timeout=300)
            assert time.monotonic() - started < 1.5  # no hang: below the 5 s default
        finally:
            os.environ.clear()
            os.environ.update(before)
    assert "VTX_VISA_TIMEOUT_MS" not in os.environ
    with pytest.raises(ValueError):
        Supply.open(timeout=0)


def test_the_documented_example_runs():
    done = subprocess.run([sys.executable, "-c", "import doctest, sys, vtx4000; "
                           "sys.exit(doctest.testmod(vtx4000).failed)"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr

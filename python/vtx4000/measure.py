"""Sweeps and monitors on an open Supply, as vtxctl runs them."""
import ctypes
import datetime
import math
import time
import warnings
from typing import TYPE_CHECKING, List, Optional

from .records import Records, Sample, SweepPoint

if TYPE_CHECKING:
    from .supply import Supply

# The driver sends setpoints with three decimals.
SETPOINT_QUANTUM = 0.001


def sent_setpoint(value: float) -> float:
    """The setpoint the driver sends for `value`: a float, rounded to 1 mV or 1 mA."""
    return float("%.3f" % ctypes.c_float(value).value)


def sweep_points(start: float, stop: float, step: float) -> List[float]:
    """start, start+step, ... up to stop (always the last point), as sent; a
    step finer than 1 mV (1 mA) is made that, with a warning."""
    if not step > 0:
        raise ValueError("the step must be above 0")
    if step < SETPOINT_QUANTUM:
        warnings.warn("a step of %g is finer than the 0.001 the supply is set in; the sweep "
                      "steps by 0.001" % step, stacklevel=3)
        step = SETPOINT_QUANTUM
    direction = 1 if stop >= start else -1
    count = int(math.floor(abs(stop - start) / step + 1e-9))
    raw = [start + direction * step * i for i in range(count + 1)]
    if abs(raw[-1] - stop) > 1e-9 * max(1.0, abs(stop)):
        raw.append(stop)
    points: List[float] = []
    for p in raw:
        sent = sent_setpoint(p)
        if not points or sent != points[-1]:
            points.append(sent)
    return points


def _mode(voltage: bool, setpoint: float, volts: float, amps: float) -> str:
    """CV when the voltage follows its setpoint, CC when the current does."""
    measured = volts if voltage else amps
    follows = abs(measured - setpoint) <= 0.005 + 0.002 * abs(setpoint)
    return "CV" if follows == voltage else "CC"


def sweep(supply: "Supply", quantity: str, start: float, stop: float, step: float,
          limit: Optional[float] = None, settle: float = 0.05,
          leave_on: bool = False) -> "Records[SweepPoint]":
    if quantity not in ("voltage", "current"):
        raise ValueError("quantity is 'voltage' or 'current', not %r" % quantity)
    voltage = quantity == "voltage"
    points = sweep_points(start, stop, step)
    records: "Records[SweepPoint]" = Records()
    try:
        if limit is not None:
            (supply.set_current if voltage else supply.set_voltage)(limit)
        for i, point in enumerate(points):
            (supply.set_voltage if voltage else supply.set_current)(point)
            if i == 0:
                supply.output(True)
            time.sleep(settle)
            volts, amps = supply.read_voltage(), supply.read_current()
            records.append(SweepPoint(i + 1, point, volts, amps,
                                      _mode(voltage, point, volts, amps)))
    except BaseException:
        # A failed or interrupted sweep leaves the supply stood by.
        if not leave_on:
            supply.standby()
        raise
    if not leave_on:
        supply.standby()
    return records


def monitor(supply: "Supply", count: int = 10, interval: float = 1.0) -> "Records[Sample]":
    if count < 1 or not interval > 0:
        raise ValueError("count must be 1 or more and interval above 0")
    records: "Records[Sample]" = Records()
    start = time.monotonic()
    slot = 0
    allowed = min(interval * 0.25, 0.1)
    for n in range(1, count + 1):
        due = start + slot * interval
        time.sleep(max(0.0, due - time.monotonic()))
        taken = time.monotonic()
        volts, amps = supply.read_voltage(), supply.read_current()
        late = taken - due > allowed
        records.append(Sample(n, datetime.datetime.now(datetime.timezone.utc), taken - start,
                              volts, amps, late))
        # A late sample is followed by the next slot that can still be kept.
        missed = int(math.floor((time.monotonic() - start - allowed) / interval))
        slot = max(slot + 1, missed + 1) if late else slot + 1
    return records

"""A supply opened through the plug-in's table."""
import ctypes
import os
from types import TracebackType
from typing import Optional, Type

from . import _layout, measure
from ._plugin import Plugin, loaded_plugins, plugin_at
from ._diagnosis import open_failure_hint
from .errors import Vtx4000Error
from .records import Records, Sample, SweepPoint

GPIB_INTERFACE = 0
# The bundled VISA gives every session opened while it is set this time-out.
TIMEOUT_VARIABLE = "VTX_VISA_TIMEOUT_MS"
MAX_TIMEOUT_MS = 3600000


def _without_line_end(reply: str) -> str:
    return reply.rstrip("\r\n")


class _TimeoutForOpen:
    """VTX_VISA_TIMEOUT_MS set for one open (the caller holds the plug-in's
    lock), and the environment as it was afterwards."""

    def __init__(self, timeout_ms: Optional[int]) -> None:
        if timeout_ms is not None and not 1 <= timeout_ms <= MAX_TIMEOUT_MS:
            raise ValueError("timeout is 1 to %d milliseconds, not %r"
                             % (MAX_TIMEOUT_MS, timeout_ms))
        self._timeout_ms = timeout_ms
        self._before: Optional[str] = None

    def __enter__(self) -> None:
        if self._timeout_ms is None:
            return
        self._before = os.environ.get(TIMEOUT_VARIABLE)
        os.environ[TIMEOUT_VARIABLE] = str(int(self._timeout_ms))

    def __exit__(self, *exc: object) -> None:
        if self._timeout_ms is None:
            return
        if self._before is None:
            os.environ.pop(TIMEOUT_VARIABLE, None)
        else:
            os.environ[TIMEOUT_VARIABLE] = self._before


def _text(value: str, what: str) -> bytes:
    """Command text as the bytes the plug-in sends; a NUL would cut it short."""
    data = value.encode("latin-1")
    if b"\0" in data:
        raise ValueError("%s contains a NUL character" % what)
    return data


class Supply:
    """One Vtx4000 supply, opened in a slot of the plug-in.

    Open it with Supply.open(); use it as a context manager so that it is
    closed whatever happens. The plug-in can only close all of its slots at
    once, so closing a Supply closes the plug-in's slots when it was the last
    open Supply of that plug-in (close_all() closes every one at once).
    Methods raise Vtx4000Error with the plug-in's report on failure.
    """

    def __init__(self, plugin: Plugin, slot: int, resource: str = "") -> None:
        self._plugin = plugin
        self.slot = slot
        self.resource = resource
        self.closed = False

    @classmethod
    def open(cls, board: int = 0, primary: int = 5, secondary: int = 0,
             device_type: int = 0, plugin: Optional[str] = None,
             timeout: Optional[int] = None) -> "Supply":
        """Opens the supply at GPIB<board>::<primary>::<secondary>: output off,
        0 V, 0 A. `plugin` is the path of libvtx4000.so (default: VTX4000_PLUGIN,
        else the one this package was built or installed with, else an installed
        one). `timeout` is the VISA time-out of this supply's session in
        milliseconds (default: the driver's 5000)."""
        p = plugin_at(plugin)
        config = _layout.DeviceConfig(device_type, GPIB_INTERFACE, board, primary, secondary)
        slot = ctypes.c_int32(-1)
        with p.lock, _TimeoutForOpen(timeout):
            try:
                p.call("API_DC_Init", ctypes.byref(config), ctypes.byref(p.record),
                       ctypes.byref(slot))
            except Vtx4000Error as error:
                error.hint = open_failure_hint(board, primary, secondary, error.message)
                raise
            supply = cls(p, slot.value, "GPIB%d::%d::%d" % (board, primary, secondary))
            p.open_supplies.add(supply)
        return supply

    def __enter__(self) -> "Supply":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<Supply %s slot %d%s>" % (self.resource or "?", self.slot,
                                          " closed" if self.closed else "")

    def _call(self, name: str, *args: object) -> None:
        with self._plugin.lock:
            if self.closed:
                raise Vtx4000Error(name, "the supply in slot %d is closed" % self.slot)
            self._plugin.call(name, self.slot, *args)

    def _read_float(self, name: str) -> float:
        value = ctypes.c_float()
        self._call(name, ctypes.byref(value))
        return value.value

    def set_voltage(self, volts: float) -> None:
        """Sets the voltage setpoint (volts, sent with three decimals)."""
        self._call("API_DC_SetVout", float(volts))

    def set_current(self, amps: float) -> None:
        """Sets the current setpoint (amperes)."""
        self._call("API_DC_SetILimit", float(amps))

    def output(self, on: bool) -> None:
        """Switches the output on or off."""
        self._call("API_DC_SetOutputStatus", 1 if on else 0)

    def read_voltage(self) -> float:
        """Measures the output voltage (volts)."""
        return self._read_float("API_DC_ReadVout")

    def read_current(self) -> float:
        """Measures the output current (amperes)."""
        return self._read_float("API_DC_ReadIout")

    def write(self, command: str) -> None:
        """Sends raw SCPI text to the supply, as it is."""
        self._call("API_DC_WriteCommandString", _text(command, "the command"))

    def read(self) -> str:
        """Reads one raw reply (at most 511 characters), without its line end."""
        buffer = ctypes.create_string_buffer(_layout.API_RESPONSE_BUFFER_SIZE)
        self._call("API_DC_ReadResponseString", buffer)
        return _without_line_end(buffer.value.decode("latin-1"))

    def query(self, command: str) -> str:
        """Sends raw SCPI text and reads its reply, without its line end."""
        with self._plugin.lock:
            self.write(command)
            return self.read()

    def standby(self) -> None:
        """0 V and output off; the current setpoint is kept."""
        self._call("API_DC_StandBy")

    def invalidate(self) -> None:
        """Forgets cached settings: the next reads go to the instrument."""
        self._call("API_DC_InvalidAllAttr")

    def sweep(self, quantity: str, start: float, stop: float, step: float,
              limit: Optional[float] = None, settle: float = 0.05,
              leave_on: bool = False) -> "Records[SweepPoint]":
        """Steps the voltage (or current) from `start` to `stop` by `step`, waits
        `settle` seconds at each step and measures; `limit` sets the other
        setpoint first. The output goes on at the first step; at the end, and
        after any failure, the supply is stood by unless `leave_on`. Setpoints
        are the values sent (1 mV, 1 mA); a finer step warns and is made 1 mV."""
        return measure.sweep(self, quantity, start, stop, step, limit, settle, leave_on)

    def monitor(self, count: int = 10, interval: float = 1.0) -> "Records[Sample]":
        """Measures volts and amps `count` times, one sample every `interval`
        seconds on a fixed schedule (a late sample is marked and skipped past)."""
        return measure.monitor(self, count, interval)

    def close(self) -> None:
        """Closes this supply; the plug-in's slots close with the last one open."""
        p = self._plugin
        with p.lock:
            if self.closed:
                return
            self.closed = True
            p.open_supplies.discard(self)
            if not p.open_supplies:
                _close_plugin(p)


def _close_plugin(p: Plugin) -> None:
    """API_DC_Close on `p`: every slot closed, highest first. The caller holds p.lock."""
    for supply in p.open_supplies:
        supply.closed = True
    p.open_supplies.clear()
    p.call("API_DC_Close")


def close_all() -> None:
    """Closes every supply of every loaded plug-in (API_DC_Close)."""
    for p in loaded_plugins():
        with p.lock:
            _close_plugin(p)

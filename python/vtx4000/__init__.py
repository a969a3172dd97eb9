"""Drive a Vtx4000 DC power supply from Python through the plug-in libvtx4000.so.

A session against the simulator (leave SimulatedSupply out with a real
gateway); replies come without their line end, readings in volts and amperes:

>>> from vtx4000 import SimulatedSupply, Supply
>>> with SimulatedSupply(board=0, primary=5):
...     with Supply.open(board=0, primary=5, timeout=2000) as supply:
...         supply.query("*IDN?")
...         supply.set_current(1.0)
...         points = supply.sweep("voltage", 0, 12, 4)
...         samples = supply.monitor(count=2, interval=0.05)
'Veltrix Co,VX4000-60-10,SN000001,FW1.07'
>>> [(p.setpoint, round(p.volts, 3), round(p.amps, 3), p.mode) for p in points]
[(0.0, 0.0, 0.0, 'CV'), (4.0, 4.0, 0.4, 'CV'), (8.0, 8.0, 0.8, 'CV'), (12.0, 10.0, 1.0, 'CC')]
>>> [s.volts for s in samples]          # stood by after the sweep
[0.0, 0.0]

Pure Python over ctypes; the plug-in's records and table come from its C
header at build time. Every failure raises Vtx4000Error.
"""
from ._version import __version__
from .errors import Vtx4000Error
from .records import Records, Sample, SweepPoint
from .sim import SimulatedSupply
from .supply import Supply, close_all

__all__ = ["Supply", "Vtx4000Error", "close_all", "SimulatedSupply", "Records", "Sample",
           "SweepPoint", "__version__"]

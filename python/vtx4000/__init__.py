"""Drive a Vtx4000 DC power supply from Python through the plug-in libvtx4000.so.

    from vtx4000 import Supply

    with Supply.open(board=0, primary=5) as supply:
        supply.set_voltage(12.0)
        supply.output(True)
        print(supply.read_voltage(), supply.read_current())
        supply.standby()

Pure Python over ctypes; the plug-in's records and table come from its C
header at build time. Every failure raises Vtx4000Error.
"""
from ._version import __version__
from .errors import Vtx4000Error
from .sim import SimulatedSupply
from .supply import Supply, close_all

__all__ = ["Supply", "Vtx4000Error", "close_all", "SimulatedSupply", "__version__"]

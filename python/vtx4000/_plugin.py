"""The loaded plug-in: its table, the process's one error record and lock.

The plug-in keeps the error record handed over with the first open and writes
every later failure into it until API_DC_Close, and its calls must come from
one thread at a time. So each loaded plug-in has one record, allocated once
and never freed while the process lives, and one lock held across every call
and the reading of the record that follows it.
"""
import ctypes
import os
import subprocess
import sys
import threading
from typing import Any, Callable, Dict, List, Optional, Set

from . import _layout
from .errors import Vtx4000Error

_loaded: Dict[str, "Plugin"] = {}
_loading = threading.Lock()


PLUGIN_VARIABLE = "VTX4000_PLUGIN"
PLUGIN_NAME = "libvtx4000.so"


def _installed_plugins() -> List[str]:
    """Where an install puts the plug-in: what pkg-config says, then the usual folders."""
    places = []
    try:
        said = subprocess.run(["pkg-config", "--variable=plugin", "vtx4000"],
                              capture_output=True, text=True, timeout=10)
        if said.returncode == 0 and said.stdout.strip():
            places.append(said.stdout.strip())
    except (OSError, subprocess.SubprocessError):
        pass
    multiarch = getattr(sys.implementation, "_multiarch", "")
    for prefix in ("/usr/local", "/usr"):
        for libdir in ("lib/" + multiarch if multiarch else "", "lib"):
            if libdir:
                places.append(os.path.join(prefix, libdir, "vtx4000", PLUGIN_NAME))
    return places


def default_plugin_path() -> str:
    """The plug-in to load when none is named: VTX4000_PLUGIN; else the one this
    copy of the package was built or installed with; else an installed one."""
    named = os.environ.get(PLUGIN_VARIABLE)
    if named:
        return named
    try:
        from . import _location
        return _location.PLUGIN
    except ImportError:
        pass
    places = _installed_plugins()
    for place in places:
        if os.path.exists(place):
            return place
    raise Vtx4000Error("load", "no installed plug-in found (looked at %s): set %s=PATH or pass "
                       "plugin=PATH" % (", ".join(places), PLUGIN_VARIABLE))


class Plugin:
    """One dlopen'd libvtx4000.so and the state that goes with it."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.lock = threading.RLock()
        self.record = _layout.ApiErrorRecord()
        self.open_supplies: Set[Any] = set()
        try:
            self._library = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
            get_table = getattr(self._library, _layout.API_GET_FUNC_TABLE_SYMBOL)
        except (OSError, AttributeError) as error:
            raise Vtx4000Error("load", "cannot load the plug-in %s: %s" % (path, error)) from None
        get_table.restype = ctypes.POINTER(ctypes.c_void_p)
        get_table.argtypes = []
        table = get_table()
        self._entries: Dict[str, Callable[..., int]] = {}
        for name, index in _layout.INDEX.items():
            address = table[index]
            if not address:
                raise Vtx4000Error("load", "the plug-in %s has no entry %d (%s)"
                                   % (path, index, name))
            prototype = ctypes.CFUNCTYPE(ctypes.c_int32, *_layout.PARAMETERS[name])
            self._entries[name] = prototype(address)

    def call(self, name: str, *args: Any) -> None:
        """Calls table entry `name`; raises Vtx4000Error with the record's report
        when it returns API_ERROR. The caller holds self.lock."""
        if self._entries[name](*args) == _layout.VTX_API_OK:
            return
        r = self.record
        raise Vtx4000Error(name, r.message.decode("latin-1"), r.deviceType, r.interfaceType,
                           r.gpibBoard, r.gpibPrimaryAddress, r.gpibSecondaryAddress)


def plugin_at(path: Optional[str]) -> Plugin:
    """The plug-in at `path` (default: the built or installed one), loaded once."""
    real = os.path.realpath(path or default_plugin_path())
    with _loading:
        if real not in _loaded:
            _loaded[real] = Plugin(real)
        return _loaded[real]


def loaded_plugins() -> List[Plugin]:
    with _loading:
        return list(_loaded.values())

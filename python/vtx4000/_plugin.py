"""The loaded plug-in: its table, the process's one error record and lock.

The plug-in keeps the error record handed over with the first open and writes
every later failure into it until API_DC_Close, and its calls must come from
one thread at a time. So each loaded plug-in has one record, allocated once
and never freed while the process lives, and one lock held across every call
and the reading of the record that follows it.
"""
import ctypes
import os
import threading
from typing import Any, Callable, Dict, Optional

from . import _layout
from .errors import Vtx4000Error

_loaded: Dict[str, "Plugin"] = {}
_loading = threading.Lock()


def default_plugin_path() -> str:
    """The plug-in this copy of the package was built or installed with."""
    try:
        from . import _location
    except ImportError:
        raise Vtx4000Error("load", "this copy of the vtx4000 package does not know "
                           "where the plug-in is: pass plugin=PATH") from None
    return _location.PLUGIN


class Plugin:
    """One dlopen'd libvtx4000.so and the state that goes with it."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.lock = threading.RLock()
        self.record = _layout.ApiErrorRecord()
        self.open_supplies: set = set()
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


def loaded_plugins() -> list:
    with _loading:
        return list(_loaded.values())

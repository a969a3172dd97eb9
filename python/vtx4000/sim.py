"""A simulated supply (vtxsim) for scripts and tests without hardware."""
import os
import shutil
import subprocess
from types import TracebackType
from typing import Dict, Optional, Type

from .errors import Vtx4000Error

LISTENING = "listening on "


def default_vtxsim_path() -> str:
    """The vtxsim this copy of the package was built or installed with, else
    the one on PATH."""
    try:
        from . import _location
    except ImportError:
        return shutil.which("vtxsim") or "vtxsim"
    return _location.VTXSIM


class SimulatedSupply:
    """vtxsim as a LAN-to-GPIB gateway on a free loopback port, with a supply
    at `primary`, and the bundled VISA pointed at it for GPIB board `board`.

    The VISA settings are environment variables of this process
    (VTX_VISA_LIBRARY=bundled, VTX_VISA_GPIB<board>), so enter it before the
    first Supply.open(). Stops the simulator on leaving.
    """

    def __init__(self, board: int = 0, primary: int = 5, vtxsim: Optional[str] = None) -> None:
        self.board = board
        self.primary = primary
        self.vtxsim = vtxsim or default_vtxsim_path()
        self.endpoint = ""
        self._process: "Optional[subprocess.Popen[str]]" = None
        self._environment_before: Dict[str, Optional[str]] = {}

    def start(self) -> "SimulatedSupply":
        """Starts vtxsim and waits for its listening line."""
        command = [self.vtxsim, "--listen", "127.0.0.1:0", "--gateway",
                   "--addresses", str(self.primary)]
        try:
            self._process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        except OSError as error:
            raise Vtx4000Error("sim", "cannot start %s: %s" % (self.vtxsim, error)) from None
        assert self._process.stdout is not None
        line = self._process.stdout.readline().strip()
        if not line.startswith(LISTENING + "127.0.0.1:"):
            self.stop()
            raise Vtx4000Error("sim", "%s did not start listening (said %r)" % (self.vtxsim, line))
        self.endpoint = line[len(LISTENING):]
        for name, value in (("VTX_VISA_LIBRARY", "bundled"),
                            ("VTX_VISA_GPIB%d" % self.board, self.endpoint)):
            self._environment_before.setdefault(name, os.environ.get(name))
            os.environ[name] = value
        return self

    def stop(self) -> None:
        """Stops vtxsim (SIGTERM, then SIGKILL after 3 s) and gives the VISA
        settings back the values they had before start()."""
        for name, value in self._environment_before.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        self._environment_before.clear()
        if self._process is None:
            return
        self._process.terminate()
        try:
            self._process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        if self._process.stdout:
            self._process.stdout.close()
        self._process = None

    def __enter__(self) -> "SimulatedSupply":
        return self.start()

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

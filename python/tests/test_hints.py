"""A failed open carries the likely cause as Vtx4000Error.hint, in vtxctl's words."""
import os
import subprocess

import pytest

import vtx4000
from vtx4000.sim import default_vtxsim_path


@pytest.fixture
def peer():
    """Starts vtxsim with the given options; gives what it announced."""
    started = []

    def start(*options):
        process = subprocess.Popen([default_vtxsim_path(), "--listen", "127.0.0.1:0"]
                                   + list(options), stdout=subprocess.PIPE, text=True)
        started.append(process)
        said = {}
        for line in process.stdout:
            what, _, where = line.strip().partition(" on ")
            said[what] = where
            if what == "listening":
                return said
        raise AssertionError("vtxsim did not start")
    yield start
    for process in started:
        process.terminate()
        process.wait()
        process.stdout.close()


# Each row uses a board of its own: the bundled VISA keeps a board's road.
ROWS = [
    (1, ("--idn", "Other Co,DMM,1,1"), lambda said: said["listening"],
     "a plain SCPI instrument answered *IDN? at {listening} (VTX_VISA_GPIB1) "
     "(\"Other Co,DMM,1,1\"), not a \"++\" GPIB controller"),
    (2, ("--rs232", "--idn", "Other Co,DMM,1,1"), lambda said: "serial:" + said["rs232"],
     "a plain SCPI instrument answered *IDN? at {rs232} (VTX_VISA_GPIB2)"),
    (3, ("--serial", "--addresses", "7"), lambda said: "serial:" + said["serial"],
     "the controller at {serial} (VTX_VISA_GPIB3) answers ++ver (\"vtxsim GPIB-ETHERNET"),
    # A plain socket that answers *IDN? as the supply does is still no controller.
    (5, (), lambda said: said["listening"],
     "a plain SCPI instrument answered *IDN? at {listening} (VTX_VISA_GPIB5) "
     "(\"Veltrix Co,"),
    (4, None, lambda said: "serial:/dev/ttyUSB-none",
     "no such device /dev/ttyUSB-none (VTX_VISA_GPIB4): is the adapter plugged in?"),
]


@pytest.mark.parametrize("board,options,setting,hint", ROWS)
def test_failed_open_says_what_answered(peer, monkeypatch, board, options, setting, hint):
    said = peer(*options) if options is not None else {}
    monkeypatch.setenv("VTX_VISA_LIBRARY", "bundled")
    monkeypatch.setenv("VTX_VISA_GPIB%d" % board, setting(said))
    with pytest.raises(vtx4000.Vtx4000Error) as caught:
        vtx4000.Supply.open(board=board, primary=5, timeout=500)
    assert caught.value.hint is not None and caught.value.hint.startswith(hint.format(**said))
    assert str(caught.value).endswith("\nhint: " + caught.value.hint)


def test_an_open_that_works_has_no_hint_and_a_refused_call_none(supply):
    with pytest.raises(vtx4000.Vtx4000Error) as caught:
        supply.set_voltage(1000)
    assert caught.value.hint is None

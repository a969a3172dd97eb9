"""pip installs the package into a fresh virtual environment, without an index,
and the installed copy drives the simulator through the plug-in named by
VTX4000_PLUGIN."""
import os
import subprocess

import vtx4000
from vtx4000 import _location

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SESSION = """
import os, vtx4000
with vtx4000.SimulatedSupply(vtxsim=os.environ["VTXSIM"]):
    with vtx4000.Supply.open(timeout=2000) as supply:
        print(supply.query("*IDN?"))
        supply.set_current(1)
        print(len(supply.sweep("voltage", 0, 2, 1, settle=0)))
print(vtx4000.__file__)
"""


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_pip_install_into_a_fresh_venv_and_a_session_from_there(tmp_path):
    venv = tmp_path / "venv"
    run(["/usr/bin/python3", "-m", "venv", str(venv)])
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VTX4000_PLUGIN")}
    pip = [str(venv / "bin" / "python"), "-m", "pip", "--disable-pip-version-check"]
    run(pip + ["wheel", "--no-index", "--no-deps", "-w", str(tmp_path / "dist"), "."],
        cwd=SOURCE, env=env)
    assert os.listdir(tmp_path / "dist") == ["vtx4000-%s-py3-none-any.whl" % vtx4000.__version__]
    run(pip + ["install", "--no-index", "."], cwd=SOURCE, env=env)

    env.update(VTX4000_PLUGIN=_location.PLUGIN, VTXSIM=_location.VTXSIM)
    out = run([str(venv / "bin" / "python"), "-c", SESSION], cwd=str(tmp_path), env=env)
    idn, points, where = out.splitlines()
    assert idn == "Veltrix Co,VX4000-60-10,SN000001,FW1.07"
    assert points == "3"
    assert where.startswith(str(venv))
    assert run([str(venv / "bin" / "vtx4000"), "--version"], env=env).strip() == \
        "vtx4000 " + vtx4000.__version__
    assert not [name for name in os.listdir(SOURCE) if name in ("build", "__pycache__")]


"""The build backend of the vtx4000 wheel (PEP 517), standard library only.

The wheel holds the package's sources, the layout module generated from the
C header (../api/vtx4000_plugin.h, as the CMake build does) and the version
of the top CMakeLists.txt. It names no installed place: an installed wheel
finds the plug-in through VTX4000_PLUGIN or the usual install folders.
"""
import base64
import hashlib
import os
import re
import sys
import tempfile
import tomllib
import zipfile
from typing import Dict, List, Optional

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(HERE, "vtx4000")
TOP = os.path.dirname(HERE)
HEADER = os.path.join(TOP, "api", "vtx4000_plugin.h")
TAG = "py3-none-any"


def _project() -> Dict:
    with open(os.path.join(HERE, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _version() -> str:
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read(), re.M)
    if not found:
        raise RuntimeError("no project version in " + os.path.join(TOP, "CMakeLists.txt"))
    return found.group(1)


def _layout() -> str:
    """The text of _layout.py, made by the same generator as the CMake build's."""
    sys.path.insert(0, HERE)
    sys.dont_write_bytecode = True  # nothing of the build is left in the source tree
    try:
        import generate_layout
    finally:
        sys.path.pop(0)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "_layout.py")
        generate_layout.main(HEADER, out)
        with open(out, encoding="utf-8") as f:
            return f.read()


def _metadata(project: Dict, version: str) -> str:
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"], "Version: " + version,
             "Summary: " + project["description"],
             "Requires-Python: " + project["requires-python"],
             "License: " + project["license"]["text"]]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    return "\n".join(lines) + "\n"


def _dist_info(version: str) -> str:
    return "vtx4000-%s.dist-info" % version


def _files(project: Dict, version: str) -> Dict[str, str]:
    """Every file of the wheel but RECORD, by its path in the wheel."""
    files = {}
    for name in sorted(os.listdir(SOURCE)):
        if name.endswith(".py") or name == "py.typed":
            with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                files["vtx4000/" + name] = f.read()
    files["vtx4000/_layout.py"] = _layout()
    files["vtx4000/_version.py"] = '"""The project\'s version."""\n__version__ = "%s"\n' % version
    info = _dist_info(version)
    files[info + "/METADATA"] = _metadata(project, version)
    files[info + "/WHEEL"] = ("Wheel-Version: 1.0\nGenerator: vtx4000_build\n"
                              "Root-Is-Purelib: true\nTag: %s\n" % TAG)
    scripts = project.get("scripts", {})
    if scripts:
        files[info + "/entry_points.txt"] = "[console_scripts]\n" + "".join(
            "%s = %s\n" % item for item in scripts.items())
    files[info + "/top_level.txt"] = "vtx4000\n"
    return files


def _record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings: Optional[Dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[Dict] = None) -> str:
    version = _version()
    info = _dist_info(version)
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for path, text in _files(_project(), version).items():
        if path.startswith(info + "/"):
            with open(os.path.join(metadata_directory, path), "w", encoding="utf-8") as f:
                f.write(text)
    return info


def build_wheel(wheel_directory: str, config_settings: Optional[Dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    version = _version()
    name = "vtx4000-%s-%s.whl" % (version, TAG)
    files = _files(_project(), version)
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, text in files.items():
            data = text.encode("utf-8")
            wheel.writestr(path, data)
            record.append(_record_line(path, data))
        record_path = _dist_info(version) + "/RECORD"
        record.append(record_path + ",,")
        wheel.writestr(record_path, "\n".join(record) + "\n")
    return name

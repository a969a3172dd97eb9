"""The generated records and indices agree with what the C compiler makes of the header."""
import ctypes
import json
import os
import subprocess

from vtx4000 import _layout


def c_layout():
    probe = os.environ["VTX_LAYOUT_PROBE"]
    return json.loads(subprocess.run([probe], check=True, capture_output=True, text=True).stdout)


def spelled_alike(name):
    """API_DC_SetILimit and API_IDX_DC_SET_ILIMIT both give APIDCSETILIMIT."""
    return name.replace("API_IDX_", "API_").replace("_", "").upper()


def test_records_match_the_c_header():
    c = c_layout()
    for record in (_layout.DeviceConfig, _layout.ApiErrorRecord):
        assert ctypes.sizeof(record) == c["sizeof " + record.__name__]
        for name, _ in record._fields_:
            field = getattr(record, name)
            assert [field.offset, field.size] == c["%s.%s" % (record.__name__, name)], name
        c_fields = {k.split(".")[1] for k in c if k.startswith(record.__name__ + ".")}
        assert c_fields == {name for name, _ in record._fields_}


def test_indices_and_constants_match_the_c_header():
    c = c_layout()
    c_indices = {spelled_alike(k): v for k, v in c.items() if k.startswith("API_IDX_")}
    assert {spelled_alike(e): i for e, i in _layout.INDEX.items()} == c_indices
    assert _layout.API_ERROR == c["API_ERROR"]
    assert _layout.FUNC_TABLE_SIZE == c["FUNC_TABLE_SIZE"]
    assert _layout.API_RESPONSE_BUFFER_SIZE == c["API_RESPONSE_BUFFER_SIZE"]

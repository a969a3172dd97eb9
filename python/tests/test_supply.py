"""The package against vtxsim through the built plug-in."""
import pytest

import vtx4000
from vtx4000 import Supply, Vtx4000Error


def test_session_sets_measures_queries_and_stands_by(supply):
    supply.set_voltage(5.0)
    supply.set_current(1.0)
    supply.output(True)
    assert supply.read_voltage() == pytest.approx(5.0)
    assert supply.read_current() == pytest.approx(0.5)  # 5 V into the simulator's 10 ohm
    assert supply.query("*IDN?").startswith("Veltrix Co,VX4000-60-10,")
    supply.write("SOUR:VOLT?")
    assert float(supply.read()) == pytest.approx(5.0)
    supply.standby()
    supply.invalidate()
    assert supply.read_voltage() == pytest.approx(0.0)
    assert supply.query("OUTP?").strip() == "STOP"


def test_refused_voltage_raises_with_the_records_message(supply):
    with pytest.raises(Vtx4000Error) as refused:
        supply.set_voltage(1000.0)
    error = refused.value
    assert error.operation == "API_DC_SetVout"
    assert error.message.startswith("Driver Message:\n")
    assert error.message.endswith("\nVoltage")
    assert (error.device_type, error.interface_type, error.board, error.primary,
            error.secondary) == (0, 0, 0, 5, 0)


def test_bad_slot_raises_with_the_records_message(supply):
    ghost = Supply(supply._plugin, 7)  # a slot that nothing opened
    with pytest.raises(Vtx4000Error) as bad:
        ghost.read_voltage()
    assert "Invalid slot number 7: no instrument is open in that slot." in bad.value.message
    assert (bad.value.board, bad.value.primary, bad.value.secondary) == (-1, -1, -1)


def test_context_manager_closes_on_an_exception(simulator):
    with pytest.raises(RuntimeError):
        with Supply.open() as supply:
            supply.set_voltage(2.0)
            raise RuntimeError("the test program fails")
    assert supply.closed
    with pytest.raises(Vtx4000Error, match="closed"):
        supply.read_voltage()
    # The plug-in's slots were closed too: the next open takes slot 0 again.
    with Supply.open() as again:
        assert again.slot == 0


def test_close_all_closes_every_supply(simulator):
    first, second = Supply.open(), Supply.open()
    assert (first.slot, second.slot) == (0, 1)
    vtx4000.close_all()
    assert first.closed and second.closed


def test_command_text_with_a_nul_is_refused_before_sending(supply):
    with pytest.raises(ValueError):
        supply.write("SOUR:VOLT 1\0SOUR:VOLT 50")

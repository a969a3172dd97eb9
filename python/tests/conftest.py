"""Fixtures: one simulated supply for the session, the package's state reset per test."""
import pytest

import vtx4000


@pytest.fixture(scope="session")
def simulator():
    with vtx4000.SimulatedSupply(board=0, primary=5) as sim:
        yield sim


@pytest.fixture
def supply(simulator):
    with vtx4000.Supply.open(board=0, primary=5) as s:
        yield s

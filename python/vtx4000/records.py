"""Plain records of a sweep or a monitor, and the list that holds them."""
import dataclasses
import datetime
from typing import Any, Generic, List, TypeVar

T = TypeVar("T")


@dataclasses.dataclass(frozen=True)
class SweepPoint:
    """One step of a sweep: the setpoint as sent (volts or amperes), the
    readings, and the mode the supply was in ("CV" or "CC")."""
    step: int
    setpoint: float
    volts: float
    amps: float
    mode: str


@dataclasses.dataclass(frozen=True)
class Sample:
    """One sample of a monitor: when it was taken (UTC), seconds since the
    first, the readings, and whether it came later than its slot."""
    sample: int
    time: datetime.datetime
    elapsed_s: float
    volts: float
    amps: float
    late: bool


class Records(List[T], Generic[T]):
    """A list of records; to_pandas() makes a DataFrame of them when pandas is
    installed (it is never required)."""

    def to_pandas(self) -> Any:
        try:
            import pandas
        except ImportError:
            raise ImportError("to_pandas() needs pandas (apt install python3-pandas, or "
                              "pip install pandas); the records themselves need nothing") from None
        return pandas.DataFrame([dataclasses.asdict(r) for r in self])

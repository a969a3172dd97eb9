"""The error raised for every failure of the plug-in or of this package."""
from typing import Optional


class Vtx4000Error(Exception):
    """A failed operation, with what the plug-in's error record said.

    ``message`` is the host message of the record (for example
    "Driver Message:\\n..." or "Invalid slot number 7: ..."); the five numbers
    are the record's: the open device type, then the slot's interface type,
    GPIB board, primary and secondary address (-1 where the record has none).
    ``operation`` names the table entry that failed. When the plug-in itself
    cannot be loaded, the numbers are None. ``hint`` is the likely cause of a
    failed open (the words vtxctl gives it), or None.
    """

    def __init__(self, operation: str, message: str,
                 device_type: Optional[int] = None, interface_type: Optional[int] = None,
                 board: Optional[int] = None, primary: Optional[int] = None,
                 secondary: Optional[int] = None, hint: Optional[str] = None) -> None:
        super().__init__(message)
        self.operation = operation
        self.message = message
        self.device_type = device_type
        self.interface_type = interface_type
        self.board = board
        self.primary = primary
        self.secondary = secondary
        self.hint = hint

    def __str__(self) -> str:
        text = "%s failed: %s" % (self.operation, self.message)
        return text + "\nhint: " + self.hint if self.hint else text

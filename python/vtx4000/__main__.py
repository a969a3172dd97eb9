"""python3 -m vtx4000: a tiny command-line host, for people without vtxctl on PATH.

    python3 -m vtx4000 --sim demo
    python3 -m vtx4000 --gpib 0::7 set-voltage 5 output on read-voltage
"""
import argparse
import sys
from typing import Callable, Dict, List, Optional, Tuple

from . import __version__
from .errors import Vtx4000Error
from .sim import SimulatedSupply
from .supply import Supply

# Each command: number of arguments it takes, and what it does with them.
Action = Callable[[Supply, List[str]], Optional[str]]


def _number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise SystemExit("vtx4000: not a number: %r" % text) from None


def _switch(text: str) -> bool:
    if text not in ("on", "off"):
        raise SystemExit("vtx4000: output takes on or off, not %r" % text)
    return text == "on"


def _demo(supply: Supply, _: List[str]) -> str:
    supply.set_voltage(12.3456)
    supply.set_current(1.5)
    supply.output(True)
    volts, amps = supply.read_voltage(), supply.read_current()
    supply.standby()
    return "%.4f V  %.4f A" % (volts, amps)


COMMANDS: Dict[str, Tuple[int, Action]] = {
    "set-voltage": (1, lambda s, a: s.set_voltage(_number(a[0]))),
    "set-current": (1, lambda s, a: s.set_current(_number(a[0]))),
    "output": (1, lambda s, a: s.output(_switch(a[0]))),
    "read-voltage": (0, lambda s, a: "%.4f V" % s.read_voltage()),
    "read-current": (0, lambda s, a: "%.4f A" % s.read_current()),
    "write": (1, lambda s, a: s.write(a[0])),
    "read": (0, lambda s, a: s.read()),
    "query": (1, lambda s, a: s.query(a[0])),
    "standby": (0, lambda s, a: s.standby()),
    "invalidate": (0, lambda s, a: s.invalidate()),
    "demo": (0, _demo),
}


def _gpib(text: str) -> Tuple[int, int, int]:
    parts = text.split("::")
    if not 2 <= len(parts) <= 3 or not all(p.isdigit() for p in parts):
        raise argparse.ArgumentTypeError("expected BOARD::PRIMARY[::SECONDARY]")
    numbers = [int(p) for p in parts] + [0]
    return numbers[0], numbers[1], numbers[2]


def _plan(words: List[str]) -> List[Tuple[str, List[str]]]:
    """The commands with their arguments, or a usage error before anything opens."""
    plan, i = [], 0
    while i < len(words):
        name = words[i]
        if name not in COMMANDS:
            raise SystemExit("vtx4000: unknown command %r (commands: %s)"
                             % (name, ", ".join(COMMANDS)))
        count = COMMANDS[name][0]
        if i + 1 + count > len(words):
            raise SystemExit("vtx4000: %s needs %d argument(s)" % (name, count))
        args = words[i + 1:i + 1 + count]
        if name in ("set-voltage", "set-current"):
            _number(args[0])
        elif name == "output":
            _switch(args[0])
        plan.append((name, args))
        i += 1 + count
    return plan


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m vtx4000",
                                     description="Drive a Vtx4000 supply through the plug-in.")
    parser.add_argument("--gpib", type=_gpib, default=(0, 5, 0),
                        help="BOARD::PRIMARY[::SECONDARY] (default 0::5)")
    parser.add_argument("--sim", action="store_true",
                        help="start vtxsim on a loopback port and drive its supply")
    parser.add_argument("--plugin", help="path of libvtx4000.so")
    parser.add_argument("--timeout", type=int, metavar="MS",
                        help="VISA time-out of the session, milliseconds (default 5000)")
    parser.add_argument("--version", action="version", version="vtx4000 " + __version__)
    parser.add_argument("commands", nargs="+", metavar="COMMAND",
                        help=", ".join(COMMANDS))
    options = parser.parse_args(argv)
    try:
        plan = _plan(options.commands)
    except SystemExit as usage:
        print(usage, file=sys.stderr)
        return 2
    board, primary, secondary = options.gpib
    sim = SimulatedSupply(board, primary) if options.sim else None
    try:
        if sim:
            sim.start()
        with Supply.open(board, primary, secondary, plugin=options.plugin,
                         timeout=options.timeout) as supply:
            for name, args in plan:
                result = COMMANDS[name][1](supply, args)
                print("%s: %s" % (name, "ok" if result is None else result))
        return 0
    except Vtx4000Error as error:
        print("vtx4000: %s" % error, file=sys.stderr)
        return 1
    finally:
        if sim:
            sim.stop()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A door controller: a finger that matches an enrolled slot opens the door.

    door_controller.py /dev/ttyUSB0            # forever, until Ctrl+C
    door_controller.py /dev/ttyUSB0 --fingers 3

Each round asks the module to identify the finger on the sensor; a match opens the door for a few
seconds through the relay (here a stand-in that says what it would do). Ctrl+C cancels the wait on
the module, so it is left ready, and ends the loop.
"""

import argparse
import sys
import time

import quillon


class Relay:
    """Stands in for the door's relay: a real controller switches a GPIO line here."""

    def __init__(self, out=sys.stdout):
        self.out = out
        self.opened_for = []

    def open_for(self, slot, seconds):
        self.opened_for.append(slot)
        print(f"door open for slot {slot} ({seconds} s)", file=self.out, flush=True)


def handle_one_finger(module, relay, seconds=3, say=print):
    """Identifies one finger; opens the door when it matches. The slot, or None."""
    try:
        slot = module.identify(on_prompt=lambda prompt: say(prompt))
    except quillon.ModuleError as error:
        # The module's finger time-out, a bad image: nobody is let in, the loop goes on.
        say(f"no match ({error.text})")
        return None
    if slot is None:
        say("finger not enrolled: door stays closed")
        return None
    relay.open_for(slot, seconds)
    return slot


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", help="the module's device path")
    parser.add_argument("--baud", default="auto", help="a rate, or auto (default)")
    parser.add_argument("--password", help="the module's device password, when it has one")
    parser.add_argument("--fingers", type=int, help="stop after this many fingers")
    args = parser.parse_args(argv)
    relay = Relay()
    try:
        with quillon.open(args.port, baud=args.baud if args.baud == "auto" else int(args.baud),
                          password=args.password) as module:
            handled = 0
            while args.fingers is None or handled < args.fingers:
                handle_one_finger(module, relay)
                handled += 1
                time.sleep(0.1)
    except KeyboardInterrupt:
        print("stopped")
    except quillon.LineError as error:
        print(f"the module cannot be reached: {error.reason}", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())

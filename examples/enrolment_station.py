#!/usr/bin/env python3
"""An enrolment station: a person's finger into the first free slot, with the module's prompts.

    enrolment_station.py /dev/ttyUSB0 --keep templates/

The module asks for the finger three times ("Input your finger", "Two More", "One More"); each of
its prompts is shown as it comes. The new slot is verified with the same finger, and its template
kept in a .fpt file, so that it can be written into another module later.
"""

import argparse
import os
import sys

import quillon

TELL = {
    quillon.PromptKind.INPUT_FINGER: "Place your finger on the sensor.",
    quillon.PromptKind.TWO_MORE: "Lift it, and place it again (two more).",
    quillon.PromptKind.ONE_MORE: "Lift it, and place it once more.",
    quillon.PromptKind.RELEASE_FINGER: "Lift your finger.",
    quillon.PromptKind.BAD_QUALITY: "That did not read well: place it again.",
}


def show(prompt):
    print(TELL.get(prompt.kind, str(prompt)), flush=True)


def enrol(module, keep=None):
    """Enrols a finger into the first empty slot, verifies it and keeps its template. The slot."""
    slot = module.get_empty_id()
    print(f"Enrolling into slot {slot}.", flush=True)
    module.enroll(slot, on_prompt=show)
    print("Now once more, to check.", flush=True)
    if not module.verify(slot, on_prompt=show):
        module.clear_template(slot)
        raise SystemExit("the check did not match: the slot is cleared, try again")
    if keep:
        os.makedirs(keep, exist_ok=True)
        path = os.path.join(keep, f"slot-{slot:04d}.fpt")
        quillon.save_template(path, module.read_template(slot))
        print(f"Template kept in {path}.", flush=True)
    print(f"Enrolled: slot {slot}.", flush=True)
    return slot


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", help="the module's device path")
    parser.add_argument("--password", help="the module's device password, when it has one")
    parser.add_argument("--keep", help="a folder for the new template's .fpt file")
    args = parser.parse_args(argv)
    try:
        with quillon.open(args.port, baud="auto", password=args.password) as module:
            enrol(module, args.keep)
    except KeyboardInterrupt:
        print("cancelled: nothing was enrolled")
        return 130
    except quillon.ModuleError as error:
        print(f"the module refused: {error.text}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

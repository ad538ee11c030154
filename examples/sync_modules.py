#!/usr/bin/env python3
"""Keeps several modules in step with one: every template of the first goes into the others.

    sync_modules.py /dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyUSB2

A slot the first module holds is written into each other module where that slot is empty; a slot
that holds another template there is reported and left alone. Each write is read back.
"""

import argparse
import sys

import quillon


def enrolled_slots(module):
    """The slots that hold a template, found without asking for all 3000."""
    count = module.get_enroll_count()
    slots = []
    slot = 1
    while len(slots) < count and slot <= 3000:
        if module.get_template_status(slot):
            slots.append(slot)
        slot += 1
    return slots


def sync(source, targets, say=print):
    """Copies source's templates into targets. How many slots were written, and the conflicts."""
    written = 0
    conflicts = []
    for slot in enrolled_slots(source):
        record = source.read_template(slot)
        for target in targets:
            if target.get_template_status(slot):
                if target.read_template(slot) != record:
                    conflicts.append((target.port, slot))
                    say(f"{target.port}: slot {slot} holds another template, left alone")
                continue
            target.write_template(slot, record)
            if target.read_template(slot) != record:
                raise quillon.Error(f"{target.port}: slot {slot} reads back otherwise")
            written += 1
            say(f"{target.port}: slot {slot} written")
    return written, conflicts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="the module whose templates the others get")
    parser.add_argument("targets", nargs="+", help="the modules to bring in step")
    args = parser.parse_args(argv)
    modules = []
    try:
        source = quillon.open(args.source, baud="auto")
        modules.append(source)
        for port in args.targets:
            modules.append(quillon.open(port, baud="auto"))
        written, conflicts = sync(source, modules[1:])
        print(f"{written} templates written, {len(conflicts)} slots in conflict")
        return 1 if conflicts else 0
    except quillon.Error as error:
        print(error, file=sys.stderr)
        return 3
    finally:
        for module in modules:
            module.close()


if __name__ == "__main__":
    sys.exit(main())

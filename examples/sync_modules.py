#!/usr/bin/env python3
"""Keeps several modules in step with one: every template of the first goes into the others.

    sync_modules.py /dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyUSB2

A slot the first module holds is written into each other module where that slot is empty; a slot
that holds another template there is reported and left alone. Each write is read back (quillon.clone).
"""

import argparse
import sys

import quillon


def sync(source, targets, say=print):
    """Copies source's templates into targets. How many slots were written, and the conflicts."""
    written = 0
    conflicts = []
    for target in targets:
        for slot in quillon.clone(source, target).slots:
            if slot.outcome == "written":
                written += 1
                say(f"{target.port}: slot {slot.slot} written")
            elif slot.outcome == "skipped":
                conflicts.append((target.port, slot.slot))
                say(f"{target.port}: slot {slot.slot} holds another template, left alone")
            elif not slot.succeeded:
                raise quillon.Error(f"{target.port}: slot {slot.slot} {slot.outcome}: {slot.reason}")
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

#!/usr/bin/env python3
"""Runs the property targets of the readers of outside input (tests/properties.py) for a time
budget each, on fresh random cases:

    python3 fuzz.py [--seconds N] [TARGET...]

Prints per target "devbackend/NAME: N runs, N findings" (and the falsifying case of a
finding); exits 1 when any target has a finding."""

import argparse
import os
import sys
import time

from hypothesis import HealthCheck, given, settings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tests.properties import TARGETS  # noqa: E402

# Cases per round; the budget is looked at between rounds.
ROUND = 1000


def run(target, seconds):
    """(cases tried, the error of a finding or None) within the budget."""
    cases = 0

    def counted(example):
        nonlocal cases
        cases += 1
        target.check(example)

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        one_round = settings(
            max_examples=ROUND,
            database=None,
            deadline=None,
            suppress_health_check=list(HealthCheck),
            report_multiple_bugs=False,
        )(given(target.strategy)(counted))
        try:
            one_round()
        except Exception as error:
            return cases, error
    return cases, None


def main(argv=None):
    names = [t.name for t in TARGETS]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=10.0, help="budget per target")
    parser.add_argument("targets", nargs="*", metavar="TARGET", help="one of: " + ", ".join(names))
    args = parser.parse_args(argv)
    unknown = [n for n in args.targets if n not in names]
    if unknown:
        parser.error("unknown target: " + ", ".join(unknown))
    chosen = [t for t in TARGETS if not args.targets or t.name in args.targets]
    found = 0
    for target in chosen:
        started = time.monotonic()
        cases, error = run(target, args.seconds)
        took = time.monotonic() - started
        print(
            f"devbackend/{target.name}: {cases} runs, {int(error is not None)} findings"
            f" ({took:.0f} s)",
            flush=True,
        )
        if error is not None:
            found += 1
            print(f"  {type(error).__name__}: {str(error)[:2000]}", flush=True)
            for note in getattr(error, "__notes__", []):
                print(f"  {note[:2000]}", flush=True)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

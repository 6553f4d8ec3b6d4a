#!/usr/bin/env python3
"""Reads one test runner's report and prints "passed failed" for it.

usage: tally.py junit|vitest|playwright|unittest REPORT
"""
import json
import re
import sys
import xml.etree.ElementTree as ET


def junit(path):
    passed = failed = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status", "run")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed += 1
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            continue
        else:
            passed += 1
    return passed, failed


def vitest(path):
    data = json.load(open(path, encoding="utf-8"))
    return data["numPassedTests"], data["numFailedTests"]


def playwright(path):
    stats = json.load(open(path, encoding="utf-8"))["stats"]
    return stats["expected"] + stats.get("flaky", 0), stats["unexpected"]


def unittest(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    ran = re.findall(r"^Ran (\d+) tests?", text, re.M)
    if not ran:
        raise ValueError("no unittest summary")
    total = int(ran[-1])
    failed = sum(int(n) for n in re.findall(r"(?:failures|errors)=(\d+)", text.splitlines()[-1] if text.strip() else ""))
    skipped = sum(int(n) for n in re.findall(r"skipped=(\d+)", text.splitlines()[-1] if text.strip() else ""))
    return total - failed - skipped, failed


def main():
    kind, path = sys.argv[1], sys.argv[2]
    passed, failed = {"junit": junit, "vitest": vitest, "playwright": playwright, "unittest": unittest}[kind](path)
    print(passed, failed)


if __name__ == "__main__":
    main()

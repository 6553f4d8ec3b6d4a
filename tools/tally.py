#!/usr/bin/env python3
"""Reads one test runner's report and prints "passed failed" for it, then one line per failed
or flaky test naming it (CI shows only the end of the log, so the names must reach the
summary).

usage: tally.py junit|vitest|playwright|unittest REPORT
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET


def junit(path):
    passed, failed = 0, []
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status", "run")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed.append(case.get("name", "?"))
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            continue
        else:
            passed += 1
    return passed, failed, []


def vitest(path):
    data = json.load(open(path, encoding="utf-8"))
    failed = [
        f"{os.path.basename(result['name'])} › {test['fullName']}"
        for result in data["testResults"]
        for test in result["assertionResults"]
        if test["status"] == "failed"
    ]
    # A file that fails to load has no test results of its own but still counts.
    failed += ["?"] * (data["numFailedTests"] - len(failed))
    return data["numPassedTests"], failed, []


def playwright(path):
    data = json.load(open(path, encoding="utf-8"))
    failed, flaky = [], []

    def walk(suite):
        for spec in suite.get("specs", []):
            for test in spec.get("tests", []):
                name = f"{spec['file']}:{spec['line']} › {spec['title']}"
                if test.get("status") == "unexpected":
                    failed.append(name)
                elif test.get("status") == "flaky":
                    flaky.append(f"{name} (flaky: passed on retry)")
        for child in suite.get("suites", []):
            walk(child)

    for suite in data.get("suites", []):
        walk(suite)
    stats = data["stats"]
    failed += ["?"] * (stats["unexpected"] - len(failed))
    return stats["expected"] + stats.get("flaky", 0), failed, flaky


def unittest(path):
    # Needs the verbose run (-v). A test counts once whatever its subtests did, so the failed
    # tests are the distinct names in the FAIL:/ERROR: headers.
    text = open(path, encoding="utf-8", errors="replace").read()
    ran = re.findall(r"^Ran (\d+) tests?", text, re.M)
    if not ran:
        raise ValueError("no unittest summary")
    failed = sorted(set(re.findall(r"^(?:FAIL|ERROR): (\S+ \([^)]*\))", text, re.M)))
    skipped = len(re.findall(r" \.\.\. skipped", text))
    return int(ran[-1]) - len(failed) - skipped, failed, []


def main():
    kind, path = sys.argv[1], sys.argv[2]
    passed, failed, notes = {
        "junit": junit,
        "vitest": vitest,
        "playwright": playwright,
        "unittest": unittest,
    }[kind](path)
    print(passed, len(failed))
    for name in failed + notes:
        print(name)


if __name__ == "__main__":
    main()

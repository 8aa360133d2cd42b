#!/usr/bin/env python3
"""Prints the test time of each test program of a CTest run, from CTest's own
JUnit file (ctest.xml, from --output-junit) in RESULTS_DIR:

    report-times.py RESULTS_DIR

One line a program (a program split into shards is one line per shard, then
their sum and longest), longest first, and the sum of all; the run's wall
time is CTest's own last line above. Exits 0 whatever it finds: the caller
decides what the run's result is.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

CTEST_FILE = "ctest.xml"
SHARD = re.compile(r"^(?P<program>.+)-(?P<k>\d+)$")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = os.path.join(sys.argv[1], CTEST_FILE)
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"times: no usable CTest results in {path} ({error})")
        return 0
    rows = []
    for case in root.iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            seconds = 0.0
        rows.append((case.get("name", "?"), seconds, case.get("status", "")))
    if not rows:
        print("times: CTest ran no test")
        return 0
    shards = {}
    for name, seconds, _ in rows:
        match = SHARD.match(name)
        if match:
            shards.setdefault(match.group("program"), []).append(seconds)
    print("Test time of each program (s):")
    width = max(len(name) for name, _, _ in rows)
    for name, seconds, status in sorted(rows, key=lambda row: -row[1]):
        word = "" if status in ("run", "") else f"  ({status})"
        print(f"  {name:<{width}}  {seconds:8.1f}{word}")
    for program, times in sorted(shards.items()):
        if len(times) > 1:
            print(f"  {program} in {len(times)} shards: {sum(times):.1f} in all, {max(times):.1f} the longest")
    print(f"  all programs: {sum(seconds for _, seconds, _ in rows):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Names what failed in a CTest run, from files that survive the programs' stdout:

    report-failures.py RESULTS_DIR

RESULTS_DIR holds CTest's own JUnit file (ctest.xml, from --output-junit), one
gtest XML per test program (<program>.xml) and the crash guard's files: for a
program it ended, <program>.crash.txt, and <program>.failures.txt, the failed
cases written as they end. For each test program CTest counts as failed, this
prints its failing cases with their messages, its crash line, and, when it
left no results or cut-off ones (it crashed, hung or was killed before gtest
wrote them), the cases that failed before that. The crash file holds the
guard's line of a crash ("CRASH in ...") or of a case that met its bound
("HUNG in ..."). Exits 0; the caller decides what the run's result is.
"""
import os
import sys
import xml.etree.ElementTree as ET

CTEST_FILE = "ctest.xml"
CRASH_SUFFIX = ".crash.txt"
FAILURES_SUFFIX = ".failures.txt"
MESSAGE_INDENT = "      "


def failed_programs(results_dir):
    """The failed CTest tests, each with CTest's message about it (often empty)."""
    path = os.path.join(results_dir, CTEST_FILE)
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"report: no usable CTest results in {path} ({error})")
        return None
    failed = []
    for case in root.iter("testcase"):
        failure = case.find("failure")
        if case.get("status") == "fail" or failure is not None:
            word = failure.get("message", "") if failure is not None else ""
            failed.append((case.get("name"), word))
    return failed


def failing_cases(xml_path):
    """(case name, message) of each failing gtest case; raises on a cut-off file."""
    root = ET.parse(xml_path).getroot()
    cases = []
    for case in root.iter("testcase"):
        failures = case.findall("failure")
        if not failures:
            continue
        name = f"{case.get('classname')}.{case.get('name')}"
        message = "\n".join((f.text or f.get("message", "")).strip() for f in failures)
        cases.append((name, message))
    return cases


def indented(text):
    return "\n".join(MESSAGE_INDENT + line for line in text.splitlines())


def print_failures_so_far(results_dir, program):
    path = os.path.join(results_dir, program + FAILURES_SUFFIX)
    if not os.path.exists(path):
        print("  no case had failed before that")
        return
    print("  cases that had failed before that:")
    with open(path, encoding="utf-8", errors="replace") as failures:
        for line in failures.read().splitlines():
            print("  " + line)


def report_program(results_dir, program, ctest_word):
    xml_path = os.path.join(results_dir, program + ".xml")
    crash_path = os.path.join(results_dir, program + CRASH_SUFFIX)
    about = f" (CTest: {ctest_word})" if ctest_word else ""
    print(f"{program}: FAILED{about}")
    if os.path.exists(crash_path):
        with open(crash_path, encoding="utf-8", errors="replace") as crash:
            print(f"  ended by the crash guard: {crash.read().strip()}")
    if not os.path.exists(xml_path):
        print(f"  left no results ({xml_path} is missing): it crashed, hung or was killed before its end")
        print_failures_so_far(results_dir, program)
        return
    try:
        cases = failing_cases(xml_path)
    except ET.ParseError as error:
        print(f"  left cut-off results ({xml_path}: {error}): it ended while writing them")
        print_failures_so_far(results_dir, program)
        return
    if not cases:
        print("  its results name no failing case; see its output above")
    for name, message in cases:
        print(f"  {name}")
        if message:
            print(indented(message))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results_dir = sys.argv[1]
    failed = failed_programs(results_dir)
    if failed is None:
        return 0
    if not failed:
        print("report: CTest counts no test program as failed")
        return 0
    print("Failed test programs and their failing cases:")
    for program, word in failed:
        report_program(results_dir, program, word)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Scenarios and expected screens for the end-to-end tests.

A test script is a set of scenarios, one function each, marked @scenario and
run in order by run_scenarios(). Each runs on its own: a scenario that fails
is reported and the next one still runs, and the script fails when any did.

Expected screens are data: a short text file per screen in screens/, the
rows as the terminal shows them (UTF-8, trailing blanks dropped, the blank
rows at the bottom left out), compared whole by expect_screen().
"""

import difflib
import os
import shutil
import sys
import tempfile
import traceback

from harness import SKIPPED, check, end_checks

SCREENS_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")

_scenarios = []
_scratch_directories = []


def scenario(function):
    """Marks `function` as a scenario of this script."""
    _scenarios.append(function)
    return function


def run_scenarios():
    """Runs every scenario, each whatever became of the ones before; exits 1 if any
    failed, else as skipped (77) if any was skipped (harness.skip, or skip_all within it)."""
    failed, skipped = [], []
    for function in _scenarios:
        try:
            function()
            continue
        except SystemExit as stop:  # a failed check or a skip: its message is out already
            if stop.code in (0, None):
                continue
            if stop.code == SKIPPED:
                skipped.append(function.__name__)
                continue
        except Exception:  # noqa: BLE001 - any error fails this scenario alone
            traceback.print_exc()
        print("FAIL: scenario %s" % function.__name__, file=sys.stderr)
        failed.append(function.__name__)
    if failed:
        print("%d of %d scenarios failed: %s" % (len(failed), len(_scenarios), ", ".join(failed)), file=sys.stderr)
        sys.exit(1)
    print("%d scenarios passed" % (len(_scenarios) - len(skipped)))
    for directory in _scratch_directories:
        shutil.rmtree(directory, ignore_errors=True)
    end_checks()


def scratch_directory(files=None):
    """A fresh start directory holding `files` (name: bytes); removed once every
    scenario has passed (kept when one failed, to be looked at)."""
    directory = tempfile.mkdtemp(prefix="encrypt-e2e-")
    _scratch_directories.append(directory)
    for name, data in (files or {}).items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
    return directory


def screen_rows(session):
    """The rows on the screen now, trailing blanks dropped, the blank rows at the bottom left out."""
    rows = [line.rstrip() for line in session.screen.display]
    while rows and not rows[-1]:
        rows.pop()
    return rows


def expected_screen(name):
    with open(os.path.join(SCREENS_DIRECTORY, name + ".txt"), encoding="utf-8") as screen:
        return [line.rstrip() for line in screen.read().rstrip("\n").split("\n")]


def expect_screen(session, name):
    """The screen is now exactly screens/NAME.txt."""
    expected = expected_screen(name)
    actual = screen_rows(session)
    difference = "\n".join(difflib.unified_diff(expected, actual, "screens/%s.txt" % name, "the screen", lineterm=""))
    check(actual == expected, "the screen is not %s:\n%s" % (name, difference))

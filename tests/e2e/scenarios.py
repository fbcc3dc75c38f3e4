"""Scenarios and expected screens for the end-to-end tests.

A test script is a set of scenarios, one function each, marked @scenario and
run in order by run_scenarios(). Each runs on its own: a scenario that fails
is reported and the next one still runs, and the script fails when any did.
What scenarios share (a fixture, a reference run, runs started together so
that their waits overlap) is made before them, at the script's top.

Marked @scenario(valgrind=True), a scenario also runs under valgrind's memory
checker when the script is given --valgrind, which runs only those: it must
then start the program itself (not through a shell), and `children` names
the programs its runs start in turn, whose reports are checked too. The
timing checks of a scenario hold under valgrind as elsewhere, so the marked
ones are those whose limits only bound a wait.

Expected screens are data: a short text file per screen in screens/, the
rows as the terminal shows them (UTF-8, trailing blanks dropped, the blank
rows at the bottom left out), compared whole by expect_screen().
"""

import collections
import concurrent.futures
import difflib
import multiprocessing
import os
import shutil
import sys
import tempfile
import threading
import time
import traceback

import harness
from harness import SKIPPED, check, end_checks, fail

SCREENS_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")

Scenario = collections.namedtuple("Scenario", "function valgrind children")
_scenarios = []
_scratch_directories = []


def scenario(function=None, *, valgrind=False, children=()):
    """Marks `function` as a scenario of this script; `valgrind`: it runs under valgrind
    too, its runs starting the programs named in `children`."""
    def mark(function):
        _scenarios.append(Scenario(function, valgrind, tuple(children)))
        return function
    return mark(function) if function else mark


def _run(chosen):
    """Runs the scenario `chosen`: None when it passed, else SKIPPED or "failed"."""
    try:
        try:
            chosen.function()
        except BaseException:
            if harness.memory_checker is not None:
                harness.memory_checker.discard_reports()  # not to be counted against the next scenario
            raise
        if harness.memory_checker is not None:
            reports = harness.memory_checker.check_reports(chosen.function.__name__, chosen.children)
            print("valgrind: %s: %d processes checked, no errors, no definite leaks"
                  % (chosen.function.__name__, reports), flush=True)
        return None
    except SystemExit as stop:  # a failed check or a skip: its message is out already
        if stop.code in (0, None):
            return None
        if stop.code == SKIPPED:
            return SKIPPED
    except Exception:  # noqa: BLE001 - any error fails this scenario alone
        traceback.print_exc()
    return "failed"


def run_scenarios():
    """Runs every scenario (under valgrind the marked ones), each whatever became of the
    ones before; exits 1 if any failed, else as skipped (77) if any was skipped
    (harness.skip, or skip_all within it)."""
    chosen = [each for each in _scenarios if each.valgrind or harness.memory_checker is None]
    if not chosen:
        fail("no scenario of this script is marked to run under valgrind")
    failed, skipped = [], []
    for each in chosen:
        outcome = _run(each)
        if outcome == SKIPPED:
            skipped.append(each.function.__name__)
        elif outcome:
            print("FAIL: scenario %s" % each.function.__name__, file=sys.stderr)
            failed.append(each.function.__name__)
    if failed:
        print("%d of %d scenarios failed: %s" % (len(failed), len(chosen), ", ".join(failed)), file=sys.stderr)
        sys.exit(1)
    print("%d scenarios passed" % (len(chosen) - len(skipped)))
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



def side_by_side(*parts):
    """Runs the functions `parts` at the same time, each on a thread of its own: for
    parts that mostly wait, as through the help screen's passes. Fails naming those
    that failed once every one has ended; else ends as skipped if one was skipped."""
    outcomes = {}

    def run(part):
        try:
            part()
            outcomes[part] = None
        except SystemExit as stop:  # a failed check or a skip: its message is out already
            outcomes[part] = None if stop.code in (0, None) else stop.code
        except Exception:  # noqa: BLE001 - any error fails this part alone
            traceback.print_exc()
            outcomes[part] = "failed"

    threads = [threading.Thread(target=run, args=(part,)) for part in parts]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    failed = [part.__name__ for part in parts if outcomes[part] not in (None, SKIPPED)]
    if failed:
        fail("failed side by side: " + ", ".join(failed))
    if SKIPPED in outcomes.values():
        sys.exit(SKIPPED)


def _play_job(play, job, name):
    """One job of play_jobs, in a worker process: (what play returned, None), or (None, why it failed)."""
    started = time.monotonic()
    directory = tempfile.mkdtemp(prefix="encrypt-e2e-job-")
    try:
        result = play(job, directory)
        shutil.rmtree(directory)  # kept when it failed
        return result, None
    except SystemExit:  # the harness has printed what failed
        return None, "%s (in %s)" % (name, directory)
    except Exception:  # noqa: BLE001 - any error fails this job alone
        return None, "%s (in %s): %s" % (name, directory, traceback.format_exc())
    finally:
        print("%-60s %.1f s" % (name, time.monotonic() - started), flush=True)


def play_jobs(play, jobs, workers, name_of, replay=""):
    """Plays `play(job, directory)` for every one of `jobs`, `workers` at a time in
    processes of their own, each in a fresh directory (kept when it fails); prints
    each job's time. Returns what the plays returned, in order; fails naming the
    failed jobs and `replay` (how to replay them) when any failed. `play` must be a
    function at the top of the script."""
    with concurrent.futures.ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("fork")) as pool:
        outcomes = list(pool.map(_play_job, [play] * len(jobs), jobs, [name_of(job) for job in jobs]))
    failures = [failure for _, failure in outcomes if failure]
    if failures:
        fail("%d of %d jobs failed%s:\n  %s" % (len(failures), len(jobs), " (%s)" % replay if replay else "",
                                                "\n  ".join(failures)))
    return [result for result, _ in outcomes]

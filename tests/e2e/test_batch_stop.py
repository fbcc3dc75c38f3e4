"""encrypt-batch stops within a tenth of a second of SIGTERM or SIGINT, in
the middle of a file: the files finished before stay whole, the one being
made leaves nothing (an earlier output under its name stays as it was), no
further file is begun, and the exit status is 1."""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (base_environment, binary_from_arguments, check, handlers_installed, limit_s,  # noqa: E402
                     seconds_to_end, stop_limit)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
# A file of NUL bytes without a block on disk: each NUL is a byte the line
# reading drops one at a time, so this file keeps a job busy for seconds.
LONG_FILE_BYTES = 8 << 30
POLL_S = 0.01


def shifted(text, key_sum):
    """The text encrypted as the cipher does for positions 1 and 2 (a shift of the key sum alone)."""
    return bytes(code + key_sum if code > 32 else code for code in text)


def stop_in_the_middle(number):
    directory = scratch_directory({"A.ZEC": shifted(b"ab", 8) + b"\r\n", "B.ZEC": shifted(b"cd", 8) + b"\r\n",
                                   "D.ZEC": shifted(b"ef", 8) + b"\r\n", "C.ZDC": b"earlier"})
    with open(os.path.join(directory, "C.ZEC"), "wb") as sparse:
        sparse.truncate(LONG_FILE_BYTES)
    process = subprocess.Popen([batch, "-d", "-k", "8", "-j", "1", "--force", "A.ZEC", "B.ZEC", "C.ZEC", "D.ZEC"],
                               cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=base_environment())
    deadline = time.monotonic() + limit_s()
    while not (os.path.exists(os.path.join(directory, "B.ZDC")) and handlers_installed(process.pid, number)):
        check(time.monotonic() < deadline and process.poll() is None, "B.ZDC never came")
        time.sleep(POLL_S)
    time.sleep(0.05)  # well inside C.ZEC, which takes seconds
    took = seconds_to_end(process, number)
    errors = process.stderr.read().decode()
    name = signal.Signals(number).name
    check(took <= stop_limit(batch) + POLL_S, "%s: ended %.3f s after the signal" % (name, took))
    check(process.returncode == 1, "%s: exit status %d" % (name, process.returncode))
    check("C.ZEC: stopped\n" in errors and "2 of 4 files not done" in errors, "%s: %r" % (name, errors))
    for output, text in (("A.ZDC", b"ab\r\n"), ("B.ZDC", b"cd\r\n")):
        with open(os.path.join(directory, output), "rb") as result:
            check(result.read() == text, "%s: %s is not whole" % (name, output))
    with open(os.path.join(directory, "C.ZDC"), "rb") as earlier:
        check(earlier.read() == b"earlier", "%s: C.ZDC was touched" % name)
    left = sorted(os.listdir(directory))
    check(left == ["A.ZDC", "A.ZEC", "B.ZDC", "B.ZEC", "C.ZDC", "C.ZEC", "D.ZEC"], "%s: left %s" % (name, left))
    shutil.rmtree(directory)


def holds_open(pid, name):
    folder = "/proc/%d/fd" % pid
    try:
        return any(os.readlink(os.path.join(folder, fd)).endswith("/" + name) for fd in os.listdir(folder))
    except OSError:
        return False


@scenario
def a_stop_drops_the_replacements_not_yet_made():
    """Replacements wait to be synced together: a stop drops those not yet
    made rather than sync (which may take long), and their earlier results stay."""
    directory = scratch_directory({"A.ZEC": shifted(b"ab", 8) + b"\r\n", "B.ZEC": shifted(b"cd", 8) + b"\r\n",
                                   "A.ZDC": b"earlier A", "B.ZDC": b"earlier B"})
    with open(os.path.join(directory, "C.ZEC"), "wb") as sparse:
        sparse.truncate(LONG_FILE_BYTES)
    process = subprocess.Popen([batch, "-d", "-k", "8", "-j", "1", "--force", "A.ZEC", "B.ZEC", "C.ZEC"],
                               cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=base_environment())
    deadline = time.monotonic() + limit_s()
    while not (holds_open(process.pid, "C.ZEC") and handlers_installed(process.pid)):
        check(time.monotonic() < deadline and process.poll() is None, "C.ZEC never begun")
        time.sleep(POLL_S)
    took = seconds_to_end(process, signal.SIGTERM)
    errors = process.stderr.read().decode()
    check(took <= stop_limit(batch) + POLL_S, "ended %.3f s after the signal" % took)
    check(process.returncode == 1, "exit status %d" % process.returncode)
    for name in ("A.ZEC", "B.ZEC", "C.ZEC"):
        check(name + ": stopped\n" in errors, "%s not told stopped: %r" % (name, errors))
    check("3 of 3 files not done" in errors, repr(errors))
    for output, text in (("A.ZDC", b"earlier A"), ("B.ZDC", b"earlier B")):
        with open(os.path.join(directory, output), "rb") as result:
            check(result.read() == text, "%s is not as it was" % output)
    left = sorted(os.listdir(directory))
    check(left == ["A.ZDC", "A.ZEC", "B.ZDC", "B.ZEC", "C.ZEC"], "left %s" % left)
    shutil.rmtree(directory)


@scenario
def sigterm_stops_within_a_tenth_of_a_second():
    stop_in_the_middle(signal.SIGTERM)


@scenario
def sigint_stops_within_a_tenth_of_a_second():
    stop_in_the_middle(signal.SIGINT)


if __name__ == "__main__":
    run_scenarios()

"""Encryption and decryption runs of the real program: the end screens, the
round trip through the convert prompt, a stop in the middle of a long run,
and a run with standard output redirected."""

import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end, limit_s,  # noqa: E402
                     run_lines_s)
from scenarios import expect_screen, run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import CLOSING, CONVERT_ANSWERS, line  # noqa: E402

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "MEMOS.TXT")

binary = binary_from_arguments()
with open(SAMPLE, "rb") as sample:
    plain = sample.read()
RUN_S = run_lines_s(plain.count(b"\r\n"))


def proc_count(path, name):
    """The number a /proc file gives after `name:`."""
    with open(path) as fields:
        for entry in fields:
            if entry.startswith(name + ":"):
                return int(entry.split()[1])
    raise RuntimeError("no %s in %s" % (name, path))


WAKES_PER_S = 64  # the host machine's wake interval while paced


def write_calls(pid):
    return proc_count("/proc/%d/io" % pid, "syscw")


def sleeps_of_main_thread(pid):
    return proc_count("/proc/%d/task/%d/status" % (pid, pid), "voluntary_ctxt_switches")


@scenario(valgrind=True, children=("encrypt-command",))
def round_trip_through_the_convert_prompt():
    directory = scratch_directory()
    shutil.copy(SAMPLE, os.path.join(directory, "memos.txt"))  # a lower-case host name is matched
    with Session(binary, ["E", "MEMOS.TXT", "413020"], directory=directory) as session:
        session.wait_for_text(CLOSING, duration_s=RUN_S)
        expect_screen(session, "encryption_end")
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "encryption")
    check(os.path.exists(os.path.join(directory, "MEMOS.ZEC")), "MEMOS.ZEC was not written")
    os.remove(os.path.join(directory, "memos.txt"))

    with Session(binary, ["C", "MEMOS.ZEC", "413020"], directory=directory) as session:
        session.wait_for_text(CONVERT_ANSWERS, duration_s=RUN_S)
        expect_screen(session, "decryption_prompt")
        session.send(b"\r")
        session.wait_for_text(CLOSING)
        expect_screen(session, "decryption_copied")
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "decryption")
    with open(os.path.join(directory, "MEMOS.TXT"), "rb") as back:
        check(back.read() == plain, "MEMOS.TXT did not come back byte for byte")
    shutil.rmtree(directory)


@scenario(valgrind=True)
def a_stop_in_a_long_run_keeps_every_line_written():
    lines = [b"line %05d of a long file" % number for number in range(20000)]
    directory = scratch_directory({"LONG.TXT": b"".join(line + b"\r\n" for line in lines)})
    with Session(binary, ["E", "LONG.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing LONG")
        session.pump(0.5)
        os.kill(session.pid, signal.SIGTERM)
        expect_clean_end(session, "SIGTERM during a run")
    with open(os.path.join(directory, "LONG.ZEC"), "rb") as partial:
        written = partial.read()
    check(written.endswith(b"\r\n"), "the partial output does not end with a whole line")
    count = written.count(b"\r\n")
    check(100 < count < len(lines), "%d lines kept after the stop" % count)
    shutil.rmtree(directory)


@scenario
def redirected_output_gets_the_texts():
    # The run finishes, the .ZEC is written and the texts go to the log.
    directory = scratch_directory()
    shutil.copy(SAMPLE, os.path.join(directory, "MEMOS.TXT"))
    with open(os.path.join(directory, "log"), "wb") as log:
        completed = subprocess.run([binary, "E", "MEMOS.TXT", "1"], stdin=subprocess.DEVNULL, stdout=log,
                                   cwd=directory, env=base_environment(), start_new_session=True,
                                   timeout=limit_s(RUN_S))
    check(completed.returncode == 0, "redirected run exit code %d" % completed.returncode)
    with open(os.path.join(directory, "log"), "rb") as log:
        text = log.read()
    check(b"\x1b" not in text, "escape sequences in the redirected output")
    check(text.endswith(b"in MEMOS   .ZEC\r\n" + line(CLOSING)),
          "redirected output ends %r" % text[-120:])
    check(os.path.getsize(os.path.join(directory, "MEMOS.ZEC")) == len(plain), "the .ZEC size differs")
    shutil.rmtree(directory)

@scenario
def a_paced_run_sleeps_once_a_wake_and_its_key_wait_not_at_all():
    # Paced by its tones, the program wakes 64 times a second and catches up
    # with the tones due, not once a tone (580 times a second), and draws one
    # frame a wake; waiting for a key, it does not wake at all. Lines of one
    # byte fill a block of the output only every 170 lines, so nearly every
    # write is a frame.
    paced_lines = 2000
    directory = scratch_directory({"PACED.TXT": b"a\r\n" * paced_lines})
    with Session(binary, ["E", "PACED.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing PACED")
        before, writes_before = sleeps_of_main_thread(session.pid), write_calls(session.pid)
        session.pump(1.0)
        sleeps = sleeps_of_main_thread(session.pid) - before
        writes = write_calls(session.pid) - writes_before
        check(sleeps <= WAKES_PER_S + 6, "%d sleeps in a second of a paced run" % sleeps)
        check(writes <= sleeps + 5, "%d writes for %d sleeps in a second of a paced run" % (writes, sleeps))
        session.wait_for_text(CLOSING, duration_s=run_lines_s(paced_lines))
        session.pump(0.3)  # the last tones play out
        before = sleeps_of_main_thread(session.pid)
        session.pump(1.0)
        sleeps = sleeps_of_main_thread(session.pid) - before
        check(sleeps == 0, "%d sleeps in a second of the closing wait" % sleeps)
        session.send(b"x")
        expect_clean_end(session, "paced run")
    shutil.rmtree(directory)


run_scenarios()

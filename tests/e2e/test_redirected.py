"""Standard output redirected: the file gets exactly the text the screen
would show, as code page 437 bytes with CR LF, and no escape sequences."""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, limit_s, run_lines_s,  # noqa: E402
                     run_without_terminal)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import CLOSING, ENCRYPTED, line  # noqa: E402

# Standard error is the terminal: the one line that says what the program waits for.
KEY_WAIT_NOTE = b"encrypt: press a key to go on (the screen's text goes to standard output)\r\n"

binary = binary_from_arguments()


def keys_only(session, how):
    """The terminal gave the keys and nothing else: nothing was drawn on it,
    only the note on standard error, and it is left in the modes it had."""
    end = session.wait_end()
    check(end == ("exit", 0), "%s: ended with %s" % (how, end))
    check(session.modes_now() == session.modes_before, "%s: terminal modes not restored" % how)
    check(session.output == KEY_WAIT_NOTE, "%s: %r was sent to the terminal" % (how, bytes(session.output[:120])))


@scenario
def without_a_terminal_a_wait_without_limit_ends_at_once():
    # No controlling terminal at all (a cron job): no keyboard, so the wait without
    # a time limit ends at once.
    directory = scratch_directory()
    code, output, seconds = run_without_terminal(binary, ["X"], directory)
    check(code == 0, "exit code %d without a terminal" % code)
    check(output == line(CLOSING), "standard output holds %r" % output)
    check(seconds < 2.0, "took %.2f s without a terminal" % seconds)


@scenario
def standard_output_in_a_file_leaves_the_terminal_alone():
    # On a terminal with standard output in a file: the text goes to the file, the
    # terminal is neither switched nor cleared nor drawn on, and a key still ends the wait.
    directory = scratch_directory()
    out_path = os.path.join(directory, "out.txt")
    with Session(binary, ["X"], directory=directory, stdout_path=out_path) as session:
        check(session.still_running(0.3), "the program did not wait for a key")
        with open(out_path, "rb") as out:
            check(out.read() == line(CLOSING), "the file does not hold the message before the wait")
        session.wait_for_key_wait()
        session.send(b"q")
        keys_only(session, "standard output in a file")


@scenario
def a_run_piped_into_a_reader():
    # A run piped into a reader ("encrypt E MEMOS.TXT 413020 | cat"): the reader gets
    # the texts, the terminal only gives the key.
    directory = scratch_directory({"MEMOS.TXT": b"first line\r\nsecond\r\n"})
    pipe_path = os.path.join(directory, "pipe")
    os.mkfifo(pipe_path)
    piped = bytearray()


    def read_pipe():
        with open(pipe_path, "rb") as pipe:
            while chunk := pipe.read(4096):
                piped.extend(chunk)


    reader = threading.Thread(target=read_pipe)
    reader.start()
    with Session(binary, ["E", "MEMOS.TXT", "413020"], directory=directory, stdout_path=pipe_path) as session:
        session.wait_for_key_wait(run_lines_s(2))
        session.send(b"q")
        keys_only(session, "standard output into a pipe")
    reader.join(limit_s())
    check(ENCRYPTED.encode() in piped and piped.endswith(line(CLOSING)), "piped: the reader got %r" % bytes(piped))


@scenario
def standard_streams_closed_at_start():
    # Standard streams closed at start (a daemon's child, "<&-"): they read as
    # empty and write nowhere, and no file or pipe the program opens is taken for
    # one of them. With standard input closed the convert prompt meets its end.
    for closed in ((0,), (1,), (0, 1, 2)):
        directory = scratch_directory({"A.TXT": b"first line\r\nsecond\r\n"})
        for arguments in (["E", "A.TXT", "1"], ["C", "A.ZEC", "1"]):
            completed = subprocess.run([binary] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       cwd=directory, env=base_environment(), start_new_session=True,
                                       timeout=limit_s(run_lines_s(2)),
                                       preexec_fn=lambda: [os.close(fd) for fd in closed])
            check(completed.returncode == 0,
                  "descriptors %s closed, %s: exit code %d" % (closed, arguments, completed.returncode))
        with open(os.path.join(directory, "A.ZDC"), "rb") as zdc:
            check(zdc.read() == b"first line\r\nsecond\r\n", "descriptors %s closed: the round trip failed" % (closed,))


run_scenarios()

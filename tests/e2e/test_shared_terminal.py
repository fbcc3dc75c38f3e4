"""The terminal shared with another program: a pager-like program
(pager_like.py) at either end of a pipe takes the terminal before the
program or after it and gives it back while the program still runs; the
terminal ends as it began. And a program without a controlling terminal
still draws on the terminal standard output goes to."""

import os
import re
import shlex
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, Session, binary_from_arguments, check, expect_clean_end,  # noqa: E402
                     run_lines_s, waits_for_key)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import dos_name, not_here  # noqa: E402

PAGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pager_like.py")
TAKEN = re.compile(rb"pager: taken")
GAVE_BACK = re.compile(rb"pager: gave back")
MEMOS = {"MEMOS.TXT": b"first line\r\nsecond\r\n"}

binary = binary_from_arguments()


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def descendant(session, path):
    """The pid of the process below the session's shell that runs the program or
    script at `path` (its first or second word), 0 while there is none."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                words = cmdline.read().split(b"\0")[:2]
            if path.encode() not in words:
                continue
            ancestor = int(entry)
            while ancestor > 1 and ancestor != session.pid:
                ancestor = parent_of(ancestor)
            if ancestor == session.pid:
                return int(entry)
        except (OSError, ValueError, IndexError):
            pass
    return 0


def pager_taken_and_program_waiting(session):
    """Waits until the pager has the terminal and the program waits for a key; the pager's pid."""
    session.wait_for_output(TAKEN)
    session.wait_until(lambda: descendant(session, binary) and descendant(session, PAGER), "both programs",
                       every_s=0.01)
    program, pager = descendant(session, binary), descendant(session, PAGER)
    session.wait_until(lambda: waits_for_key(program), "the program's wait for a key", run_lines_s(2),
                       every_s=0.002)
    return pager


def shared_run(pipeline, draws):
    """Runs `pipeline` (a shell command line; TAKEN names the FIFO the pager
    writes once it has the terminal) and ends it as a user would: the pager
    quits first, then Enter ends the program; the terminal is then as it began."""
    directory = scratch_directory(MEMOS)
    os.mkfifo(os.path.join(directory, "TAKEN"))
    with Session("/bin/sh", ["-c", pipeline], directory=directory) as session:
        pager = pager_taken_and_program_waiting(session)
        os.kill(pager, signal.SIGUSR1)
        session.wait_for_output(GAVE_BACK)
        session.send(b"\r")  # the terminal may be back in line mode: a line's end reaches the program
        expect_clean_end(session, pipeline, alternate_screen=draws)


PROGRAM = "%s E MEMOS.TXT 1" % shlex.quote(binary)
PAGER_COMMAND = "/usr/bin/python3 " + shlex.quote(PAGER)
INPUT_ENDED = re.compile(rb"pager: input ended")


def pager_holding_past_the_program(how_it_ends, then):
    """`encrypt ... | less` where less took the terminal after the program, so
    that it saved the program's raw modes as the ones to put back, and the
    program ends first (its output closes while the pager still holds the
    terminal); then the pager ends as `how_it_ends(pager)` makes it, and
    `then(session)` checks the end."""
    directory = scratch_directory(MEMOS)
    pipeline = "%s | %s holding" % (PROGRAM, PAGER_COMMAND)
    with Session("/bin/sh", ["-c", pipeline], directory=directory) as session:
        pager = pager_taken_and_program_waiting(session)
        session.send(b"\r")
        session.wait_for_output(INPUT_ENDED)
        how_it_ends(pager)
        then(session)


@scenario
def a_pager_before_the_program_on_its_left():
    # The program draws on the terminal; the pager had it first and gives back its line mode.
    shared_run("%s first TAKEN | { read x < TAKEN; exec %s; }" % (PAGER_COMMAND, PROGRAM), draws=True)


@scenario
def a_pager_before_the_program_on_its_right():
    # "encrypt E MEMOS.TXT 1 | less" where less was first to take the terminal.
    shared_run("{ read x < TAKEN; exec %s; } | %s first TAKEN" % (PROGRAM, PAGER_COMMAND), draws=False)


@scenario
def a_pager_after_the_program_on_its_right():
    shared_run("%s | { %s after; cat > /dev/null; }" % (PROGRAM, PAGER_COMMAND), draws=False)


@scenario
def a_pager_after_the_program_that_ends_last():
    # The pager puts back the program's raw modes; the terminal must still end as it began.
    def ends_clean(session):
        session.wait_for_output(GAVE_BACK)
        expect_clean_end(session, "the pager ending last", alternate_screen=False)

    pager_holding_past_the_program(lambda pager: os.kill(pager, signal.SIGUSR1), ends_clean)


@scenario
def a_pager_after_the_program_killed_while_it_holds_the_terminal():
    # Nobody puts anything back, but the program does not wait for ever.
    def ends(session):
        end = session.wait_end()
        check(end[0] == "exit", "the pipeline ended with %s" % (end,))

    pager_holding_past_the_program(lambda pager: os.kill(pager, signal.SIGKILL), ends)


@scenario
def without_a_controlling_terminal_the_screen_is_still_drawn():
    # Standard output is the terminal, but it is not the controlling one: the
    # failure's message shows there, and with no keyboard the wait runs its time.
    with Session("/usr/bin/setsid", ["-w", binary, "E", "NOFILE.TXT", "1"], directory=scratch_directory()) as session:
        session.wait_for_text(not_here(dos_name("NOFILE.TXT")))
        expect_clean_end(session, "setsid", duration_s=TRAP_WAIT_S)


run_scenarios()

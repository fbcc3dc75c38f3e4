"""The error trap on the real program: the message as it stands on the
screen, a key ending its wait at once, and the unpressed wait of 91 clock
ticks."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (LEAVE_ALTERNATE, TICK_S, TRAP_WAIT_S, Session, base_environment, binary_from_arguments,  # noqa: E402
                     check, expect_clean_end, limit_s)
from scenarios import run_scenarios, scenario, scratch_directory, screen_rows  # noqa: E402
from screen_texts import RETRY, dos_name, line, not_here  # noqa: E402

binary = binary_from_arguments()

# Each failure's screen, whole: its first row, then the request to retry.
TRAP_SCREENS = [
    (["E", "MEMOS", "1234"], not_here("MEMOS 12.   ")),
    (["E", "MEMOS.T", "1"], not_here("MEMOS   .T 1")),
    (["E", "MEMOS.TXT", "1%2"], not_here(dos_name("MEMOS.TXT"))),
    (["C", "NOWHERE.ZEC", "413020"], not_here(dos_name("NOWHERE.ZEC"))),
    (["E"], not_here("        .   ")),
]


# The run without a terminal waits the trap's time in full: started before
# the scenarios, it waits beside them (not under valgrind, which runs only
# the scenarios marked for it).
if harness.memory_checker is None:
    refused_character = subprocess.Popen(
        [binary, "E", "MEMOS.TXT", "1"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        cwd=scratch_directory({"MEMOS.TXT": b"Dear all,\r\nthe \xffoffice\r\n"}), env=base_environment(),
        start_new_session=True)


@scenario
def each_failure_shows_the_message_and_a_key_ends_its_wait():
    for arguments, first_row in TRAP_SCREENS:
        with Session(binary, arguments) as session:
            session.wait_for_text(RETRY)
            rows = screen_rows(session)
            check(rows == [first_row, RETRY], "%s: the screen is\n%s" % (arguments, "\n".join(rows)))
            check((session.screen.cursor.y, session.screen.cursor.x) == (2, 0) or session.screen.cursor.hidden,
                  "%s: cursor not at row 3" % arguments)
            session.wait_for_key_wait()
            session.send(b" ")
            started = time.monotonic()
            expect_clean_end(session, " ".join(arguments))
            check(time.monotonic() - started < 0.5, "%s: the key did not end the wait at once" % arguments)


@scenario
def unpressed_the_wait_lasts_91_ticks():
    # Less at most one.
    with Session(binary, ["E", "MEMOS"]) as session:
        shown = session.wait_for_text(RETRY)
        expect_clean_end(session, "unpressed wait", duration_s=TRAP_WAIT_S)
        ended = session.read_time
        waited = ended - shown
        print("unpressed trap wait: %.3f s (91 ticks = %.3f s)" % (waited, TRAP_WAIT_S))
        check(TRAP_WAIT_S - 2 * TICK_S <= waited <= TRAP_WAIT_S + TICK_S,
              "the unpressed wait took %.3f s, expected 91 ticks (%.3f s) within a tick" % (waited, TRAP_WAIT_S))


@scenario(valgrind=True)
def the_cause_follows_on_standard_error_once_the_terminal_is_given_back():
    with Session(binary, ["E", "NOTES.TXT", "1"]) as session:
        session.wait_for_text(RETRY)
        session.wait_for_key_wait()
        session.send(b" ")
        expect_clean_end(session, "cause")
        after = bytes(session.output)[list(LEAVE_ALTERNATE.finditer(session.output))[-1].end():]
        check(after.endswith(b"encrypt: NOTES.TXT: no such file in this directory\r\n"),
              "after the screen was given back: %r" % after)


@scenario
def a_refused_character_is_told_by_line_and_column():
    # Without a terminal: standard output keeps the PC's message, standard error says why.
    output, errors = refused_character.communicate(timeout=limit_s(TRAP_WAIT_S))
    check(errors == b"encrypt: MEMOS.TXT: line 2, column 5: a character this key cannot encrypt\n",
          "standard error: %r" % errors)
    check(output.endswith(line(not_here(dos_name("MEMOS.TXT"))) + line(RETRY)), "standard output: %r" % output[-120:])


run_scenarios()

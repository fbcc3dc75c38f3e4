"""The error trap on the real program: the message as it stands on the
screen, a key ending its wait at once, and the unpressed wait of 91 clock
ticks."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TICK_S, TRAP_WAIT_S, Session, binary_from_arguments, check, expect_clean_end  # noqa: E402
from scenarios import run_scenarios, scenario, screen_rows  # noqa: E402

PLEASE = "Please check and then retry.  Thank you."

binary = binary_from_arguments()

# Each failure's screen, whole: its first row, then the request to retry.
TRAP_SCREENS = [
    (["E", "MEMOS", "1234"], "Sorry, the file MEMOS 12.    is not in this directory."),
    (["E", "MEMOS.T", "1"], "Sorry, the file MEMOS   .T 1 is not in this directory."),
    (["E", "MEMOS.TXT", "1%2"], "Sorry, the file MEMOS   .TXT is not in this directory."),
    (["C", "NOWHERE.ZEC", "413020"], "Sorry, the file NOWHERE .ZEC is not in this directory."),
    (["E"], "Sorry, the file         .    is not in this directory."),
]


@scenario
def each_failure_shows_the_message_and_a_key_ends_its_wait():
    for arguments, first_row in TRAP_SCREENS:
        with Session(binary, arguments) as session:
            session.wait_for_text(PLEASE)
            rows = screen_rows(session)
            check(rows == [first_row, PLEASE], "%s: the screen is\n%s" % (arguments, "\n".join(rows)))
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
        shown = session.wait_for_text(PLEASE)
        expect_clean_end(session, "unpressed wait", duration_s=TRAP_WAIT_S)
        ended = session.read_time
        waited = ended - shown
        print("unpressed trap wait: %.3f s (91 ticks = %.3f s)" % (waited, TRAP_WAIT_S))
        check(TRAP_WAIT_S - 2 * TICK_S <= waited <= TRAP_WAIT_S + TICK_S,
              "the unpressed wait took %.3f s, expected 91 ticks (%.3f s) within a tick" % (waited, TRAP_WAIT_S))


run_scenarios()

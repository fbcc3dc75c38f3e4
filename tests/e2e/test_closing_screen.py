"""`encrypt X`: the closing screen, any key ends the wait, the terminal is
given back as it was found."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, base_environment, binary_from_arguments, check, expect_clean_end  # noqa: E402
from scenarios import expect_screen, run_scenarios, scenario  # noqa: E402
from screen_texts import CLOSING  # noqa: E402

binary = binary_from_arguments()


@scenario(valgrind=True)
def closing_screen_in_bright_white_on_black():
    with Session(binary, ["X"]) as session:
        session.wait_for_text(CLOSING)
        expect_screen(session, "closing")
        for column in range(len(CLOSING)):
            cell = session.screen.buffer[0][column]
            check((cell.fg, cell.bg, cell.bold) == ("white", "black", True),
                  "column %d is not bright white on black: %s" % (column + 1, cell))
        check(all(cell.bg == "black" for row in range(25) for cell in session.screen.buffer[row].values()),
              "the screen is not cleared to black")
        check(session.screen.cursor.hidden, "the cursor is visible during the wait")
        check(session.modes_now() != session.modes_before, "the keyboard is not in raw mode")
        check(session.still_running(), "the program did not wait for a key")
        session.wait_for_key_wait()
        session.send(b"a")
        expect_clean_end(session, "after a key")
        # pyte keeps no alternate screen, as xterm told to ignore it: the
        # screen is cleared all the same, the cursor home for the shell.
        check(not any(line.strip() for line in session.screen.display), "the screen is not cleared at the end")
        check((session.screen.cursor.y, session.screen.cursor.x) == (0, 0), "the cursor is not home at the end")


@scenario
def no_color_draws_the_same_text_without_colours():
    # NO_COLOR set, even empty: the same screen, bright white as bold on the terminal's own colours.
    with Session(binary, ["X"], environment=base_environment(NO_COLOR="")) as session:
        session.wait_for_text(CLOSING)
        expect_screen(session, "closing")
        check(all((cell.fg, cell.bg) == ("default", "default") for row in range(25)
                  for cell in session.screen.buffer[row].values()), "a cell has a colour")
        check(session.screen.buffer[0][0].bold, "the bright white is not bold")
        session.wait_for_key_wait()
        session.send(b"a")
        expect_clean_end(session, "NO_COLOR")


@scenario
def any_key_ends_the_wait():
    # A lone Escape, a cursor key, a function key, Ctrl+C.
    for name, key in [("Escape", b"\x1b"), ("Up", b"\x1b[A"), ("F12", b"\x1b[24~"), ("Ctrl+C", b"\x03")]:
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            session.wait_for_key_wait()
            session.send(key)
            expect_clean_end(session, name)


run_scenarios()

"""Awkward terminals and arguments: each gives a clear outcome, nothing hangs,
the terminal comes back as it was."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check,  # noqa: E402
                     expect_clean_end, output_is_clean_text)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import CLOSING, not_here  # noqa: E402

binary = binary_from_arguments()


@scenario
def closing_screen_under_little_known_terminals():
    # The closing screen under terminals the program knows little or nothing about.
    cases = [
        ("TERM unset", base_environment(TERM=None)),
        ("TERM unknown", base_environment(TERM="no-such-terminal")),
        ("VT100", base_environment(TERM="vt100")),
        ("ASCII locale", base_environment(LC_ALL="C")),
    ]
    for name, environment in cases:
        with Session(binary, ["X"], environment=environment) as session:
            session.wait_for_text(CLOSING)
            check(session.screen.display[0].startswith(CLOSING), "%s: message not at row 1" % name)
            session.wait_for_key_wait()
            session.send(b"x")
            # Some of these terminals have no alternate screen.
            expect_clean_end(session, name, alternate_screen=False)


@scenario
def a_terminal_that_cannot_place_its_cursor():
    # A terminal that cannot place its cursor: nothing is drawn, the keyboard works.
    with Session(binary, ["X"], environment=base_environment(TERM="dumb")) as session:
        check(session.still_running(0.3), "dumb: the program did not wait for a key")
        check(b"\x1b" not in session.output, "dumb: escape sequences were sent: %r" % bytes(session.output[:60]))
        session.wait_for_key_wait()
        session.send(b"x")
        check(session.wait_end() == ("exit", 0), "dumb: did not end on a key")
        check(session.modes_now() == session.modes_before, "dumb: terminal modes not restored")


@scenario
def a_small_terminal_shows_what_fits():
    # A small terminal shows what fits, without wrapping; resized, it is drawn anew.
    with Session(binary, ["X"], rows=10, columns=20) as session:
        session.wait_for_text(CLOSING[:20])
        check(all(line.strip() == "" for line in session.screen.display[1:]), "20x10: the message wrapped")
        session.resize(25, 80)
        session.wait_for_text(CLOSING)
        session.resize(12, 30)
        session.screen.reset()
        session.wait_for_text(CLOSING[:30])
        check(all(line.strip() == "" for line in session.screen.display[1:]), "30x12: the message wrapped")
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "small terminal")


@scenario
def control_and_high_bytes_of_a_name_show_as_glyphs():
    # Control bytes and bytes 128-255 of a file name show as their code page 437
    # glyphs (the name without a "." fails the split and the trap shows it).
    with Session(binary, [b"E", b"\x01\x10\xb0\xe9\x7f"]) as session:
        session.wait_for_text(not_here("\u263a\u25ba\u2591\u0398\u2302   .   "))
        session.wait_for_key_wait()
        session.send(b"\r")
        expect_clean_end(session, "glyphs")


@scenario
def raw_bytes_in_the_arguments_reach_the_terminal_as_glyphs():
    # Bytes 128-255 and control bytes in the arguments reach the terminal only as
    # glyphs; each leads to a wait (the closing one or the trap's), and a key ends
    # the program. A second key would come after the end, echoed by the terminal.
    cases = ([b"X\x01\x07\x1b\x7f\xe9\xff"], [b"E", b"\x01\x10\xb0\xe9.\x1b\x7f\x9b", b"12\x08"], [b"\t", b"\xff"])
    for arguments in cases:
        with Session(binary, arguments) as session:
            session.wait_for_key_wait()
            session.send(b"\r")
            end = session.wait_end()
            check(end == ("exit", 0), "%r: ended with %s" % (arguments, end))
            check(session.modes_now() == session.modes_before, "%r: terminal modes not restored" % arguments)
            # A failure's cause comes last, on standard error, its bytes escaped.
            drawn = re.sub(rb"encrypt: [ -~]*\r\n$", b"", bytes(session.output))
            check(output_is_clean_text(drawn), "%r: raw bytes reached the terminal" % arguments)


run_scenarios()

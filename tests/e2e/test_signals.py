"""Signals during the closing wait: the stop requests end the program on its
normal path, Ctrl+Z stops it with the terminal given back and a continue
takes it again, a crash still restores the terminal."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, binary_from_arguments, check, expect_clean_end  # noqa: E402
from scenarios import run_scenarios, scenario  # noqa: E402

CLOSING = "Type ZELTOX10 without parameters to see HELP!"

binary = binary_from_arguments()


@scenario
def stop_requests_end_on_the_normal_path():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            os.kill(session.pid, number)
            expect_clean_end(session, signal.Signals(number).name)


@scenario
def a_crash_restores_the_terminal():
    # A crash: the terminal is restored, then the signal takes its course.
    for number in (signal.SIGSEGV, signal.SIGABRT):
        with Session(binary, ["X"]) as session:
            session.wait_for_text(CLOSING)
            os.kill(session.pid, number)
            expect_clean_end(session, signal.Signals(number).name, expected=("signal", number))


@scenario
def ctrl_z_stops_and_a_continue_takes_the_terminal_again():
    # Ctrl+Z: stopped with the terminal as the shell needs it; continued, it takes
    # the terminal again, draws the whole screen anew and still waits for its key.
    with Session(binary, ["X"]) as session:
        session.wait_for_text(CLOSING)
        session.send(b"\x1a")
        session.wait_stopped()
        session.pump(0.05)
        check(session.modes_now() == session.modes_before, "stopped: terminal modes not restored")
        check(session.left_alternate_screen(), "stopped: still on the alternate screen")
        check(not session.screen.cursor.hidden, "stopped: the cursor is hidden")
        session.screen.reset()
        os.kill(session.pid, signal.SIGCONT)
        session.wait_for_text(CLOSING)
        check(session.modes_now() != session.modes_before, "continued: the keyboard is not raw again")
        check(session.screen.cursor.hidden, "continued: the cursor is visible")
        check(session.still_running(), "continued: the wait ended by itself")
        session.wait_for_key_wait()
        session.send(b" ")
        expect_clean_end(session, "after a stop and continue")


run_scenarios()

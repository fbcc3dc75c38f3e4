"""encrypt-batch asks for the password on the terminal with its echo off and
gives the terminal back as it found it: after the answer, after Ctrl+Z (the
echo on while the program is stopped, off again once it continues), and
after Ctrl+C at the prompt, which ends the program with status 1 and nothing
done. An encryption asks twice, and two answers that differ do nothing."""

import os
import re
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, binary_from_arguments, check, limit_s  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
PROMPT = re.compile(rb"Password: ")
AGAIN = re.compile(rb"Password again: ")
MEMO = b"MEMO TO ALL STAFF\r\n"


def echoes(session):
    return bool(session.modes_now()[3] & termios.ECHO)


def wait_for_prompt(session, prompt):
    session.wait_for_output(prompt)
    session.wait_until(lambda: not echoes(session), "the echo off at the prompt")


@scenario
def the_password_is_not_shown_and_ctrl_z_gives_the_echo_back():
    directory = scratch_directory({"MEMOS.TXT": MEMO})
    with Session(batch, ["-e", "MEMOS.TXT"], directory=directory) as session:
        wait_for_prompt(session, PROMPT)
        session.send(b"\x1a")
        session.wait_stopped()
        check(echoes(session), "the echo is off while the program is stopped")
        os.killpg(session.pid, signal.SIGCONT)  # as the shell continues a job
        session.wait_until(lambda: not echoes(session), "the echo off again at the prompt")
        session.send(b"413020\r")
        wait_for_prompt(session, AGAIN)
        session.send(b"413020\r")
        end = session.wait_end()
        check(end == ("exit", 0), "ended with %s" % (end,))
        check(b"413020" not in bytes(session.output), "the password was shown")
        check(session.modes_now() == session.modes_before, "terminal modes changed")
    check(os.path.exists(os.path.join(directory, "MEMOS.ZEC")), "MEMOS.ZEC was not made")


@scenario
def ctrl_c_at_the_prompt_and_answers_that_differ_do_nothing():
    for answers, status in (([b"\x03"], 1), ([b"413020\r", b"413021\r"], 1)):
        directory = scratch_directory({"MEMOS.TXT": MEMO})
        with Session(batch, ["-e", "MEMOS.TXT"], directory=directory) as session:
            for answer, prompt in zip(answers, (PROMPT, AGAIN)):
                wait_for_prompt(session, prompt)
                session.send(answer)
            end = session.wait_end(timeout=limit_s())
            check(end == ("exit", status), "%r: ended with %s" % (answers, end))
            check(session.modes_now() == session.modes_before, "%r: terminal modes changed" % answers)
        check(sorted(os.listdir(directory)) == ["MEMOS.TXT"], "%r: left %s" % (answers, os.listdir(directory)))


if __name__ == "__main__":
    run_scenarios()

"""Signals at random points of a long encryption, of the help screen's
passes, of the closing wait, of the error trap's wait and of the copy
through the command interpreter, on the real program under a
pseudo-terminal. After every one the terminal is as it was
found (modes, the alternate screen left, the cursor shown), the exit code is
0, and an interrupted run's .ZEC file holds exactly the lines finished
before the end: whole lines, the start of the full encryption.

SIGTERM, SIGHUP and SIGQUIT end the program on its normal path. SIGINT is
Ctrl+Break: in a run or the passes it stops at the next tone with "*Break*"
and "Hit any key to return to system"; in a wait it is a key that ends the
wait. SIGTSTP stops the program with the terminal given back; SIGCONT takes
it again and draws the screen anew. A storm of stop requests does not kill
the program on its way out.

    ENCRYPT_SIGNALS_SEED    the random seed (printed)
    ENCRYPT_SIGNALS_ROUNDS  random points per signal and place (2)
    ENCRYPT_SIGNALS_JOBS    sessions at the same time (3)"""

import math
import os
import random
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end,  # noqa: E402
                     run_lines_s)
from scenarios import play_jobs, run_scenarios, scenario  # noqa: E402
from screen_texts import (BREAK, CLOSING, CONVERT_ANSWERS, HIT_ANY_KEY, dos_name, not_here,  # noqa: E402
                          progress_pattern)

SEED = int(os.environ.get("ENCRYPT_SIGNALS_SEED", "4242"))
ROUNDS = int(os.environ.get("ENCRYPT_SIGNALS_ROUNDS", "2"))
JOBS = int(os.environ.get("ENCRYPT_SIGNALS_JOBS", "3"))
BINARY = binary_from_arguments()

TRAP = not_here(dos_name("NOFILE.TXT"))

# The long run: "E LONG.TXT 1" gives the key sum 1 (the blank after the
# extension is the password's first character).
LINES = [b"line %05d of a long file" % number for number in range(20000)]
LINE_BYTES = len(LINES[0])
KEY_SUM = 1
PROGRESS = progress_pattern("Reading", "LONG.TXT")

# Signals that the terminal sends for a key, besides kill().
KEYS = {signal.SIGINT: b"\x03", signal.SIGQUIT: b"\x1c", signal.SIGTSTP: b"\x1a"}


def answer_break(session, how):
    """Ctrl+Break stops the program at its next tone: "*Break*", then a key for "Hit any key"."""
    session.wait_for_text(BREAK)
    session.wait_for_text(HIT_ANY_KEY)
    check(session.still_running(0.3), how + ": no wait for a key after the break")
    session.wait_for_key_wait()
    session.send(b"k")


def encrypted(line):
    return bytes(code + KEY_SUM + math.floor(math.log(position)) if code > 32 else code
                 for position, code in enumerate(line, 1))


EXPECTED_ZEC = b"".join(encrypted(line) + b"\r\n" for line in LINES)


def lines_shown(session, ended=False):
    """The lines the progress row counts; 0 before the first. `ended`: as the
    last frame before the end showed them."""
    match = PROGRESS.search(session.text_before_leaving() if ended else session.text())
    return int(match.group(1).replace(",", "")) // LINE_BYTES if match else 0


def send(session, number, rng):
    """The signal, by kill() or, where the terminal has a key for it, by that key; a SIGHUP
    also by the terminal going away (its window closed), which the shell passes on."""
    session.gone = number == signal.SIGHUP and rng.random() < 0.5
    if session.gone:
        session.hang_up()
    elif number in KEYS and rng.random() < 0.5:
        session.send(KEYS[number])
    else:
        os.kill(session.pid, number)


def expect_end(session, how):
    """A clean end; after a hang-up there is no terminal left to look at."""
    if getattr(session, "gone", False):
        end = session.wait_end()
        check(end == ("exit", 0), "%s, hung up: ended with %s" % (how, end))
    else:
        expect_clean_end(session, how)


def check_restored(session, how):
    check(session.modes_now() == session.modes_before, "%s: terminal modes not restored" % how)
    check(session.left_alternate_screen(), "%s: the alternate screen was not left" % how)
    check(not session.screen.cursor.hidden, "%s: the cursor is still hidden" % how)


def stop_and_continue(session, rng, how, redrawn, child_running=False):
    """SIGTSTP: stopped with the terminal given back; SIGCONT: taken again and drawn anew, up to
    `redrawn` (a text, or a condition on the session). While a child program runs the keyboard
    stays as the child has it."""
    send(session, signal.SIGTSTP, rng)
    session.wait_stopped()
    session.pump(0.05)
    check_restored(session, how + ", stopped")
    session.pump(rng.uniform(0, 0.3))
    session.screen.reset()
    os.killpg(session.pid, signal.SIGCONT)  # as the shell continues a job
    if callable(redrawn):
        session.wait_until(lambda: redrawn(session), how + ": the screen drawn anew")
    else:
        session.wait_for_text(redrawn)
    session.pump(0.1)  # the rest of the frame
    if child_running:
        check(session.modes_now() == session.modes_before, how + ": the child's keyboard modes changed")
        check(not session.screen.cursor.hidden, how + ": the cursor is hidden while the child runs")
    else:
        check(session.modes_now() != session.modes_before, how + ": the keyboard is not raw again")
        check(session.screen.cursor.hidden, how + ": the cursor is visible after the continue")


def run_point(number, rng, directory):
    how = "%s during the run" % signal.Signals(number).name
    with Session(BINARY, ["E", "LONG.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing LONG")
        session.pump(rng.uniform(0, 1.5))
        before = lines_shown(session)
        if number == signal.SIGTSTP:
            stop_and_continue(session, rng, how, "Writing LONG")
            session.pump(0.3)
            check(lines_shown(session) > before, how + ": the run did not go on after the continue")
            os.kill(session.pid, signal.SIGTERM)
        else:
            send(session, number, rng)
        if number == signal.SIGINT:
            answer_break(session, how)
        expect_end(session, how)
        # The last frame is drawn before the end, with the count of the lines read;
        # a terminal that went away saw only those read before the signal.
        gone = getattr(session, "gone", False)
        read = before if gone else lines_shown(session, ended=True)
    with open(os.path.join(directory, "LONG.ZEC"), "rb") as zec:
        kept = zec.read()
    check(EXPECTED_ZEC.startswith(kept), how + ": the .ZEC file is not the start of the encryption")
    check(kept.endswith(b"\r\n"), how + ": the .ZEC file does not end with a whole line")
    check(read - 1 <= kept.count(b"\r\n") <= (len(LINES) if gone else read),
          how + ": %d lines kept, %d read" % (kept.count(b"\r\n"), read))


def help_point(number, rng, directory):
    how = "%s during the help screen" % signal.Signals(number).name
    with Session(BINARY, [], directory=directory) as session:
        session.wait_for_text("\u03a3")  # the first pass has begun
        session.pump(rng.uniform(0, 3))
        if number == signal.SIGTSTP:
            stop_and_continue(session, rng, how, lambda s: s.screen.display[0][5] != " ")  # the frame's corner
            number = signal.SIGINT
        send(session, number, rng)
        if number == signal.SIGINT:
            answer_break(session, how)
        expect_end(session, how)


def wait_point(number, rng, directory, arguments, shown):
    how = "%s during the wait for %r" % (signal.Signals(number).name, shown[:20])
    with Session(BINARY, arguments, directory=directory) as session:
        session.wait_for_text(shown)
        if number == signal.SIGINT:  # Ctrl+C is a key: it counts only once the wait has begun
            session.wait_for_key_wait()
        session.pump(rng.uniform(0, 0.4))
        if number == signal.SIGTSTP:
            stop_and_continue(session, rng, how, shown)
            check(session.still_running(0.1), how + ": the wait ended by itself")
            session.wait_for_key_wait()
            session.send(b" ")
        else:
            send(session, number, rng)
        ended = time.monotonic()
        expect_end(session, how)
        check(time.monotonic() - ended < 1.0, how + ": the wait did not end at once")
        check(BREAK.encode() not in session.output, how + ": a break in a wait")


def child_point(number, rng, directory):
    """During the copy after the convert prompt, from the moment the terminal is handed over, run
    by an interpreter that waits for a go. It waits in a read of a FIFO, which starts no process:
    a shell that waited with a `sleep` would start one every round, and a Ctrl+Z that stopped such
    a process before it had started its program would leave the shell waiting for it, unable to
    stop, whatever job control sat above it."""
    how = "%s during the copy" % signal.Signals(number).name
    slow = os.path.join(directory, "slow-interpreter")
    with open(slow, "w") as script:
        script.write('#!/bin/sh\nread -r go < go\nexec "%s" "$@"\n'
                     % os.path.join(os.path.dirname(BINARY), "encrypt-command"))
    os.chmod(slow, 0o755)
    copied_lines = 50
    with open(os.path.join(directory, "A.ZEC"), "wb") as zec:
        zec.write(EXPECTED_ZEC[:copied_lines * (LINE_BYTES + 2)])
    go = os.path.join(directory, "go")
    os.mkfifo(go)
    go_fd = os.open(go, os.O_RDWR | os.O_NONBLOCK)  # held open: the go waits in it for the interpreter
    try:
        with Session(BINARY, ["C", "A.ZEC", "1"], directory=directory,
                     environment=base_environment(COMSPEC=slow)) as session:
            session.wait_for_text(CONVERT_ANSWERS, duration_s=run_lines_s(copied_lines))
            session.wait_for_key_wait()
            session.send(b"\r")
            # A key's signal flushes the keys not yet read: the Enter must have been taken, which
            # the terminal's line mode, handed back for the interpreter, shows.
            session.wait_until(lambda: session.modes_now() == session.modes_before, "the terminal handed over",
                               every_s=0.001)
            # A Ctrl+Z or Ctrl+C half the time within the first milliseconds, as the interpreter is started.
            early = number in (signal.SIGTSTP, signal.SIGINT) and rng.random() < 0.5
            session.pump(rng.uniform(0, 0.005) if early else rng.uniform(0.05, 0.5))
            if number == signal.SIGTSTP:  # the job stops as a whole; continued, the copy goes on
                stop_and_continue(session, rng, how, CONVERT_ANSWERS, child_running=True)
            else:
                send(session, number, rng)
            os.write(go_fd, b"go\n")
            if number in (signal.SIGINT, signal.SIGTSTP):  # the interpreter interrupted or not, the program goes on
                session.wait_for_text(CLOSING)
                check(session.still_running(0.3), how + ": the closing wait ended by itself")
                session.wait_for_key_wait()
                session.send(b"k")
            expect_end(session, how)
    finally:
        os.close(go_fd)
    with open(os.path.join(directory, "A.ZDC"), "rb") as zdc:
        check(zdc.read() == b"".join(line + b"\r\n" for line in LINES[:copied_lines]),
              how + ": the .ZDC file is not whole")


def storm_point(number, rng, directory):
    """The signal sent every fraction of a millisecond until the process is gone: the ones that
    come while it is on its way out do not kill it."""
    how = "a storm of %s at the closing wait" % signal.Signals(number).name
    with Session(BINARY, ["X"], directory=directory) as session:
        session.wait_for_text(CLOSING)
        session.pump(rng.uniform(0, 0.2))

        def storm():
            try:
                for _ in range(20000):
                    os.kill(session.pid, number)
                    time.sleep(0.0001)
            except ProcessLookupError:  # reaped
                pass
        sender = threading.Thread(target=storm)
        sender.start()
        expect_clean_end(session, how)
        sender.join()


PLACES = {
    "run": run_point,
    "help": help_point,
    "closing wait": lambda number, rng, directory: wait_point(number, rng, directory, ["X"], CLOSING),
    "trap wait": lambda number, rng, directory: wait_point(number, rng, directory, ["E", "NOFILE.TXT", "1"], TRAP),
    "copy": child_point,
    "storm": storm_point,
}
SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT, signal.SIGTSTP)
STOP_REQUESTS = SIGNALS[:3]


def play(job, directory):
    place, number, round_number = job
    rng = random.Random("%d:%s:%d:%d" % (SEED, place, number, round_number))
    if place == "run":
        with open(os.path.join(directory, "LONG.TXT"), "wb") as long_file:
            long_file.write(b"".join(line + b"\r\n" for line in LINES))
    PLACES[place](number, rng, directory)


def name_of(job):
    place, number, round_number = job
    return "%s, %s, round %d" % (place, signal.Signals(number).name, round_number)


@scenario
def signals_at_random_points():
    print("signals: seed %d, %d rounds, %d at a time" % (SEED, ROUNDS, JOBS), flush=True)
    jobs = [(place, number, round_number) for round_number in range(ROUNDS) for place in PLACES
            for number in (STOP_REQUESTS if place == "storm" else SIGNALS)]
    play_jobs(play, jobs, JOBS, name_of, "ENCRYPT_SIGNALS_SEED=%d" % SEED)


run_scenarios()

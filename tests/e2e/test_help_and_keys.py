"""The help screen as the terminal shows it, and the keys the program
watches at every tone: Ctrl+C stops with "*Break*", Ctrl+S pauses until
another key; redirected standard input answers the convert prompt."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HELP_PASSES_S, SOUND_UNIT_S, Session, base_environment, binary_from_arguments,  # noqa: E402
                     check, expect_clean_end, fail, limit_s)
from scenarios import expect_screen, run_scenarios, scenario, scratch_directory, side_by_side  # noqa: E402
from screen_texts import BREAK, CLOSING, HIT_ANY_KEY, line  # noqa: E402

binary = binary_from_arguments()

TITLE = "║                 ZeltoEncrypt 1.01 (ASCII files)                  ║"
BOTTOM = "└" + "═" * 66 + "┘"
# The title is whole once two passes and the first two lines of the third have sounded.
TITLE_S = (2 * 1564 + 2 * 68) * SOUND_UNIT_S


def help_screen_after_its_three_passes():
    with Session(binary, []) as session:
        # The first pass shows the shifted glyphs.
        session.wait_for_text("Σ╫╫")
        session.wait_for_text(TITLE, duration_s=TITLE_S)
        session.wait_for_text(BOTTOM, duration_s=HELP_PASSES_S - TITLE_S)
        session.pump(0.1)
        expect_screen(session, "help")
        check(session.still_running(0.3), "the help screen did not wait")
        session.wait_for_key_wait()
        session.send(b"q")
        expect_clean_end(session, "help screen")


@scenario(valgrind=True)
def ctrl_c_breaks_at_the_next_tone():
    # "*Break*" at the next tone, then "Hit any key".
    with Session(binary, []) as session:
        session.wait_for_text("Σ")
        session.send(b"\x03")
        session.wait_for_text(BREAK)
        session.wait_for_text(HIT_ANY_KEY)
        check(session.still_running(0.3), "the program did not wait after the break")
        session.wait_for_key_wait()
        session.send(b"k")
        expect_clean_end(session, "break")


def ctrl_s_holds_the_passes_until_another_key():
    with Session(binary, []) as session:
        session.wait_for_text("Σ")
        session.send(b"\x13")
        session.pump(0.3)
        held = session.text()
        session.pump(0.5)
        check(session.text() == held, "the screen changed during the pause")
        session.send(b"g")
        session.wait_for_text(BOTTOM, duration_s=HELP_PASSES_S)
        session.pump(0.1)
        session.wait_for_key_wait()
        session.send(b"q")
        expect_clean_end(session, "pause")


@scenario
def the_help_screen_undisturbed_and_held_by_ctrl_s():
    # Side by side: each run's time goes to the passes' tones.
    side_by_side(help_screen_after_its_three_passes, ctrl_s_holds_the_passes_until_another_key)


@scenario
def redirected_input_answers_the_convert_prompt():
    # Its bytes answer the prompt, and its end ends the program.
    directory = scratch_directory({"A.ZEC": b"abc\r\n"})
    for answer, copied in ((b"\r", True), (b"n", False), (b"", False)):
        for name in ("A.ZDC", "A.TXT"):
            if os.path.exists(os.path.join(directory, name)):
                os.remove(os.path.join(directory, name))
        try:  # no wait of its own: it ends at once
            completed = subprocess.run([binary, "C", "A.ZEC"], input=answer, stdout=subprocess.PIPE, cwd=directory,
                                       env=base_environment(), start_new_session=True, timeout=limit_s())
        except subprocess.TimeoutExpired:
            fail("answer %r: no end within %.1f s" % (answer, limit_s()))
        check(completed.returncode == 0, "exit code %d" % completed.returncode)
        check(os.path.exists(os.path.join(directory, "A.TXT")) == copied,
              "answer %r: copy made is not %s" % (answer, copied))
        check(completed.stdout.endswith(line(CLOSING)) == bool(answer),
              "answer %r: output ends %r" % (answer, completed.stdout[-80:]))
    shutil.rmtree(directory)


run_scenarios()

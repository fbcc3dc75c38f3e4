"""The program with a small stack (ulimit -s 128, the command interpreter it
runs too): an encryption with the speaker playing into a file, the help
screen, a failure and a decryption with its copy all run to their clean end
as with any stack, the files byte for byte the same."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HELP_PASSES_S, Session, base_environment, binary_from_arguments, check,  # noqa: E402
                     expect_clean_end, run_lines_s, run_without_terminal)
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import CLOSING, CONVERT_ANSWERS, RETRY  # noqa: E402

BINARY = binary_from_arguments()
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "MEMOS.TXT")
STACK_KIB = 128
with open(SAMPLE, "rb") as sample:
    PLAIN = sample.read()
RUN_S = run_lines_s(PLAIN.count(b"\r\n"))


def reference_encryption():
    """MEMOS.ZEC as a run with the usual stack makes it."""
    directory = tempfile.mkdtemp(prefix="encrypt-stack-")
    shutil.copy(SAMPLE, os.path.join(directory, "MEMOS.TXT"))
    code, _, _ = run_without_terminal(BINARY, ["E", "MEMOS.TXT", "413020"], directory, RUN_S)
    check(code == 0, "the reference encryption failed")
    with open(os.path.join(directory, "MEMOS.ZEC"), "rb") as zec:
        encrypted = zec.read()
    shutil.rmtree(directory)
    return encrypted


ENCRYPTED = reference_encryption()

# Each run: the files it starts with, its arguments, its steps (the text to
# wait for, or None for the wait for a key; how long the program takes to get
# there; the key then sent), the files it must leave and whether it sounds tones.
RUNS = [
    ("encryption", {"MEMOS.TXT": PLAIN}, ["E", "MEMOS.TXT", "413020"], [(CLOSING, RUN_S, b"x")],
     {"MEMOS.ZEC": ENCRYPTED}, True),
    ("help screen", {}, [], [(None, HELP_PASSES_S, b"x")], {}, True),
    ("failure", {}, ["E", "NOFILE.TXT", "1"], [(RETRY, 0.0, b"x")], {}, False),
    ("decryption and copy", {"MEMOS.ZEC": ENCRYPTED}, ["C", "MEMOS.ZEC", "413020"],
     [(CONVERT_ANSWERS, RUN_S, b"\r"), (CLOSING, 0.0, b"x")], {"MEMOS.ZDC": PLAIN, "MEMOS.TXT": PLAIN}, True),
]


def stack_limit_bytes(pid):
    with open("/proc/%d/limits" % pid) as limits:
        line = next(line for line in limits if line.startswith("Max stack size"))
    return int(line.split()[3])


@scenario
def every_run_works_with_a_small_stack():
    for how, files, arguments, steps, left, plays in RUNS:
        directory = tempfile.mkdtemp(prefix="encrypt-stack-")
        for name, data in files.items():
            with open(os.path.join(directory, name), "wb") as out:
                out.write(data)
        tones = os.path.join(directory, "tones.raw")
        with open(os.path.join(directory, ".asoundrc"), "w") as rc:
            rc.write('pcm.!default { type file slave.pcm null file "%s" format raw }\n' % tones)
        limited = ["-c", 'ulimit -s %d && exec "$0" "$@"' % STACK_KIB, BINARY] + arguments
        with Session("/bin/sh", limited, directory=directory,
                     environment=base_environment(HOME=directory)) as session:
            for text, duration_s, key in steps:
                if text:
                    session.wait_for_text(text, duration_s)
                    duration_s = 0.0
                session.wait_for_key_wait(duration_s)
                check(stack_limit_bytes(session.pid) == STACK_KIB * 1024, how + ": the stack limit was not set")
                session.send(key)
            expect_clean_end(session, how)
        for name, data in left.items():
            with open(os.path.join(directory, name), "rb") as result:
                check(result.read() == data, "%s: %s is not as with the usual stack" % (how, name))
        if plays:
            check(os.path.getsize(tones) > 0, how + ": the speaker played nothing")
        shutil.rmtree(directory)


run_scenarios()

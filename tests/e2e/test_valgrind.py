"""The real program under valgrind's memcheck, on the main roads end to end:
the closing screen, a stop and continue, the error trap, a break in the help
screen and a stop request in a run on a pseudo-terminal; an encryption and a
decryption with the copy through the bundled interpreter, redirected. Every
process (the interpreter included) must end with no memory error and no
definite leak.

Slow: ctest gives it the label `valgrind` (ctest -L valgrind) so that CI can
run it once, on a build without sanitizers."""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Session, base_environment, binary_from_arguments, check, expect_clean_end, fail,  # noqa: E402
                     limit_s)

CLOSING = "Type ZELTOX10 without parameters to see HELP!"
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "MEMOS.TXT")
SLOW_S = 40  # what takes a moment takes up to this long under valgrind
RUN_S = 200  # a redirected run under valgrind, the interpreter's included

binary = binary_from_arguments()
valgrind = shutil.which("valgrind")
if valgrind is None:
    fail("valgrind is not installed (scripts/install_packages.sh installs it)")
scratch = tempfile.mkdtemp(prefix="encrypt-valgrind-")  # removed when every check passed
logs = os.path.join(scratch, "logs")
os.mkdir(logs)
VALGRIND = [valgrind, "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--trace-children=yes", "--log-file=%s/%%p.log" % logs]


def under_valgrind(*arguments):
    return VALGRIND + [binary] + list(arguments)


def directory_with_sample():
    directory = tempfile.mkdtemp(dir=scratch)
    shutil.copy(SAMPLE, os.path.join(directory, "MEMOS.TXT"))
    return directory


def session(*arguments, directory=None):
    return Session(VALGRIND[0], VALGRIND[1:] + [binary] + list(arguments), directory=directory)


# The closing screen, a key.
with session("X") as s:
    s.wait_for_text(CLOSING, duration_s=SLOW_S)
    s.wait_for_key_wait(duration_s=SLOW_S)
    s.send(b"x")
    expect_clean_end(s, "closing screen", duration_s=SLOW_S)
    print("valgrind: " + "closing screen", flush=True)

# Ctrl+Z and a continue at the closing wait. Valgrind does not stop the
# process; the program's way through the stop and the continue is the same.
with session("X") as s:
    s.wait_for_text(CLOSING, duration_s=SLOW_S)
    s.screen.reset()
    s.send(b"\x1a")
    os.killpg(s.pid, signal.SIGCONT)
    s.wait_for_text(CLOSING, duration_s=SLOW_S)
    s.wait_for_key_wait(duration_s=SLOW_S)
    s.send(b"x")
    expect_clean_end(s, "stop and continue", duration_s=SLOW_S)
    print("valgrind: " + "stop and continue", flush=True)

# The error trap, a key ending its wait.
with session("E", "NOFILE.TXT", "1") as s:
    s.wait_for_text("Please check and then retry.", duration_s=SLOW_S)
    s.wait_for_key_wait(duration_s=SLOW_S)
    s.send(b"x")
    expect_clean_end(s, "error trap", duration_s=SLOW_S)
    print("valgrind: " + "error trap", flush=True)

# Ctrl+C during the help screen's passes: "*Break*", then a key.
with session() as s:
    s.wait_for_text("\u03a3", duration_s=SLOW_S)
    s.send(b"\x03")
    s.wait_for_text("Hit any key to return to system", duration_s=SLOW_S)
    s.wait_for_key_wait(duration_s=SLOW_S)
    s.send(b"x")
    expect_clean_end(s, "break in the help screen", duration_s=SLOW_S)
    print("valgrind: " + "break in the help screen", flush=True)

# SIGTERM in the middle of a run.
directory = tempfile.mkdtemp(dir=scratch)
with open(os.path.join(directory, "LONG.TXT"), "wb") as long_file:
    long_file.write(b"".join(b"line %05d\r\n" % number for number in range(20000)))
with session("E", "LONG.TXT", "1", directory=directory) as s:
    s.wait_for_text("Writing LONG", duration_s=SLOW_S)
    s.pump(0.5)
    os.kill(s.pid, signal.SIGTERM)
    expect_clean_end(s, "stop request in a run", duration_s=SLOW_S)
    print("valgrind: " + "stop request in a run", flush=True)

# Redirected: an encryption, then a decryption whose prompt is answered by
# standard input, so that the bundled interpreter makes the copy.
directory = directory_with_sample()
for arguments, answer in ((["E", "MEMOS.TXT", "413020"], b""), (["C", "MEMOS.ZEC", "413020"], b"\r")):
    completed = subprocess.run(under_valgrind(*arguments), input=answer, stdout=subprocess.DEVNULL, cwd=directory,
                               env=base_environment(), start_new_session=True,
                               timeout=limit_s(RUN_S))
    check(completed.returncode == 0, "%s: exit code %d" % (arguments, completed.returncode))
os.remove(os.path.join(directory, "MEMOS.ZEC"))
with open(SAMPLE, "rb") as sample, open(os.path.join(directory, "MEMOS.TXT"), "rb") as back:
    check(back.read() == sample.read(), "the round trip under valgrind did not give the text back")

# Every process's report: the program's runs and the interpreter's.
reports = sorted(glob.glob(os.path.join(logs, "*.log")))
commands = []
for report in reports:
    with open(report, errors="replace") as f:
        text = f.read()
    # The program's path, as valgrind writes it: a blank in it escaped with a backslash.
    program = re.search(r"Command: ((?:\\.|[^\s\\])+)", text).group(1)
    commands.append(os.path.basename(re.sub(r"\\(.)", r"\1", program)))
    summary = re.search(r"ERROR SUMMARY: (\d+) errors", text)
    check(summary is not None, "%s has no error summary:\n%s" % (report, text[-2000:]))
    check(summary.group(1) == "0", "memory errors or definite leaks:\n%s" % text)
check(sorted(commands) == ["encrypt"] * 7 + ["encrypt-command"], "not every process was checked: %s" % commands)
print("valgrind: %d processes checked, no errors, no definite leaks" % len(reports))
shutil.rmtree(scratch)

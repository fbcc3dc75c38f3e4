"""`encrypt --help` and `encrypt --version`: the text on standard output and
status 0 at once, on a terminal as in a pipe, with nothing sent to the
terminal but the text (no alternate screen, no clearing, modes as found).
A command line that is not exactly one of the two keeps its DOS meaning."""

import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, base_environment, binary_from_arguments, check, limit_s, run_without_terminal  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import CLOSING, line  # noqa: E402

VERSION = b"encrypt 1.01\n"

binary = binary_from_arguments()


def piped(arguments):
    completed = subprocess.run([binary, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=base_environment(), timeout=limit_s())
    check(completed.returncode == 0, "%s: exit code %d" % (arguments, completed.returncode))
    check(completed.stderr == b"", "%s: standard error holds %r" % (arguments, completed.stderr))
    return completed.stdout


def on_a_terminal(arguments):
    """What the program sends to its terminal; it must end at once, modes untouched."""
    with Session(binary, arguments) as session:
        end = session.wait_end()
        check(end == ("exit", 0), "%s on a terminal: ended with %s" % (arguments, end))
        check(session.modes_now() == session.modes_before, "%s: terminal modes changed" % arguments)
        return bytes(session.output)


@scenario
def version_is_one_line():
    written = piped(["--version"])
    check(written == VERSION, "--version wrote %r" % written)
    sent = on_a_terminal(["--version"])
    check(sent == VERSION.replace(b"\n", b"\r\n"), "--version sent %r to the terminal" % sent)


@scenario
def help_gives_the_three_forms_the_keys_and_the_manual():
    text = piped(["--help"]).decode("ascii")
    lines = text.splitlines()
    check(lines[0].startswith("Usage: encrypt E NAME.EXT PASSWORD "), "first line: %r" % lines[0])
    check(re.search(r"^ +encrypt C NAME\.ZEC PASSWORD ", text, re.M), "no decryption form:\n" + text)
    check(re.search(r"^ +encrypt +show the help screen$", text, re.M), "no help screen form:\n" + text)
    for key in ("Enter", "Ctrl+C", "Ctrl+S", "Ctrl+P", "Ctrl+Z", "ZELTOX10"):
        check(key in text, "the usage does not name %s" % key)
    # Run from the build tree, the usage names the page the build made.
    page = os.path.join(os.path.dirname(os.path.realpath(binary)), "doc", "encrypt.1.gz")
    check(lines[-1] == "The manual: man -l %s" % shlex.quote(page), "last line: %r" % lines[-1])
    # The last line is as long as the path to the build tree.
    check(all(len(line) <= 80 for line in lines[:-1]), "a line is wider than 80 columns")
    sent = on_a_terminal(["--help"])
    check(sent == text.encode().replace(b"\n", b"\r\n"), "the terminal got more than the text: %r" % sent[:80])


@scenario
def anything_else_keeps_its_dos_meaning():
    directory = scratch_directory()
    for arguments in (["--help", "X"], ["--HELP"], ["--Version"], ["-h"], ["--versions"], ["--", "help"]):
        code, output, _ = run_without_terminal(binary, arguments, directory)
        check((code, output) == (0, line(CLOSING)), "%s: %d, %r" % (arguments, code, output))


run_scenarios()

"""The program copied alone, without encrypt-command beside it, still finds
the bundled interpreter for the copy after decryption: beside itself first,
then in its install prefix, then along PATH; a relative PATH entry never
reaches a program among the user's files.

Run as: python3 test_interpreter_lookup.py path/to/encrypt
(the interpreter, encrypt-command, stands next to it)."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TRAP_WAIT_S, base_environment, binary_from_arguments, check, limit_s, run_lines_s,  # noqa: E402
                     skip)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import COPIED, dos_name, line, not_here  # noqa: E402

COPIED_LINE = line(COPIED)
TRAP = line(not_here(dos_name("MEMOS.ZEC")))
LINES = 2  # of the text below

binary = binary_from_arguments()


def install_prefix():
    """The prefix the build was configured for, from its cache beside the binary."""
    try:
        with open(os.path.join(os.path.dirname(binary), "CMakeCache.txt")) as cache:
            for setting in cache:
                if setting.startswith("CMAKE_INSTALL_PREFIX:"):
                    return setting.split("=", 1)[1].strip()
    except OSError:
        pass
    return "/usr/local"


INSTALL_BINDIR_INTERPRETER = os.path.join(install_prefix(), "bin", "encrypt-command")
interpreter = os.path.join(os.path.dirname(binary), "encrypt-command")
root = scratch_directory()


def folder(*names):
    path = os.path.join(root, *names)
    os.makedirs(path, exist_ok=True)
    return path


def decoy(directory, marker):
    """An encrypt-command that only leaves a marker where it ran."""
    path = os.path.join(directory, "encrypt-command")
    with open(path, "w") as script:
        script.write("#!/bin/sh\ntouch '%s'\n" % marker)
    os.chmod(path, 0o755)


def start_decryption(program, directory, path_variable, comspec=None):
    """C MEMOS.ZEC in `directory` with Enter as the answer, no terminal."""
    answer, answering = os.pipe()
    os.write(answering, b"\r")
    os.close(answering)
    process = subprocess.Popen([program, "C", "MEMOS.ZEC", "413020"], stdin=answer, stdout=subprocess.PIPE,
                               cwd=directory, env=base_environment(PATH=path_variable, COMSPEC=comspec),
                               start_new_session=True)
    os.close(answer)
    return process


def output_of(process):
    """What a decryption started by start_decryption wrote, once it has ended with exit code 0."""
    output = process.communicate(timeout=limit_s(run_lines_s(LINES) + TRAP_WAIT_S))[0]  # a failed copy: the trap
    check(process.returncode == 0, "exit code %d" % process.returncode)
    return output


TEXT = b"Dear diary,\r\nthe copy works.\r\n"
tools = folder("tools")
shutil.copy2(interpreter, tools)
encrypted = folder("encrypted")
with open(os.path.join(encrypted, "MEMOS.TXT"), "wb") as text:
    text.write(TEXT)
subprocess.run([binary, "E", "MEMOS.TXT", "413020"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               cwd=encrypted, env=base_environment(), start_new_session=True, timeout=limit_s(run_lines_s(LINES)),
               check=True)


def data(*names):
    """A start directory holding MEMOS.ZEC, the encryption of TEXT."""
    directory = folder(*names)
    shutil.copy2(os.path.join(encrypted, "MEMOS.ZEC"), directory)
    return directory


# The decryptions are started together, before the scenarios: those whose
# copy fails wait in the error trap side by side.

# (what, interpreter beside the program, PATH, a decoy in the start directory, copied)
CASES = [
    ("found on PATH", False, "/nonexistent:" + tools, False, True),
    ("beside the program before PATH", True, None, False, True),
    ("relative PATH entries are not searched", False, ":.:data", True, False),
]
lookups = []
for what, beside, path_variable, decoy_in_start, copied in CASES:
    slug = what.replace(" ", "-")
    alone = folder(slug, "alone")
    shutil.copy2(binary, alone)
    if beside:
        shutil.copy2(interpreter, alone)
    marker = os.path.join(root, slug + ".ran")
    decoys = folder(slug, "decoys")
    decoy(decoys, marker)
    start_directory = data(slug, "data")
    if decoy_in_start:
        decoy(start_directory, marker)
    process = start_decryption(os.path.join(alone, "encrypt"), start_directory, path_variable or decoys)
    lookups.append((what, copied, marker, start_directory, process))

# A COMSPEC that is not an absolute path is not run, not even when the
# start directory holds a program by that name: the copy fails as with an
# interpreter that does not exist.
comspecs = []
for comspec in ("COMMAND.COM", "BIN/cmd"):
    start_directory = data("comspec-" + comspec.replace("/", "-"))
    marker = os.path.join(start_directory, "comspec.ran")
    program = os.path.join(start_directory, comspec)
    os.makedirs(os.path.dirname(program), exist_ok=True)
    with open(program, "w") as script:
        script.write("#!/bin/sh\n: > '%s'\n" % marker)  # no PATH needed
    os.chmod(program, 0o755)
    comspecs.append((comspec, marker, start_decryption(binary, start_directory, ".:" + tools, comspec)))


@scenario
def beside_the_program_then_along_path_never_a_relative_entry():
    for what, copied, marker, start_directory, process in lookups:
        output = output_of(process)
        check(not os.path.exists(marker), "%s: a decoy interpreter ran" % what)
        if not copied and os.access(INSTALL_BINDIR_INTERPRETER, os.X_OK):
            skip("%s: that no copy is made" % what, "an interpreter stands in %s" % INSTALL_BINDIR_INTERPRETER)
            continue
        check((COPIED_LINE in output) == copied, "%s: output %r" % (what, output[-200:]))
        check((TRAP in output) == (not copied), "%s: output %r" % (what, output[-200:]))
        if copied:
            with open(os.path.join(start_directory, "MEMOS.TXT"), "rb") as text:
                check(text.read() == TEXT, "%s: MEMOS.TXT differs" % what)


@scenario
def a_comspec_that_is_not_an_absolute_path_is_not_run():
    for comspec, marker, process in comspecs:
        output = output_of(process)
        check(not os.path.exists(marker), "COMSPEC=%s: a program among the user's files ran" % comspec)
        check(TRAP in output and COPIED_LINE not in output, "COMSPEC=%s: output %r" % (comspec, output[-200:]))


run_scenarios()

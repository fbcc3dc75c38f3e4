"""The bundled command interpreter on a scratch directory: COPY by DOS names,
its messages, and the prompt when it is used interactively.

Run as: python3 test_command_interpreter.py path/to/encrypt
(the interpreter, encrypt-command, stands next to it)."""

import os
import random
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import binary_from_arguments, check, limit_s  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import COPIED, NONE_COPIED, ONTO_ITSELF  # noqa: E402

CRLF = "\r\n"
COPIED_LINE = COPIED + CRLF
ONTO_ITSELF_LINES = ONTO_ITSELF + CRLF + NONE_COPIED + CRLF

TOOL = os.path.join(os.path.dirname(binary_from_arguments()), "encrypt-command")
random.seed(7)
# Every byte value, CR LF and Ctrl-Z included, over several blocks.
PAYLOAD = bytes(random.randrange(256) for _ in range(100_000)) + b"\r\n\x1a\x00end"


def expect(what, got, expected):
    check(got == expected, f"{what}: got {got!r}, expected {expected!r}")


def run(directory, arguments, stdin=b"", file_size_limit=None):
    def limit():
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    result = subprocess.run([TOOL, *arguments], cwd=directory, input=stdin, preexec_fn=limit,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=limit_s())
    expect(f"exit status of {arguments}", result.returncode, 0)
    return result.stdout.decode("latin-1")


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def directory_with_source(*folders):
    """A start directory holding the payload as memos.zdc, and empty `folders`."""
    directory = scratch_directory({"memos.zdc": PAYLOAD})
    for folder in folders:
        os.mkdir(os.path.join(directory, folder))
    return directory


@scenario
def copy_by_dos_names_and_its_messages():
    directory = scratch_directory({"memos.zdc": PAYLOAD, "OUT.TXT": b"old contents that are longer than nothing" * 4000,
                                   "old.txt": b"to be replaced"})
    os.mkdir(os.path.join(directory, "sub"))
    os.mkdir(os.path.join(directory, "Backup"))
    with open(os.path.join(directory, "sub", "notes.txt"), "wb") as f:
        f.write(PAYLOAD)
    # (arguments, expected output, file expected afterwards with the payload)
    cases = [
        (["/C", "copy MEMOS.ZDC MEMOS.TXT"], COPIED_LINE, "MEMOS.TXT"),
        (["/c", "COPY", "memos.zdc", "out.txt"], COPIED_LINE, "OUT.TXT"),
        (["/C", "Copy MEMOS.ZDC OLD.TXT"], COPIED_LINE, "old.txt"),
        (["/C", "copy memos.zdc sub\\"], COPIED_LINE, os.path.join("sub", "MEMOS.ZDC")),
        (["/C", "copy memos.zdc backup"], COPIED_LINE, os.path.join("Backup", "MEMOS.ZDC")),
        (["/C", "copy sub\\notes.txt"], COPIED_LINE, "NOTES.TXT"),
        (["/C", "copy memos.zdc"], ONTO_ITSELF_LINES, None),
        (["/C", "copy MISSING.ZDC MISSING.TXT"], "File not found" + CRLF + NONE_COPIED + CRLF, None),
        (["/C", "copy memos.zdc MEMOS.ZDC"], ONTO_ITSELF_LINES, None),
        (["/C", "copy memos.zdc NODIR\\X.TXT"], "File creation error" + CRLF + NONE_COPIED + CRLF, None),
        (["/C", "copy"], "Required parameter missing" + CRLF, None),
        (["/C", "dir *.*"], "Bad command or file name" + CRLF, None),
        (["/C", "memos.zdc"], "Bad command or file name" + CRLF, None),
        (["/C", ""], "", None),
    ]
    for arguments, expected, copy in cases:
        expect(f"output of {arguments}", run(directory, arguments), expected)
        if copy is not None:
            expect(f"bytes of {copy}", read(directory, copy) == PAYLOAD, True)
    expect("the source stays", read(directory, "memos.zdc") == PAYLOAD, True)
    expect("files in the directory", sorted(os.listdir(directory)),
           ["Backup", "MEMOS.TXT", "NOTES.TXT", "OUT.TXT", "memos.zdc", "old.txt", "sub"])


@scenario
def a_hard_link_of_the_source_is_refused_wherever_the_target_is_given():
    # The source under another name: refused before it is cut.
    directory = scratch_directory({"LINKED.ZDC": PAYLOAD})
    os.mkdir(os.path.join(directory, "links"))
    os.link(os.path.join(directory, "LINKED.ZDC"), os.path.join(directory, "LINKED.TXT"))
    os.link(os.path.join(directory, "LINKED.ZDC"), os.path.join(directory, "links", "LINKED.ZDC"))
    for command in ("copy linked.zdc linked.txt", "copy linked.zdc links\\", "copy linked.zdc links"):
        expect(f"output of {command}", run(directory, ["/C", command]), ONTO_ITSELF_LINES)
    expect("a hard-linked source stays", read(directory, "LINKED.ZDC") == PAYLOAD, True)


@scenario
def a_full_disk():
    directory = directory_with_source()
    expect("a full disk", run(directory, ["/C", "copy memos.zdc FULL.TXT"], file_size_limit=50_000),
           "Insufficient disk space" + CRLF + NONE_COPIED + CRLF)


@scenario
def the_prompt_when_used_interactively():
    directory = directory_with_source()
    transcript = run(directory, [], b"copy memos.zdc TYPED.TXT\nbogus\nexit\ncopy memos.zdc NEVER.TXT\n")
    expect("interactive transcript", transcript,
           "C:\\>copy memos.zdc TYPED.TXT" + CRLF + COPIED_LINE + CRLF
           + "C:\\>bogus" + CRLF + "Bad command or file name" + CRLF + CRLF
           + "C:\\>exit" + CRLF)
    expect("interactive copy", read(directory, "TYPED.TXT") == PAYLOAD, True)
    expect("nothing after exit", os.path.exists(os.path.join(directory, "NEVER.TXT")), False)
    expect("end of input ends it", run(directory, [], b"\n"), "C:\\>" + CRLF + "C:\\>" + CRLF)


@scenario
def help_and_version_answer_with_the_usage():
    # --help, /? and --version answer with the usage, never the prompt; with
    # another word after them they are a command line as any other.
    directory = scratch_directory()
    usage = run(directory, ["--help"], b"exit\n")
    expect("--help begins with the usage", usage.startswith("Usage: encrypt-command /C copy SOURCE [TARGET]"), True)
    expect("--help names the manual", "The manual: man " in usage.splitlines()[-1], True)
    expect("/? answers as --help", run(directory, ["/?"], b"exit\n"), usage)
    expect("--version", run(directory, ["--version"], b"exit\n"), "encrypt-command 1.01\n\n" + usage)
    expect("--help X is a command line", run(directory, ["--help", "X"], b"exit\n"), "C:\\>exit" + CRLF)
    with open("/dev/full", "wb") as full_output:
        full = subprocess.run([TOOL, "--help"], stdout=full_output, stderr=subprocess.PIPE, timeout=limit_s())
    expect("--help into a full output", (full.returncode, full.stderr.startswith(b"encrypt-command: write error: ")),
           (1, True))


run_scenarios()

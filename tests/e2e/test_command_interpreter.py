"""The bundled command interpreter on a scratch directory: COPY by DOS names,
its messages, and the prompt when it is used interactively.

Run as: python3 test_command_interpreter.py path/to/encrypt
(the interpreter, encrypt-command, stands next to it)."""

import os
import random
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import limit_s  # noqa: E402

CRLF = "\r\n"
COPIED = "        1 file(s) copied" + CRLF
NONE_COPIED = "        0 file(s) copied" + CRLF

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def run(tool, directory, arguments, stdin=b"", file_size_limit=None):
    def limit():
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    result = subprocess.run([tool, *arguments], cwd=directory, input=stdin, preexec_fn=limit,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=limit_s())
    check(f"exit status of {arguments}", result.returncode, 0)
    return result.stdout.decode("latin-1")


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def main():
    tool = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "encrypt-command")
    random.seed(7)
    # Every byte value, CR LF and Ctrl-Z included, over several blocks.
    payload = bytes(random.randrange(256) for _ in range(100_000)) + b"\r\n\x1a\x00end"

    with tempfile.TemporaryDirectory() as directory:
        def put(name, data):
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)

        put("memos.zdc", payload)
        put("OUT.TXT", b"old contents that are longer than nothing" * 4000)
        put("old.txt", b"to be replaced")
        os.mkdir(os.path.join(directory, "sub"))
        os.mkdir(os.path.join(directory, "Backup"))
        put(os.path.join("sub", "notes.txt"), payload)

        # (arguments, expected output, file expected afterwards with the payload)
        cases = [
            (["/C", "copy MEMOS.ZDC MEMOS.TXT"], COPIED, "MEMOS.TXT"),
            (["/c", "COPY", "memos.zdc", "out.txt"], COPIED, "OUT.TXT"),
            (["/C", "Copy MEMOS.ZDC OLD.TXT"], COPIED, "old.txt"),
            (["/C", "copy memos.zdc sub\\"], COPIED, os.path.join("sub", "MEMOS.ZDC")),
            (["/C", "copy memos.zdc backup"], COPIED, os.path.join("Backup", "MEMOS.ZDC")),
            (["/C", "copy sub\\notes.txt"], COPIED, "NOTES.TXT"),
            (["/C", "copy memos.zdc"], "File cannot be copied onto itself" + CRLF + NONE_COPIED, None),
            (["/C", "copy MISSING.ZDC MISSING.TXT"], "File not found" + CRLF + NONE_COPIED, None),
            (["/C", "copy memos.zdc MEMOS.ZDC"], "File cannot be copied onto itself" + CRLF + NONE_COPIED, None),
            (["/C", "copy memos.zdc NODIR\\X.TXT"], "File creation error" + CRLF + NONE_COPIED, None),
            (["/C", "copy"], "Required parameter missing" + CRLF, None),
            (["/C", "dir *.*"], "Bad command or file name" + CRLF, None),
            (["/C", "memos.zdc"], "Bad command or file name" + CRLF, None),
            (["/C", ""], "", None),
        ]
        for arguments, expected, copy in cases:
            check(f"output of {arguments}", run(tool, directory, arguments), expected)
            if copy is not None:
                check(f"bytes of {copy}", read(directory, copy) == payload, True)

        check("the source stays", read(directory, "memos.zdc") == payload, True)
        check("files in the directory", sorted(os.listdir(directory)),
              ["Backup", "MEMOS.TXT", "NOTES.TXT", "OUT.TXT", "memos.zdc", "old.txt", "sub"])

        # A hard link of the source is the source under another name: refused before it is cut,
        # wherever the target is given.
        os.mkdir(os.path.join(directory, "links"))
        put("LINKED.ZDC", payload)
        os.link(os.path.join(directory, "LINKED.ZDC"), os.path.join(directory, "LINKED.TXT"))
        os.link(os.path.join(directory, "LINKED.ZDC"), os.path.join(directory, "links", "LINKED.ZDC"))
        for command in ("copy linked.zdc linked.txt", "copy linked.zdc links\\", "copy linked.zdc links"):
            check(f"output of {command}", run(tool, directory, ["/C", command]),
                  "File cannot be copied onto itself" + CRLF + NONE_COPIED)
        check("a hard-linked source stays", read(directory, "LINKED.ZDC") == payload, True)

        check("a full disk", run(tool, directory, ["/C", "copy memos.zdc FULL.TXT"], file_size_limit=50_000),
              "Insufficient disk space" + CRLF + NONE_COPIED)

        transcript = run(tool, directory, [], b"copy memos.zdc TYPED.TXT\nbogus\nexit\ncopy memos.zdc NEVER.TXT\n")
        check("interactive transcript", transcript,
              "C:\\>copy memos.zdc TYPED.TXT" + CRLF + COPIED + CRLF
              + "C:\\>bogus" + CRLF + "Bad command or file name" + CRLF + CRLF
              + "C:\\>exit" + CRLF)
        check("interactive copy", read(directory, "TYPED.TXT") == payload, True)
        check("nothing after exit", os.path.exists(os.path.join(directory, "NEVER.TXT")), False)
        check("end of input ends it", run(tool, directory, [], b"\n"), "C:\\>" + CRLF + "C:\\>" + CRLF)

        # --help, /? and --version answer with the usage, never the prompt; with
        # another word after them they are a command line as any other.
        usage = run(tool, directory, ["--help"], b"exit\n")
        check("--help begins with the usage", usage.startswith("Usage: encrypt-command /C copy SOURCE [TARGET]"), True)
        check("--help names the manual", "The manual: man " in usage.splitlines()[-1], True)
        check("/? answers as --help", run(tool, directory, ["/?"], b"exit\n"), usage)
        check("--version", run(tool, directory, ["--version"], b"exit\n"), "encrypt-command 1.01\n\n" + usage)
        check("--help X is a command line", run(tool, directory, ["--help", "X"], b"exit\n"), "C:\\>exit" + CRLF)
        full = subprocess.run([tool, "--help"], stdout=open("/dev/full", "wb"), stderr=subprocess.PIPE,
                              timeout=limit_s())
        check("--help into a full output", (full.returncode, full.stderr.startswith(b"encrypt-command: write error: ")),
              (1, True))

    if failures:
        print("\n".join(failures))
        sys.exit(1)


main()

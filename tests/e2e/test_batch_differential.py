"""encrypt-batch against the interactive program, run without a terminal as a
batch job runs it: on every input of the table, both make the same NAME.ZEC
from NAME.TXT and the same NAME.ZDC from that NAME.ZEC, byte for byte; and
what the interactive program refuses, encrypt-batch refuses too, with the
reason on standard error and no output file."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import base_environment, binary_from_arguments, check, limit_s, run_lines_s  # noqa: E402
from harness import finish_without_terminal, run_without_terminal, start_without_terminal  # noqa: E402
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402

binary = binary_from_arguments()
batch = os.path.join(os.path.dirname(binary), "encrypt-batch")
PASSWORD = "413020"
ERROR_WAIT_S = 5.0  # the interactive program's failure message runs five seconds without a terminal

# Every byte value once, second on its line (key sum 0 shifts position 2 by
# nothing, so every byte fits); the framing bytes frame as they do anywhere.
EVERY_BYTE = b"\r\n".join(b"A" + bytes([code]) + b"z" for code in range(256))

CASES = {
    "plain": b"MEMO TO ALL STAFF\r\n\r\nThe drawer is full.\r\n",
    "lone CR ends a line": b"one\rtwo\r\rthree",
    "lone LF stays": b"a\nb\r\nc\n\rd\n",
    "NUL dropped": b"\0a\0b\r\n\0\0\r\n\0",
    "end mark ends the file": b"kept\r\nhalf\x1alost\r\nlost\r\n",
    "CR last": b"abc\r",
    "no line end last": b"abc",
    "CR LF across blocks": b"x" * 511 + b"\r\n" + b"y" * 1022 + b"\r\n" + b"z" * 10,
    "every byte value": EVERY_BYTE,
    "longest line": b"L" * 32766 + b"\r\n" + b"short",
    "only NUL": b"\0\0\0",
}

# The reasons are the interactive program's own, word for word. Each case:
# the text, the reason, and the file's name and password where they are not
# MEMOS.TXT and PASSWORD.
TOO_LONG = "a line longer than 32766 characters"
REFUSED = {
    "line too long": (b"ok\r\n" + b"L" * 32767, "line 2: " + TOO_LONG),
    "line too long, ended": (b"ok\r\n" + b"L" * 32767 + b"\r\n", "line 2: " + TOO_LONG),
    "line past a string, ended": (b"L" * 40000 + b"\r\n", "line 1: " + TOO_LONG),
    "byte the cipher cannot shift": (b"fits\r\nab\xff", "line 2, column 3: a character this key cannot encrypt"),
    "empty file": (b"", "the file is empty"),
    "only an end mark": (b"\x1a", "the file is empty"),
    # `encrypt E 2M.` with no password: a dot at the end of the command is too short an extension.
    "empty password after a lone dot": (b"ok\r\n", "the extension needs three characters (give the key sum with -k)",
                                        "2M.", ""),
}


def interactive(arguments, directory, lines):
    code, output, _ = run_without_terminal(binary, arguments, directory, duration_s=run_lines_s(lines))
    check(code == 0, "%s: exit code %d" % (arguments, code))
    return output


def run_batch(arguments, directory, password=PASSWORD):
    with open(os.path.join(directory, "pw"), "w") as out:
        out.write(password + "\n")
    return subprocess.run([batch, "--password-file", "pw", *arguments], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, env=base_environment(), timeout=limit_s())


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as source:
        return source.read()


@scenario
def both_programs_make_the_same_files():
    for case, text in CASES.items():
        # The password "0" after ALL.TXT is key sum 0; 413020 after MEMOS.TXT is 8.
        name, password = ("ALL.TXT", "0") if text is EVERY_BYTE else ("MEMOS.TXT", PASSWORD)
        lines = text.count(b"\r") + text.count(b"\n") + 1
        reference = scratch_directory({name: text})
        interactive(["E", name, password], reference, lines)
        ours = scratch_directory({name: text})
        completed = run_batch(["-e", name], ours, password)
        check(completed.returncode == 0, "%s: encrypt-batch -e ended %d: %r" % (case, completed.returncode,
                                                                             completed.stderr))
        zec = name[:-3] + "ZEC"
        encrypted = read(reference, zec)
        check(read(ours, zec) == encrypted, "%s: NAME.ZEC differs" % case)

        # And back: the interactive program's NAME.ZEC decrypted by both. Most
        # of these texts are no text at all, which the check would refuse.
        interactive(["C", zec, password], reference, lines)
        ours = scratch_directory({zec: encrypted})
        completed = run_batch(["-d", "--no-check", zec], ours, password)
        check(completed.returncode == 0, "%s: encrypt-batch -d ended %d: %r" % (case, completed.returncode,
                                                                             completed.stderr))
        check(read(ours, name[:-3] + "ZDC") == read(reference, name[:-3] + "ZDC"), "%s: NAME.ZDC differs" % case)


@scenario
def what_the_interactive_program_refuses_is_refused_with_its_reason():
    started = []
    for case, (text, reason, *named) in REFUSED.items():
        name, password = named or ("MEMOS.TXT", PASSWORD)
        reference = scratch_directory({name: text})
        command = ["E", name] + ([password] if password else [])
        started.append((case, reference, start_without_terminal(binary, command, reference)))
    for case, reference, process in started:
        code, output = finish_without_terminal(process, reference, duration_s=ERROR_WAIT_S)
        check(b"Sorry" in output, "%s: the interactive program did not refuse it: %r" % (case, output[-200:]))
        text, reason, *named = REFUSED[case]
        name, password = named or ("MEMOS.TXT", PASSWORD)
        ours = scratch_directory({name: text})
        completed = run_batch(["-e", name], ours, password)
        check(completed.returncode == 1, "%s: encrypt-batch ended %d" % (case, completed.returncode))
        check(completed.stderr == ("encrypt-batch: %s: %s\n"
                                   "encrypt-batch: 0 done, 0 left, 1 failed, 0 unsure\n" % (name, reason)).encode(),
              "%s: %r" % (case, completed.stderr))
        check(sorted(os.listdir(ours)) == sorted([name, "pw"]), "%s: left %s" % (case, os.listdir(ours)))


if __name__ == "__main__":
    run_scenarios()

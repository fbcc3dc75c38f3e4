"""Soak: many short runs of the real program, redirected and without a
controlling terminal (a cron job), over random small files and random
command texts. Every run exits 0 within its time limit, writes nothing
outside its own directory and nothing there but .ZEC and .ZDC files, leaves
no pending output file behind; every well-formed encryption gives the
input's encryption, and its decryption gives the input back; on a full disk
(a file size limit) the .ZEC file holds the start of the encryption.

    ENCRYPT_SOAK_RUNS   program runs in all (2000)
    ENCRYPT_SOAK_SEED   the random seed (printed; a failure names its case)
    ENCRYPT_SOAK_CASE   run only this case number, to replay a failure
    ENCRYPT_SOAK_JOBS   runs at the same time (160: most runs only sleep)

Without a keyboard the error trap's wait runs its full five seconds, so many
runs sleep side by side to keep the wall time low."""

import concurrent.futures
import hashlib
import math
import os
import re
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TRAP_WAIT_S, base_environment, binary_from_arguments, fail, limit_s, run_lines_s  # noqa: E402
from scenarios import run_scenarios, scenario  # noqa: E402
from screen_texts import DECRYPTED, ENCRYPTED  # noqa: E402

RUNS = int(os.environ.get("ENCRYPT_SOAK_RUNS", "2000"))
SEED = int(os.environ.get("ENCRYPT_SOAK_SEED", "20250101"))
ONLY_CASE = os.environ.get("ENCRYPT_SOAK_CASE")
JOBS = int(os.environ.get("ENCRYPT_SOAK_JOBS", "160"))
BINARY = binary_from_arguments()
# The longest run here: the trap's wait after a file of at most 300 lines
# (a random .ZEC file of at most 300 bytes).
LONGEST_RUN_S = TRAP_WAIT_S + run_lines_s(300)

WRITTEN_EXTENSIONS = (".ZEC", ".ZDC")


def outside_cases(entries):
    return {path: entry for path, entry in entries.items() if not path[:5].isdigit()}


def snapshot(top, skip=None):
    """Every entry under `top` (but `skip`) with its kind, size and bytes' digest."""
    entries = {}
    for directory, subdirectories, files in os.walk(top):
        if skip is not None and os.path.abspath(directory) == skip:
            subdirectories[:] = []
            continue
        subdirectories[:] = [d for d in subdirectories if os.path.join(directory, d) != skip]
        for name in subdirectories:
            entries[os.path.relpath(os.path.join(directory, name), top)] = ("dir",)
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                entries[os.path.relpath(path, top)] = ("file", hashlib.sha1(f.read()).hexdigest())
    return entries


def random_text_file(rng):
    """CR LF lines of bytes 32-126: the decrypted file must equal it byte for byte."""
    lines = []
    for _ in range(rng.randint(1, 30)):
        length = rng.choice([0, rng.randint(1, 20), rng.randint(1, 90), rng.randint(150, 600)])
        lines.append(bytes(rng.randint(32, 126) for _ in range(length)))
    return b"".join(line + b"\r\n" for line in lines)


def random_name(rng, length=None):
    letters = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$#!&@"
    return bytes(rng.choice(letters) for _ in range(length or rng.randint(1, 8)))


def random_password(rng):
    """Digits, letters and signs; a '%' only past the fourth character, where it does not count."""
    head = bytes(rng.choice(b"0123456789" * 3 + b"ABCxyz!-*") for _ in range(rng.randint(0, 4)))
    tail = bytes(rng.choice(b"0123456789%QW.") for _ in range(rng.randint(0, 8))) if len(head) == 4 else b""
    return head + tail


ROUND_TRIP_SHARE = 0.4
DISK_FULL_SHARE = 0.15


def key_sum(command_text):
    """The digits among the first four password characters: the password starts after the
    blank that follows the first '.', or three characters after that '.'."""
    dot = command_text.index(b".", 2)
    password = command_text[dot + 2:] if command_text[dot + 1:dot + 2] == b" " else command_text[dot + 4:]
    return sum(byte - 48 for byte in password[:4] if 48 <= byte <= 57)


def encrypted_file(plain, key):
    """Each character above 32 raised by the key and the rounded-down logarithm of its position."""
    lines = plain.split(b"\r\n")[:-1]
    return b"".join(bytes(code + key + math.floor(math.log(position)) if code > 32 else code
                          for position, code in enumerate(line, 1)) + b"\r\n" for line in lines)


def case_random(number):
    return random.Random("%d:%d" % (SEED, number))


def case_kind(rng):
    """(a round trip, on a full disk): the first draws of a case."""
    return rng.random() < ROUND_TRIP_SHARE, rng.random() < DISK_FULL_SHARE


def runs_of_case(number):
    round_trip, disk_full = case_kind(case_random(number))
    return 2 if round_trip and not disk_full else 1


class Case:
    """One case: its files, its command texts, the runs and their checks."""

    def __init__(self, parent, number):
        self.number = number
        self.rng = case_random(number)
        self.is_round_trip, self.disk_full = case_kind(self.rng)
        self.home = os.path.join(parent, "%05d" % number)  # this case alone writes here
        self.work = os.path.join(self.home, "WORK")       # C:\ of its runs
        self.runs = []                                     # (arguments, exit code, output)
        os.makedirs(os.path.join(self.home, "SIB"))
        os.makedirs(os.path.join(self.work, "sub"))
        self.put(os.path.join(self.home, "A.TXT"), b"above the start directory\r\n")
        self.put(os.path.join(self.home, "SIB", "A.TXT"), b"in a sibling directory\r\n")

    def put(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def run(self, arguments, file_size_limit=None):
        limit = [] if file_size_limit is None else ["prlimit", "--fsize=%d" % file_size_limit]
        with open(os.path.join(self.home, "out"), "wb") as out:
            completed = subprocess.run(limit + [BINARY] + arguments, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.PIPE, cwd=self.work, env=base_environment(),
                                       start_new_session=True, timeout=limit_s(LONGEST_RUN_S))
        with open(os.path.join(self.home, "out"), "rb") as out:
            output = out.read()
        os.remove(os.path.join(self.home, "out"))
        self.runs.append((arguments, completed.returncode, output))
        if completed.returncode != 0:
            raise AssertionError("exit code %d" % completed.returncode)
        # Standard error holds at most a failure's cause: one line of printable ASCII.
        if completed.stderr and not re.fullmatch(rb"encrypt: [ -~]*\n", completed.stderr):
            raise AssertionError("standard error: %r" % completed.stderr[:300])
        if b"\x1b" in output and not any(b"\x1b" in argument for argument in arguments):
            raise AssertionError("escape sequences in standard output")
        return output

    # A well-formed encryption of a file made for it, then its decryption.
    def round_trip(self):
        rng = self.rng
        plain = random_text_file(rng)
        base = random_name(rng)
        while base == b"SUB":  # the name of the folder beside it
            base = random_name(rng)
        extension = rng.choice([random_name(rng, 3), random_name(rng, 2), b""])
        # The first '.' ends the base name, so no folder here holds one.
        folder = rng.choice([b"", b"", b"SUB\\", b"sub/", b"C:SUB\\", b"\\SUB\\", b"C:\\sub\\", b"/sub\\", b"C:"])
        host_name = base.lower() if rng.random() < 0.5 else base
        if extension:
            host_name += b"." + (extension.lower() if rng.random() < 0.3 else extension)
        host_folder = "sub" if b"SUB" in folder.upper() else ""
        self.put(os.path.join(self.work, host_folder, host_name.decode()), plain)

        typed_name = folder + (base.lower() if rng.random() < 0.3 else base)
        if extension == b"":
            name_and_password = [typed_name + b".", random_password(rng)]
        elif len(extension) == 2:
            name_and_password = [typed_name + b"." + extension, random_password(rng)]
        elif rng.random() < 0.3:  # the password straight after the extension
            name_and_password = [typed_name + b"." + extension + random_password(rng)]
        else:
            name_and_password = [typed_name + b"." + extension, random_password(rng)]
        mode = rng.choice([b"E", b"e"])
        if rng.random() < 0.2:  # the name's first character takes the blank's place and is lost
            first = [mode + b"X" + name_and_password[0]] + name_and_password[1:]
        else:
            first = [mode] + name_and_password
        arguments = first if rng.random() < 0.5 else [b" ".join(first)]

        expected = encrypted_file(plain, key_sum(b" ".join(arguments)))
        zec = os.path.join(self.work, host_folder, base.decode() + ".ZEC")
        if self.disk_full:  # the disk fills up: what was stored stays, nothing else
            self.run(arguments, file_size_limit=rng.randrange(len(plain)))
            with open(zec, "rb") as f:
                if not expected.startswith(f.read()):
                    raise AssertionError("after a full disk the .ZEC file is not the start of the encryption")
            return
        encrypted = self.run(arguments)
        if ENCRYPTED.encode() not in encrypted:
            raise AssertionError("a well-formed encryption did not finish:\n%s" % encrypted.decode("latin-1"))
        with open(zec, "rb") as f:
            if f.read() != expected:
                raise AssertionError("the .ZEC file is not the encryption of the input")

        decrypt = [bytes([arguments[0][0] - ord("E") + ord("C")]) + arguments[0][1:]] + arguments[1:]
        decrypted = self.run(decrypt)
        if DECRYPTED.encode() not in decrypted:
            raise AssertionError("the decryption did not finish:\n%s" % decrypted.decode("latin-1"))
        with open(os.path.join(self.work, host_folder, base.decode() + ".ZDC"), "rb") as zdc:
            if zdc.read() != plain:
                raise AssertionError("the .ZDC file differs from the input")

    # Whatever a user might type: devices, drives, dots, long names, high and control bytes.
    def junk(self):
        rng = self.rng
        self.put(os.path.join(self.work, "A.TXT"), random_text_file(rng))
        self.put(os.path.join(self.work, "b.zec"), bytes(rng.randint(1, 255) for _ in range(rng.randint(0, 300))))
        self.put(os.path.join(self.work, "EMPTY.TXT"), b"")
        self.put(os.path.join(self.work, "HIGH.TXT"), bytes(rng.randint(200, 255) for _ in range(40)) + b"\r\n")
        self.put(os.path.join(self.work, "sub", "c.txt"), random_text_file(rng))
        os.makedirs(os.path.join(self.work, "D.TXT"))
        pieces = [
            b"A", b"B", b"A.TXT", b"b.zec", b"EMPTY", b"HIGH", b"D", b"SUB\\C", b"sub/c", b".", b"..", b"...",
            b"\\", b"/", b"..\\", b"../", b"\\..\\", b"C:", b"c:\\", b"D:", b"Z:\\", b"C:..\\", b"SIB\\A",
            b"..\\SIB\\A", b"..\\..\\", b"..\\A", b"\\..\\A", b"C:\\..\\SIB\\A", TOP_DOS + b"SIB\\A",
            TOP_DOS + b"%05d\\SIB\\A" % self.number, b"LPT1:", b"lpt2:", b"COM1:", b"KYBD:", b"SCRN:",
            b"CONS:", b"PIPE:", b"CON", b"NUL", b"PRN", b"AUX", b"CLOCK$", b"*", b"?", b"%", b" ", b"  ", b"\t",
            b";", b"\"", b"+", b",", b"=", b"[", b"]", b"|", b"<", b">", b"\x7f", b"\r",
            random_name(rng, rng.randint(9, 40)), random_name(rng), random_password(rng),
            bytes(rng.randint(128, 255) for _ in range(rng.randint(1, 6))),
            bytes(rng.choice([rng.randint(1, 31), 127]) for _ in range(rng.randint(1, 4))),
            b"." + random_name(rng, rng.randint(0, 5)), b" " + random_password(rng),
        ]
        mode = rng.choice([b"E", b"C", b"e", b"c", b"E", b"C", bytes([rng.randint(33, 255)]), b"\t", b"X"])
        text = mode + rng.choice([b" ", b"", b" ", b"  "]) + b"".join(
            rng.choice(pieces) for _ in range(rng.randint(0, 7)))
        if rng.random() < 0.6:
            text += rng.choice([b".", b". ", b".TXT", b".TXT ", b".ZEC ", b".T ", b".TX", b".TX "])
            text += random_password(rng)
        if rng.random() < 0.1:
            text += b"%"
        arguments = text.split(b" ") if rng.random() < 0.5 else [text]
        before = snapshot(self.work)
        self.run(arguments)
        after = snapshot(self.work)
        for path, entry in after.items():
            if before.get(path) != entry and not path.upper().endswith(WRITTEN_EXTENSIONS):
                raise AssertionError("%s was changed" % path)
        if set(before) - set(after):
            raise AssertionError("removed: %s" % sorted(set(before) - set(after)))

    def play(self):
        around = snapshot(self.home, skip=self.work)
        (self.round_trip if self.is_round_trip else self.junk)()
        left = [path for path in snapshot(self.work) if os.path.basename(path).startswith(".")]
        if left:
            raise AssertionError("pending output files were left behind: %s" % left)
        if snapshot(self.home, skip=self.work) != around:
            raise AssertionError("something outside the start directory changed")
        shutil.rmtree(self.home)
        return len(self.runs)


def play_case(parent, number):
    case = Case(parent, number)
    try:
        return case.play(), None
    except (AssertionError, subprocess.TimeoutExpired, OSError) as failure:
        return len(case.runs), "case %d (ENCRYPT_SOAK_SEED=%d ENCRYPT_SOAK_CASE=%d): %s\n  runs: %r" % (
            number, SEED, number, failure, [(arguments, code) for arguments, code, _ in case.runs])


@scenario
def random_command_lines_change_nothing_but_their_own_output():
    global TOP_DOS
    print("soak: seed %d, %d runs, %d at a time" % (SEED, RUNS, JOBS))
    # The parent's name is an 8.3 name, so that a host path typed on the
    # command line would reach it if the program let one through.
    while True:
        parent = os.path.join(tempfile.gettempdir(), "ZS%06d" % random.SystemRandom().randrange(10**6))
        try:
            os.mkdir(parent)
            break
        except FileExistsError:
            continue
    TOP_DOS = ("\\" + parent.strip("/").replace("/", "\\") + "\\").upper().encode()
    os.makedirs(os.path.join(parent, "SIB"))
    with open(os.path.join(parent, "SIB", "A.TXT"), "wb") as f:
        f.write(b"beside every case\r\n")
    around = outside_cases(snapshot(parent))

    # The cases up to the number of runs asked for: a round trip is two runs.
    numbers, planned = ([int(ONLY_CASE)], RUNS) if ONLY_CASE is not None else ([], 0)
    while planned < RUNS:
        planned += runs_of_case(len(numbers))
        numbers.append(len(numbers))
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        results = list(pool.map(lambda number: play_case(parent, number), numbers))
    runs = sum(count for count, _ in results)
    failures = [failure for _, failure in results if failure]
    if outside_cases(snapshot(parent)) != around:
        failures.append("the directory around the cases changed")
    print("soak: %d runs in %d cases, %.1f s" % (runs, len(numbers), time.monotonic() - start))
    if failures:
        fail("\nFAIL: ".join(failures[:20] + ["the failed cases are kept in " + parent]))
    shutil.rmtree(parent)


run_scenarios()

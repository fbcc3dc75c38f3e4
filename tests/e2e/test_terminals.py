"""The screens on the terminals users have: xterm-256color, screen-256color
inside a real tmux, linux and vt100, each in a UTF-8 and in the C locale.
Whole screens are compared, all 25 rows: the closing screen, the end of an
encryption and the help screen's final frame. In a UTF-8 locale code page
437 shows as its glyphs; in the C locale as ASCII stand-ins, and no byte
above 127 is sent. A terminal gets only the sequences its terminfo entry
lists. On dumb the texts come as plain lines, without a single escape
sequence, and the keys still work. A crafted entry whose capabilities do
not expand gets plain ANSI, one without a capability is drawn without it,
and neither crashes the program. Terminals smaller than 80 x 25 show the
top-left part, unwrapped, and resizes during a run draw the whole screen
anew. Every key typed ends the closing wait at once, characters without a
code page 437 code included; an Enter typed before the program takes the
terminal copies at the convert prompt.

    ENCRYPT_TERMINALS_JOBS     sessions at the same time (8: most of the time is tone pacing)
    ENCRYPT_TERMINALS_SEED     the random seed of the resizes (printed)
    ENCRYPT_TERMINALS_RESIZES  resizes during the run (6)"""

import ast
import codecs
import curses
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HELP_PASSES_S, KEY_WAIT_SETTLE_S, KEY_WAITS_SEEN, LEAVE_ALTERNATE, Session,  # noqa: E402
                     base_environment, binary_from_arguments, check, expect_clean_end, fail, limit_s, run_lines_s,
                     run_without_terminal, sanitized, waits_for_key)
from scenarios import play_jobs, run_scenarios, scenario  # noqa: E402
from screen_texts import (CLOSING, COPIED, RETRY, convert_prompt, done_message, dos_name, not_here,  # noqa: E402
                          progress_row)

JOBS = int(os.environ.get("ENCRYPT_TERMINALS_JOBS", "8"))
SEED = int(os.environ.get("ENCRYPT_TERMINALS_SEED", "1989"))
RESIZES = int(os.environ.get("ENCRYPT_TERMINALS_RESIZES", "6"))
BINARY = binary_from_arguments()

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")
SAMPLE = os.path.join(TOP, "examples", "MEMOS.TXT")
UTF8, ASCII = "C.UTF-8", "C"
# The help frame's code page 437 bytes and the ASCII stand-ins shown for them without UTF-8.
STAND_INS = {0xDA: "+", 0xBF: "+", 0xC3: "+", 0xB4: "+", 0xC0: "+", 0xD9: "+", 0xCD: "=", 0xBA: "|", 0x10: ">"}


def help_lines():
    """The help text as the program holds it: the string literals of its table."""
    with open(os.path.join(TOP, "control", "help_text.cpp"), encoding="ascii") as source:
        table = source.read().split("helpText = {", 1)[1].split("};", 1)[0]
    return [ast.literal_eval('b"%s"' % literal) for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', table)]


def shown(line, locale):
    if locale == ASCII:
        return "".join(STAND_INS.get(byte, chr(byte)) for byte in line)
    return "".join("\u25ba" if byte == 0x10 else bytes([byte]).decode("cp437") for byte in line)


def blank_rows(count):
    return [""] * count


def expected_help(locale):
    lines = help_lines()
    check(len(lines) == 23 and all(len(line) == 68 for line in lines), "the help table did not parse")
    check(all(32 <= byte < 127 or byte in STAND_INS for line in lines for byte in line),
          "the help text holds a byte this test has no stand-in for")
    return [" " * 5 + shown(line, locale) for line in lines] + blank_rows(2)


def plain_count():
    with open(SAMPLE, "rb") as sample:
        plain = sample.read()
    return format(len(plain) - 2 * plain.count(b"\r\n"), ",")


def plain_lines():
    with open(SAMPLE, "rb") as sample:
        return sample.read().count(b"\r\n")


def expected_encryption():
    total = plain_count()
    return [
        progress_row("Reading", "MEMOS.TXT", total),
        progress_row("Writing", "MEMOS.ZEC", total),
        "",
        done_message("MEMOS.TXT", "******", "MEMOS.ZEC"),
        CLOSING,
    ] + blank_rows(20)


def cut(rows, height, width):
    """What a terminal of `height` x `width` shows of 80 x 25 rows."""
    return [row[:width].rstrip() for row in (rows + blank_rows(max(0, height - len(rows))))[:height]]


# The screens: the arguments, a set-up of the start directory, the expected rows.
def screen(name, locale):
    if name == "closing":
        return ["X"], None, [CLOSING] + blank_rows(24)
    if name == "encryption":
        return ["E", "MEMOS.TXT", "413020"], lambda d: shutil.copy(SAMPLE, os.path.join(d, "MEMOS.TXT")), \
            expected_encryption()
    return [], None, expected_help(locale)


def screen_duration_s(name):
    """How long the program takes to draw the whole screen `name`."""
    return {"help": HELP_PASSES_S, "encryption": run_lines_s(plain_lines()), "closing": 0.0}[name]


def rows_of(session):
    return [row.rstrip() for row in session.screen.display]


def describe(rows, expected):
    return "\n".join("%2d %s %r" % (number, "  " if got == want else "!=", got)
                     + ("" if got == want else "\n   expected %r" % want)
                     for number, (got, want) in enumerate(zip(rows, expected), 1))


ESCAPE_SEQUENCE = re.compile(rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|[ -/]*[0-~])")


def entry_sequences(term):
    """Every escape sequence that the terminfo entry of `term` holds: those of its
    string capabilities, and its cursor addresses for 80 x 25."""
    listing = subprocess.run(["infocmp", "-1", term], stdout=subprocess.PIPE, check=True, text=True).stdout
    names = re.findall(r"^\s+([a-zA-Z0-9_]+)=", listing, re.MULTILINE)
    curses.setupterm(term, sys.stdout.fileno() if sys.stdout.isatty() else os.open(os.devnull, os.O_WRONLY))
    codes = [curses.tigetstr(name) for name in names]
    codes += [curses.tparm(curses.tigetstr("cup"), row, column) for row in range(25) for column in range(80)]
    return {match.group() for code in codes if code for match in ESCAPE_SEQUENCE.finditer(re.sub(rb"\$<[^>]*>", b"", code))}


def check_sent(output, locale, how):
    if locale == ASCII:
        check(max(output, default=0) < 0x80, "%s: bytes above 127 sent in the C locale" % how)
    else:
        try:
            codecs.decode(bytes(output), "utf-8")
        except UnicodeDecodeError:
            fail("%s: what was sent is not UTF-8" % how)


def end_with_key(session, has_alternate_screen, how):
    """A key ends the wait; the program exits 0 and the terminal is as it was."""
    session.wait_for_key_wait()
    session.send(b"x")
    expect_clean_end(session, how, alternate_screen=has_alternate_screen)
    if not has_alternate_screen:  # the program's screen is cleared on leaving
        check(b"\x1b[?1049" not in session.output, "%s: an alternate screen the terminal lacks" % how)
        check(all(row == "" for row in rows_of(session)), "%s: the screen was not cleared at the end" % how)


def on_pseudo_terminal(directory, term, locale, name, rows=25, columns=80):
    how = "%s, %s, %s, %dx%d" % (term, locale, name, columns, rows)
    arguments, setup, expected = screen(name, locale)
    expected = cut(expected, rows, columns)
    if setup:
        setup(directory)
    with Session(BINARY, arguments, rows=rows, columns=columns, environment=base_environment(TERM=term, LC_ALL=locale),
                 directory=directory) as session:
        session.wait_until(lambda: rows_of(session) == expected, "%s: the expected screen" % how,
                           screen_duration_s(name))
        session.pump(0.2)  # nothing more is drawn over it
        if name == "help":  # a small terminal shows its part of the last pass before the passes end:
            # the passes are over once the wait for a key has begun, within their limit from the start
            session.wait_for_key_wait(timeout=session.exec_time() + limit_s(HELP_PASSES_S) - time.monotonic())
        check(rows_of(session) == expected, "%s: the screen changed:\n%s" % (how, describe(rows_of(session), expected)))
        if rows == 25 and columns == 80:
            colours = ("default", "default") if term == "vt100" else ("white", "black")  # vt100 has none: bold alone
            for row, text in enumerate(expected):
                for column in range(len(text.rstrip())):
                    cell = session.screen.buffer[row][column]
                    check((cell.fg, cell.bg, cell.bold) == colours + (True,),
                          "%s: row %d, column %d is not bright white on black: %s" % (how, row + 1, column + 1, cell))
        check_sent(session.output, locale, how)
        end_with_key(session, term in ("xterm-256color", "screen-256color"), how)
        if term == "vt100":
            offered = entry_sequences(term)
            sent = {match.group() for match in ESCAPE_SEQUENCE.finditer(session.output)}
            check(sent <= offered, "%s: sequences its entry does not list: %r" % (how, sorted(sent - offered)))


def dumb_expected(name):
    """The lines a dumb terminal shows for a run, from the top."""
    if name == "closing":
        return [CLOSING]
    if name == "trap":
        return [not_here(dos_name("NOFILE.TXT")), RETRY]
    total = plain_count()
    if name == "encryption":
        return expected_encryption()[:5]
    return [progress_row("Reading", "MEMOS.ZEC", total), progress_row("Writing", "MEMOS.ZDC", total), "",
            done_message("MEMOS.ZEC", "******", "MEMOS.ZDC", decrypted=True), convert_prompt("MEMOS.ZDC", "MEMOS.TXT"),
            COPIED, CLOSING]


def on_dumb_terminal(directory, locale, name):
    """The texts as plain lines, with no escape sequence; the waits and the prompt still take keys."""
    how = "dumb, %s, %s" % (locale, name)
    arguments = {"closing": ["X"], "encryption": ["E", "MEMOS.TXT", "413020"], "decryption": ["C", "MEMOS.ZEC", "413020"],
                 "trap": ["E", "NOFILE.TXT", "1"]}[name]
    shutil.copy(SAMPLE, os.path.join(directory, "MEMOS.TXT"))
    if name == "decryption":
        code, _, _ = run_without_terminal(BINARY, ["E", "MEMOS.TXT", "413020"], directory)
        check(code == 0, "%s: the encryption before failed" % how)
        os.remove(os.path.join(directory, "MEMOS.TXT"))
    expected = dumb_expected(name)
    with Session(BINARY, arguments, environment=base_environment(TERM="dumb", LC_ALL=locale),
                 directory=directory) as session:
        def shows(lines):
            return rows_of(session)[:len(lines)] == lines

        if name == "decryption":
            session.wait_until(lambda: shows(expected[:5]), "%s: the prompt" % how, run_lines_s(plain_lines()))
            session.send(b"\r")
        session.wait_until(lambda: shows(expected), "%s: the texts" % how, run_lines_s(plain_lines()))
        session.wait_for_key_wait()
        check(shows(expected), "%s: the texts changed:\n%s" % (how, describe(rows_of(session), expected)))
        session.send(b"x")
        end = session.wait_end()
        check(end == ("exit", 0), "%s: ended with %s" % (how, end))
        check(session.modes_now() == session.modes_before, "%s: terminal modes not restored" % how)
        check(b"\x1b" not in session.output, "%s: an escape byte was sent: %r" % (how, bytes(session.output)))
        check_sent(session.output, locale, how)
    if name == "decryption":
        with open(os.path.join(directory, "MEMOS.TXT"), "rb") as copy, open(SAMPLE, "rb") as sample:
            check(copy.read() == sample.read(), "%s: MEMOS.TXT is not the decrypted copy" % how)


# A working terminal's entry; each crafted entry changes one capability of
# it. Its cursor address ends in 'f' where plain ANSI sends 'H', so what was
# sent tells which codes were taken.
CRAFTED_BASE = {"cols": "#80", "lines": "#25", "am": "", "xenl": "", "colors": "#8",
                "cup": "=\\E[%i%p1%d;%p2%df", "clear": "=\\E[H\\E[2J", "sgr0": "=\\E[0m", "bold": "=\\E[1m",
                "smcup": "=\\E[?1049h", "rmcup": "=\\E[?1049l", "civis": "=\\E[?25l", "cnorm": "=\\E[?25h",
                "setaf": "=\\E[3%p1%dm", "setab": "=\\E[4%p1%dm"}
ANSI_CODES, OWN_CODES = "plain ANSI", "the entry's own"
CRAFTED = [
    ("setaf", "=%p1%s", ANSI_CODES),  # a number given as a string
    ("setaf", "=\\E[3%p1%lm", ANSI_CODES),  # the length of a string
    ("setaf", "=\\E[3%dm", ANSI_CODES),  # nothing on the stack
    ("setaf", "=\\E[3%p1%zm", ANSI_CODES),  # no such operator
    ("setab", "=\\E[4%p1%{0}%/%dm", ANSI_CODES),  # division by zero
    ("cup", "=\\E[%p1%s;%p2%sf", ANSI_CODES),
    ("cup", "=\\E[%i%p1%99999d;%p2%df", ANSI_CODES),  # a number wider than any sequence
    ("smcup", "=" + "x" * 300, ANSI_CODES),  # longer than any sequence
    ("setaf", "@", OWN_CODES),  # cancelled: drawn without colours
    ("setaf", "#3", OWN_CODES),  # not a string: left out by tic, drawn without colours
]


def crafted_entry(directory, name, value, codes):
    """An encryption on a terminal whose entry has `name` set to `value`: the
    screen as on any terminal, drawn with `codes`, and a clean end."""
    how = "crafted entry %s%s" % (name, value[:24])
    capabilities = dict(CRAFTED_BASE)
    del capabilities[name]
    source = os.path.join(directory, "crafted.src")
    with open(source, "w") as entry:
        entry.write("crafted|a crafted entry,\n\t%s %s%s,\n"
                    % (" ".join("%s%s," % item for item in capabilities.items()), name, value))
    terminfo = os.path.join(directory, "terminfo")
    subprocess.run(["tic", "-o", terminfo, source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    arguments, setup, expected = screen("encryption", UTF8)
    setup(directory)
    with Session(BINARY, arguments, environment=base_environment(TERM="crafted", TERMINFO=terminfo),
                 directory=directory) as session:
        session.wait_until(lambda: rows_of(session) == expected, how + ": the expected screen",
                           screen_duration_s("encryption"))
        end_with_key(session, True, how)
        addressed = re.findall(rb"\x1b\[\d+;\d+([Hf])", session.output)
        check(set(addressed) == {b"H" if codes == ANSI_CODES else b"f"}, "%s: not drawn with %s codes" % (how, codes))
    check(os.path.getsize(os.path.join(directory, "MEMOS.ZEC")) > 0, how + ": no MEMOS.ZEC")


KEY_TOLERANCE_S = 0.05  # from a key to the end of the wait it ends


def key_ends_wait(directory, locale, key):
    """The closing wait ends on `key` within the tolerance (a lone byte that might
    start a UTF-8 character: after the Escape timeout)."""
    how = "%s, key %r" % (locale, key)
    timeout = 0.025 if locale == UTF8 and len(key) == 1 and key[0] >= 0x80 else 0
    tolerance = timeout + KEY_TOLERANCE_S * (3 if sanitized(BINARY) else 1)  # a sanitizer build is slower
    with Session(BINARY, ["X"], environment=base_environment(LC_ALL=locale), directory=directory) as session:
        session.wait_for_text(CLOSING)
        session.wait_for_key_wait()
        sent = time.monotonic()
        session.send(key)
        ended = session.wait_for_output(LEAVE_ALTERNATE, timeout)
        latency = ended - sent
        print("%s: the wait ended after %.1f ms" % (how, latency * 1000), flush=True)
        check(latency <= tolerance, "%s: the wait ended %.0f ms after the key (at most %.0f ms)"
              % (how, latency * 1000, tolerance * 1000))
        check(session.wait_end() == ("exit", 0), "%s: did not end cleanly" % how)


def typed_ahead_enter(directory):
    """An Enter typed before the program takes the terminal (the line mode
    makes it LF) answers the convert prompt as Enter."""
    shutil.copy(SAMPLE, os.path.join(directory, "MEMOS.TXT"))
    code, _, _ = run_without_terminal(BINARY, ["E", "MEMOS.TXT", "413020"], directory)
    check(code == 0, "typed-ahead Enter: the encryption before failed")
    os.remove(os.path.join(directory, "MEMOS.TXT"))
    start_delay_s = 0.5
    with Session("/bin/sh", ["-c", 'sleep %s; exec "$0" C MEMOS.ZEC 413020' % start_delay_s, BINARY],
                 directory=directory) as session:
        session.send(b"\r")  # typed while the terminal is still in its line mode
        session.wait_for_text(CLOSING, start_delay_s + run_lines_s(plain_lines()))
        check(COPIED in session.text(), "typed-ahead Enter did not copy:\n%s" % session.text())
        session.wait_for_key_wait()
        session.send(b"x")
        check(session.wait_end() == ("exit", 0), "typed-ahead Enter: did not end cleanly")
    check(os.path.exists(os.path.join(directory, "MEMOS.TXT")), "typed-ahead Enter: no MEMOS.TXT")


class Tmux:
    """The program in a pane of a tmux server of its own, 80 x 25, TERM=screen-256color.
    The pane's shell notes the terminal modes before and after and the exit code; tmux
    copies what the program sends into a file."""

    def __init__(self, arguments, locale, directory):
        self.directory = directory
        # Named from the directory, where every tmux command runs: a socket's
        # whole path may not pass 107 bytes, which a long TMPDIR would.
        self.socket = ".tmux"
        self.environment = base_environment(LC_ALL=UTF8)  # tmux itself shows UTF-8
        with open(os.path.join(directory, ".tmux.conf"), "w") as conf:
            conf.write('set -g default-terminal "screen-256color"\nset -g status off\n')
        program = " ".join(shlex.quote(word) for word in [BINARY] + arguments)
        script = ("until [ -e .go ]; do sleep 0.02; done; stty -g > .before; LC_ALL=%s %s; echo $? > .code; "
                  "stty -g > .after; exec sleep 600" % (locale, program))
        self.tmux("-f", os.path.join(directory, ".tmux.conf"), "new-session", "-d", "-x", "80", "-y", "25",
                  "-c", directory, "sh", "-c", script)
        self.tmux("pipe-pane", "-o", "cat > .sent")
        open(os.path.join(directory, ".go"), "w").close()

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket] + list(arguments), env=self.environment, cwd=self.directory,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                              timeout=limit_s()).stdout.decode()

    def rows(self):
        return [row.rstrip() for row in self.tmux("capture-pane", "-p").split("\n")[:25]]

    def wait_for_rows(self, expected, how, duration_s):
        limit = limit_s(duration_s)
        deadline = time.monotonic() + limit
        while (rows := self.rows()) != expected:
            if time.monotonic() > deadline:
                fail("%s: not the expected screen within %.1f s:\n%s" % (how, limit, describe(rows, expected)))
            time.sleep(0.1)

    def wait_for_key_wait(self, how):
        """The program (the pane shell's child) has begun its wait for a key."""
        if not KEY_WAITS_SEEN:
            time.sleep(KEY_WAIT_SETTLE_S)
            return
        pane = int(self.tmux("display-message", "-p", "#{pane_pid}"))
        with open("/proc/%d/task/%d/children" % (pane, pane)) as children:
            program = int(children.read().split()[0])
        deadline = time.monotonic() + limit_s()
        while not waits_for_key(program):
            if time.monotonic() > deadline:
                fail("%s: no wait for a key within %.1f s" % (how, limit_s()))
            time.sleep(0.002)

    def read(self, name):
        path = os.path.join(self.directory, name)
        deadline = time.monotonic() + limit_s()
        while not os.path.exists(path) or os.path.getsize(path) == 0:
            if time.monotonic() > deadline:
                fail("tmux: the pane did not write %s" % name)
            time.sleep(0.05)
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.environment, cwd=self.directory,
                       stderr=subprocess.DEVNULL)


def in_tmux(directory, locale, name):
    how = "screen-256color in tmux, %s, %s" % (locale, name)
    arguments, setup, expected = screen(name, locale)
    if setup:
        setup(directory)
    tmux = Tmux(arguments, locale, directory)
    try:
        tmux.wait_for_rows(expected, how, screen_duration_s(name))
        time.sleep(0.2)
        check(tmux.rows() == expected, "%s: the screen changed:\n%s" % (how, describe(tmux.rows(), expected)))
        tmux.wait_for_key_wait(how)
        tmux.tmux("send-keys", "x")
        check(tmux.read(".code").strip() == b"0", "%s: exit code %r" % (how, tmux.read(".code")))
        check(tmux.read(".after") == tmux.read(".before"), "%s: terminal modes not restored" % how)
        state = tmux.tmux("display-message", "-p", "#{alternate_on} #{cursor_flag}").split()
        check(state == ["0", "1"], "%s: alternate screen and cursor after the end: %s" % (how, state))
        check_sent(tmux.read(".sent"), locale, how)
    finally:
        tmux.close()


MID_LINES = 1500


def resized_during_run(directory, seed):
    """A run redrawn at every resize; its end screen at the last size."""
    rng = random.Random(seed)
    how = "resizes (ENCRYPT_TERMINALS_SEED=%d)" % SEED
    with open(os.path.join(directory, "MID.TXT"), "wb") as mid:
        mid.write(b"".join(b"line %04d of a file of middle size\r\n" % number for number in range(MID_LINES)))
    with Session(BINARY, ["E", "MID.TXT", "7"], directory=directory) as session:
        session.wait_for_text("Writing MID")
        progress = [re.compile(r"Reading MID     \.TXT : +[\d,]+ bytes"),
                    re.compile(r"Writing MID     \.ZEC : +[\d,]+ bytes")]

        def shows_progress(rows, columns):
            display = rows_of(session)
            return len(display) == rows and all(
                (pattern.fullmatch(row) if columns >= 38 else row == pattern.pattern.replace("\\", "")[:columns])
                for pattern, row in zip(progress, display)) and all(row == "" for row in display[2:])

        sizes = [(10, 20), (24, 79), (30, 100), (12, 40), (25, 80), (5, 30), (40, 132)]
        for _ in range(RESIZES):
            rows, columns = rng.choice(sizes)
            session.resize(rows, columns)
            session.wait_until(lambda: shows_progress(rows, columns),
                               "%s: the progress at %dx%d" % (how, columns, rows))
            session.pump(rng.uniform(0, 0.3))
            check(shows_progress(rows, columns), "%s: at %dx%d the screen went wrong:\n%s"
                  % (how, columns, rows, "\n".join(rows_of(session))))
        rows, columns = rng.choice(sizes)
        session.resize(rows, columns)
        total = MID_LINES * 34
        expected = cut([progress_row("Reading", "MID.TXT", total), progress_row("Writing", "MID.ZEC", total), "",
                        done_message("MID.TXT", "*     ", "MID.ZEC"), CLOSING], rows, columns)
        session.wait_until(lambda: rows_of(session) == expected,
                           "%s: the end screen at %dx%d" % (how, columns, rows), run_lines_s(MID_LINES))
        session.resize(25, 80)  # and once more at the closing wait
        session.wait_until(lambda: rows_of(session) == cut(expected, 25, 80), how + ": the end screen at 80x25")
        end_with_key(session, True, how)


def play(job, directory):
    job[0](directory, *job[1:])


def name_of(job):
    return " ".join([job[0].__name__] + [str(part)[:40] for part in job[1:]])


@scenario
def every_screen_on_every_terminal():
    if shutil.which("tmux") is None:
        fail("tmux is not installed (scripts/install_packages.sh installs it)")
    print("terminals: seed %d, %d at a time" % (SEED, JOBS), flush=True)
    names = ("help", "encryption", "closing")  # the long ones first
    jobs = [(on_pseudo_terminal, term, locale, name) for name in names for locale in (UTF8, ASCII)
            for term in ("xterm-256color", "linux", "vt100")]
    jobs += [(in_tmux, locale, name) for name in names for locale in (UTF8, ASCII)]
    jobs += [(on_pseudo_terminal, "xterm-256color", locale, name, rows, columns)
             for rows, columns in ((10, 20), (24, 79)) for name in names for locale in (UTF8, ASCII)]
    jobs += [(on_dumb_terminal, locale, name) for locale in (UTF8, ASCII)
             for name in ("closing", "encryption", "decryption", "trap")]
    jobs += [(key_ends_wait, UTF8, key.encode()) for key in "\u20ac\u2192\u65e5\U0001f600"]
    jobs += [(key_ends_wait, UTF8, b"\x1b[25~")]  # F13: no PC scan code
    jobs += [(key_ends_wait, locale, b"\xe9") for locale in (UTF8, ASCII)]
    jobs += [(typed_ahead_enter,)]
    jobs += [(crafted_entry,) + row for row in CRAFTED]
    jobs += [(resized_during_run, SEED)]
    play_jobs(play, jobs, JOBS, name_of)


run_scenarios()

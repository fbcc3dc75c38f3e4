"""Runs build/encrypt under a pseudo-terminal, as a user's shell would, and
reads its screen through pyte.

The program runs as a foreground job of its own on the terminal, with a
small launcher process as its session leader standing in for the shell, so
that job control (Ctrl+Z, SIGTSTP, SIGCONT) behaves as it does for a user.
The launcher reports the job's stops and its end on a status pipe.
"""

import array
import atexit
import codecs
import fcntl
import math
import os
import platform
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

# Scratch directories hold programs that the tests run (interpreters, copies
# of the program). Where TMPDIR is on a file system mounted noexec, they go
# into one directory under the build directory instead, beside the program
# under test (the scripts' argument), removed at the exit.
if len(sys.argv) > 1 and os.statvfs(tempfile.gettempdir()).f_flag & os.ST_NOEXEC:
    tempfile.tempdir = tempfile.mkdtemp(prefix="e2e-scratch-", dir=os.path.dirname(os.path.abspath(sys.argv[1])))
    atexit.register(shutil.rmtree, tempfile.tempdir, True)

# A test started in the background of a non-interactive shell inherits
# SIGINT and SIGQUIT ignored; put them back, so every session starts as it
# would from a user's shell.
signal.signal(signal.SIGINT, signal.default_int_handler)
signal.signal(signal.SIGQUIT, signal.SIG_DFL)

ENTER_ALTERNATE = re.compile(rb"\x1b\[\?1049h")
LEAVE_ALTERNATE = re.compile(rb"\x1b\[\?1049l")

# The program's time units and the durations the tests wait for.
TICK_S = 65536 / 1193180
SOUND_UNIT_S = 2048 / 1193180  # one tone: a line of a run, a character of the help screen
TRAP_WAIT_S = 91 * TICK_S  # the error trap's wait without a key
HELP_PASSES_S = 3 * 1564 * SOUND_UNIT_S  # the help screen's three passes

# The poll and ppoll system calls, whose timeouts tell a wait for a key from
# the short sleeps that pace the tones and from the pause before "Hit any key".
POLL_CALLS = {"x86_64": (7, 271), "aarch64": (-1, 73)}.get(platform.machine())
KEY_WAIT_SLEEP_S = 0.5
KEY_WAITS_SEEN = POLL_CALLS is not None and os.access("/proc/self/syscall", os.R_OK)
# Where they cannot be seen, a wait is taken to have begun this long after its text.
KEY_WAIT_SETTLE_S = 0.3

# Every wait is limited by what it waits for: that thing's own duration plus
# the margin a slow, sanitized build on a loaded 2-core machine needs. A wait
# for something immediate (a screen after a key, the end after a key) has
# only the margin.
MARGIN_S = 2.0
MARGIN_SHARE = 0.5
# Under valgrind the program starts in seconds and runs many times slower.
VALGRIND_MARGIN_S = 60.0
VALGRIND_MARGIN_SHARE = 2.0

# What the program under test runs under: nothing, or valgrind's memory
# checker (the scripts' option --valgrind, which runs only the scenarios
# marked for it).
memory_checker = None


def limit_s(duration_s=0.0):
    """The limit of a wait for something that takes `duration_s`: that plus max(2 s, 50 %)
    (under valgrind: plus max(60 s, 200 %))."""
    if memory_checker is not None:
        return duration_s + max(VALGRIND_MARGIN_S, VALGRIND_MARGIN_SHARE * duration_s)
    return duration_s + max(MARGIN_S, MARGIN_SHARE * duration_s)


def program_command(program, arguments):
    """The command line that starts `program` with `arguments`, under the memory checker if there is one."""
    if memory_checker is not None:
        return memory_checker.command(program, arguments)
    return [program] + list(arguments)


def run_lines_s(lines):
    """The duration of a run over `lines` lines: one tone of one sound unit a line."""
    return lines * SOUND_UNIT_S


# A sanitizer build's run-time options (set by scripts/test.sh) reach the program.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


def base_environment(**changes):
    """PATH plus a UTF-8 xterm, and the sanitizers' options; a change of None removes the variable."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "LC_ALL": "C.UTF-8"}
    environment.update({name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ})
    for name, value in changes.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def requested_sleep_s(pid):
    """How long the main thread of process `pid` asked to sleep in the poll it is blocked
    in (math.inf: without a time limit); 0 when it is not blocked in one."""
    thread = "/proc/%d/task/%d/" % (pid, pid)
    try:
        with open(thread + "schedstat") as schedstat:
            ran = schedstat.read()
        with open(thread + "syscall") as syscall:
            call = syscall.read().split()
        if not call or not call[0].isdigit() or int(call[0]) not in POLL_CALLS:
            return 0.0  # running, or in another call
        timeout = int(call[3], 16)
        if int(call[0]) == POLL_CALLS[0]:  # poll: milliseconds, negative for no limit
            milliseconds = struct.unpack("i", struct.pack("I", timeout & 0xFFFFFFFF))[0]
            return math.inf if milliseconds < 0 else milliseconds / 1000
        if timeout == 0:  # ppoll without a timespec
            return math.inf
        with open(thread + "mem", "rb") as memory:
            memory.seek(timeout)
            seconds, nanoseconds = struct.unpack("qq", memory.read(16))
        with open(thread + "schedstat") as schedstat:
            if schedstat.read() != ran:  # it ran meanwhile: the timespec may have been used again
                return 0.0
        return seconds + nanoseconds / 1e9
    except (OSError, struct.error):  # gone
        return 0.0


def waits_for_key(pid):
    """Process `pid` sleeps as in a wait for a key, not as between two tones."""
    return requested_sleep_s(pid) > KEY_WAIT_SLEEP_S


def send_tones_to_file(home, target):
    """Makes `home` a HOME whose .asoundrc sends the tones through ALSA's file
    plugin on a null device into `target`, as raw samples."""
    with open(os.path.join(home, ".asoundrc"), "w") as rc:
        rc.write('pcm.!default { type file slave.pcm null file "%s" format raw }\n' % target)


def captured_samples(path):
    """The 16-bit samples of a raw capture the file plugin wrote."""
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def set_window_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


# The exit status of a test that could not run here, which ctest reports as
# skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIPPED = 77
_skipped = []


def skip(what, why):
    """Case `what` cannot run here, for reason `why`: said now, and the script, once
    every other case has passed, ends as skipped (end_checks), never as passed."""
    print("SKIP: %s: %s" % (what, why), file=sys.stderr)
    _skipped.append(what)


def skip_all(why):
    """Nothing of the script (or of the scenario it is called in) can run here:
    it ends now, as skipped."""
    print("SKIP: " + why, file=sys.stderr)
    _skipped.append(why)
    sys.exit(SKIPPED)


def end_checks():
    """The end of a script whose checks have all passed: skipped if a case was skipped."""
    if _skipped:
        print("skipped (%d): %s" % (len(_skipped), "; ".join(_skipped)), file=sys.stderr)
        sys.exit(SKIPPED)


def check(condition, message):
    if not condition:
        fail(message)


class Session:
    """One run of the program on a fresh pseudo-terminal."""

    def __init__(self, binary, arguments, rows=25, columns=80, environment=None, directory=None, stdout_path=None,
                 ignored_signals=(), blocked_signals=(), keep_screen=True):
        """`ignored_signals` and `blocked_signals`: the program starts with them
        ignored (as under nohup) or blocked in its mask (as a wrapper may hand down).
        `keep_screen` False keeps only the bytes sent, unparsed (for timings: the
        reading then never holds the program up)."""
        self.own_directory = directory is None  # made here, so removed at the close
        self.directory = directory or tempfile.mkdtemp(prefix="encrypt-e2e-")
        self.master, self.slave = os.openpty()
        set_window_size(self.slave, rows, columns)
        self.modes_before = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen) if keep_screen else None
        self.output = bytearray()
        self.status_lines = []
        self.started = time.monotonic()
        command = program_command(binary, arguments)
        status_read, status_write = os.pipe()
        launcher = os.fork()
        if launcher == 0:
            os.close(status_read)
            self._run_launcher(command, environment or base_environment(), stdout_path, status_write,
                               ignored_signals, blocked_signals)
        os.close(status_write)
        self.launcher = launcher
        # Read unbuffered and split here: a buffered reader would hide a second
        # line from select() once both arrived in one read.
        self.status = status_read
        self.status_pending = b""
        self.status_open = True
        # What the program sends before its pid is known stays unread, so that the
        # first wait for output (which looks at what comes from then on) sees it.
        self.pid = int(self._next_status("pid", read_terminal=False).split()[1])

    # The launcher: session leader of the terminal, the program a foreground job of its own.
    def _run_launcher(self, command, environment, stdout_path, status_write, ignored_signals, blocked_signals):
        try:
            # Keep only this session's descriptors: a copy of another session's
            # terminal master held here would keep that terminal from hanging up.
            for fd in range(3, 1024):
                if fd not in (self.slave, status_write):
                    try:
                        os.close(fd)
                    except OSError:
                        pass
            os.setsid()
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            child = os.fork()
            if child == 0:
                os.setpgid(0, 0)
                os.tcsetpgrp(self.slave, os.getpgrp())
                # As an interactive shell starts a job: every signal at its default,
                # whatever the test itself inherited (a background start ignores
                # SIGINT and SIGQUIT; Python ignores SIGPIPE and SIGXFSZ).
                for number in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT, signal.SIGQUIT,
                               signal.SIGHUP, signal.SIGTERM, signal.SIGTSTP):
                    signal.signal(number, signal.SIG_DFL)
                for number in ignored_signals:
                    signal.signal(number, signal.SIG_IGN)
                signal.pthread_sigmask(signal.SIG_SETMASK, blocked_signals)
                os.dup2(self.slave, 0)
                os.dup2(self.slave, 1)
                os.dup2(self.slave, 2)
                if stdout_path:
                    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(out, 1)
                    os.close(out)
                os.closerange(3, status_write)
                os.closerange(status_write + 1, 1024)
                os.chdir(self.directory)
                os.set_inheritable(status_write, False)  # closed by the exec
                os.write(status_write, b"exec %d\n" % time.monotonic_ns())
                os.execve(command[0], command, environment)
            try:
                os.setpgid(child, child)
            except PermissionError:  # the job has already made its group and started the program
                pass
            os.tcsetpgrp(self.slave, child)
            # A hang-up reaches the session leader: as a shell does, pass it on to the
            # job, unless the job has ended (and was reaped) already; the end is still
            # reported.
            def pass_on_hang_up(*_):
                try:
                    os.killpg(child, signal.SIGHUP)
                except ProcessLookupError:
                    pass
            signal.signal(signal.SIGHUP, pass_on_hang_up)
            os.write(status_write, b"pid %d\n" % child)
            while True:
                _, status, usage = os.wait4(child, os.WUNTRACED)
                # The end: when it was seen, and the CPU time of the whole process.
                end = b"%d %d" % (time.monotonic_ns(), round(1e9 * (usage.ru_utime + usage.ru_stime)))
                if os.WIFSTOPPED(status):
                    os.write(status_write, b"stopped %d\n" % os.WSTOPSIG(status))
                elif os.WIFEXITED(status):
                    os.write(status_write, b"exit %d %s\n" % (os.WEXITSTATUS(status), end))
                    break
                elif os.WIFSIGNALED(status):
                    os.write(status_write, b"signal %d %s\n" % (os.WTERMSIG(status), end))
                    break
        finally:
            os._exit(0)

    def _next_status(self, kind, duration_s=0.0, timeout=None, read_terminal=True):
        """The first status line starting with `kind` (a text or a tuple of texts).
        `read_terminal` False leaves what the program writes unread meanwhile."""
        timeout = limit_s(duration_s) if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while True:
            for index, line in enumerate(self.status_lines):
                if line.startswith(kind):
                    return self.status_lines.pop(index)
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no '%s' from the program within %.1f s; screen:\n%s"
                     % (kind if isinstance(kind, str) else "' or '".join(kind), timeout, self.text()))
            watched = ([self.status] if self.status_open else []) + ([self.master] if read_terminal else [])
            ready, _, _ = select.select(watched, [], [], left)
            if self.master in ready:
                self._read_output()
            if self.status in ready:
                self._read_status()

    def _read_status(self):
        data = os.read(self.status, 4096)
        self.status_open = bool(data)
        *lines, self.status_pending = (self.status_pending + data).split(b"\n")
        self.status_lines += [line.decode().strip() for line in lines]

    def _read_output(self):
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return b""
        self.read_time = time.monotonic()
        self.output += data
        if self.stream:
            self.stream.feed(data)
        return data

    def pump(self, seconds):
        """Reads what the program draws for `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self._read_output()

    def text(self):
        return "\n".join(self.screen.display)

    def text_before_leaving(self):
        """The screen's text as the program left it before the clear it sends as
        it gives the terminal back (pyte keeps no alternate screen, so the
        clear shows on it)."""
        data = bytes(self.output)
        left = data.rfind(b"\x1b[?1049l")
        cleared = data.rfind(b"\x1b[H\x1b[2J", 0, left)
        if left < 0 or cleared < 0:
            return self.text()  # not left yet
        screen = pyte.Screen(self.screen.columns, self.screen.lines)
        pyte.ByteStream(screen).feed(data[:cleared])
        return "\n".join(screen.display)

    def exec_time(self):
        """The monotonic time in seconds just before the exec of the program."""
        return int(self._next_status("exec").split()[1]) / 1e9

    # Every wait below takes `duration_s`, how long the program takes from now
    # at most to get there, and waits that plus the margin (limit_s). An explicit
    # `timeout` in seconds is taken as the limit instead.

    def wait_for_text(self, text, duration_s=0.0, timeout=None):
        """Returns the monotonic time at which `text` was on the screen."""
        return self.wait_until(lambda: text in self.text(), "%r on the screen" % text, duration_s, timeout)

    def wait_until(self, condition, what, duration_s=0.0, timeout=None, every_s=None):
        """Reads what the program draws until `condition()` holds, looked at after every read
        and every `every_s` seconds; returns the monotonic time then."""
        timeout = limit_s(duration_s) if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no %s within %.1f s; screen:\n%s" % (what, timeout, self.text()))
            ready, _, _ = select.select([self.master], [], [], left if every_s is None else min(left, every_s))
            if ready:
                self._read_output()
        return time.monotonic()

    def wait_for_output(self, pattern, duration_s=0.0, timeout=None):
        """Returns the monotonic time at which the bytes that completed a match of
        `pattern` (among those sent from now on) arrived."""
        timeout = limit_s(duration_s) if timeout is None else timeout
        deadline = time.monotonic() + timeout
        start = len(self.output)
        while not pattern.search(self.output, start):
            left = deadline - time.monotonic()
            if left <= 0:
                fail("%r not sent within %.1f s" % (pattern.pattern, timeout))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self._read_output()
        return self.read_time

    def send(self, data):
        os.write(self.master, data)

    def wait_for_key_wait(self, duration_s=0.0, timeout=None):
        """Waits until the program sleeps in a wait for a key, for `duration_s` and the margin
        at most. A key that comes before a wait has begun is taken as typed ahead and does
        not end the wait, so a test sends the key that ends one only after this."""
        if KEY_WAITS_SEEN:
            self.wait_until(lambda: self._ended() or waits_for_key(self.pid), "wait for a key",
                            duration_s, timeout, every_s=0.002)
        else:
            self.pump(KEY_WAIT_SETTLE_S)
        check(not self._ended(), "the program ended instead of waiting for a key; screen:\n" + self.text())

    def still_running(self, seconds=0.2):
        """The program has not ended within `seconds`."""
        self.pump(seconds)
        return not self._ended()

    def _ended(self):
        if self.status_open and select.select([self.status], [], [], 0)[0]:
            self._read_status()
        return any(line.startswith(("exit", "signal")) for line in self.status_lines)

    def wait_stopped(self, duration_s=0.0, timeout=None):
        return self._next_status("stopped", duration_s, timeout)

    def wait_end(self, duration_s=0.0, timeout=None, read_terminal=True):
        """('exit', code) or ('signal', number); `end_time` is then the monotonic
        time in seconds at which the launcher saw the program end, and `total_cpu_s`
        the CPU time of the whole process. `read_terminal` False leaves what the
        program writes unread meanwhile (a stuck terminal)."""
        line = self._next_status(("exit", "signal"), duration_s, timeout, read_terminal)
        kind, number, end_ns, cpu_ns = line.split()
        self.end_time = int(end_ns) / 1e9
        self.total_cpu_s = int(cpu_ns) / 1e9
        self.pump(0.05)
        return kind, int(number)

    def cpu_seconds(self):
        """The CPU time of every thread of the running program so far (the scheduler's counts)."""
        total_ns = 0
        task_directory = "/proc/%d/task" % self.pid
        for task in os.listdir(task_directory):
            try:
                with open(os.path.join(task_directory, task, "schedstat")) as stat:
                    total_ns += int(stat.read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass  # a thread that ended in between
        return total_ns / 1e9

    def resize(self, rows, columns):
        set_window_size(self.master, rows, columns)
        self.screen.resize(rows, columns)

    def hang_up(self):
        """The terminal goes away, as when its window is closed."""
        os.close(self.master)
        # Nothing more to read: a pipe that never becomes readable stands in for
        # the master, so that the waits sleep (an always-readable /dev/null made
        # every later wait spin at full CPU, starving the program under load).
        self.master, self.silent = os.pipe()

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def left_alternate_screen(self):
        entered = [m.start() for m in ENTER_ALTERNATE.finditer(self.output)]
        left = [m.start() for m in LEAVE_ALTERNATE.finditer(self.output)]
        return bool(entered) and bool(left) and left[-1] > entered[-1]

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.launcher, 0)
        os.close(self.status)
        os.close(self.master)
        if hasattr(self, "silent"):
            os.close(self.silent)
        os.close(self.slave)
        if self.own_directory:
            shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def sanitized(binary):
    """The program at `binary` is built with a sanitizer (address or thread)."""
    with open(binary, "rb") as program:
        text = program.read()
    return b"__asan_init" in text or b"__tsan_init" in text


def stop_limit(binary):
    """How soon after a stop request the program must have ended: 100 ms; a
    sanitized build on a loaded 2-core machine was measured at up to three
    times the plain build's latency, so it is given 300 ms."""
    return 0.3 if sanitized(binary) else 0.1


def seconds_to_end(process, number):
    """Sends signal `number` to `process` (a Popen) and waits for its end, for the margin
    at most (then it is killed); the seconds from the signal to the end."""
    sent = time.monotonic()
    process.send_signal(number)
    try:
        process.wait(timeout=limit_s())
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return time.monotonic() - sent


def handlers_installed(pid, number=signal.SIGTERM):
    """The program has installed its handler for `number` (so a signal now is answered, not fatal)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            caught = next(int(line.split()[1], 16) for line in status if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return bool(caught & (1 << (number - 1)))


def expect_clean_end(session, how, expected=("exit", 0), duration_s=0.0, timeout=None, alternate_screen=True):
    """The program ended as expected, within `duration_s` and the margin, and gave
    the terminal back as it found it. `alternate_screen`: the terminal has one,
    which the program must have left (the caller checks a terminal without)."""
    end = session.wait_end(duration_s, timeout)
    check(end == expected, "%s: ended with %s, expected %s" % (how, end, expected))
    check(session.modes_now() == session.modes_before, "%s: terminal modes not restored" % how)
    if alternate_screen:
        check(session.left_alternate_screen(), "%s: the alternate screen was not left" % how)
    check(not session.screen.cursor.hidden, "%s: the cursor is still hidden" % how)


def output_is_clean_text(output):
    """Valid UTF-8 without control bytes other than ESC and BEL."""
    try:
        codecs.decode(bytes(output), "utf-8")
    except UnicodeDecodeError:
        return False
    return not re.search(rb"[\x00-\x06\x08-\x1a\x1c-\x1f\x7f]", bytes(output))


def start_without_terminal(binary, arguments, directory, **options):
    """Starts the program with no controlling terminal, standard input at its
    end and standard output into out.txt in `directory`; `options` go to Popen."""
    with open(os.path.join(directory, "out.txt"), "wb") as out:
        return subprocess.Popen(program_command(binary, arguments), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE, cwd=directory, env=base_environment(),
                                start_new_session=True, **options)


def finish_without_terminal(process, directory, duration_s=0.0, timeout=None):
    """Waits for a program started by start_without_terminal to end, `duration_s`
    and the margin at most; returns (exit code, output bytes). What it wrote
    to standard error is kept as process.error_output."""
    timeout = limit_s(duration_s) if timeout is None else timeout
    try:
        _, process.error_output = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    with open(os.path.join(directory, "out.txt"), "rb") as result:
        return process.returncode, result.read()


def run_without_terminal(binary, arguments, directory, duration_s=0.0, timeout=None):
    """Runs with no controlling terminal, standard input at its end and
    standard output into a file; returns (exit code, output bytes, seconds)."""
    start = time.monotonic()
    process = start_without_terminal(binary, arguments, directory)
    code, output = finish_without_terminal(process, directory, duration_s, timeout)
    return code, output, time.monotonic() - start


def file_bytes(directory, name):
    """The bytes of the file `name` in `directory`."""
    with open(os.path.join(directory, name), "rb") as data:
        return data.read()


def hidden_entries(directory):
    """The names in `directory` that begin with a dot, which no DOS name does."""
    return sorted(name for name in os.listdir(directory) if name.startswith("."))


def binary_from_arguments():
    """The program under test, the scripts' argument; with --valgrind after it, the
    programs run under valgrind's memory checker."""
    global memory_checker
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--valgrind"]):
        fail("usage: %s path/to/encrypt [--valgrind]" % sys.argv[0])
    if sys.argv[2:] and memory_checker is None:
        from valgrind_launcher import Valgrind
        memory_checker = Valgrind()
        atexit.register(memory_checker.close)
    return os.path.abspath(sys.argv[1])


class OtherUser:
    """Runs as another user (nobody), to check what root's rights would hide.
    That user may be unable to reach the build, the test tree or TMPDIR (a
    clone in root's home, mode 0700), so the programs beside `binary` are
    copied into a scratch directory it can reach and run programs from, and
    its start directories are made there too; the scratch directory goes at
    the exit. `why_not` says why no run as that user can be made here, and is
    None when one can."""

    NAME = "nobody"
    # The program, its command interpreter, the batch program and the wrapper that refuses file calls.
    PROGRAMS = ("encrypt", "encrypt-command", "encrypt-batch", "refused_file_calls")
    # Where the scratch directory may go: the first place where the copied program runs as that user.
    PLACES = (tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm")

    def __init__(self, binary):
        self.binary = binary
        self.scratch = None
        self.why_not = self._why_not_as_root()
        if self.why_not is None:
            tried = []
            for place in dict.fromkeys(os.path.realpath(place) for place in self.PLACES):
                why = self._set_up_in(place)
                if why is None:
                    break
                tried.append("%s: %s" % (place, why))
            else:
                self.why_not = "no directory where %s may run a program (%s)" % (self.NAME, "; ".join(tried))
        atexit.register(self.close)

    def _why_not_as_root(self):
        if os.geteuid() != 0:
            return "needs root to run as a second user"
        try:
            entry = pwd.getpwnam(self.NAME)
        except KeyError:
            return "this system has no user %s" % self.NAME
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        return None

    def _set_up_in(self, place):
        """Copies the programs into a new directory under `place`; why the copy
        cannot be reached or started there as the other user, or None. A copy
        that starts but fails is a failure of the test, not a reason to skip."""
        try:
            self.scratch = tempfile.mkdtemp(prefix="encrypt-e2e-%s-" % self.NAME, dir=place)
            os.chmod(self.scratch, 0o755)
            self.bin = os.path.join(self.scratch, "bin")
            os.mkdir(self.bin, 0o755)
            here = os.path.dirname(self.binary)
            for name in (os.path.basename(self.binary),) + self.PROGRAMS:
                if os.path.exists(os.path.join(here, name)):
                    shutil.copy2(os.path.join(here, name), os.path.join(self.bin, name))
            probe = subprocess.run([self.program(), "--version"], cwd="/", stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=limit_s(), **self.popen_options())
        except OSError as error:  # no room, or the exec refused (no way in, noexec)
            self.close()
            return str(error)
        check(probe.returncode == 0, "%s --version as %s: exit %d, %r" % (self.program(), self.NAME,
                                                                          probe.returncode, probe.stderr))
        return None

    def program(self, name=None):
        """The copy of `name` (the program under test by default) that the other user runs."""
        return os.path.join(self.bin, name or os.path.basename(self.binary))

    def popen_options(self):
        """The options of subprocess.Popen that start a program as the other user, without
        root's groups. Its start directory is entered as root, before the change of user;
        a preexec_fn runs after it, as that user."""
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def directory(self, files=None, mode=0o777):
        """A fresh directory of mode `mode` that the other user can reach, holding `files` (name: bytes)."""
        directory = tempfile.mkdtemp(dir=self.scratch)
        for name, data in (files or {}).items():
            with open(os.path.join(directory, name), "wb") as out:
                out.write(data)
        os.chmod(directory, mode)
        return directory

    def close(self):
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None

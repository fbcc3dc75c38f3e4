"""The real program as a direct child on a fresh 80x25 pseudo-terminal, for
timings: its output is read as raw bytes (counted, never parsed), its CPU
time is read from /proc while it runs and from wait4 once it has ended.
"""

import fcntl
import os
import select
import shutil
import struct
import tempfile
import termios
import time

SOUND_UNIT_SECONDS = 2048 / 1193180


def environment():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "LC_ALL": "C.UTF-8"}


def cpu_seconds(pid):
    """CPU time so far of every thread of a running process (the scheduler's ns counts)."""
    total_ns = 0
    task_directory = "/proc/%d/task" % pid
    for task in os.listdir(task_directory):
        try:
            with open(os.path.join(task_directory, task, "schedstat")) as stat:
                total_ns += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended in between
    return total_ns / 1e9


class PtyChild:
    """One run of `binary arguments` in `directory`, session leader of its own terminal."""

    def __init__(self, binary, arguments, directory=None):
        self.own_directory = directory is None  # made here, removed at the end
        self.directory = directory or tempfile.mkdtemp(prefix="encrypt-bench-")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.master = master
        self.output = bytearray()
        self.rusage = None
        self.start_time = time.monotonic()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.closerange(3, 1024)
                os.chdir(self.directory)
                os.execve(binary, [binary] + list(arguments), environment())
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid

    def _read(self, timeout):
        """Reads what is there within `timeout`; False once the terminal is closed."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the program closed its end
            return False
        self.output += data
        return bool(data)

    def wait_for(self, pattern, timeout):
        """The monotonic time at which the bytes completing `pattern` (bytes) arrived."""
        search_from = len(self.output)
        deadline = time.monotonic() + timeout
        while True:
            if self.output.find(pattern, max(search_from - len(pattern), 0)) >= 0:
                return time.monotonic()
            search_from = len(self.output)
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise RuntimeError("%r not sent within %.1f s" % (pattern, timeout))

    def wait_for_any_output(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.output:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise RuntimeError("no output within %.1f s" % timeout)
        return time.monotonic()

    def pump(self, seconds):
        """Reads what the program sends for `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not self._read(left):
                return

    def send(self, data):
        os.write(self.master, data)

    def wait_end(self, timeout):
        """Waits for the program's end; returns the monotonic time it was reaped.
        Sets `rusage`, the CPU accounting of the whole process."""
        deadline = time.monotonic() + timeout
        while self._read(deadline - time.monotonic()):  # until the program's end closes the terminal
            if time.monotonic() >= deadline:
                raise RuntimeError("the program did not end within %.1f s" % timeout)
        _, self.status, self.rusage = os.wait4(self.pid, 0)
        self.end_time = time.monotonic()
        return self.end_time

    def cpu_seconds(self):
        return cpu_seconds(self.pid)

    def total_cpu_seconds(self):
        return self.rusage.ru_utime + self.rusage.ru_stime

    def close(self):
        if self.rusage is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.master)
        if self.own_directory:
            shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


"""The minimal frame loop of frame_loop.cpp on a pseudo-terminal of its
own, run beside a measured program for the same wall time: the least a
paced run's wakes cost on this machine under the same load, the yardstick
for the program's CPU time. Both are measured the same way, as the
scheduler's time of every thread."""

import os
import re
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from harness import Session  # noqa: E402
from side_by_side import pinned  # noqa: E402

ANY_BYTE = re.compile(rb".", re.DOTALL)


class FrameLoop:
    """Starts the loop for `seconds`, writing lines of `line_bytes` into a scratch file."""

    def __init__(self, binary, seconds, line_bytes, cpu=None):
        self.directory = tempfile.mkdtemp(prefix="encrypt-bench-loop-")
        loop = os.path.join(os.path.dirname(binary), "bench", "frame_loop")
        command = ["%.3f" % seconds, str(line_bytes), os.path.join(self.directory, "OUT")]
        program, arguments = (loop, command) if cpu is None else pinned(loop, command, cpu)
        self.session = Session(program, arguments, directory=self.directory, keep_screen=False)
        self.seconds = seconds
        # Its frames are read all along, as the program's are, so that it never waits for the terminal.
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        self.first_frame_s = self.session.wait_for_output(ANY_BYTE, timeout=5)
        self.cpu_at_first_frame_s = self.session.cpu_seconds()
        self.session.wait_end(duration_s=self.seconds)

    def cpu_share(self):
        """CPU time over wall time of the loop, from its first frame to its end."""
        self.reader.join()
        return (self.session.total_cpu_s - self.cpu_at_first_frame_s) / (self.session.end_time - self.first_frame_s)

    def close(self):
        self.session.close()
        for name in os.listdir(self.directory):
            os.remove(os.path.join(self.directory, name))
        os.rmdir(self.directory)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

"""The bare loop of wake_floor_bench, run beside a measured program for the
same wall time: what waking once a sound unit costs on this machine under
the same load, as the yardstick for the program's own CPU time.
"""

import json
import os
import subprocess


class WakeFloor:
    """Starts the loop for `seconds` at once; `cpu_share()` waits for its end."""

    def __init__(self, binary, seconds):
        floor = os.path.join(os.path.dirname(binary), "bench", "wake_floor_bench")
        self.process = subprocess.Popen([floor, "--seconds=%.3f" % seconds], stdout=subprocess.PIPE, text=True)

    def cpu_share(self):
        """CPU time over wall time of the loop."""
        output, _ = self.process.communicate()
        if self.process.returncode != 0:
            raise RuntimeError("wake_floor_bench failed")
        figures = json.loads(output)
        return figures["cpu_seconds"] / figures["wall_seconds"]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

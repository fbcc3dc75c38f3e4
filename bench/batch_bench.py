"""encrypt-batch at the speed of cp, each figure a ratio to a yardstick run
in turns with it, in the same run and on the same processors (taskset):

- one large file in the page cache decrypted onto a tmpfs (60-byte lines,
  32,000-byte lines) against cp of the same file there; the CPU seconds a
  GB and the largest resident set of that run;
- eight large files with -j N against N cp at once, each copying its share;
- 2,000 files of 10 KB with -j of the processors against twice as many
  jobs, and against cp -r of the tree;
- --force over those 2,000 results on an ext4 image against the first run
  that made them (root only: the image is mounted on a loop device), and
  beside it its floor: the same directory operations bare, in one thread
  (a replacement takes a pending name and a rename, a new file one link).

Each figure is the median over repeated pairs of runs; the least and
largest ratio of a pair are kept as well, to say how noisy the machine was.

    bench/batch_bench.py path/to/encrypt-batch [--quick]
"""

import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KEY_SUM = "8"
SMALL_FILES = 2000
SMALL_FILE_BYTES = 10 * 1024
LARGE_FILES = 8


def processors(count):
    """`count` processors of those this process may use (the last ones), as a taskset list."""
    usable = sorted(os.sched_getaffinity(0))
    return ",".join(str(cpu) for cpu in usable[-count:])


def usable_count():
    return len(os.sched_getaffinity(0))


def start(command, cwd, cpus):
    # GNU time reads the resident set: the set of a child of this process
    # would count the interpreter's pages that its fork copied.
    return subprocess.Popen(["/usr/bin/time", "-f", "%M", "taskset", "-c", cpus, *command], cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process, command):
    """CPU seconds and largest resident set (kB) of one process, which must end with status 0."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError("%s ended %d: %s" % (command, process.returncode, errors))
    return usage.ru_utime + usage.ru_stime, int(errors.split()[-1])


def run(commands, cwd, cpus):
    """Wall seconds, CPU seconds and largest resident set (kB) of commands run at once."""
    began = time.monotonic()
    processes = [start(command, cwd, cpus) for command in commands]
    results = [finish(process, command) for process, command in zip(processes, commands)]
    return time.monotonic() - began, sum(r[0] for r in results), max(r[1] for r in results)


class Pairs:
    """Runs of a program and of its yardstick in turns; the ratios of each pair."""

    def __init__(self):
        self.program, self.yardstick = [], []

    def add(self, program, yardstick):
        self.program.append(program)
        self.yardstick.append(yardstick)

    def figures(self):
        ratios = sorted(y[0] / p[0] for p, y in zip(self.program, self.yardstick))
        return {"ratio": statistics.median(ratios), "least": ratios[0], "most": ratios[-1],
                "wall_s": statistics.median(p[0] for p in self.program),
                "yardstick_s": statistics.median(y[0] for y in self.yardstick),
                "cpu_s": statistics.median(p[1] for p in self.program),
                "rss_mb": max(p[2] for p in self.program) / 1024}


def plain_text(path, line_bytes, total_bytes):
    """A text of `total_bytes` or so of CR LF lines `line_bytes` long (at least one line)."""
    pattern = b"The drawer of old files, 1991: MEMOS, LETTERS, ACCOUNTS; 0123456789 "
    line = (pattern * (line_bytes // len(pattern) + 1))[:line_bytes] + b"\r\n"
    lines = max(1, total_bytes // len(line))
    block_lines = max(1, (1 << 20) // len(line))
    with open(path, "wb") as out:
        for first in range(0, lines, block_lines):
            out.write(line * min(block_lines, lines - first))


def encrypted_file(batch, directory, name, line_bytes, total_bytes):
    """NAME.ZEC of `total_bytes` or so of lines `line_bytes` long, with key sum 8, read into the page cache."""
    plain = os.path.join(directory, name + ".TXT")
    plain_text(plain, line_bytes, total_bytes)
    subprocess.run([batch, "-e", "-k", KEY_SUM, "-q", plain], check=True)
    os.remove(plain)
    path = os.path.join(directory, name + ".ZEC")
    with open(path, "rb") as warm:
        while warm.read(1 << 24):
            pass
    return path


def empty(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.mkdir(directory)


def mounted_type(path):
    """The file system type of the mount that holds `path`."""
    path, best, kind = os.path.realpath(path), "", None
    with open("/proc/self/mounts") as mounts:
        for entry in mounts:
            point, fs_type = entry.split()[1:3]
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) >= len(best):
                best, kind = point, fs_type
    return kind


@contextlib.contextmanager
def mounted(kind, directory, size_mb):
    """A tmpfs or an ext4 image of `size_mb` mounted on `directory` (root only); None where it cannot be."""
    os.mkdir(directory)
    image = directory + ".img"
    made = False
    try:
        if os.geteuid() == 0 and shutil.which("mount"):
            if kind == "tmpfs":
                made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % size_mb, "encrypt-bench", directory],
                                      capture_output=True).returncode == 0
            elif shutil.which("mkfs.ext4"):
                with open(image, "wb") as sparse:
                    sparse.truncate(size_mb << 20)
                made = (subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True).returncode == 0 and
                        subprocess.run(["mount", "-o", "loop", image, directory], capture_output=True).returncode == 0)
        yield directory if made else None
    finally:
        if made:
            subprocess.run(["umount", directory], capture_output=True)
        with contextlib.suppress(OSError):
            os.remove(image)
        shutil.rmtree(directory, ignore_errors=True)


def one_file(batch, directory, output, line_bytes, total_bytes, runs):
    """-j 1 on one file onto the tmpfs `output`, against cp of it there."""
    source = encrypted_file(batch, directory, "BIG%d" % line_bytes, line_bytes, total_bytes)
    cpus = processors(2)  # the job's writer thread may take the second
    pairs = Pairs()
    for _ in range(runs):
        empty(output)
        yardstick = run([["cp", source, output]], directory, cpus)
        empty(output)
        pairs.add(run([[batch, "-d", "-k", KEY_SUM, "-j", "1", "-o", output, source]], directory, cpus), yardstick)
    size = os.path.getsize(source)
    os.remove(source)
    figures = pairs.figures()
    figures.update(cpu_s_per_gb=figures["cpu_s"] / (size / 1e9), mb_s=size / figures["wall_s"] / 1e6,
                   cp_mb_s=size / figures["yardstick_s"] / 1e6, cpus=cpus)
    return figures


def large_files(batch, directory, output, file_bytes, runs):
    """-j N on eight large files against N cp at once, each copying every N-th file."""
    jobs = max(1, min(4, usable_count() // 2))
    cpus = processors(2 * jobs)
    sources = [encrypted_file(batch, directory, "LARGE%d" % index, 60, file_bytes) for index in range(LARGE_FILES)]
    shares = [["cp", *sources[first::jobs], output] for first in range(jobs)]
    pairs = Pairs()
    for _ in range(runs):
        empty(output)
        yardstick = run(shares, directory, cpus)
        empty(output)
        pairs.add(run([[batch, "-d", "-k", KEY_SUM, "-j", str(jobs), "-o", output, *sources]], directory, cpus),
                  yardstick)
    for source in sources:
        os.remove(source)
    figures = pairs.figures()
    figures.update(jobs=jobs, cpus=cpus, mb=LARGE_FILES * file_bytes >> 20)
    return figures


def small_tree(batch, directory):
    """SMALL_FILES copies of one encrypted file of SMALL_FILE_BYTES in tree/; their paths."""
    tree = os.path.join(directory, "tree")
    os.mkdir(tree)
    plain = os.path.join(directory, "ONE.TXT")
    plain_text(plain, 60, SMALL_FILE_BYTES)
    encrypted = subprocess.run([batch, "-e", "-k", KEY_SUM, "-q", "-o", tree, plain], check=True)
    os.remove(plain)
    with open(os.path.join(tree, "ONE.ZEC"), "rb") as made:
        text = made.read()
    os.remove(os.path.join(tree, "ONE.ZEC"))
    assert encrypted.returncode == 0 and abs(len(text) - SMALL_FILE_BYTES) < 100, len(text)
    names = []
    for index in range(SMALL_FILES):
        name = os.path.join("tree", "F%05d.ZEC" % index)
        with open(os.path.join(directory, name), "wb") as out:
            out.write(text)
        names.append(name)
    return names


def small_files(batch, directory, output, names, runs):
    """-j of the processors against twice as many jobs, and the default against cp -r."""
    cores = min(4, usable_count())
    cpus = processors(cores)
    decrypt = [batch, "-d", "-k", KEY_SUM, "-o", output]
    more_jobs, against_cp = Pairs(), Pairs()
    for _ in range(runs):
        empty(output)
        as_many = run([decrypt + ["-j", str(cores)] + names], directory, cpus)
        empty(output)
        twice = run([decrypt + ["-j", str(2 * cores)] + names], directory, cpus)
        more_jobs.add(twice, as_many)
        shutil.rmtree(output)
        copied = run([["cp", "-r", "tree", output]], directory, cpus)
        empty(output)
        against_cp.add(run([decrypt + names], directory, cpus), copied)
    return {"cores": cores, "cpus": cpus, "more_jobs": more_jobs.figures(), "against_cp": against_cp.figures()}


def empty_disk(disk):
    for entry in os.listdir(disk):
        if entry != "lost+found":
            os.remove(os.path.join(disk, entry))
    os.sync()


def bare_names(disk, count, size, replacing):
    """The directory operations alone, in one thread: `count` unnamed files
    of `size` bytes each given a name (a link), or, `replacing`, a pending
    name and then the rename over the file there; wall seconds."""
    text = bytes(size)
    began = time.monotonic()
    directory = os.open(disk, os.O_RDONLY | os.O_DIRECTORY)
    for index in range(count):
        fd = os.open(".", os.O_WRONLY | os.O_TMPFILE, 0o600, dir_fd=directory)
        os.write(fd, text)
        name = "F%05d.ZDC" % index
        if replacing:
            os.link("/proc/self/fd/%d" % fd, ".pending", dst_dir_fd=directory)
            os.rename(".pending", name, src_dir_fd=directory, dst_dir_fd=directory)
        else:
            os.link("/proc/self/fd/%d" % fd, name, dst_dir_fd=directory)
        os.close(fd)
    os.close(directory)
    return time.monotonic() - began, 0, 0


def forced(batch, directory, disk, names, runs):
    """--force over results already there against the first run that made
    them, on the ext4 image `disk`; beside it the floor: the same directory
    operations bare."""
    cpus = processors(min(4, usable_count()))
    decrypt = [batch, "-d", "-k", KEY_SUM, "-o", disk]
    pairs, floor = Pairs(), Pairs()
    for _ in range(runs):
        empty_disk(disk)
        first = run([decrypt + names], directory, cpus)
        os.sync()  # what the first run left to write back is not the second's
        pairs.add(run([decrypt + ["--force"] + names], directory, cpus), first)
        size = os.path.getsize(os.path.join(disk, os.listdir(disk)[-1]))
        empty_disk(disk)
        named = bare_names(disk, len(names), size, False)
        os.sync()
        floor.add(bare_names(disk, len(names), size, True), named)
    figures = pairs.figures()
    figures["cpus"] = cpus
    figures["floor"] = floor.figures()
    return figures


def measure(batch, quick):
    # The inputs stay on the build's own file system, in its page cache:
    # from there cp reads and writes as the program does.
    directory = tempfile.mkdtemp(prefix="batch-bench-", dir=os.path.dirname(batch))
    runs = 3 if quick else 5
    size = (128 if quick else 1024) << 20
    large_bytes = (16 if quick else 128) << 20
    figures = {"size_mb": size >> 20, "runs": runs}
    try:
        with mounted("tmpfs", os.path.join(directory, "tmpfs"), 2 * size + (64 << 20) >> 20) as own:
            output = os.path.join(own, "out") if own else None
            if output is None and mounted_type("/dev/shm") == "tmpfs":
                output = tempfile.mkdtemp(prefix="batch-bench-", dir="/dev/shm")
            if output:
                figures["short"] = one_file(batch, directory, output, 60, size, runs)
                figures["long"] = one_file(batch, directory, output, 32000, size, runs)
                figures["large"] = large_files(batch, directory, output, large_bytes, runs)
                names = small_tree(batch, directory)
                figures["small"] = small_files(batch, directory, output, names, runs)
                shutil.rmtree(output, ignore_errors=True)
        if "small" in figures:
            with mounted("ext4", os.path.join(directory, "ext4"), 256) as disk:
                if disk:
                    figures["forced"] = forced(batch, directory, disk, names, runs)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return figures


if __name__ == "__main__":
    print(measure(os.path.abspath(sys.argv[1]), "--quick" in sys.argv[2:]))

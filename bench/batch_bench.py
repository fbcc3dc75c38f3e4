"""encrypt-batch at disk speed, each figure a ratio to cp measured in the
same run: one large file in the page cache (60-byte lines, 32,000-byte
lines), a tree of many small files (against cp -r, and -j 8 against -j 1),
and the memory a run holds (its largest resident set).

    bench/batch_bench.py path/to/encrypt-batch [--quick]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

KEY_SUM = "8"
RUNS = 3  # the best of three runs, for the program and for its yardstick alike


def run(command, cwd):
    """Wall seconds and largest resident set in kB of one run. GNU time reads
    the set: a child of this process would count the interpreter's pages
    that its fork copied before the program was started."""
    start = time.monotonic()
    completed = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    took = time.monotonic() - start
    if completed.returncode != 0:
        raise RuntimeError("%s ended %d: %s" % (command, completed.returncode, completed.stderr))
    return took, int(completed.stderr.split()[-1])


def best(command, cwd, before=None):
    results = []
    for _ in range(RUNS):
        if before:
            before()
        results.append(run(command, cwd))
    return min(r[0] for r in results), max(r[1] for r in results)


def encrypted_file(batch, directory, name, line_bytes, total_bytes):
    """NAME.ZEC of `total_bytes` or so of lines `line_bytes` long, with key sum 8."""
    pattern = b"The drawer of old files, 1991: MEMOS, LETTERS, ACCOUNTS; 0123456789 "
    line = (pattern * (line_bytes // len(pattern) + 1))[:line_bytes] + b"\r\n"
    plain = os.path.join(directory, name + ".TXT")
    with open(plain, "wb") as out:
        block = line * max(1, (1 << 20) // len(line))
        for _ in range(max(1, total_bytes // len(block))):
            out.write(block)
    subprocess.run([batch, "-e", "-k", KEY_SUM, "-q", plain], check=True)
    os.remove(plain)
    path = os.path.join(directory, name + ".ZEC")
    with open(path, "rb") as warm:  # into the page cache
        while warm.read(1 << 24):
            pass
    return path


def remove(*paths):
    for path in paths:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def one_file(batch, directory, line_bytes, total_bytes):
    source = encrypted_file(batch, directory, "BIG%d" % line_bytes, line_bytes, total_bytes)
    copy, result = os.path.join(directory, "COPY"), source[:-3] + "ZDC"
    cp_s, _ = best(["cp", source, copy], directory, lambda: remove(copy))
    batch_s, rss_kb = best([batch, "-d", "-k", KEY_SUM, "-j", "1", source], directory, lambda: remove(result))
    size = os.path.getsize(source)
    remove(source, copy, result)
    return {"cp_mb_s": size / cp_s / 1e6, "batch_mb_s": size / batch_s / 1e6, "ratio": cp_s / batch_s,
            "rss_mb": rss_kb / 1024}


def tree(batch, directory, count, file_bytes):
    source = os.path.join(directory, "tree")
    os.mkdir(source)
    one = encrypted_file(batch, directory, "ONE", 60, file_bytes)
    with open(one, "rb") as made:
        text = made.read()
    os.remove(one)
    names = []
    for index in range(count):
        name = "F%05d.ZEC" % index
        with open(os.path.join(source, name), "wb") as out:
            out.write(text)
        names.append(os.path.join("tree", name))
    copy, results = os.path.join(directory, "copy"), os.path.join(directory, "out")

    def fresh_results():
        remove(results)
        os.mkdir(results)

    cp_s, _ = best(["cp", "-r", source, copy], directory, lambda: remove(copy))
    figures = {"cp_s": cp_s, "cores": len(os.sched_getaffinity(0))}
    for jobs in (None, 1, 8):
        jobs_words = [] if jobs is None else ["-j", str(jobs)]
        seconds, rss_kb = best([batch, "-d", "-k", KEY_SUM, "-o", "out", *jobs_words, *names], directory, fresh_results)
        figures["default" if jobs is None else "j%d" % jobs] = seconds
        if jobs == 8:
            figures["rss_mb_j8"] = rss_kb / 1024
    remove(source, copy, results)
    return figures


def measure(batch, quick):
    directory = tempfile.mkdtemp(prefix="encrypt-batch-bench-")
    try:
        size = (128 if quick else 1024) << 20
        count = 2000 if quick else 10000
        return {
            "size_mb": size >> 20,
            "short": one_file(batch, directory, 60, size),
            "long": one_file(batch, directory, 32000, size),
            "count": count,
            "tree": tree(batch, directory, count, 10 * 1024),
        }
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    print(measure(os.path.abspath(sys.argv[1]), "--quick" in sys.argv[2:]))

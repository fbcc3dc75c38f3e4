"""The page's speed: decrypting 100 MB in the page (headless Chromium, from
the file picked to its result in hand, in a page freshly opened for each
run) against encrypt-batch -d -j 1 on the same file, the two run in turns
so that both meet the same load. The ratio is the median of the pairs'
(the least and most show how noisy the runs were); the rates are each
side's best and median.

    web_bench.py ENCRYPT_BATCH [--quick]      prints the figures as JSON"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import batch_bench  # noqa: E402
from chromium import Browser, find_chromium  # noqa: E402


def batch_seconds(batch, source, output):
    batch_bench.empty(output)
    started = time.monotonic()
    subprocess.run([batch, "-d", "-k", batch_bench.KEY_SUM, "-j", "1", "-q", "-o", output, source], check=True)
    return time.monotonic() - started


def page_seconds(browser, dist, source):
    browser.open("file://" + os.path.join(dist, "index.html"))
    browser.wait_for("document.body.dataset.ready")
    browser.evaluate("document.querySelector('input[name=key][value=sum]').click();"
                     " document.getElementById('key-sum').value = '%s'" % batch_bench.KEY_SUM)
    browser.pick_files("#pick", [source])
    item = "document.querySelector('#results li')"
    state = browser.wait_for("%s && %s.dataset.state" % (item, item), timeout_s=120)
    if state != "decrypted":
        raise RuntimeError("the page did not decrypt the file: " + state)
    elapsed_ms = float(browser.evaluate("%s.dataset.elapsedMs" % item))
    browser.send("Page.close")
    return elapsed_ms / 1000


def rates(size, seconds):
    return {"best": size / min(seconds) / 1e6, "median": size / statistics.median(seconds) / 1e6}


def measure(batch, quick):
    chromium = find_chromium()
    if not chromium or not shutil.which("em++"):
        return {"skipped": "no chromium or emscripten"}
    build = os.path.join(os.path.dirname(os.path.abspath(batch)), "web")
    subprocess.run([os.path.join(ROOT, "scripts", "web.sh"), build], check=True, stdout=subprocess.DEVNULL)
    total_bytes = (10 if quick else 100) * 1000 * 1000
    runs = 3 if quick else 7
    batch_s, page_s = [], []
    with tempfile.TemporaryDirectory(prefix="encrypt-web-bench-") as directory:
        source = batch_bench.encrypted_file(batch, directory, "BIG", 60, total_bytes)
        size = os.path.getsize(source)
        # The batch tool writes onto a tmpfs where one can be mounted, as the page keeps its result in memory.
        with batch_bench.mounted("tmpfs", os.path.join(directory, "out"), 2 * total_bytes // 1000000 + 64) as output, \
                Browser(chromium, timeout_s=120) as browser:
            results = os.path.join(output or directory, "results")
            for _ in range(runs):
                batch_s.append(batch_seconds(batch, source, results))
                page_s.append(page_seconds(browser, os.path.join(build, "dist"), source))
    ratios = sorted(b / p for b, p in zip(batch_s, page_s))
    return {"mb": size / 1e6, "runs": runs, "ratio": statistics.median(ratios), "least": ratios[0],
            "most": ratios[-1], "batch_mb_s": rates(size, batch_s), "page_mb_s": rates(size, page_s)}


if __name__ == "__main__":
    print(json.dumps(measure(sys.argv[1], "--quick" in sys.argv[2:])))

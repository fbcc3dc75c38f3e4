"""The page in a real browser (headless Chromium), against encrypt-batch:
the core's encryption, decryption (exact and in the modern form), key sums,
key finder and refusals on the texts of the batch tool's differential test,
byte for byte, in each way the core is loaded (the page from file://,
the core alone over http and in Node.js); then the page itself, driven as a
person would, from a dropped file to a download, from file:// with nothing
fetched.

Usage: test_page.py ENCRYPT_BATCH WEB_BUILD_DIR
Builds the page with scripts/web.sh into WEB_BUILD_DIR first. Without
Chromium or emscripten it says skipped (exit status 77)."""

import base64
import contextlib
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(top, "tests", "e2e"))
from chromium import SKIPPED, Browser, find_chromium  # noqa: E402


def differential_tables(batch):
    """The texts of the batch tool's differential test, from the test itself
    (it takes the interactive program's path, beside encrypt-batch)."""
    arguments = sys.argv
    sys.argv = [arguments[0], os.path.join(os.path.dirname(batch), "encrypt")]
    try:
        import test_batch_differential as differential
    finally:
        sys.argv = arguments
    return differential.CASES, differential.EVERY_BYTE, differential.REFUSED


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def batch_stream(batch, arguments, data):
    """encrypt-batch on a stream: (exit status, standard output, the reason on standard error)."""
    done = subprocess.run([batch, *arguments, "-"], input=data, capture_output=True, timeout=60)
    # The batch tool writes a byte past ASCII as \xHH, for the terminal; the page shows text as it is.
    lines = re.sub(rb"\\x([0-9A-F]{2})", lambda hit: bytes([int(hit.group(1), 16)]), done.stderr)
    lines = lines.decode(errors="replace").splitlines()
    reason = lines[0] if lines else ""
    for prefix in ("encrypt-batch: ", "-: "):
        reason = reason[len(prefix):] if reason.startswith(prefix) else reason
    return done.returncode, done.stdout, reason


def found_key(batch, data):
    """What --find-key finds, as the core's findKey gives it: the key sums it
    names first and second (None where it names none), whether it is sure,
    and its words for a file it is not sure of."""
    with tempfile.TemporaryDirectory(prefix="encrypt-web-") as directory:
        path = os.path.join(directory, "FOUND.ZEC")
        with open(path, "wb") as out:
            out.write(data)
        done = subprocess.run([batch, "--find-key", path], capture_output=True, timeout=60)
    report, said = done.stdout.decode(), done.stderr.decode().splitlines()
    words = said[0].split(": ", 2)[2] if said and said[0].startswith("encrypt-batch: " + path) else ""
    if "every key sum decrypts it to the same text" in report:
        return {"keySum": 0, "sure": True, "runnerUp": None, "words": words}
    named = (re.search(r": key sum (\d+), sure \(key sum (\d+) next\)", report)
             or re.search(r": key sum (\d+), sure \(the only one()", report)
             or re.search(r": unsure of the key sum: (\d+) reads best, (\d+) nearly as well", report)
             or re.search(r": unsure of the key sum: (\d+), the only one()", report))
    return {"keySum": int(named.group(1)) if named else None, "sure": bool(named) and ", sure (" in report,
            "runnerUp": int(named.group(2)) if named and named.group(2) else None, "words": words}


def b64(data):
    return base64.b64encode(data).decode()


def outline(outcome):
    """A call's outcome in a few words: its bytes' count, or its refusal."""
    return "%d bytes" % len(base64.b64decode(outcome["bytes"])) if "bytes" in outcome else repr(outcome)


def refusal(reason):
    """A refusal as the core's Error gives it: notText where the check refused."""
    return dict({"error": reason}, **({"notText": True} if reason.startswith("does not read as text") else {}))


def with_helpers(expression):
    """`expression` with the helpers below at hand."""
    return "(() => {%s return %s; })()" % (HELPERS, expression)


# Bytes as base64 both ways, and each call's outcome or Error message.
HELPERS = """
const unpack = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const pack = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 8192)
  s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)); return btoa(s); };
const failure = (e) => Object.assign({error: e.message}, e.notText ? {notText: true} : {});
const attempt = (call) => { try { return {bytes: pack(call())}; } catch (e) { return failure(e); } };
const joined = (parts) => { const bytes = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0); return bytes; };
const settle = (promise) => promise.then((parts) => ({bytes: pack(joined(parts))}), failure);
// A file of the bytes, read in slices small enough that every line rule meets a slice's end somewhere.
const file = (text) => new Blob([unpack(text)]);
const sliced = (text, more) => Object.assign({sliceBytes: Math.max(1, Math.ceil(atob(text).length / 200))}, more);
"""


# Each core check is an expression for the core, a judge of its value there
# (the batch tool's side worked out once for every way in), and whether it
# reads files in slices.

def core_cases(batch):
    """The core against encrypt-batch on the differential test's texts."""
    CASES, EVERY_BYTE, _ = differential_tables(batch)
    texts = []
    for case, text in CASES.items():
        key_sum = 0 if text is EVERY_BYTE else 8
        code, encrypted, _ = batch_stream(batch, ["-e", "-k", str(key_sum)], text)
        # Decrypted as they are (the core's noCheck), and checked to read as text.
        _, decrypted, _ = batch_stream(batch, ["-d", "--no-check", "-k", str(key_sum)], encrypted)
        _, modern, _ = batch_stream(batch, ["-d", "--no-check", "--utf8", "-k", str(key_sum)], encrypted)
        checked_code, checked, reason = batch_stream(batch, ["-d", "-k", str(key_sum)], encrypted)
        _, back, _ = batch_stream(batch, ["-e", "--utf8", "-k", str(key_sum)], modern)
        check(code == 0, "%s: encrypt-batch -e ended %d" % (case, code))
        texts.append({"case": case, "keySum": key_sum, "text": b64(text), "encrypted": b64(encrypted),
                      "decrypted": b64(decrypted), "modern": b64(modern), "back": b64(back),
                      "checked": {"bytes": b64(checked)} if checked_code == 0 else refusal(reason),
                      "found": found_key(batch, encrypted)})
    whole = """(%s).map((c) => ({
  encrypted: attempt(() => encryptCore.encrypt(unpack(c.text), c.keySum)),
  decrypted: attempt(() => encryptCore.decrypt(unpack(c.encrypted), c.keySum, {noCheck: true})),
  modern: attempt(() => encryptCore.decrypt(unpack(c.encrypted), c.keySum, {utf8: true, noCheck: true})),
  checked: attempt(() => encryptCore.decrypt(unpack(c.encrypted), c.keySum)),
  back: attempt(() => encryptCore.encrypt(unpack(c.modern), c.keySum, {utf8: true})),
  found: encryptCore.findKey(unpack(c.encrypted)),
}))""" % json.dumps(texts)
    # The same texts as files, read slice by slice as the core goes through them.
    in_slices = """(async (cases) => { const results = []; for (const c of cases) results.push({
  encrypted: await settle(encryptCore.encryptFile(file(c.text), c.keySum, sliced(c.text))),
  decrypted: await settle(encryptCore.decryptFile(file(c.encrypted), c.keySum, sliced(c.encrypted, {noCheck: true}))),
  modern: await settle(encryptCore.decryptFile(file(c.encrypted), c.keySum,
                                               sliced(c.encrypted, {utf8: true, noCheck: true}))),
  checked: await settle(encryptCore.decryptFile(file(c.encrypted), c.keySum, sliced(c.encrypted))),
  back: await settle(encryptCore.encryptFile(file(c.modern), c.keySum, sliced(c.modern, {utf8: true}))),
  found: await encryptCore.findKeyInFile(file(c.encrypted), sliced(c.encrypted)),
}); return results; })(%s)""" % json.dumps(texts)

    def judge(results, way):
        for expected, got in zip(texts, results):
            for part in ("encrypted", "decrypted", "modern", "back"):
                check(got[part].get("bytes") == expected[part], "%s: %s: %s differs from encrypt-batch's (%s)"
                      % (way, expected["case"], part, got[part].get("error")))
            check(got["checked"] == expected["checked"], "%s: %s: checked, %s where encrypt-batch -d gives %s"
                  % (way, expected["case"], outline(got["checked"]), outline(expected["checked"])))
            check(got["found"] == expected["found"], "%s: %s: the key finder gave %s, encrypt-batch %s"
                  % (way, expected["case"], got["found"], expected["found"]))
    return [(whole, judge, False), (in_slices, judge, True)]


def core_refusals(batch):
    """What encrypt-batch refuses, the core refuses with the same reason."""
    # The texts refused whatever their name (the others are about the name and password).
    refused = [("encrypt", case[0], 8, False) for case in differential_tables(batch)[2].values() if len(case) == 2]
    memo = batch_stream(batch, ["-e", "-k", "8"], differential_tables(batch)[0]["plain"])[1]
    refused += [("decrypt", b"ok\r\nab!", 36, False),                # a byte no key sum 36 decrypts
                ("decrypt", memo, 5, False),                          # a wrong key: not text
                ("encrypt", "5 \u20ac\n".encode(), 8, True),          # a note code page 437 cannot hold
                ("decrypt", b"", 8, False)]
    expected = []
    for direction, text, key_sum, utf8 in refused:
        code, _, reason = batch_stream(batch, ["-e" if direction == "encrypt" else "-d", "-k", str(key_sum)]
                                       + (["--utf8"] if utf8 else []), text)
        check(code == 1 and reason, "encrypt-batch did not refuse %r" % text[:20])
        expected.append(refusal(reason))
    cases = json.dumps([[d, b64(t), k, u] for d, t, k, u in refused])
    whole = """(%s).map(([direction, text, keySum, utf8]) =>
  attempt(() => encryptCore[direction](unpack(text), keySum, {utf8})))""" % cases
    in_slices = """Promise.all((%s).map(([direction, text, keySum, utf8]) =>
  settle(encryptCore[direction + 'File'](file(text), keySum, sliced(text, {utf8})))))""" % cases

    def judge(got, way):
        for reason, outcome in zip(expected, got):
            check(outcome == reason, "%s: refused with %r, encrypt-batch with %r" % (way, outcome, reason))
    return [(whole, judge, False), (in_slices, judge, True)]


def core_findings(batch):
    """The key finder on files not made by the cipher: its own words, as
    encrypt-batch --find-key's."""
    texts = [differential_tables(batch)[0]["plain"], bytes(range(200, 256)) * 4]  # a plain text, junk
    expected = [found_key(batch, text) for text in texts]
    expression = "(%s).map((text) => encryptCore.findKey(unpack(text)))" % json.dumps([b64(t) for t in texts])

    def judge(got, way):
        for found, value in zip(expected, got):
            check(value == found, "%s: the key finder gave %s, encrypt-batch %s" % (way, value, found))
    return [(expression, judge, False)]


def core_key_sums(batch):
    """The key sum from a name and a password, as encrypt-batch takes it from its password file."""
    table = [("MEMOS.TXT", "413020"), ("ALL.TXT", "0"), ("NOTE.TX", "9999"), ("A.B", "12"), ("X.TXT", "1%23"),
             ("LONG.TEXT", "5")]
    made = []
    for name, password in table:
        with tempfile.TemporaryDirectory(prefix="encrypt-web-") as directory:
            with open(os.path.join(directory, name), "wb") as out:
                out.write(b"Abc\r\n")
            with open(os.path.join(directory, "pw"), "w") as out:
                out.write(password + "\n")
            done = subprocess.run([batch, "-e", "--password-file", "pw", name], cwd=directory, capture_output=True,
                                  timeout=60)
            zec = os.path.join(directory, os.path.splitext(name)[0] + ".ZEC")
            made.append(b64(open(zec, "rb").read()) if done.returncode == 0 else None)
    expression = """(%s).map(([name, password]) => { const sum = encryptCore.keySum('E', name, password);
  return sum === null ? null : pack(encryptCore.encrypt(new TextEncoder().encode('Abc\\r\\n'), sum)); })""" % (
        json.dumps(table))

    def judge(got, way):
        for (name, password), expected, value in zip(table, made, got):
            check(value == expected, "%s: %s %s: the key sum differs from encrypt-batch's" % (way, name, password))
    return [(expression, judge, False)]


def check_core(way, evaluate, checks, files=True):
    """The checks on the core loaded one way; `files` False leaves out the
    files read in slices (where that way starts the same core as another)."""
    for expression, judge, in_slices in checks:
        if files or not in_slices:
            judge(evaluate(with_helpers(expression)), way)


def in_node(dist):
    """An evaluator of expressions on encrypt-core.js loaded in Node.js, which
    reads encrypt-core.wasm from beside itself."""
    runner = ("const encryptCore = require(process.argv[1]);"
              " const expression = require('fs').readFileSync(0, 'utf8');"
              " encryptCore.ready.then(() => eval(expression))"
              ".then((value) => process.stdout.write(JSON.stringify(value)));")

    def evaluate(expression):
        done = subprocess.run(["node", "-e", runner, os.path.join(dist, "encrypt-core.js")], input=expression.encode(),
                              capture_output=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("node: " + done.stderr.decode(errors="replace"))
        return json.loads(done.stdout)
    return evaluate


@contextlib.contextmanager
def served(dist):
    """dist/ served over http on the loopback, with core.html: a page that
    loads encrypt-core.js alone, which fetches encrypt-core.wasm."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *arguments, **options):
            super().__init__(*arguments, directory=dist, **options)

        def do_GET(self):
            if self.path != "/core.html":
                return super().do_GET()
            page = b'<!doctype html><meta charset="utf-8"><script src="encrypt-core.js"></script>'
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def state_of(browser, index):
    """The state of the index-th file once no run is pending."""
    return browser.wait_for("(() => { const item = document.querySelectorAll('#results li')[%d];"
                            " return document.body.dataset.busy === 'false' && item && item.dataset.state; })()"
                            % index)


def drive_the_page(browser, batch, scratch):
    """A person's way through the page: keyboard, drop, pick, downloads."""
    memo = differential_tables(batch)[0]["plain"]
    _, encrypted, _ = batch_stream(batch, ["-e", "-k", "8"], memo)
    _, modern, _ = batch_stream(batch, ["-d", "--utf8", "-k", "8"], encrypted)
    files = {"MEMOS.ZEC": encrypted, "hello.txt": b"Hello, world!\r\n", "SHORT.ZEC": b"\x7a\x76\r\n"}
    for name, data in files.items():
        with open(os.path.join(scratch, name), "wb") as out:
            out.write(data)

    # The password typed, the file dropped: decrypted, and Enter on its button downloads it.
    browser.evaluate("document.getElementById('password').focus()")
    browser.send("Input.insertText", {"text": "413020"})
    browser.drop_files("#drop", [os.path.join(scratch, "MEMOS.ZEC")])
    check(state_of(browser, 0) == "decrypted", "MEMOS.ZEC was not decrypted")
    browser.evaluate("document.querySelector('#results li button').focus()")
    browser.press("Enter", text="\r")
    name, data = browser.downloaded()
    check((name, data) == ("MEMOS.ZDC", memo), "the download was %s, %r" % (name, data[:40]))

    # The modern form chosen, everything in one zip.
    browser.evaluate("document.querySelector('input[name=form][value=utf8]').click()")
    browser.wait_for("!document.getElementById('download-all').disabled")
    browser.evaluate("document.getElementById('download-all').click()")
    name, data = browser.downloaded()
    archive = zipfile.ZipFile(io.BytesIO(data))
    check(archive.testzip() is None and archive.namelist() == ["MEMOS.TXT"], "the zip holds %s" % archive.namelist())
    check(archive.read("MEMOS.TXT") == modern, "the zip's MEMOS.TXT differs from encrypt-batch -d --utf8")

    # From the keyboard: Enter on the drop zone opens the picker, and Tab goes on to the
    # picker's own button. The key is to be found.
    browser.evaluate("document.querySelector('input[name=key][value=find]').click();"
                     " document.getElementById('drop').focus()")
    browser.send("Page.setInterceptFileChooserDialog", {"enabled": True})
    browser.press("Tab")
    check(browser.evaluate("document.activeElement.id") == "pick", "Tab from the drop zone does not reach the picker")
    browser.evaluate("document.getElementById('drop').focus()")
    browser.press("Enter", text="\r")
    chooser = browser.wait_event("Page.fileChooserOpened")
    browser.send("DOM.setFileInputFiles", {"backendNodeId": chooser["backendNodeId"],
                                           "files": [os.path.join(scratch, "hello.txt"),
                                                     os.path.join(scratch, "SHORT.ZEC")]})
    check(state_of(browser, 1) == "foreign", "a plain text was not said to be not this cipher's")
    status = browser.evaluate("document.querySelectorAll('#results li')[1].querySelector('.status').textContent")
    words = found_key(batch, files["hello.txt"])["words"]
    check(status == "Not this cipher's: %s." % words, "the page says %r, encrypt-batch %r" % (status, words))
    check(state_of(browser, 2) == "unsure", "a two-byte file was not unsure")
    previews = browser.evaluate("document.querySelectorAll('#results li')[2].querySelectorAll('pre').length")
    check(previews == 2, "the unsure file shows %s previews, not the best two" % previews)

    # A key that cannot decrypt a byte: refused with the batch tool's reason.
    browser.evaluate("const sum = document.getElementById('key-sum'); sum.focus(); sum.value = '36';"
                     " sum.dispatchEvent(new Event('change'))")
    _, _, reason = batch_stream(batch, ["-d", "-k", "36"], files["hello.txt"])
    check(state_of(browser, 1) == "refused", "hello.txt under key sum 36 was not refused")
    status = browser.evaluate("document.querySelectorAll('#results li')[1].querySelector('.status').textContent")
    check(status == "Refused: %s." % reason, "the page says %r, encrypt-batch %r" % (status, reason))

    # A key sum under which MEMOS.ZEC does not read as text: refused with the batch tool's words,
    # and decrypted all the same when asked (the modern form is still chosen).
    browser.evaluate("document.getElementById('key-sum').value = '5';"
                     " document.getElementById('key-sum').dispatchEvent(new Event('change'))")
    _, _, reason = batch_stream(batch, ["-d", "-k", "5"], encrypted)
    _, anyway, _ = batch_stream(batch, ["-d", "--no-check", "--utf8", "-k", "5"], encrypted)
    check(state_of(browser, 0) == "refused", "MEMOS.ZEC under key sum 5 was not refused")
    status = browser.evaluate("document.querySelector('#results li .status').textContent")
    check(status == "Refused: %s." % reason, "the page says %r, encrypt-batch %r" % (status, reason))
    browser.evaluate("document.querySelector('#results li button').click()")
    check(state_of(browser, 0) == "decrypted", "MEMOS.ZEC was not decrypted when asked")
    browser.evaluate("document.querySelector('#results li button').focus()")
    browser.press("Enter", text="\r")
    name, data = browser.downloaded()
    check((name, data) == ("MEMOS.TXT", anyway), "the download was %s, %r" % (name, data[:40]))

    # Every control has a name a screen reader can read.
    nodes = browser.send("Accessibility.getFullAXTree")["nodes"]
    unnamed = [node["role"]["value"] for node in nodes
               if node.get("role", {}).get("value") in ("button", "textbox", "radio", "spinbutton", "checkbox")
               and not node.get("name", {}).get("value", "").strip()]
    check(not unnamed, "controls without a name: %s" % unnamed)


def nothing_leaves(browser):
    """The policy holds: no request went anywhere but to the page's own files."""
    policy = browser.evaluate("document.querySelector('meta[http-equiv=Content-Security-Policy]').content")
    check("connect-src 'none'" in policy, "the page's policy: %s" % policy)
    check(browser.evaluate("fetch('index.html').then(() => 'fetched', () => 'refused')") == "refused",
          "the page could fetch")
    requests = [event["request"]["url"] for event in browser.events("Network.requestWillBeSent")]
    elsewhere = [url for url in requests if not url.startswith(("file://", "data:", "blob:"))]
    check(not elsewhere, "requests elsewhere: %s" % elsewhere)


def main():
    if len(sys.argv) != 3:
        print("usage: test_page.py ENCRYPT_BATCH WEB_BUILD_DIR", file=sys.stderr)
        return 2
    batch, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chromium = find_chromium()
    if not chromium:
        print("skipped: no chromium (apt-get install chromium, or set ENCRYPT_CHROMIUM)")
        return SKIPPED
    if not shutil.which("em++"):
        print("skipped: no emscripten to build the page (apt-get install emscripten)")
        return SKIPPED
    subprocess.run([os.path.join(top, "scripts", "web.sh"), build], check=True, stdout=subprocess.DEVNULL)
    dist = os.path.join(build, "dist")
    checks = core_cases(batch) + core_refusals(batch) + core_findings(batch) + core_key_sums(batch)
    with Browser(chromium) as browser, tempfile.TemporaryDirectory(prefix="encrypt-web-") as scratch:
        # The page from file://: the module from encrypt-core-wasm.js, nothing fetched.
        browser.open("file://" + os.path.join(dist, "index.html"))
        browser.wait_for("document.body.dataset.ready")
        check_core("file://", browser.evaluate, checks)
        drive_the_page(browser, batch, scratch)
        nothing_leaves(browser)
        # The core alone over http: encrypt-core.wasm fetched from beside it.
        with served(dist) as address:
            browser.open(address + "core.html")
            browser.wait_for("encryptCore.ready.then(() => true)")
            check_core("http", browser.evaluate, checks, files=False)
            fetched = [event["request"]["url"] for event in browser.events("Network.requestWillBeSent")]
            check(address + "encrypt-core.wasm" in fetched and address + "encrypt-core-wasm.js" not in fetched,
                  "over http the page fetched %s" % fetched)
    # The core in Node.js: encrypt-core.wasm read from beside it.
    check_core("Node.js", in_node(dist), checks)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

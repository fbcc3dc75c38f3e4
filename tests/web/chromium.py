"""Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe):
JSON messages ended by NUL on descriptors 3 and 4, no network socket and no
package beyond Python's own. One page at a time; downloads go to a folder."""

import json
import os
import select
import shutil
import subprocess
import tempfile
import time

SKIPPED = 77


def find_chromium():
    """Debian's chromium, or the one ENCRYPT_CHROMIUM names; None when there is none."""
    named = os.environ.get("ENCRYPT_CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, chromium, timeout_s=30.0):
        self.timeout_s = timeout_s
        self.profile = tempfile.mkdtemp(prefix="encrypt-web-profile-")
        self.downloads = tempfile.mkdtemp(prefix="encrypt-web-downloads-")
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()
        # Out of the way of descriptors 3 and 4, which the browser reads and writes.
        self._child_in = os.dup(to_browser_read) if to_browser_read < 10 else to_browser_read
        self._child_out = os.dup(from_browser_write) if from_browser_write < 10 else from_browser_write
        arguments = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--remote-debugging-pipe", "--user-data-dir=" + self.profile]
        # Chromium refuses to run as root with its sandbox; nobody else needs it off.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.append("--no-sandbox")
        arguments.append("about:blank")

        def descriptors():
            os.dup2(self._child_in, 3)
            os.dup2(self._child_out, 4)

        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=descriptors, pass_fds=(3, 4))
        for fd in {to_browser_read, from_browser_write, self._child_in, self._child_out}:
            os.close(fd)
        self._out = to_browser_write
        self._in = from_browser_read
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self.session = None
        self.send("Browser.setDownloadBehavior",
                  {"behavior": "allow", "downloadPath": self.downloads, "eventsEnabled": True})

    def close(self):
        try:
            self.send("Browser.close")
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._out, self._in):
            os.close(fd)
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._in], [], [], left)[0]:
                raise BrowserError("no answer from the browser in time")
            chunk = os.read(self._in, 1 << 16)
            if not chunk:
                raise BrowserError("the browser ended")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout_s=None):
        """The result of one command, to the page's session unless session is False."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._out, data):]
        deadline = time.monotonic() + (timeout_s or self.timeout_s)
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            if "method" in reply:
                self._events.append(reply)

    def wait_event(self, method, accept=lambda params: True, timeout_s=None):
        """The parameters of the first event `method` that `accept` takes."""
        deadline = time.monotonic() + (timeout_s or self.timeout_s)
        while True:
            for event in self._events:
                if event["method"] == method and accept(event.get("params", {})):
                    self._events.remove(event)
                    return event.get("params", {})
            self._events.append(self._read_message(deadline))

    def events(self, method):
        """The events `method` seen so far, taken off the queue."""
        seen = [event.get("params", {}) for event in self._events if event["method"] == method]
        self._events = [event for event in self._events if event["method"] != method]
        return seen

    def open(self, url):
        """A new page at `url`, attached; its network requests are reported."""
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Network.enable")
        self.send("Runtime.enable")
        # The page keeps the keyboard focus as a window in front would, drags or not.
        self.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression, timeout_s=None):
        """The value of a JavaScript expression in the page (promises awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout_s=timeout_s)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError(details.get("exception", {}).get("description") or details.get("text"))
        return result["result"].get("value")

    def wait_for(self, expression, timeout_s=None):
        """Polls until the expression is true in the page; its value."""
        deadline = time.monotonic() + (timeout_s or self.timeout_s)
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError("never true: " + expression)
            time.sleep(0.05)

    def centre_of(self, selector):
        box = self.evaluate("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});"
                            " const r = e.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        return box[0], box[1]

    def drop_files(self, selector, paths):
        """Drags files from outside the browser and drops them on the element."""
        x, y = self.centre_of(selector)
        data = {"items": [], "files": paths, "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})

    def pick_files(self, selector, paths):
        """Files chosen in the page's file picker."""
        root = self.send("DOM.getDocument")["root"]["nodeId"]
        node = self.send("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.send("DOM.setFileInputFiles", {"nodeId": node, "files": paths})

    def press(self, key, code=None, text=None):
        """One key, down and up, to the focused element."""
        params = {"key": key, "code": code or key, "windowsVirtualKeyCode": {"Enter": 13, "Tab": 9, " ": 32}.get(key, 0)}
        self.send("Input.dispatchKeyEvent", dict(params, type="keyDown", **({"text": text} if text else {})))
        self.send("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def downloaded(self, timeout_s=None):
        """The name and bytes of the next download once it is complete."""
        begun = self.wait_event("Browser.downloadWillBegin", timeout_s=timeout_s)
        self.wait_event("Browser.downloadProgress",
                        lambda params: params.get("guid") == begun["guid"] and params.get("state") == "completed",
                        timeout_s=timeout_s)
        path = os.path.join(self.downloads, begun["suggestedFilename"])
        with open(path, "rb") as source:
            return begun["suggestedFilename"], source.read()

"""Drives the suite's headless Chromium over the DevTools pipe for the
browser tests: device emulation (a phone's viewport, with the page's viewport
tag in force, as --window-size alone does not give), scripts run in the page
and screenshots. Reads a JSON list of jobs from the file named first; prints
one JSON list of results. Each job: url, width, height, mobile, scale, eval
(an expression, its value returned; a promise is awaited), screenshot (a PNG
path, optional, taken after eval), out (a file that gets the value),
noscript (true: the page's own scripts are off, as a visitor may have them)."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"


class Chromium:
    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def fds():
            # dup first: a pipe end that already sits on 3 or 4 would keep its close-on-exec flag.
            a, b = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=fds, close_fds=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buf = b""
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_chrome, json.dumps(msg).encode() + b"\0")
        while True:
            while b"\0" not in self.buf:
                chunk = os.read(self.from_chrome, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium closed the DevTools pipe")
                self.buf += chunk
            raw, self.buf = self.buf.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply["result"]

    def close(self):
        try:
            self.call("Browser.close")
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def evaluate(chrome, session, expression):
    r = chrome.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True},
                    session)
    if "exceptionDetails" in r:
        raise RuntimeError("script failed: " + json.dumps(r["exceptionDetails"])[:500])
    return r["result"].get("value")


def run(jobs):
    results = []
    with tempfile.TemporaryDirectory() as profile:
        chrome = Chromium(profile)
        try:
            for job in jobs:
                target = chrome.call("Target.createTarget", {"url": "about:blank"})["targetId"]
                session = chrome.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
                chrome.call("Emulation.setDeviceMetricsOverride",
                            {"width": job["width"], "height": job["height"],
                             "deviceScaleFactor": job.get("scale", 1), "mobile": job.get("mobile", False)}, session)
                if job.get("mobile"):
                    chrome.call("Emulation.setTouchEmulationEnabled", {"enabled": True}, session)
                if job.get("noscript"):
                    chrome.call("Emulation.setScriptExecutionDisabled", {"value": True}, session)
                chrome.call("Page.navigate", {"url": job["url"]}, session)
                deadline = time.time() + 20
                while evaluate(chrome, session, "document.readyState") != "complete":
                    if time.time() > deadline:
                        raise RuntimeError("page did not load: " + job["url"])
                    time.sleep(0.05)
                value = evaluate(chrome, session, job["eval"]) if job.get("eval") else None
                if job.get("screenshot"):
                    time.sleep(0.2)
                    shot = chrome.call("Page.captureScreenshot", {"format": "png"}, session)
                    with open(job["screenshot"], "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                if job.get("out"):
                    with open(job["out"], "w", encoding="utf-8") as f:
                        f.write(value if isinstance(value, str) else json.dumps(value))
                results.append(value)
                chrome.call("Target.closeTarget", {"targetId": target})
        finally:
            chrome.close()
    return results


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        print(json.dumps(run(json.load(f))))

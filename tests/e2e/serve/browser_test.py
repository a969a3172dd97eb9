"""The bench page in Debian's headless chromium, driven over the DevTools
protocol (python3-websocket): opened with the token, its readings follow the
supplies, its output switch reaches the supply, a refused setpoint shows the
server's reason, and the console stays free of errors.

usage: browser_test.py VTXCTL VTXSIM SCREENSHOT.png"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_harness import ServedBench, eventually  # noqa: E402


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="vtxserve-chromium-")
        self.process = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-sync",
             "--disable-background-networking", "--disable-component-update",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
             "--user-data-dir=" + self.profile, "--window-size=1280,900", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        if not eventually(lambda: os.path.exists(port_file) and open(port_file).read().count("\n"),
                          timeout=30):
            raise RuntimeError("chromium did not open its DevTools port")
        port = int(open(port_file).read().split("\n")[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=10) as r:
            pages = [t for t in json.load(r) if t["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0
        self.problems = []  # console errors and uncaught exceptions
        self.expected_refusals = set()  # URLs whose 4xx answer the test provoked
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride", width=1280, height=900,
                  deviceScaleFactor=1, mobile=False)

    def _event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.problems.append("console: %s" % [a.get("value", a.get("description"))
                                                  for a in params.get("args", [])])
        elif method == "Runtime.exceptionThrown":
            self.problems.append("exception: %s" % params["exceptionDetails"])
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            entry = params["entry"]
            if entry.get("source") == "network" and entry.get("url", "") in self.expected_refusals:
                return  # chromium logs every 4xx answer, the refusals the test asks for too
            self.problems.append("log: %s %s" % (entry["text"], entry.get("url", "")))

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self._event(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()"
                            % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                      clickCount=1)

    def type_into(self, selector, text):
        self.evaluate("(() => { const e = document.querySelector(%s); e.focus(); e.select(); })()"
                      % json.dumps(selector))
        self.call("Input.insertText", text=text)

    def text(self, selector):
        return self.evaluate("document.querySelector(%s)?.textContent ?? ''" % json.dumps(selector))

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:  # it may be gone already
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def check(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok:", what)


def main():
    vtxctl, vtxsim, screenshot = sys.argv[1:4]
    bench = ServedBench(vtxctl, vtxsim)
    browser = None
    try:
        for path, body in (("dut-rail/current", {"amps": 1}), ("dut-rail/voltage", {"volts": 5}),
                           ("dut-rail/output", {"on": True}), ("heater/current", {"amps": 4}),
                           ("heater/voltage", {"volts": 24}), ("heater/output", {"on": True}),
                           ("fan/current", {"amps": 2})):
            status, answer = bench.api("/api/v1/supplies/" + path, body)
            check(status == 200, "set %s %s" % (path, body if status == 200 else answer))
        browser = Browser()
        browser.call("Page.navigate", url=bench.entry)
        check(eventually(lambda: browser.evaluate("document.querySelectorAll('.card').length") == 3),
              "the page shows a card per supply")
        check(eventually(lambda: browser.text("#card-dut-rail .volts") == "5.000"),
              "the page shows the measured 5 V")
        check(browser.evaluate("location.search") == "", "the token left the address bar")
        bench.api("/api/v1/supplies/dut-rail/voltage", {"volts": 6.5})
        check(eventually(lambda: browser.text("#card-dut-rail .volts") == "6.500"),
              "the live voltage follows a change made elsewhere")

        browser.click("#card-fan .output-switch")
        check(eventually(lambda: 'gpib 6 <- "OUTP:START"' in bench.log()),
              "clicking the output switch reaches the supply (vtxsim's log)")
        check(eventually(lambda: browser.evaluate(
            "document.querySelector('#card-fan .output-switch').getAttribute('aria-checked')")
            == "true"), "the switch shows the output on")

        browser.expected_refusals.add(bench.url + "/api/v1/supplies/dut-rail/voltage")
        browser.type_into("#card-dut-rail .set-volts", "50")
        browser.click("#card-dut-rail .apply-volts")
        check(eventually(lambda: "above the bench limit of 12 V" in
                         browser.text("#card-dut-rail .message")),
              "a refused setpoint shows the server's reason: %s"
              % browser.text("#card-dut-rail .message"))
        check("SOUR:VOLT 50" not in bench.log(), "the refused setpoint never reached the supply")
        # Let the chart gather a few seconds of readings for the picture.
        bench.api("/api/v1/supplies/fan/voltage", {"volts": 12})
        time.sleep(2)
        browser.evaluate("document.activeElement.blur()")
        png = base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"])
        with open(screenshot, "wb") as f:
            f.write(png)
        check(len(png) > 10000, "screenshot saved to %s" % screenshot)
        browser.call("Runtime.evaluate", expression="0")  # collects events still queued
        check(not browser.problems, "the console shows no error: %s" % browser.problems)
    finally:
        if browser:
            browser.close()
        bench.close()


if __name__ == "__main__":
    main()

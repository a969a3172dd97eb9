"""A served bench for the Python tests of the bench server: vtxsim on two
roads (a "++" controller with supplies 5 and 6, a VXI-11 gateway with 7),
each with its traffic log, and `vtxctl serve` on them."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


def _listening(process, what="listening on "):
    """Reads the child's lines until `what`; returns the rest of that line."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        if line.startswith(what):
            return line[len(what):].strip()
    raise RuntimeError("no '%s' line from %s" % (what, process.args))


class ServedBench:
    def __init__(self, vtxctl, vtxsim, interval="0.2", extra=()):
        self.dir = tempfile.mkdtemp(prefix="vtxserve-py-")
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        self.gateway_log = os.path.join(self.dir, "gateway.log")
        self.vxi11_log = os.path.join(self.dir, "vxi11.log")
        self.children = []
        gateway = self._start([vtxsim, "--listen", "127.0.0.1:0", "--gateway", "--addresses",
                               "5,6", "--log", self.gateway_log])
        vxi11 = self._start([vtxsim, "--listen", "127.0.0.1:0", "--vxi11", "--addresses", "7",
                             "--log", self.vxi11_log])
        gateway_at = _listening(gateway)
        vxi11_at = _listening(vxi11)
        bench = {
            "station": "bench-7",
            "supplies": [
                {"name": "dut-rail", "label": "DUT main rail", "gpib": {"board": 0, "primary": 5},
                 "road": gateway_at, "maxVolts": 12, "maxAmps": 2, "allowRaw": True},
                {"name": "fan", "label": "Fan and relays", "gpib": {"board": 0, "primary": 6},
                 "road": gateway_at, "maxVolts": 24, "maxAmps": 3},
                {"name": "heater", "label": "Heater (VXI-11 gateway)",
                 "gpib": {"board": 1, "primary": 7}, "road": "vxi11:%s,gpib0" % vxi11_at,
                 "maxVolts": 30, "maxAmps": 5},
            ],
        }
        self.bench_path = os.path.join(self.dir, "bench.json")
        with open(self.bench_path, "w") as f:
            json.dump(bench, f)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.server = self._start([vtxctl, "serve", "--bench", self.bench_path, "--interval",
                                   interval, *extra], env=env)
        self.url = _listening(self.server, "vtxctl serve: ").split(" on ")[-1].rstrip("/")
        self.entry = _listening(self.server, "open ")
        self.token = self.entry.split("?token=")[1]
        self.token_file = _listening(self.server, "token file: ")

    def _start(self, args, env=None):
        child = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, env=env)
        self.children.append(child)
        return child

    def api(self, path, body=None):
        """The API's answer as (status, JSON)."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method="POST" if data else "GET")
        request.add_header("Authorization", "Bearer " + self.token)
        if data:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, json.load(response)
        except urllib.error.HTTPError as e:
            return e.code, json.load(e)

    def log(self, which="gateway"):
        with open(self.gateway_log if which == "gateway" else self.vxi11_log) as f:
            return f.read()

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
            if child.stdout:
                child.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def eventually(check, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)

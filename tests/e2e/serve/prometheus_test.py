"""Debian's Prometheus scrapes the bench server, with the server's token file
as its bearer credentials, and its query API returns a simulated supply's
measured voltage.

usage: prometheus_test.py VTXCTL VTXSIM"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_harness import ServedBench, eventually  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(port, expression):
    url = "http://127.0.0.1:%d/api/v1/query?%s" % (port, urllib.parse.urlencode({"query": expression}))
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return json.load(r)["data"]["result"]
    except OSError:
        return []  # not up yet


def main():
    vtxctl, vtxsim = sys.argv[1:3]
    bench = ServedBench(vtxctl, vtxsim)
    work = tempfile.mkdtemp(prefix="vtxserve-prometheus-")
    prometheus = None
    try:
        for path, body in (("dut-rail/current", {"amps": 1}), ("dut-rail/voltage", {"volts": 7.5}),
                           ("dut-rail/output", {"on": True})):
            status, answer = bench.api("/api/v1/supplies/" + path, body)
            assert status == 200, answer
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as f:
            f.write("""global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: vtx-bench
    authorization:
      credentials_file: %s
    static_configs:
      - targets: ["%s"]
""" % (bench.token_file, bench.url.split("//")[1]))
        port = free_port()
        prometheus = subprocess.Popen(
            ["prometheus", "--config.file=" + config, "--storage.tsdb.path=" + work + "/data",
             "--web.listen-address=127.0.0.1:%d" % port, "--log.level=warn"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = eventually(lambda: query(port, 'vtx_supply_measured_volts{supply="dut-rail"}'),
                           timeout=60, step=0.25)
        assert found, "Prometheus returned no sample of vtx_supply_measured_volts"
        sample = found[0]
        assert sample["metric"]["station"] == "bench-7", sample
        assert float(sample["value"][1]) == 7.5, sample
        up = query(port, 'up{job="vtx-bench"}')
        assert up and up[0]["value"][1] == "1", up
        print("ok: Prometheus scraped the server:", sample)
    finally:
        if prometheus:
            prometheus.terminate()
            try:
                prometheus.wait(10)
            except subprocess.TimeoutExpired:
                prometheus.kill()
                prometheus.wait()
        bench.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

"""A session's traffic captured on the loopback interface with dumpcap and
decoded by Wireshark's dissectors (tshark): every data frame must be decoded
as one of the protocols expected, with no malformed packet and no expert
error. Shared by the interop scripts of this folder."""

import os
import shutil
import subprocess
import tempfile
import time

# Wireshark's expert severity "error" as a number, as some versions print it.
EXPERT_ERROR = "8388608"


def skip_reason():
    """Why no capture can be made here, or None when one can."""
    if os.geteuid() != 0:
        return "not root"
    if not shutil.which("dumpcap") or not shutil.which("tshark"):
        return "no dumpcap or tshark (Debian's tshark)"
    return None


def capture(prefix, capture_filter, session):
    """Runs `session()` while dumpcap records lo with `capture_filter`; the
    pcap file's name, to be given to `decode` and then `remove`d, or None
    (with the reason printed) when dumpcap may not capture."""
    pcap = tempfile.NamedTemporaryFile(prefix=prefix, suffix=".pcapng", delete=False).name
    os.chmod(pcap, 0o666)  # dumpcap may drop its privileges before it writes
    dump = subprocess.Popen(["dumpcap", "-q", "-i", "lo", "-f", capture_filter, "-w", pcap],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(1.0)
        if dump.poll() is not None:
            print("capture skipped: dumpcap cannot capture on lo: %s" %
                  dump.stderr.read().decode().strip())
            os.unlink(pcap)
            return None
        session()
        time.sleep(0.5)  # the last frames reach the file
    except BaseException:
        os.unlink(pcap)
        raise
    finally:
        if dump.poll() is None:
            dump.terminate()
            dump.wait(timeout=10)
    return pcap


def decode(pcap, decode_as, expected):
    """The data frames of `pcap`, each port of `decode_as` (port -> Wireshark
    protocol) decoded as its protocol; raises unless there is at least one
    and every one is one of `expected`, well formed and free of expert
    errors. The protocols seen."""
    args = ["tshark", "-r", pcap]
    for port, protocol in decode_as.items():
        args += ["-d", "tcp.port==%d,%s" % (port, protocol)]
    shown = " || ".join("tcp.port==%d" % p for p in decode_as)
    args += ["-Y", "(%s) && tcp.len > 0" % shown, "-T", "fields", "-e", "frame.number", "-e",
             "_ws.col.Protocol", "-e", "_ws.expert.severity", "-e", "_ws.malformed"]
    out = subprocess.run(args, capture_output=True, text=True, timeout=60, check=True).stdout
    frames = [(line.split("\t") + ["", "", ""])[:4] for line in out.splitlines() if line]
    if not frames:
        raise AssertionError("the capture holds no data frame")
    seen = set()
    for number, protocol, severity, malformed in frames:
        if protocol not in expected:
            raise AssertionError("frame %s decoded as %r" % (number, protocol))
        if malformed or "error" in severity.lower() or severity == EXPERT_ERROR:
            raise AssertionError("frame %s: malformed or an expert error" % number)
        seen.add(protocol)
    return len(frames), seen


def remove(pcap):
    if pcap:
        os.unlink(pcap)

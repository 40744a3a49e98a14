#!/usr/bin/env python3
"""Gateway benchmark: a site of simulated devices on loopback, a broker and a subscriber on
loopback ports, the gateway between them. Prints events per second, the latency from an event's
creation in a simulator to its arrival at the subscriber, CPU per poll, and each family's round
time per bus next to its protocol floor (the fixed pauses of its polls).

  bench/gateway_bench.py [--devices 2000] [--channels 200] [--events 20] [--every 1000]

Needs the default build (scripts/build.sh) and mosquitto_sub (Debian mosquitto-clients).
"""
import argparse
import calendar
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "default", "gateway")
FAMILIES = ["kac", "tkb", "qv", "dlm"]
# Fixed pauses of one poll, in ms: 10 ms after the clear and 100 ms after the write for KAC, TKB
# and DLM, 10 ms and 200 ms for the QV typed poll. A DLM poll also acknowledges each record it
# delivers, one more 110 ms exchange per record.
POLL_PAUSE_MS = {"kac": 110, "tkb": 110, "qv": 210, "dlm": 110}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if check():
            return
        time.sleep(0.1)
    sys.exit("timed out waiting for " + what)


def metrics(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as r:
        return r.read().decode()


def values(text, name):
    out = {}
    for line in text.splitlines():
        m = re.match(r"^%s(\{[^}]*\})? (\S+)$" % re.escape(name), line)
        if m:
            out[m.group(1) or ""] = float(m.group(2))
    return out


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--devices", type=int, default=2000)
    p.add_argument("--channels", type=int, default=200)
    p.add_argument("--events", type=int, default=20, help="events each device records")
    p.add_argument("--every", type=int, default=1000, help="ms between a device's events")
    a = p.parse_args()
    if not shutil.which("mosquitto_sub"):
        sys.exit("mosquitto_sub is missing: apt-get install mosquitto-clients")
    per_bus = max(1, a.devices // a.channels)
    per_family = a.devices // len(FAMILIES)
    work = tempfile.mkdtemp(prefix="qelta-gateway-bench-")
    load = os.getloadavg()[0]
    mqtt, http = free_port(), free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        # The broker may have many QoS 1 messages on their way to the subscriber at once.
        f.write("listener %d 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\nmax_inflight_messages 1000\n" % mqtt)
    procs = []

    def start(cmd, out):
        proc = subprocess.Popen(cmd, stdout=open(os.path.join(work, out), "w"), stderr=subprocess.STDOUT)
        procs.append(proc)
        return proc

    try:
        start(["mosquitto", "-c", os.path.join(work, "mosquitto.conf")], "mosquitto.out")
        time.sleep(0.5)
        start(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(mqtt), "-q", "1", "-t", "qelta/bench/+/event",
               "-F", "%U %p"], "arrived.txt")
        site_cmd = [os.path.join(BUILD, "qelta-gateway-site"), "--dir", work, "--bus", str(per_bus),
                    "--events", str(a.events), "--every", str(a.every), "--interval", "10", "--timeout", "1000",
                    "--mqtt", str(mqtt), "--http", str(http)]
        for fam in FAMILIES:
            site_cmd += ["--" + fam, str(per_family)]
        site = start(site_cmd, "site.out")
        wait_for(lambda: os.path.exists(os.path.join(work, "site.toml")) and os.path.getsize(os.path.join(work, "site.out")) > 0,
                 60, "the site")
        toml = open(os.path.join(work, "site.toml")).read().replace('site = "sim"', 'site = "bench"')
        open(os.path.join(work, "site.toml"), "w").write(toml)
        gateway = start([os.path.join(BUILD, "qelta-gateway"), "--config", os.path.join(work, "site.toml")], "gateway.err")
        total = per_family * len(FAMILIES) * a.events
        wait_for(lambda: os.path.exists(os.path.join(work, "produced.txt")), 60 + a.events * a.every / 1000, "the events")

        def arrived():
            with open(os.path.join(work, "arrived.txt")) as f:
                return sum(1 for _ in f)
        wait_for(lambda: arrived() >= total, 120, "every event at the subscriber")
        text = metrics(http)
        cpu = cpu_seconds(gateway.pid)
        gateway.send_signal(signal.SIGTERM)
        gateway.wait(timeout=30)
        site.send_signal(signal.SIGTERM)
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()

    created = {}
    first_created = None
    for line in open(os.path.join(work, "created.txt")):
        dev, n, ms = line.split()
        created[(dev, int(n))] = int(ms)
        first_created = int(ms) if first_created is None else min(first_created, int(ms))
    seen = set()
    per_device = {}
    latencies = []
    to_store = []
    last_arrival = 0
    for line in open(os.path.join(work, "arrived.txt")):
        stamp, payload = line.split(" ", 1)
        doc = json.loads(payload)
        if doc["key"] in seen:
            continue
        dev = doc["device"]
        n = per_device.get(dev, 0)
        per_device[dev] = n + 1
        seen.add(doc["key"])
        arrival_ms = float(stamp) * 1000
        last_arrival = max(last_arrival, arrival_ms)
        if (dev, n) in created:
            latencies.append(arrival_ms - created[(dev, n)])
            host = doc["host_time"]
            stored_ms = calendar.timegm(time.strptime(host[:19], "%Y-%m-%dT%H:%M:%S")) * 1000 + int(host[20:23])
            to_store.append(stored_ms - created[(dev, n)])
    latencies.sort()
    to_store.sort()
    polls = sum(values(text, "qelta_gateway_polls_total").values())
    rounds = values(text, "qelta_gateway_round_seconds")

    def pct(q, data=latencies):
        return data[min(len(data) - 1, int(q * len(data)))] if data else float("nan")
    span = (last_arrival - first_created) / 1000
    print("| measure | value |")
    print("|---|---|")
    print("| machine | %d cores, load average %.0f at the start |" % (os.cpu_count(), load))
    print("| devices / channels | %d / %d (%d per bus) |" % (per_family * len(FAMILIES), len(rounds), per_bus))
    print("| events delivered (distinct keys) | %d of %d |" % (len(seen), total))
    print("| events per second | %.0f |" % (len(seen) / span if span > 0 else 0))
    print("| latency creation to subscriber, p50 / p95 / max | %.0f / %.0f / %.0f ms |" % (pct(0.5), pct(0.95), pct(1.0)))
    print("| of which creation to store, p50 / p95 | %.0f / %.0f ms |" % (pct(0.5, to_store), pct(0.95, to_store)))
    print("| polls | %d |" % polls)
    print("| gateway CPU per poll | %.1f us |" % (cpu / polls * 1e6 if polls else 0))
    for fam in FAMILIES:
        r = [v for k, v in rounds.items() if '"%s-bus' % fam in k]
        if r:
            extra = " + 110 ms per record acknowledged" if fam == "dlm" else ""
            print("| %s round per bus of %d, mean (floor) | %.0f ms (%d ms%s) |" %
                  (fam.upper(), per_bus, sum(r) / len(r) * 1000, per_bus * POLL_PAUSE_MS[fam], extra))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()

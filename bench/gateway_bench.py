#!/usr/bin/env python3
"""Gateway benchmark: a site of simulated devices (the C++ simulators of qelta-gateway-site, in a
process of their own) on loopback, a broker and a subscriber on loopback ports, the gateway
between them. Prints events per second, the latency from an event's creation in a simulator to
its arrival at the subscriber (p50, p99, max), the gateway's CPU per poll (its process only, apart
from the simulators' and the broker's), its memory per device, and each family's round time per
bus next to its protocol floor (the fixed pauses of its polls).

  bench/gateway_bench.py [--devices 10000] [--channels 1000] [--events 10] [--every 1000]
                         [--families kac,tkb,qv,dlm] [--inflight 1000] [--perf FILE]

--perf FILE records the gateway's call graph with perf while it polls (perf report -i FILE).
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
# and DLM, 10 ms and 200 ms for the QV typed poll. The gateway deletes each DLM record once it
# is stored, one more 110 ms exchange per record. A ZWL unit pushes its events on its own
# connection (--families ...,zwl): no poll pause, and no bus to share, so no round floor.
POLL_PAUSE_MS = {"kac": 110, "tkb": 110, "qv": 210, "dlm": 110, "zwl": 0}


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


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--devices", type=int, default=10000)
    p.add_argument("--channels", type=int, default=1000)
    p.add_argument("--events", type=int, default=10, help="events each device records")
    p.add_argument("--every", type=int, default=1000, help="ms between a device's events")
    p.add_argument("--families", default=",".join(FAMILIES))
    p.add_argument("--inflight", type=int, default=1000, help="the gateway's MQTT window ([mqtt] inflight)")
    p.add_argument("--perf", help="record the gateway with perf into this file")
    a = p.parse_args()
    if not shutil.which("mosquitto_sub"):
        sys.exit("mosquitto_sub is missing: apt-get install mosquitto-clients")
    families = a.families.split(",")
    per_bus = max(1, a.devices // a.channels)
    per_family = a.devices // len(families)
    work = tempfile.mkdtemp(prefix="qelta-gateway-bench-")
    load = os.getloadavg()[0]
    mqtt, http = free_port(), free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        # The broker may have many QoS 1 messages on their way to the subscriber at once.
        f.write("listener %d 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\nmax_inflight_messages 1000\n" % mqtt)
    procs = []
    perf = None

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
                    "--mqtt", str(mqtt), "--http", str(http), "--inflight", str(a.inflight)]
        for fam in families:
            site_cmd += ["--" + fam, str(per_family)]
        site = start(site_cmd, "site.out")
        wait_for(lambda: os.path.exists(os.path.join(work, "site.toml")) and os.path.getsize(os.path.join(work, "site.out")) > 0,
                 60, "the site")
        toml = open(os.path.join(work, "site.toml")).read().replace('site = "sim"', 'site = "bench"')
        open(os.path.join(work, "site.toml"), "w").write(toml)
        gateway = start([os.path.join(BUILD, "qelta-gateway"), "--config", os.path.join(work, "site.toml")], "gateway.err")
        total = per_family * len(families) * a.events
        # Steady state: every device polled at least once; CPU and polls are counted from there.
        def polled_all():
            try:
                return min(values(metrics(http), "qelta_gateway_polls_total").values() or [0]) > 0
            except OSError:
                return False  # not listening yet
        wait_for(polled_all, 300, "a first round")
        text0 = metrics(http)
        cpu0 = cpu_seconds(gateway.pid)
        site_cpu0 = cpu_seconds(site.pid)
        if a.perf:
            perf = subprocess.Popen(["perf", "record", "-g", "-F", "499", "-p", str(gateway.pid), "-o", a.perf],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(os.path.join(work, "produced.txt")), 60 + a.events * a.every / 1000, "the events")

        def arrived():
            with open(os.path.join(work, "arrived.txt")) as f:
                return sum(1 for _ in f)
        wait_for(lambda: arrived() >= total, 120 + total / 500, "every event at the subscriber")
        text = metrics(http)
        cpu = cpu_seconds(gateway.pid) - cpu0
        site_cpu = cpu_seconds(site.pid) - site_cpu0
        rss = rss_kib(gateway.pid)
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(timeout=60)
        gateway.send_signal(signal.SIGTERM)
        gateway.wait(timeout=30)
        site.send_signal(signal.SIGTERM)
    finally:
        if perf and perf.poll() is None:
            perf.kill()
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
    polls = sum(values(text, "qelta_gateway_polls_total").values()) - sum(values(text0, "qelta_gateway_polls_total").values())
    rounds = values(text, "qelta_gateway_round_seconds")

    def pct(q, data=latencies):
        return data[min(len(data) - 1, int(q * len(data)))] if data else float("nan")
    span = (last_arrival - first_created) / 1000
    print("| measure | value |")
    print("|---|---|")
    print("| machine | %d cores, load average %.0f at the start |" % (os.cpu_count(), load))
    print("| devices / channels | %d / %d (%d per bus) |" % (per_family * len(families), len(rounds), per_bus))
    print("| events delivered (distinct keys) | %d of %d |" % (len(seen), total))
    print("| events per second | %.0f |" % (len(seen) / span if span > 0 else 0))
    print("| latency creation to subscriber, p50 / p99 / max | %.0f / %.0f / %.0f ms |" % (pct(0.5), pct(0.99), pct(1.0)))
    print("| of which creation to store, p50 / p99 | %.0f / %.0f ms |" % (pct(0.5, to_store), pct(0.99, to_store)))
    print("| polls (steady state) | %d |" % polls)
    print("| gateway CPU per poll | %.1f us |" % (cpu / polls * 1e6 if polls else 0))
    print("| simulators' CPU per poll (apart) | %.1f us |" % (site_cpu / polls * 1e6 if polls else 0))
    print("| gateway memory per device (resident) | %.1f KiB |" % (rss / (per_family * len(families))))
    for fam in families:
        r = [v for k, v in rounds.items() if '"%s-bus' % fam in k]
        if r and POLL_PAUSE_MS[fam] > 0:
            extra = " + 110 ms per record acknowledged" if fam == "dlm" else ""
            floor = per_bus * POLL_PAUSE_MS[fam]
            mean = sum(r) / len(r) * 1000
            print("| %s round per bus of %d, mean / max (floor) | %.0f / %.0f ms (%d ms%s), mean %+.1f %% |" %
                  (fam.upper(), per_bus, mean, max(r) * 1000, floor, extra, (mean / floor - 1) * 100))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()

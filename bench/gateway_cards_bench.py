#!/usr/bin/env python3
"""Card list benchmark: three simulated KAC controllers on one loopback bus (qelta-gateway-site,
polled every 50 ms), a broker, the gateway; a signed list of 2,000 cards sent to the first with
`qelta-gateway send --cards`, timed until its retained status says done, while the gateway's
metrics are read every 100 ms for the poll pace and poll time of the two others. Then the floor:
the same bulk writes (15 cards an exchange, the same cards) sent alone through the library to a
controller of the same simulated site, with no gateway. Prints one table, the median of --runs.

  bench/gateway_cards_bench.py [--cards 2000] [--runs 3] [--rate 100000]

--rate is the site's `[commands] cards_per_second` (the default leaves the bus as the limit).
Needs the default build (scripts/build.sh) and mosquitto, mosquitto_sub (mosquitto-clients).
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from gateway_bench import free_port, metrics, values, wait_for  # the same directory

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "default")
SITE = os.path.join(BUILD, "gateway", "qelta-gateway-site")
GATEWAY = os.path.join(BUILD, "gateway", "qelta-gateway")
LIBRARY = os.path.join(BUILD, "src", "libqelta.so.2")
KEY = "bench-operator-key-0123456789"
BULK = 15  # cards in one kacAddMultiCardEX exchange
ELEMENT = 88  # bytes of one of its elements
NEIGHBOURS = ("kac-1", "kac-2")


def numbered_cards(n):
    """Cards A1 0000 .. (hex, three bytes), 4-digit PINs."""
    return [("A1%04d" % i, "%04d" % (i * 7919 % 10000)) for i in range(n)]


def start_site(work, kac, mqtt=0, http=0):
    cmd = [SITE, "--dir", work, "--kac", str(kac), "--bus", str(kac), "--interval", "50", "--timeout", "1000"]
    if mqtt:
        cmd += ["--mqtt", str(mqtt), "--http", str(http)]
    out = os.path.join(work, "site.out")
    proc = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=subprocess.STDOUT)
    wait_for(lambda: "site ready" in open(out).read(), 60, "the site")
    return proc


def neighbour_sample(port):
    text = metrics(port)
    polls, last = {}, {}
    for labels, v in values(text, "qelta_gateway_polls_total").items():
        for d in NEIGHBOURS:
            if 'device="%s"' % d in labels:
                polls[d] = v
    for labels, v in values(text, "qelta_gateway_poll_latency_last_seconds").items():
        for d in NEIGHBOURS:
            if 'device="%s"' % d in labels:
                last[d] = v * 1000
    return time.time(), polls, last


def gateway_run(cards, rate):
    """One reconciliation: its time in s, and the neighbours' pace and poll times while it ran."""
    work = tempfile.mkdtemp(prefix="qelta-cards-bench-")
    mqtt, http = free_port(), free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        f.write("user %s\nlistener %d 127.0.0.1\nallow_anonymous true\n" % ("root" if os.getuid() == 0 else "mosquitto", mqtt))
    procs = []
    result = {}
    try:
        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        procs.append(subprocess.Popen([mosquitto, "-c", os.path.join(work, "mosquitto.conf")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        procs.append(start_site(work, 3, mqtt, http))
        with open(os.path.join(work, "bench.key"), "w") as f:
            f.write(KEY + "\n")
        with open(os.path.join(work, "site.toml"), "a") as f:
            f.write('[commands]\ncards_per_second = %d\n[[operator]]\nname = "bench"\nhmac_key_file = "%s/bench.key"\n'
                    '[[rule]]\noperator = "bench"\ncommands = ["cards"]\ndevices = "kac-0"\n' % (rate, work))
        with open(os.path.join(work, "cards.csv"), "w") as f:
            f.write("card,pin\n" + "".join("%s,%s\n" % c for c in cards))
        err = os.path.join(work, "gateway.err")
        procs.append(subprocess.Popen([GATEWAY, "--config", os.path.join(work, "site.toml")],
                                      stdout=subprocess.DEVNULL, stderr=open(err, "w")))
        gateway = procs[-1]
        wait_for(lambda: "command link connected" in open(err).read(), 30, "the gateway")
        sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(mqtt), "-q", "1", "-t",
                                "qelta/sim/kac-0/cards/status"], stdout=subprocess.PIPE, text=True)
        procs.append(sub)
        done_at = []

        def read_status():
            for line in sub.stdout:
                try:
                    j = json.loads(line)
                except ValueError:
                    continue
                if j.get("version") == 1 and j.get("done") is True:
                    done_at.append((time.time(), j))

        threading.Thread(target=read_status, daemon=True).start()
        time.sleep(3)  # the bus polled for a while: the baseline pace
        base = [neighbour_sample(http)]
        time.sleep(3)
        base.append(neighbour_sample(http))
        samples = []
        t0 = time.time()
        send = subprocess.run([GATEWAY, "send", "--config", os.path.join(work, "site.toml"), "--operator", "bench",
                               "--key-file", os.path.join(work, "bench.key"), "--cards", os.path.join(work, "cards.csv"),
                               "--version", "1", "kac-0"], capture_output=True, text=True, timeout=60)
        if send.returncode != 0 or "accepted" not in send.stdout:
            sys.exit("the list was not accepted: " + send.stdout + send.stderr)
        end = time.time() + 600
        while not done_at and time.time() < end:
            samples.append(neighbour_sample(http))
            time.sleep(0.1)
        if not done_at:
            sys.exit("timed out waiting for the card list")
        t1, status = done_at[0]
        if status.get("written") != len(cards) or status.get("failed"):
            sys.exit("unexpected status: %s" % status)
        result["seconds"] = t1 - t0
        if "poll failed" in open(err).read():
            result["poll_failures"] = True

        def pace(a, b):  # ms between two polls of a neighbour, over the span
            return statistics.mean((b[0] - a[0]) * 1000 / max(1, b[1][d] - a[1][d]) for d in NEIGHBOURS)

        result["base_pace"] = pace(base[0], base[1])
        during = [s for s in samples if s[0] <= t1]
        result["pace"] = pace(during[0], during[-1])
        result["base_poll"] = statistics.mean(base[1][2][d] for d in NEIGHBOURS)
        polls = [s[2][d] for s in during for d in NEIGHBOURS]
        result["poll_median"] = statistics.median(polls)
        result["poll_max"] = max(polls)
        gateway.send_signal(signal.SIGTERM)
        gateway.wait(timeout=20)
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    shutil.rmtree(work, ignore_errors=True)
    return result


def floor_run(cards):
    """The bulk writes alone, through the library, to one simulated controller: s in total, ms each."""
    work = tempfile.mkdtemp(prefix="qelta-cards-floor-")
    site = start_site(work, 1)
    try:
        port = int(re.search(r'tcp = "127\.0\.0\.1:(\d+)"', open(os.path.join(work, "site.toml")).read()).group(1))
        address = int(re.search(r"address = (\d+)", open(os.path.join(work, "site.toml")).read()).group(1))
        lib = ctypes.CDLL(LIBRARY)
        channel = ctypes.c_int32(0)
        if lib.qeltaOpenChannel(ctypes.byref(channel), b"127.0.0.1", port) != 0:
            sys.exit("the floor's channel did not open")
        batches = []
        for at in range(0, len(cards), BULK):
            batch = cards[at:at + BULK]
            buf = (ctypes.c_uint8 * (len(batch) * ELEMENT))()
            for i, (card, pin) in enumerate(batch):
                e = i * ELEMENT
                raw = bytes.fromhex(card)
                buf[e + 8:e + 12] = list(len(raw).to_bytes(4, "little"))
                buf[e + 12:e + 12 + len(raw)] = list(raw)
                buf[e + 32:e + 36] = list(len(pin).to_bytes(4, "little"))
                buf[e + 36:e + 36 + len(pin)] = list(pin.encode())
            batches.append((len(batch), buf))
        times = []
        t0 = time.time()
        for n, buf in batches:
            t = time.time()
            status = lib.kacAddMultiCardEX(address, n, buf, channel.value, 1000)
            if status != 0:
                sys.exit("kacAddMultiCardEX answered %d" % status)
            times.append((time.time() - t) * 1000)
        total = time.time() - t0
        lib.qeltaCloseChannel(channel.value)
    finally:
        site.send_signal(signal.SIGTERM)
        try:
            site.wait(timeout=10)
        except subprocess.TimeoutExpired:
            site.kill()
    shutil.rmtree(work, ignore_errors=True)
    return {"seconds": total, "batch_ms": statistics.median(times), "batches": len(batches)}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cards", type=int, default=2000)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--rate", type=int, default=100000, help="[commands] cards_per_second")
    args = p.parse_args()
    for tool in ("mosquitto", "mosquitto_sub"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            sys.exit(tool + " is missing: apt-get install mosquitto mosquitto-clients")
    cards = numbered_cards(args.cards)
    load = os.getloadavg()[0]
    runs, floors = [], []
    for _ in range(args.runs):
        runs.append(gateway_run(cards, args.rate))
        floors.append(floor_run(cards))

    def med(rows, key):
        return statistics.median(r[key] for r in rows)

    print("| measure | value |\n|---|---|")
    print("| machine | %d cores, load average %.0f at the start, %.0f at the end |" % (os.cpu_count(), load, os.getloadavg()[0]))
    print("| runs | %d (medians; reconciliation %s s) |" % (args.runs, " / ".join("%.1f" % r["seconds"] for r in runs)))
    print("| cards, bulk writes | %d, %d of %d |" % (args.cards, floors[0]["batches"], BULK))
    print("| reconciliation, send to status done | %.1f s |" % med(runs, "seconds"))
    print("| floor: the bulk writes alone through the library | %.1f s (%.0f ms a write) |" % (med(floors, "seconds"), med(floors, "batch_ms")))
    print("| neighbours (kac-1, kac-2): ms between two polls, before / during | %.0f / %.0f |" % (med(runs, "base_pace"), med(runs, "pace")))
    print("| neighbours: poll time before; during, median / max | %.0f; %.0f / %.0f ms |" % (med(runs, "base_poll"), med(runs, "poll_median"), med(runs, "poll_max")))
    print("| poll failures while it ran | %s |" % ("yes" if any(r.get("poll_failures") for r in runs) else "none"))


if __name__ == "__main__":
    main()

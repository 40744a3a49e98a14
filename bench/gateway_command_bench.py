#!/usr/bin/env python3
"""Gateway command benchmark: a site of simulated KAC controllers on loopback buses polled back to
back, a broker, and signed door.open commands published to one controller of every bus at
random moments of its bus's round. Prints the latency from publishing a command to receiving its
`done` reply, p50 and p99, next to its floor: the command's own exchange (a write with 10 ms and
100 ms of fixed pauses) plus one poll exchange of waiting for the bus (110 ms).

  bench/gateway_command_bench.py [--devices 200] [--channels 20] [--commands 10]

Needs the default build (scripts/build.sh) and mosquitto_pub, mosquitto_sub (mosquitto-clients).
The requests are signed here with Python's own HMAC, apart from the gateway's code.
"""
import argparse
import hashlib
import hmac
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from gateway_bench import free_port, wait_for  # the same directory

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "default", "gateway")
EXCHANGE_MS = 110  # a KAC write or poll: 10 ms after the clear, 100 ms after the write
KEY = "bench-operator-key-0123456789"


def utc(ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms // 1000)) + ".%03dZ" % (ms % 1000)


def signed(request_id, door):
    request = {"request_id": request_id, "operator": "bench", "command": "door.open", "args": {"door": door},
               "timestamp": utc(int(time.time() * 1000))}
    canonical = json.dumps(request, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    request["signature"] = hmac.new(KEY.encode(), canonical.encode(), hashlib.sha256).hexdigest()
    return json.dumps(request)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--devices", type=int, default=200)
    p.add_argument("--channels", type=int, default=20)
    p.add_argument("--commands", type=int, default=10, help="commands per bus")
    args = p.parse_args()
    for tool in ("mosquitto", "mosquitto_pub", "mosquitto_sub"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            sys.exit(tool + " is missing: apt-get install mosquitto mosquitto-clients")
    per_bus = args.devices // args.channels
    work = tempfile.mkdtemp(prefix="qelta-command-bench-")
    mqtt = free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        f.write("user %s\nlistener %d 127.0.0.1\nallow_anonymous true\n" % ("root" if os.getuid() == 0 else "mosquitto", mqtt))
    procs = []

    def start(cmd, out, **kw):
        proc = subprocess.Popen(cmd, stdout=open(os.path.join(work, out), "w"), stderr=subprocess.STDOUT, **kw)
        procs.append(proc)
        return proc

    arrived = {}
    try:
        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        start([mosquitto, "-c", os.path.join(work, "mosquitto.conf")], "mosquitto.out")
        time.sleep(0.5)
        sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(mqtt), "-q", "1", "-t",
                                "qelta/sim/+/reply/+"], stdout=subprocess.PIPE, text=True)
        procs.append(sub)

        def read_replies():
            for line in sub.stdout:
                try:
                    reply = json.loads(line)
                except ValueError:
                    continue
                if reply.get("state") in ("done", "failed", "refused", "expired", "unknown"):
                    arrived[reply["request_id"]] = (time.time(), reply["state"])

        threading.Thread(target=read_replies, daemon=True).start()
        site = start([os.path.join(BUILD, "qelta-gateway-site"), "--dir", work, "--kac", str(args.devices), "--bus",
                      str(per_bus), "--interval", "50", "--timeout", "1000", "--mqtt", str(mqtt)], "site.out")
        wait_for(lambda: "site ready" in open(os.path.join(work, "site.out")).read(), 60, "the site")
        with open(os.path.join(work, "bench.key"), "w") as f:
            f.write(KEY + "\n")
        with open(os.path.join(work, "site.toml"), "a") as f:
            f.write('[commands]\nqueue = 64\n[[operator]]\nname = "bench"\nhmac_key_file = "%s/bench.key"\n'
                    '[[rule]]\noperator = "bench"\ncommands = "door.open"\ndevices = "*"\n' % work)
        gateway = start([os.path.join(BUILD, "qelta-gateway"), "--config", os.path.join(work, "site.toml")],
                        "gateway.err")
        wait_for(lambda: "command link connected" in open(os.path.join(work, "gateway.err")).read(), 30,
                 "the gateway")
        time.sleep(3)  # every bus polled back to back
        # One publisher per bus, to one controller in the middle of it.
        pubs = []
        for b in range(args.channels):
            device = "kac-%d" % (b * per_bus + per_bus // 2)
            pubs.append(subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(mqtt), "-q", "1", "-l",
                                          "-t", "qelta/sim/%s/command" % device], stdin=subprocess.PIPE, text=True))
        procs.extend(pubs)
        time.sleep(1)
        sent = {}
        rng = random.Random(7)
        for n in range(args.commands):
            order = list(range(args.channels))
            rng.shuffle(order)
            for b in order:
                request_id = "bench-%d-%d" % (b, n)
                line = signed(request_id, 1 + n % 2)
                sent[request_id] = time.time()
                pubs[b].stdin.write(line + "\n")
                pubs[b].stdin.flush()
                time.sleep(rng.uniform(0.0, 2.0 * EXCHANGE_MS / 1000.0 * per_bus / args.channels))
            time.sleep(rng.uniform(0.3, 0.6))
        wait_for(lambda: len(arrived) >= len(sent), 60, "the replies")
        gateway.send_signal(signal.SIGTERM)
        gateway.wait(timeout=20)
        site.send_signal(signal.SIGTERM)
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
    latencies = sorted((arrived[i][0] - t) * 1000 for i, t in sent.items())
    states = {}
    for _, state in arrived.values():
        states[state] = states.get(state, 0) + 1
    floor = 2 * EXCHANGE_MS

    def pct(q):
        return latencies[min(len(latencies) - 1, int(q * len(latencies)))]

    print("| measure | value |\n|---|---|")
    print("| machine | %d cores, load average %.0f at the start |" % (os.cpu_count(), os.getloadavg()[0]))
    print("| devices / channels | %d / %d (%d per bus, polled back to back) |" % (args.devices, args.channels, per_bus))
    print("| commands (door.open), outcomes | %d: %s |" % (len(sent), ", ".join("%d %s" % (v, k) for k, v in sorted(states.items()))))
    print("| latency publish to reply, p50 / p99 / max | %.0f / %.0f / %.0f ms |" % (pct(0.5), pct(0.99), latencies[-1]))
    print("| floor (its exchange + one poll exchange of waiting) | %d ms |" % floor)
    print("| p99 within floor + 50 ms | %s |" % ("yes" if pct(0.99) <= floor + 50 else "no"))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

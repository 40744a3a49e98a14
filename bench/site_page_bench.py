#!/usr/bin/python3
"""Site page benchmark: the gateway on a simulated site of many devices (qelta-gateway-site) and a
broker on loopback, the page in headless Chromium. Prints GET /api/devices time (median of 20) and
size, the page's first render (navigation to the page showing its devices and events, median of
5 fresh loads), and the delay from an event's store commit (its host_time) to its row in the
browser, p50 and p99, over a few bursts of events.

  bench/site_page_bench.py [--devices 10000] [--bus 50] [--bursts 3]

Needs the default build (scripts/build.sh), chromium, chromium-driver and python3-selenium."""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, 'build', 'default', 'gateway')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_until(what, check, timeout=300):
    end = time.monotonic() + timeout
    while not check():
        if time.monotonic() > end:
            sys.exit('gave up waiting for ' + what)
        time.sleep(0.1)


def get(port, path):
    with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, path), timeout=120) as r:
        return r.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--devices', type=int, default=10000)
    parser.add_argument('--bus', type=int, default=50)
    parser.add_argument('--bursts', type=int, default=3)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='qelta-site-bench-')
    mqtt, http = free_port(), free_port()
    procs = []
    try:
        with open(folder + '/mosquitto.conf', 'w') as f:
            f.write('user %s\nlistener %d 127.0.0.1\nallow_anonymous true\n'
                    % ('root' if os.getuid() == 0 else 'mosquitto', mqtt))
        log = open(folder + '/out', 'a')
        procs.append(subprocess.Popen([shutil.which('mosquitto') or '/usr/sbin/mosquitto', '-c',
                                       folder + '/mosquitto.conf'], stdout=log, stderr=log))
        quarter = args.devices // 4
        procs.append(subprocess.Popen(
            [BUILD + '/qelta-gateway-site', '--dir', folder, '--kac', str(quarter), '--tkb', str(quarter), '--qv',
             str(quarter), '--dlm', str(args.devices - 3 * quarter), '--bus', str(args.bus), '--events', '1',
             '--every', '1000', '--interval', '1000', '--timeout', '1000', '--mqtt', str(mqtt), '--http', str(http)],
            stdout=log, stderr=log))
        site = procs[-1]
        wait_until('the site', lambda: os.path.exists(folder + '/produced.txt'))
        procs.append(subprocess.Popen([BUILD + '/qelta-gateway', '--config', folder + '/site.toml'], stdout=log,
                                      stderr=log))

        def answered():
            try:
                return get(http, '/api/site')
            except OSError:
                return None
        wait_until('the gateway', answered)
        # Every device polled once.
        wait_until('every device polled', lambda: b'"state":"unknown"' not in get(http, '/api/devices'))

        times, size = [], 0
        for _ in range(20):
            t = time.perf_counter()
            size = len(get(http, '/api/devices'))
            times.append(time.perf_counter() - t)

        profile = tempfile.mkdtemp(prefix='qelta-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which('chromium')
        for flag in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
                     '--window-size=1400,1000'):
            options.add_argument(flag)
        if os.getuid() == 0:
            options.add_argument('--no-sandbox')
        driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
        procs.append(driver.service.process)
        wait = WebDriverWait(driver, 120, poll_frequency=0.02)
        renders = []
        for _ in range(5):
            driver.get('about:blank')
            driver.get('http://127.0.0.1:%d/' % http)
            wait.until(lambda d: d.execute_script('return document.body.dataset.readyMs'))
            renders.append(float(driver.execute_script('return document.body.dataset.readyMs')) / 1000)
        wait.until(lambda d: 'live' in d.find_element('id', 'stream-state').text)
        # Each event row that arrives: now less its store time.
        driver.execute_script(
            'window.__delays = []; new MutationObserver(ms => { const now = Date.now();'
            ' for (const m of ms) for (const n of m.addedNodes) if (n.dataset && n.dataset.hostTime)'
            ' window.__delays.push(now - Date.parse(n.dataset.hostTime)); })'
            '.observe(document.querySelector("#events tbody"), {childList: true});')
        for _ in range(args.bursts):
            got = driver.execute_script('return window.__delays.length')
            site.send_signal(signal.SIGUSR1)
            wait.until(lambda d: d.execute_script('return window.__delays.length') >= got + args.devices)
        delays = sorted(driver.execute_script('return window.__delays'))
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

        def pct(p):
            return delays[min(len(delays) - 1, int(len(delays) * p))]
        print('devices: %d on %d-device buses' % (args.devices, args.bus))
        print('GET /api/devices: %.1f ms median, %.1f ms max, %d bytes' %
              (statistics.median(times) * 1000, max(times) * 1000, size))
        print('first render: %.2f s median of %d (%.2f .. %.2f)' %
              (statistics.median(renders), len(renders), min(renders), max(renders)))
        print('stream delay, store to browser: p50 %d ms, p99 %d ms, max %d ms over %d events' %
              (pct(0.5), pct(0.99), delays[-1], len(delays)))
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()

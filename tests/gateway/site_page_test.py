#!/usr/bin/python3
"""The site page in a real browser: headless Chromium driven by Selenium, against the gateway on
the simulated site and a real broker, and the login over TLS (a certificate made here with the
openssl command) against a gateway of its own. Every wait is for something the page shows, bounded.

    site_page_test.py --gateway BIN --site BIN --sim BIN --mosquitto BIN [--screenshot PNG]

Exits 77 (skipped) when Chromium, its driver or Selenium is missing."""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIP = 77
XSS_NAME = '<img src=x onerror=alert(1)>'
LONE = 'lone-0'  # a controller served by a qelta-sim of its own, stopped by the test
WAIT_S = 30  # the bound of every wait; the waits end as soon as the page shows what they wait for

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.common.exceptions import NoAlertPresentException
except ImportError:
    print('skipped: python3-selenium is not installed')
    sys.exit(SKIP)

ARGS = None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_until(what, check, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('gave up waiting for ' + what)
        time.sleep(0.05)


def api(port, path):
    try:
        with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, path), timeout=5) as r:
            return json.load(r)
    except (urllib.error.URLError, ConnectionError):
        return None


def chromium():
    for name in ('chromium', 'chromium-browser'):
        path = shutil.which(name)
        if path:
            return path
    return None


class Site:
    """The broker, the simulated site and the gateway, in a folder of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='qelta-site-page-')
        self.mqtt = free_port()
        self.http = free_port()
        self.processes = []
        user = 'root' if os.getuid() == 0 else 'mosquitto'
        with open(self.dir + '/mosquitto.conf', 'w') as f:
            f.write('user %s\nlistener %d 127.0.0.1\nallow_anonymous true\n' % (user, self.mqtt))
        self.broker = self.start([ARGS.mosquitto, '-c', self.dir + '/mosquitto.conf'], 'mosquitto.out')
        self.site = self.start([ARGS.site, '--dir', self.dir, '--kac', '4', '--tkb', '2', '--qv', '2', '--dlm', '2',
                                '--zwl', '1', '--bus', '3', '--dead', '1', '--events', '2', '--every', '50',
                                '--interval', '100', '--timeout', '500', '--mqtt', str(self.mqtt), '--http',
                                str(self.http)], 'site.out')
        toml = self.dir + '/site.toml'
        wait_until('the site', lambda: os.path.exists(toml) and 'site ready' in self.read('site.out'))
        # A controller alone on a channel, served by a simulator of its own that the test stops.
        self.lone = self.start([ARGS.sim, 'kac', '--tcp', '0'], 'lone.out')
        lone = wait_until('the lone controller',
                          lambda: re.search(r'on 127\.0\.0\.1:(\d+)\n', self.read('lone.out')))
        with open(toml, 'a') as f:
            f.write('[[channel]]\nname = "lone-bus"\ntcp = "127.0.0.1:%s"\ntimeout_ms = 500\n'
                    '  [[channel.device]]\n  id = "%s"\n  family = "kac"\n  address = 1\n  interval_ms = 100\n'
                    % (lone.group(1), LONE))
        # The first device gets a display name made of markup; the page must show it as text.
        text = self.read('site.toml')
        first = re.search(r'\n  id = "([^"]+)"\n', text)
        self.named = first.group(1)
        text = text[:first.end()] + "  name = '" + XSS_NAME + "'\n" + text[first.end():]
        with open(toml, 'w') as f:
            f.write(text)
        self.devices = re.findall(r'\n  id = "([^"]+)"\n(?:  name = .*\n)?  family = "([^"]+)"', text)
        self.gateway = None
        self.start_gateway()

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read()
        except OSError:
            return ''

    def start(self, argv, out):
        with open(os.path.join(self.dir, out), 'a') as log:
            p = subprocess.Popen(argv, stdout=log, stderr=log)
        self.processes.append(p)
        return p

    def start_gateway(self):
        self.gateway = self.start([ARGS.gateway, '--config', self.dir + '/site.toml'], 'gateway.out')
        wait_until('the gateway', lambda: api(self.http, '/api/site'))

    def stop_gateway(self):
        self.gateway.send_signal(signal.SIGTERM)
        self.gateway.wait(timeout=WAIT_S)

    def created(self):
        """Events the simulated devices have made so far (one line each)."""
        return len(self.read('created.txt').splitlines())

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def browser(profile, *extra):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium()
    for flag in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
                 '--window-size=1400,1000') + extra:
        options.add_argument(flag)
    if os.getuid() == 0:
        options.add_argument('--no-sandbox')  # the sandbox refuses to run as root
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
    # Any alert the page would raise is counted (the browser runs this before the page's own script).
    driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {
        'source': 'window.__alerts = 0; window.alert = function () { window.__alerts++; };'})
    return driver


class SitePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.profile = tempfile.mkdtemp(prefix='qelta-chromium-')
        cls.driver = browser(cls.profile)
        cls.driver.get('http://127.0.0.1:%d/' % cls.site.http)
        cls.wait = WebDriverWait(cls.driver, WAIT_S, poll_frequency=0.05)
        cls.wait.until(lambda d: d.execute_script('return document.body.dataset.ready === "true"'))
        cls.driver.execute_script('window.__notReloaded = true;')

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.site.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def rows(self):
        """The devices table's rows: id -> [cell texts]."""
        return self.driver.execute_script(
            'const out = {}; for (const tr of document.querySelectorAll("#devices tbody tr[data-device]"))'
            ' out[tr.dataset.device] = [...tr.cells].map(c => c.textContent); return out;')

    def online(self):
        """The summary's devices online, and the rows shown online, as texts alike."""
        return self.driver.execute_script(
            'const s = [...document.querySelectorAll("#summary div")]'
            '    .find(d => d.firstChild.textContent === "devices");'
            'const rows = [...document.querySelectorAll("#devices tbody tr[data-device]")];'
            'return [s.lastChild.textContent, rows.filter(tr => tr.dataset.state === "online").length + " online of " +'
            ' rows.length];')

    def event_seqs(self, table='events'):
        return self.driver.execute_script(
            'return [...document.querySelectorAll("#%s tbody tr")].map(tr => Number(tr.dataset.seq));' % table)

    def test_1_every_device_listed_with_its_family(self):
        self.assertGreater(len(self.site.devices), 10)
        rows = self.wait.until(lambda d: len(self.rows()) == len(self.site.devices) and self.rows())
        for device, family in self.site.devices:
            self.assertIn(device, rows)
            self.assertEqual(rows[device][2], family, device)

    def test_2_markup_in_a_name_shows_as_text_and_runs_nothing(self):
        rows = self.wait.until(lambda d: self.rows())
        self.assertEqual(rows[self.site.named][1], XSS_NAME)
        self.assertEqual(self.driver.execute_script('return document.querySelectorAll("img").length'), 0)
        self.assertEqual(self.driver.execute_script('return window.__alerts'), 0)
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text

    def test_3_a_device_that_does_not_answer_shows_offline_with_its_status(self):
        rows = self.wait.until(lambda d: (r := self.rows()) and r.get('dead-0', [''] * 7)[5] == 'offline' and r)
        self.assertRegex(rows['dead-0'][6], r'^QELTA_ERR_[A-Z_]+ \(\w+\)$')
        self.assertEqual(rows[self.site.named][5], 'online')

    def test_3b_a_device_that_stops_answering_shows_silent_with_its_status(self):
        self.wait.until(lambda d: self.rows().get(LONE, [''] * 7)[5] == 'online')
        self.site.lone.send_signal(signal.SIGTERM)  # only the simulator this test started
        self.site.lone.wait(timeout=WAIT_S)
        rows = self.wait.until(lambda d: (r := self.rows()) and r.get(LONE, [''] * 7)[5] == 'silent' and r)
        self.assertRegex(rows[LONE][6], r'^QELTA_ERR_[A-Z_]+ \(\w+\)$')
        self.assertTrue(self.driver.execute_script('return window.__notReloaded === true'))
        if ARGS.screenshot:
            # The README's picture: one device silent, one offline, every other one answered, and
            # the summary counting as the rows do.
            self.wait.until(lambda d: all(r[5] != 'unknown' for r in self.rows().values()))
            self.wait.until(lambda d: (o := self.online())[0] == o[1])
            self.driver.execute_script('window.scrollTo(0, 0)')
            self.driver.save_screenshot(ARGS.screenshot)

    def test_4_an_event_appears_without_a_reload(self):
        # The first burst is all stored and shown; the next appears as it is made.
        # The site writes its list of made events once every device has made its burst.
        first = wait_until('the first events', lambda: self.site.created())
        SitePage.burst = first
        self.wait.until(lambda d: max(self.event_seqs() or [0]) >= first)
        shown = max(self.event_seqs())
        self.site.site.send_signal(signal.SIGUSR1)
        self.wait.until(lambda d: max(self.event_seqs()) > shown)
        self.assertTrue(self.driver.execute_script('return window.__notReloaded === true'))

    def test_5_a_card_search_finds_that_cards_events(self):
        rows = self.driver.execute_script(
            'return [...document.querySelectorAll("#events tbody tr")].map(tr => [Number(tr.dataset.seq),'
            ' tr.cells[4].textContent]);')
        seq, card = next((s, c) for s, c in rows if c)
        box = self.driver.find_element(By.ID, 'search-card')
        box.clear()
        box.send_keys(card)
        self.driver.find_element(By.CSS_SELECTOR, '#search button[type=submit]').click()
        self.wait.until(lambda d: seq in self.event_seqs('results'))
        cards = self.driver.execute_script(
            'return [...document.querySelectorAll("#results tbody tr")].map(tr => tr.cells[4].textContent);')
        self.assertEqual(set(cards), {card})

    def test_6_the_stream_resumes_after_a_cut_without_a_missed_or_repeated_event(self):
        before = max(self.event_seqs())
        self.site.stop_gateway()
        self.wait.until(lambda d: 'reconnecting' in d.find_element(By.ID, 'stream-state').text)
        # Made while the page has no stream: stored once the gateway is back, before or after
        # the browser reconnects.
        made = self.site.created()
        self.site.site.send_signal(signal.SIGUSR1)
        wait_until('the burst', lambda: self.site.created() >= made + SitePage.burst)
        self.site.start_gateway()
        total = self.site.created()
        self.wait.until(lambda d: max(self.event_seqs()) >= total)
        self.wait.until(lambda d: 'live' in d.find_element(By.ID, 'stream-state').text)
        seqs = self.event_seqs()
        self.assertEqual(len(seqs), len(set(seqs)), 'an event shown twice')
        self.assertEqual(sorted(seqs, reverse=True), seqs)
        self.assertEqual(list(range(total, before, -1)), [s for s in seqs if s > before], 'an event missed')
        self.assertTrue(self.driver.execute_script('return window.__notReloaded === true'))


class LoginGateway:
    """A gateway of one (unreachable) device over TLS with the login; its password hash made by
    `qelta-gateway login-hash` and handed over in an environment variable."""
    PASSWORD = 'door-keeper 42'

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='qelta-site-login-')
        self.port = free_port()
        cert, key = self.dir + '/cert.pem', self.dir + '/key.pem'
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                        '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
                        '-keyout', key, '-out', cert], check=True, capture_output=True)
        os.chmod(key, 0o600)
        made = subprocess.run([ARGS.gateway, 'login-hash'], input=self.PASSWORD + '\n', text=True, check=True,
                              capture_output=True)
        self.hash = made.stdout.strip()
        with open(self.dir + '/site.toml', 'w') as f:
            f.write('[gateway]\nid = "gw-login"\nsite = "login"\nstore = "%s/store.db"\n\n[stdout]\nenabled = true\n\n'
                    '[http]\nport = %d\ncert_file = "%s"\nkey_file = "%s"\nlogin_hash_env = "QELTA_SITE_HASH"\n\n'
                    '[[channel]]\nname = "bus"\ntcp = "127.0.0.1:1"\n  [[channel.device]]\n  id = "door-1"\n'
                    '  family = "kac"\n  address = 1\n' % (self.dir, self.port, cert, key))
        self.tls = ssl.create_default_context(cafile=cert)
        with open(self.dir + '/gateway.out', 'w') as log:
            self.process = subprocess.Popen([ARGS.gateway, '--config', self.dir + '/site.toml'], stdout=log,
                                            stderr=log, env=dict(os.environ, QELTA_SITE_HASH=self.hash))
        wait_until('the gateway over TLS', self.healthy)

    def healthy(self):
        try:
            with urllib.request.urlopen('https://127.0.0.1:%d/health' % self.port, timeout=5, context=self.tls) as r:
                return r.status == 200
        except (urllib.error.URLError, ConnectionError):
            return False

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class SiteLogin(unittest.TestCase):
    """Over TLS: a wrong password is refused, the right one opens the page, and after five quick
    failures the sixth is refused without being tried."""

    @classmethod
    def setUpClass(cls):
        cls.gateway = LoginGateway()
        cls.profile = tempfile.mkdtemp(prefix='qelta-chromium-')
        cls.driver = browser(cls.profile, '--ignore-certificate-errors')
        cls.wait = WebDriverWait(cls.driver, WAIT_S, poll_frequency=0.05)
        cls.driver.get('https://127.0.0.1:%d/' % cls.gateway.port)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.gateway.close()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def on_login_page(self):
        self.wait.until(lambda d: d.execute_script(
            'return location.pathname === "/login" && document.body.dataset.ready === "true"'))

    def try_password(self, password):
        """Submits a password on the login page; the login's answer as the page shows it."""
        before = self.driver.execute_script('return Number(document.body.dataset.attempts || 0)')
        box = self.driver.find_element(By.ID, 'password')
        box.clear()
        box.send_keys(password)
        self.driver.find_element(By.CSS_SELECTOR, '#login button[type=submit]').click()
        return self.wait.until(lambda d: d.execute_script(
            'const p = document.getElementById("login-state");'
            'return location.pathname === "/" ? ["opened", ""] :'
            ' Number(document.body.dataset.attempts || 0) > %d && p.dataset.state !== "checking" &&'
            ' [p.dataset.state, p.textContent];' % before))

    def test_1_a_wrong_password_is_refused(self):
        self.on_login_page()  # the page itself sent the browser here
        self.assertEqual(self.try_password('not it'), ['refused', 'Wrong password.'])

    def test_2_the_right_password_opens_the_page(self):
        self.on_login_page()
        self.assertEqual(self.try_password(LoginGateway.PASSWORD)[0], 'opened')
        self.wait.until(lambda d: d.execute_script(
            'return location.pathname === "/" && document.body.dataset.ready === "true"'))
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#devices tr[data-device="door-1"]'))
        self.assertTrue(self.driver.find_element(By.ID, 'logout').is_displayed())
        cookie = self.driver.get_cookie('__Host-qelta-session')
        self.assertTrue(cookie['httpOnly'] and cookie['secure'])
        self.assertEqual(cookie['sameSite'], 'Strict')
        self.assertEqual(self.driver.execute_script('return document.cookie'), '')  # no script sees it

    def test_3_after_five_quick_failures_the_sixth_is_slowed(self):
        self.driver.find_element(By.ID, 'logout').click()
        self.on_login_page()
        self.driver.get('https://127.0.0.1:%d/' % self.gateway.port)  # logged out: back to the login
        self.on_login_page()
        for i in range(5):
            self.assertEqual(self.try_password('guess %d' % i)[0], 'refused', i)
        state, text = self.try_password('guess 5')
        self.assertEqual(state, 'wait')
        self.assertRegex(text, r'^Too many failed logins: try again in \d+ s\.$')
        # Not even the right password is tried while the limit holds.
        self.assertEqual(self.try_password(LoginGateway.PASSWORD)[0], 'wait')


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--gateway', required=True)
    parser.add_argument('--site', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--mosquitto', required=True)
    parser.add_argument('--screenshot')
    ARGS, rest = parser.parse_known_args()
    if not chromium() or not shutil.which('chromedriver'):
        print('skipped: chromium or chromedriver is not installed')
        return SKIP
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())

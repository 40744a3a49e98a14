"""The trace as a callback or a logger: frames of every channel, secrets masked, any thread."""

import logging
import threading

import qelta


def test_the_trace_sees_frames_with_the_password_masked(monkeypatch):
    monkeypatch.setenv("QELTA_TEST_ZWL_PASSWORD", "s3cret")
    frames = []
    qelta.trace(frames.append)
    try:
        with qelta.sim.zwl(password="s3cret") as dev:
            with qelta.tcp(dev.host, dev.port, zwl_password=qelta.Secret.from_env("QELTA_TEST_ZWL_PASSWORD")) as ch:
                qelta.Zwl(ch).online()
    finally:
        qelta.trace(None)
    login = [f for f in frames if f.direction == qelta.WRITTEN and f.data[9:11] == b"\x01\x01"]
    assert len(login) == 1
    assert login[0].data[:4] == bytes.fromhex("02199107") and login[0].data[12:] == b"******"
    assert all(b"s3cret" not in f.data for f in frames)
    assert {f.direction for f in frames} == {qelta.WRITTEN, qelta.READ}
    assert all(f.channel == ch.id for f in frames)


class Collect(logging.Handler):
    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        self.lines.append(record.getMessage())


def test_the_trace_to_a_logger_from_several_threads():
    logger = logging.getLogger("qelta.test.trace")
    logger.setLevel(logging.DEBUG)
    handler = Collect()
    logger.addHandler(handler)
    versions = {}
    failures = []

    def session(dev):
        try:
            with qelta.tcp(dev.host, dev.port) as ch:
                versions[ch.id] = qelta.Kac(ch).version()
        except Exception as e:  # reported below, not lost in the thread
            failures.append(e)

    qelta.trace(logger)
    try:
        with qelta.sim.kac() as a, qelta.sim.kac() as b, qelta.sim.kac() as c:
            threads = [threading.Thread(target=session, args=(dev,)) for dev in (a, b, c)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=30)
    finally:
        qelta.trace(None)
        logger.removeHandler(handler)
    assert failures == [] and len(versions) == 3
    for channel in versions:
        mine = [line for line in handler.lines if f" ch {channel} " in line]
        assert any(" -> " in line for line in mine) and any(" <- " in line for line in mine)


def test_a_failing_callback_does_not_break_the_call(kac_channel, caplog):
    def broken(frame):
        raise ValueError("callback fault")

    qelta.trace(broken)
    try:
        assert qelta.Kac(kac_channel).version().startswith("LOV-7000PK")
    finally:
        qelta.trace(None)
    assert "trace callback failed" in caplog.text

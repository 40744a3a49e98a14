"""Each exception class from a scripted failure, and the context managers closing on one."""

import pytest

import qelta
from qelta import raw


def test_a_silent_device_is_a_line_failure(silent_device):
    host, port = silent_device
    with qelta.tcp(host, port) as ch:
        with pytest.raises(qelta.LineFailed) as failure:
            qelta.Kac(ch, address=1).clock(timeout_ms=20)
    e = failure.value
    assert e.status_class == qelta.StatusClass.LINE
    assert e.export == "kacGetDateTime" and e.device == f"KAC 1 on {host}:{port}"


def test_a_refused_connection_raises_at_open(silent_device):
    host, port = silent_device
    with qelta.tcp(host, port):
        pass
    # the listener is gone once the fixture ends; a port nothing listens on refuses at once
    with pytest.raises(qelta.ChannelLost) as failure:
        qelta.tcp("127.0.0.1", 1)
    assert failure.value.code == 1002 and failure.value.export == "qeltaOpenChannel" and failure.value.device == "127.0.0.1:1"


def test_a_wrong_password_is_the_device_refusing(monkeypatch):
    monkeypatch.setenv("QELTA_TEST_ZWL_PASSWORD", "Pw-Given-9")
    with qelta.sim.zwl(password="Pw-Expected-9") as dev:
        with pytest.raises(qelta.DeviceRefused) as refused:
            qelta.tcp(dev.host, dev.port, zwl_password=qelta.Secret.from_env("QELTA_TEST_ZWL_PASSWORD"))
    e = refused.value
    assert e.export == "ksLoginZWL" and e.status_class == qelta.StatusClass.DEVICE
    assert "Pw-Given-9" not in str(e) and "Pw-Expected-9" not in str(e)


def test_a_wrong_agent_code_is_the_device_refusing():
    with qelta.sim.kac(agent="0A1B2C") as dev, qelta.tcp(dev.host, dev.port, agent_code=b"\x01\x02\x03") as ch:
        with pytest.raises(qelta.DeviceRefused) as refused:
            qelta.Kac(ch).add_card(b"\x12\x34")  # changes need the controller's code
    assert refused.value.code == 1001 and "0A1B2C" not in str(refused.value)


@pytest.mark.parametrize(
    "call, code, export",
    [
        (lambda ch: qelta.Kac(ch, address=256), 1013, "Kac"),
        (lambda ch: qelta.Kac(ch, address=-1), 1013, "Kac"),
        (lambda ch: qelta.Kac67(ch, address=300), 1013, "Kac67"),
        # card, ':' and the packed PIN take 15 bytes of the 14
        (lambda ch: qelta.Kac(ch).add_card(b"\x12\x34\x56\x78\x9A\xBC\xDE", pin="12345678901234"), 1101,
         "kacAddCardEX"),
        (lambda ch: qelta.Kac67(ch).add_card(bytes(11)), 1012, "kac67AddCard"),
        (lambda ch: qelta.Kac(ch).eeprom(0x10, 0), 1012, "kacGetEEData"),
        (lambda ch: qelta.Kac(ch).eeprom(0x10, 257), 1012, "kacGetEEData"),
    ],
)
def test_bad_arguments_are_refused_with_nothing_sent(kac_sim, kac_channel, call, code, export):
    with pytest.raises(qelta.Refused) as refused:
        call(kac_channel)
    assert (refused.value.code, refused.value.export) == (code, export)
    assert refused.value.status_class == qelta.StatusClass.REFUSED
    assert "request" not in kac_sim.log()
    qelta.Kac(kac_channel).sensor()  # the same channel still serves, and the simulator saw that request
    assert "request" in kac_sim.log()


def test_a_closed_channel_refuses_with_nothing_sent(kac_sim, kac_channel):
    kac = qelta.Kac(kac_channel)
    kac_channel.close()
    with pytest.raises(qelta.Refused) as refused:
        kac.sensor()
    assert refused.value.code == 1004
    assert "request" not in kac_sim.log()
    kac_channel.close()  # closing again is harmless


def test_channel_and_simulator_close_on_an_exception():
    with pytest.raises(RuntimeError):
        with qelta.sim.kac() as dev, qelta.tcp(dev.host, dev.port) as ch:
            raise RuntimeError("the script failed")
    assert ch.closed
    assert raw.qeltaCloseChannel(ch.id) == 1004  # the slot is closed in the library too
    assert dev.process.poll() is not None


def test_a_zwl_channel_logs_out_before_closing_on_an_exception(monkeypatch):
    monkeypatch.setenv("QELTA_TEST_ZWL_PASSWORD", "pw")
    written = []
    qelta.trace(lambda frame: frame.direction == qelta.WRITTEN and written.append(frame.data))
    try:
        with pytest.raises(KeyError):
            with qelta.sim.zwl(password="pw") as dev:
                with qelta.tcp(dev.host, dev.port, zwl_password=qelta.Secret.from_env("QELTA_TEST_ZWL_PASSWORD")):
                    raise KeyError("stop")
    finally:
        qelta.trace(None)
    commands = [frame[9:11] for frame in written]
    assert commands == [b"\x01\x01", b"\x01\x02"]  # login, logout

"""Every family class's main calls against the simulated devices, end to end."""

import ctypes
from datetime import date, datetime, timedelta

import pytest

import qelta
from qelta import raw

NOON = datetime(2027, 1, 4, 12, 0, 0)


def assert_near_noon(clock):
    """A simulated clock set to NOON runs on: it reads NOON or a few seconds later."""
    assert NOON <= clock <= NOON + timedelta(seconds=5)


def test_kac_clock_cards_and_events(kac_channel):
    kac = qelta.Kac(kac_channel, address=1)
    kac.set_clock(NOON)
    assert_near_noon(kac.clock())
    assert kac.version() == "LOV-7000PK V01.05 2013/05/17"
    card = bytes.fromhex("123456789A")
    assert kac.card_count() == 0
    kac.add_card(card, pin="1234", name="Ann")
    assert kac.card_count() == 1
    kac.delete_card(card)
    assert kac.card_count() == 0
    events = kac.poll()
    assert [(e.event, e.card, e.door) for e in events] == [
        (0x01, "00000000000012345678", 2),
        (0x22, "", 1),
        (0x01, "00000000000012345680", 2),
    ]
    assert events[0].time == datetime(2013, 5, 17, 8, 30, 0)
    assert kac.poll() == []  # polled events are gone


def test_kac_dumps_into_files(kac_channel, tmp_path):
    kac = qelta.Kac(kac_channel)
    kac.add_card(bytes.fromhex("0102030405"), pin="12")
    kac.dump_legal_cards(tmp_path / "cards.bin")
    assert bytes.fromhex("0102030405") + b":" in (tmp_path / "cards.bin").read_bytes()
    kac.dump_m5(tmp_path / "m5.bin")
    assert (tmp_path / "m5.bin").stat().st_size % 20 == 0 and (tmp_path / "m5.bin").stat().st_size > 0


def test_tkb_and_its_kr_units():
    with qelta.sim.tkb() as dev, qelta.tcp(dev.host, dev.port) as ch:
        tkb = qelta.Tkb(ch, address=1, timeout_ms=500)
        tkb.set_clock(NOON)
        assert_near_noon(tkb.clock())
        assert tkb.info() == b"TKB-SIM 3.2"
        events = tkb.poll()
        assert [(e.card, e.value, e.kind, e.data) for e in events] == [
            ("1234567890", 1, 1, ""),
            ("", 2, 0, "1234ABCD"),
        ]
        assert events[0].time == datetime(2024, 3, 9, 14, 5, 7)
        assert tkb.poll() == []
        # the simulated controller's 16-byte layout: leading byte, packed card, second field,
        # validity, option byte, option pair
        tkb.add_card("1234567890", leading_byte=1, second="1234", valid=(date(2027, 1, 1), date(2027, 12, 31)),
                     option_byte=0, option_pair=(1, 0))
        record = tkb.card("1234567890")
        assert len(record) == 16
        assert record.startswith(bytes.fromhex("01 1234567890 04 1234")) and record.endswith(b"\x00\x01")
        tkb.delete_card("1234567890")
        with pytest.raises(qelta.DeviceRefused):
            tkb.card("1234567890")
        kr = qelta.Kr(ch, address=1, unit=(1, 1))
        kr.set_clock(NOON)
        assert_near_noon(kr.clock())
        kr.set_door_relay(0x03)
        kr.set_alarm_relay(0x01)
        assert all(isinstance(v, int) for v in (kr.relays(), kr.sensors(), kr.readers()))


def test_qv_clock_authorizations_and_events():
    with qelta.sim.qv() as dev, qelta.tcp(dev.host, dev.port) as ch:
        qv = qelta.Qv(ch, address=1)
        qv.set_clock(NOON)
        assert_near_noon(qv.clock())
        assert len(qv.info()) > 0
        qv.add_card("CARD01", option1=2)
        assert b"CARD01" in qv.card("CARD01")
        qv.delete_card("CARD01")
        with pytest.raises(qelta.DeviceRefused) as refused:
            qv.card("CARD01")
        assert refused.value.code == 1001 and refused.value.device_error == 0x0003
        events = qv.poll()
        assert [(e.card, e.value, e.record, e.kind) for e in events] == [
            ("ABC123", None, 0x01, 0x05),
            ("", 0x010203, 0xFF, 0x00),
        ]
        assert qv.poll() == []


def test_dlm_reader():
    with qelta.sim.dlm(cards=2) as dev, qelta.tcp(dev.host, dev.port) as ch:
        dlm = qelta.Dlm(ch, address=1)
        assert dlm.status() == 0
        assert dlm.release_code() == b"DLM-0001\0\0"
        dlm.set_duplex_time(7)
        assert dlm.duplex_time() == 7
        dlm.led_buzzer(1, 1)
        assert [(e.card, e.address, e.key) for e in dlm.poll()] == [
            (bytes.fromhex("1234"), 1, 2),
            (bytes.fromhex("12340001"), 1, 2),
        ]
        assert dlm.poll() == []  # acknowledged as delivered


def test_rfsim_card():
    with qelta.sim.rfsim(serial=4711) as dev, qelta.tcp(dev.host, dev.port) as ch:
        card = qelta.Rfsim(ch)
        reply = card.connect()
        assert reply[0] == 0x02 and reply[-1] == 0x03
        assert [e.card for e in card.poll(mode=7)] == [b"0000004711"]


def test_v2t_session():
    with qelta.sim.v2t(version="V2T-PY 9.9") as dev, qelta.tcp(dev.host, dev.port) as ch:
        reader = qelta.V2t(ch)
        with pytest.raises(qelta.Refused) as no_key:
            reader.version()
        assert no_key.value.code == 1110
        reader.start()
        assert reader.version() == "V2T-PY 9.9"
        reader.beep(1)
        reader.led(1, mode=0)
        assert len(reader.template()) == 536


def test_zwl_unit_and_its_blx(monkeypatch):
    monkeypatch.setenv("QELTA_TEST_ZWL_PASSWORD", "s3cret")
    password = qelta.Secret.from_env("QELTA_TEST_ZWL_PASSWORD")
    assert "s3cret" not in repr(password)
    with qelta.sim.zwl(password="s3cret") as dev:
        with qelta.tcp(dev.host, dev.port, zwl_password=password) as ch:
            zwl = qelta.Zwl(ch)
            assert zwl.online()
            zwl.set_clock(NOON)
            assert_near_noon(zwl.clock())
            assert zwl.info().startswith(b"ZWL-3 simulated")
            assert zwl.device_type() == b"ZWL3\x03"
            zwl.write_table(1, b"\x10\x20\x30")
            assert zwl.read_table(1, 3) == b"\x10\x20\x30"
            blx = qelta.Blx(ch, unit=1)
            blx.release(1)
            assert len(blx.status()) > 0
            assert zwl.poll(timeout_ms=300) == []  # nothing pushed


def test_zwl_pushed_logs(tmp_path):
    secret_file = tmp_path / "password"
    secret_file.write_text("pw-from-file\n")
    with qelta.sim.zwl(password="pw-from-file", events=2) as dev:
        with qelta.tcp(dev.host, dev.port, zwl_password=qelta.Secret.from_file(secret_file)) as ch:
            logs = qelta.Zwl(ch).poll(timeout_ms=500)
    assert [(log.address, log.event_type, log.value, log.card) for log in logs] == [
        (201, 1, None, "12345670"),
        (202, 1, None, "12345671"),
    ]


def test_kac67_controller():
    with qelta.sim.kac(model="kac67", events=3) as dev, qelta.tcp(dev.host, dev.port) as ch:
        kac67 = qelta.Kac67(ch, address=1)
        kac67.set_clock(NOON)
        assert_near_noon(kac67.clock())
        assert kac67.version() == "LOV-420PE V01.2A"
        kac67.add_card(bytes.fromhex("0102030405"), pin="1234")
        kac67.delete_card(bytes.fromhex("0102030405"))
        assert [(e.code, e.card) for e in kac67.poll()] == [
            ("0007", bytes.fromhex("BC614E")),
            ("1235", b""),
            ("0107", bytes.fromhex("BC6150")),
        ]
        assert kac67.poll() == []


def test_jxt_unit():
    with qelta.sim.kac(model="jxt", events=2) as dev, qelta.tcp(dev.host, dev.port) as ch:
        jxt = qelta.Jxt(ch, address=1)
        assert jxt.io() == (0xA1, 0xB2)
        assert jxt.power() == (7, bytes(range(0x10, 0x1A)))
        jxt.add_card(bytes.fromhex("0102030405"), until=datetime(2030, 12, 31, 23, 59))
        jxt.set_relay(1, 1)
        assert [(e.event, e.data) for e in jxt.poll()] == [
            (0xA0, bytes.fromhex("01020304050607080900")),
            (0xA1, bytes.fromhex("01020304050607080901")),
        ]


def test_wvk_unit():
    with qelta.sim.kac(model="wvk", events=2) as dev, qelta.tcp(dev.host, dev.port) as ch:
        events = qelta.Wvk(ch, address=1).poll(digit_mode=1)
    assert [(e.code, e.card, e.door, e.pairs) for e in events] == [
        ("0001", "12345", 2, ("0102", "0304", "0500")),
        ("ABCD", "", 1, ("", "", "")),
    ]
    assert events[0].time == datetime(2013, 5, 17, 8, 30, 0)


def test_serial_channel_by_path_over_a_pseudo_terminal():
    with qelta.sim.kac(pty=True) as dev:
        with qelta.serial(dev.path, 9600) as ch:
            assert ch.description == dev.path
            kac = qelta.Kac(ch, address=1)
            kac.set_clock(NOON)
            assert_near_noon(kac.clock())
        # the COM number went back: a second channel on the same path maps again
        with qelta.serial(dev.path, 9600) as again:
            assert qelta.Kac(again).version().startswith("LOV-7000PK")
        # by number, mapped by the script itself
        assert raw.qeltaSetSerialPortPath(7, dev.path.encode()) == 0
        try:
            with qelta.serial(7, 9600) as by_number:
                assert by_number.description == "COM7"
                assert qelta.Kac(by_number).version().startswith("LOV-7000PK")
        finally:
            raw.qeltaSetSerialPortPath(7, b"")


def test_channel_agent_code(tmp_path):
    code_file = tmp_path / "agent"
    code_file.write_text("0A1B2C\n")
    with qelta.sim.kac(agent="0A1B2C") as dev:
        # changes need the controller's agent code
        with qelta.tcp(dev.host, dev.port, agent_code=qelta.Secret.from_file(code_file)) as ch:
            qelta.Kac(ch).add_card(b"\x12\x34")
        with qelta.tcp(dev.host, dev.port, agent_code=bytes.fromhex("0A1B2C")) as ch:
            qelta.Kac(ch).delete_card(b"\x12\x34")


@pytest.mark.parametrize("day, digit", [(datetime(2027, 1, 3, 12, 0, 0), "0"), (datetime(2027, 1, 9, 12, 0, 0), "6")])
def test_set_clock_sends_the_day_of_the_week(kac_channel, day, digit):
    """0 is Sunday and 6 Saturday, as the controllers count."""
    qelta.Kac(kac_channel).set_clock(day)
    date, time = ctypes.create_string_buffer(10), ctypes.create_string_buffer(7)
    assert raw.kacGetDateTime(1, date, time, kac_channel.id, 1000) == 0
    assert date.value == f"{day:%Y%m%d}{digit}".encode()

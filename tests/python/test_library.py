"""Loading the library, the raw exports, the status vocabulary, the record layouts."""

import ctypes
import os
import subprocess
import sys

import pytest

import qelta
from qelta import raw, records


def import_in_child(env_changes, code="import qelta; qelta.library()"):
    env = dict(os.environ, **env_changes)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize(
    "library, says",
    [
        ("/nonexistent/libqelta.so.2", "QELTA_LIBRARY /nonexistent/libqelta.so.2"),
        ("libc.so.6", "no qeltaGetVersion (not libqelta)"),
    ],
)
def test_library_not_found_names_where_it_looked(library, says):
    result = import_in_child({"QELTA_LIBRARY": library})
    assert result.returncode != 0
    assert "LibraryNotFound" in result.stderr and says in result.stderr


def test_a_library_older_than_needed_is_refused():
    code = "import qelta._lib as l; l.MIN_VERSION = (2, 9, 0, 0); l.library()"
    result = import_in_child({}, code)
    assert "LibraryNotFound" in result.stderr
    assert "version 2.0.0.1" in result.stderr and "needs 2.9.0.0" in result.stderr


def test_version_is_the_librarys():
    assert qelta.version().startswith("2.0.0.1")


def test_raw_exports_carry_their_c_signature():
    assert raw.signature("kacGetSensor") == (
        "int32_t kacGetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms)"
    )
    assert raw.kacGetSensor.__doc__ == raw.signature("kacGetSensor")
    assert "ksTKBPollingCommand_typed" in raw.names()
    with pytest.raises(AttributeError):
        raw.noSuchExport


def test_raw_call_reaches_the_device(kac_channel):
    value = ctypes.c_int32(-1)
    assert raw.kacGetSensor(1, ctypes.byref(value), kac_channel.id, 1000) == 0
    assert value.value == qelta.Kac(kac_channel).sensor()
    assert raw.qeltaCloseChannel(2304) == 1004  # beyond the channel table


@pytest.mark.parametrize(
    "code, name, cls, cls_name, exception",
    [
        (1025, "QELTA_ERR_TIMEOUT", qelta.StatusClass.LINE, "line", qelta.LineFailed),
        (1001, "QELTA_ERR_DEVICE_ERROR", qelta.StatusClass.DEVICE, "device", qelta.DeviceRefused),
        (1009, "QELTA_ERR_DATA_TOO_LONG", qelta.StatusClass.REFUSED, "refused", qelta.Refused),
        (1004, "QELTA_ERR_CHANNEL", qelta.StatusClass.REFUSED, "refused", qelta.Refused),
        (1002, "QELTA_ERR_TRANSFER", qelta.StatusClass.CHANNEL, "channel", qelta.ChannelLost),
        (9, "QELTA_ERR_PLATFORM", qelta.StatusClass.CHANNEL, "channel", qelta.ChannelLost),
    ],
)
def test_errors_carry_the_status_vocabulary(code, name, cls, cls_name, exception):
    e = qelta.error_for(code, "kacGetDateTime", "KAC 1 on 127.0.0.1:4001")
    assert type(e) is exception and isinstance(e, qelta.Error)
    assert (e.code, e.name, e.status_class, e.status_class_name) == (code, name, cls, cls_name)
    assert e.text == raw.qeltaStatusText(code).decode()
    assert e.export == "kacGetDateTime" and e.device == "KAC 1 on 127.0.0.1:4001"
    assert name in str(e) and "kacGetDateTime" in str(e)


def test_a_family_text_where_the_library_has_one():
    e = qelta.error_for(1001, "kacAddCardEX", family=qelta.constants.FAMILY_KAC)
    assert e.text == raw.qeltaStatusTextFor(1001, 5).decode()


def test_a_code_the_library_never_returns_is_a_line_failure():
    e = qelta.error_for(77777, "ksZWLSet")
    assert type(e) is qelta.LineFailed and e.name == "QELTA_ERR_UNKNOWN"


def test_a_class_this_package_does_not_know_is_a_plain_error(monkeypatch):
    monkeypatch.setattr(qelta._status, "status_class", lambda code: 9)
    e = qelta.error_for(1001, "kacGetSensor")
    assert type(e) is qelta.Error
    assert (e.status_class, e.status_class_name) == (9, "unknown")


@pytest.mark.parametrize(
    "structure, size",
    [
        (records.KacPollRecord, 65),
        (records.QeltaTkbPollRecord, 70),
        (records.QeltaQvPollRecord, 72),
        (records.DlmPollRecord, 56),
        (records.Kac67PollRecord, 65),
        (records.JxtPollRecord, 65),
        (records.WvkPollRecord, 95),
        (records.QeltaZwlEventRecord, 70),
    ],
)
def test_record_structures_have_the_headers_sizes(structure, size):
    assert ctypes.sizeof(structure) == size


def test_a_full_text_slot_is_read_to_its_end():
    r = records.KacPollRecord()
    ctypes.memmove(ctypes.addressof(r) + records.KacPollRecord.date_time.offset, b"2013/05/17 08:30:59", 19)
    ctypes.memmove(ctypes.addressof(r) + records.KacPollRecord.card.offset, b"9" * 20, 20)
    event = records.KacEvent.decode(r)
    assert event.card == "9" * 20
    assert event.time.isoformat() == "2013-05-17T08:30:59"

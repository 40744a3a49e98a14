"""One class per device family, bound to a channel and a device address.

Every method runs the family's export(s) on the channel and raises a :class:`qelta.Error`
subclass on failure. Time-outs are the ``timeout_ms`` keyword of each method (the read time-out
of the exchange, in milliseconds; below 10 counts as 10), defaulting to the one the object was
made with. A device object uses its channel: like the channel, use it from one thread at a time.
"""

from __future__ import annotations

import ctypes
import os
from datetime import date, datetime
from typing import Any, Callable, List, Optional, Sequence, Tuple, Type, TypeVar

from . import _lib
from . import records as rec
from .channel import Channel, Secret
from .errors import LineFailed, Refused, check

from .constants import (DLM_ADDRESS_MAX, FAMILY_ANY, FAMILY_BLX, FAMILY_DLM, FAMILY_JXT, FAMILY_KAC, FAMILY_KAC67,
                        FAMILY_KR, FAMILY_QV, FAMILY_RFSIM, FAMILY_TKB, FAMILY_V2T, FAMILY_WVK, FAMILY_ZWL,
                        KAC_ADDRESS_MAX, KR_ADDRESS_MAX, QV_ADDRESS_MAX, TKB_ADDRESS_MAX, VARIANT_ADDRESS_MAX)

QELTA_ERR_NO_RECORDS = 1010
QELTA_ERR_TIMEOUT = 1025
QELTA_ERR_RANGE = 1013

R = TypeVar("R")


def _buffer(size: int) -> Any:
    return (ctypes.c_ubyte * size)()


def _bytes_in(data: bytes) -> Any:
    """Request bytes for a `const uint8_t*` argument (None for no data)."""
    return bytes(data) if data else None


def _clock_texts(when: datetime) -> Tuple[bytes, bytes]:
    """The clock-set texts of every family: "20yymmddw" (w: 0 Sunday .. 6 Saturday) and "hhmmss"."""
    return (f"{when:%Y%m%d}{when.isoweekday() % 7}".encode(), f"{when:%H%M%S}".encode())


def _kac_clock(date: bytes, time: bytes) -> datetime:
    d, t = date.decode("ascii"), time.decode("ascii")
    return datetime(int(d[0:4]), int(d[4:6]), int(d[6:8]), int(t[0:2]), int(t[2:4]), int(t[4:6]))


def _slash_clock(date: bytes, time: bytes) -> datetime:
    """The "2013/05/17 5 " and "08:30:59" texts of the TKB, KR, QV and ZWL clock reads."""
    return datetime.strptime(date.decode("ascii")[:10] + " " + time.decode("ascii")[:8], "%Y/%m/%d %H:%M:%S")


class Device:
    """Base of the family classes: the channel, the address, the default time-out."""

    FAMILY = FAMILY_ANY
    NAME = "device"
    ADDRESS_MAX: Optional[int] = 255

    def __init__(self, channel: Channel, address: int = 1, *, timeout_ms: int = 1000):
        if self.ADDRESS_MAX is not None and not 0 <= address <= self.ADDRESS_MAX:
            raise Refused(QELTA_ERR_RANGE, type(self).__name__,
                          f"{self.NAME} address {address} outside 0..{self.ADDRESS_MAX}", self.FAMILY)
        self.channel = channel
        self.address = address
        self.timeout_ms = timeout_ms

    @property
    def description(self) -> str:
        return f"{self.NAME} {self.address} on {self.channel.description}"

    def _t(self, timeout_ms: Optional[int]) -> int:
        return self.timeout_ms if timeout_ms is None else timeout_ms

    def _call(self, export: str, *args: Any, device_error: Optional[ctypes.c_int32] = None) -> int:
        status = int(_lib.bind(export)(*args))
        error_value = device_error.value & 0xFFFF if device_error is not None and status == 1001 else None
        check(status, export, self.description, self.FAMILY, error_value)
        return status

    def _poll(self, export: str, record_type: Type[Any], decode: Callable[[Any], R], capacity: int,
              arguments: Callable[[Any, Any], Sequence[Any]]) -> List[R]:
        """One polling export: its records decoded; [] when the device had none (1010)."""
        records = (record_type * capacity)()
        count = ctypes.c_int32(0)
        status = int(_lib.bind(export)(*arguments(records, ctypes.byref(count))))
        if status == QELTA_ERR_NO_RECORDS:
            return []
        check(status, export, self.description, self.FAMILY)
        return [decode(records[i]) for i in range(min(count.value, capacity))]

    def __repr__(self) -> str:
        return f"<qelta.{type(self).__name__} {self.description}>"


class _KacFramed(Device):
    """Families that speak the KAC frame: the address comes first, the channel later."""

    def _get_clock(self, export: str, timeout_ms: Optional[int]) -> datetime:
        date, time = ctypes.create_string_buffer(10), ctypes.create_string_buffer(7)
        self._call(export, self.address, date, time, self.channel.id, self._t(timeout_ms))
        return _kac_clock(date.value, time.value)

    def _set_clock(self, export: str, when: datetime, timeout_ms: Optional[int]) -> None:
        self._call(export, self.address, *_clock_texts(when), self.channel.id, self._t(timeout_ms))


class Kac(_KacFramed):
    """A KAC access controller (``qelta.Kac(ch, address=1)``)."""

    FAMILY = FAMILY_KAC
    NAME = "KAC"
    ADDRESS_MAX = KAC_ADDRESS_MAX

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The controller's clock (kacGetDateTime)."""
        return self._get_clock("kacGetDateTime", timeout_ms)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the controller's clock to `when` (kacSetDateTime; seconds kept, fractions dropped)."""
        self._set_clock("kacSetDateTime", when, timeout_ms)

    def poll(self, *, format: int = 1, command: int = 0x00, timeout_ms: Optional[int] = None) -> List[rec.KacEvent]:
        """The events the controller has queued (kacPolling); [] when it has none. Polled events
        are gone from the controller: store them. `format`: 1 cards as 20-digit decimal
        numbers, 2 card bytes as they are, 3 as 2 with the head byte of no-card records."""
        return self._poll("kacPolling", rec.KacPollRecord, rec.KacEvent.decode, 255,
                          lambda r, n: (self.address, command, r, n, self.channel.id, self._t(timeout_ms), format))

    def version(self, *, timeout_ms: Optional[int] = None) -> str:
        """The controller's version text, e.g. "LOV-7000PK V01.05 2013/05/17" (kacGetVersion)."""
        text = ctypes.create_string_buffer(30)
        self._call("kacGetVersion", self.address, text, self.channel.id, self._t(timeout_ms))
        return text.value.decode("latin-1")

    def add_card(self, card: bytes, *, pin: str = "", name: str = "", byte14: int = 0, byte15: int = 0,
                 timeout_ms: Optional[int] = None) -> None:
        """Stores a card (kacAddCardEX): the card bytes, a PIN of hexadecimal digits, a name of at
        most 16 characters; byte14 and byte15 as the controller's configuration reads them."""
        pin_bytes, name_bytes = pin.encode("ascii"), name.encode("latin-1")
        self._call("kacAddCardEX", self.address, _bytes_in(card), len(card), pin_bytes, len(pin_bytes), name_bytes,
                   len(name_bytes), byte14, byte15, self.channel.id, self._t(timeout_ms))

    def delete_card(self, card: bytes, *, timeout_ms: Optional[int] = None) -> None:
        """Removes a card (kacDelCard)."""
        self._call("kacDelCard", self.address, _bytes_in(card), len(card), self.channel.id, self._t(timeout_ms))

    def delete_all_cards(self, *, timeout_ms: Optional[int] = None) -> None:
        """Removes every card (kacDelAllCard)."""
        self._call("kacDelAllCard", self.address, self.channel.id, self._t(timeout_ms))

    def card_count(self, *, timeout_ms: Optional[int] = None) -> int:
        """The stored card count (EEPROM 0x56, high byte first)."""
        data = self.eeprom(0x56, 2, timeout_ms=timeout_ms)
        return data[0] * 256 + data[1] if len(data) == 2 else 0

    def eeprom(self, ee_address: int, count: int, *, timeout_ms: Optional[int] = None) -> bytes:
        """`count` (1..256) bytes of EEPROM at `ee_address` (kacGetEEData)."""
        out = _buffer(max(count, 1))
        got = ctypes.c_int32(0)
        self._call("kacGetEEData", self.address, out, ctypes.byref(got), ee_address, count, self.channel.id,
                   self._t(timeout_ms))
        return bytes(out[: got.value])

    def dump_legal_cards(self, path: "os.PathLike[str] | str", *, timeout_ms: Optional[int] = None) -> None:
        """Pulls the legal-card table into the binary file `path`, block by block
        (kacDumpLegalCard)."""
        self._call("kacDumpLegalCard", self.address, self.channel.id, os.fsencode(path), 0, self._t(timeout_ms))

    def dump_m5(self, path: "os.PathLike[str] | str", *, timeout_ms: Optional[int] = None) -> None:
        """Pulls the M5 event records into the binary file `path` (kacM5DumpFile); kacM5BinToTxt
        (``qelta.raw``) turns it into text lines."""
        self._call("kacM5DumpFile", self.address, self.channel.id, os.fsencode(path), 0, self._t(timeout_ms))

    def sensor(self, *, timeout_ms: Optional[int] = None) -> int:
        """The sensor byte (kacGetSensor)."""
        value = ctypes.c_int32()
        self._call("kacGetSensor", self.address, ctypes.byref(value), self.channel.id, self._t(timeout_ms))
        return value.value

    def relay(self, relay: int, action: int, *, timeout_ms: Optional[int] = None) -> None:
        """Switches a relay (kacRelayAction): relays 0x10 and 0x20 by command 0x15, others by 0x02."""
        self._call("kacRelayAction", self.address, relay, action, self.channel.id, self._t(timeout_ms))

    def restart(self, *, timeout_ms: Optional[int] = None) -> None:
        """Restarts the controller (kacRestart)."""
        self._call("kacRestart", self.address, self.channel.id, self._t(timeout_ms))


class _TkbFramed(Device):
    """TKB and QV: the channel first, then the address; an error value with status 0x01."""

    def _tkb(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> None:
        error = ctypes.c_int32()
        self._call(export, self.channel.id, self.address, *args, ctypes.byref(error), self._t(timeout_ms),
                   device_error=error)

    def _unpack(self, export: str, *args: Any, size: int = 256, timeout_ms: Optional[int] = None) -> bytes:
        out = _buffer(size)
        length = ctypes.c_int32(0)
        self._tkb(export, *args, out, ctypes.byref(length), timeout_ms=timeout_ms)
        return bytes(out[: length.value])

    def _read_slash_clock(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> datetime:
        date, time = ctypes.create_string_buffer(14), ctypes.create_string_buffer(9)
        self._tkb(export, *args, date, time, timeout_ms=timeout_ms)
        return _slash_clock(date.value, time.value)


class _TkbUser(ctypes.Structure):
    """QeltaTkbUser: one user of ksTKBInsertMultiUserRecord (228 bytes)."""

    _fields_ = [
        ("leading_byte", ctypes.c_int32),
        ("card_format", ctypes.c_int32),
        ("card_length", ctypes.c_int32),
        ("card", ctypes.c_char * 20),
        ("second_size", ctypes.c_int32),
        ("second", ctypes.c_char * 12),
        ("third_size", ctypes.c_int32),
        ("third_kind", ctypes.c_int32),
        ("kind1_byte", ctypes.c_int32),
        ("kind2_text", ctypes.c_char * 64),
        ("date_flag", ctypes.c_int32),
        ("start_date", ctypes.c_char * 10),
        ("end_date", ctypes.c_char * 10),
        ("option_byte", ctypes.c_int32),
        ("option_low", ctypes.c_int32),
        ("option_high", ctypes.c_int32),
        ("extra_length", ctypes.c_int32),
        ("extra", ctypes.c_uint8 * 64),
    ]


class Tkb(_TkbFramed):
    """A TKB system controller on a serial bus or behind TCP (``qelta.Tkb(ch, address=1)``)."""

    FAMILY = FAMILY_TKB
    NAME = "TKB"
    ADDRESS_MAX = TKB_ADDRESS_MAX

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The controller's clock (ksTKBReadTime)."""
        return self._read_slash_clock("ksTKBReadTime", timeout_ms=timeout_ms)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the controller's clock (ksTKBWriteTime)."""
        self._tkb("ksTKBWriteTime", *_clock_texts(when), timeout_ms=timeout_ms)

    def poll(self, *, command: int = 0x20, bcd_digits: bool = True, extra_byte: bool = False,
             timeout_ms: Optional[int] = None) -> List[rec.TkbEvent]:
        """The queued events (ksTKBPolling); [] when there are none. `bcd_digits`: card digits
        come packed; `extra_byte`: records of other kinds carry one more byte."""
        def arguments(records: Any, count: Any) -> Sequence[Any]:
            return (self.channel.id, self.address, command, records, count, int(bcd_digits), int(extra_byte), None,
                    self._t(timeout_ms))

        return self._poll("ksTKBPolling", rec.QeltaTkbPollRecord, rec.TkbEvent.decode, 255, arguments)

    def info(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The controller's information block (ksTKBGetInfo)."""
        return self._unpack("ksTKBGetInfo", timeout_ms=timeout_ms)

    def read_table(self, table_id: int, length: int, *, timeout_ms: Optional[int] = None) -> bytes:
        """`length` bytes of memory table `table_id` (ksTKBReadTable)."""
        out = _buffer(256)
        got = ctypes.c_int32(length)
        self._tkb("ksTKBReadTable", table_id, out, ctypes.byref(got), timeout_ms=timeout_ms)
        return bytes(out[: got.value])

    def add_card(self, card: str, *, card_format: int = 1, card_length: int = 0, leading_byte: int = 0,
                 second: str = "", second_size: Optional[int] = None, valid: Optional[Tuple[date, date]] = None,
                 option_byte: Optional[int] = None, option_pair: Optional[Tuple[int, int]] = None,
                 extra: bytes = b"", timeout_ms: Optional[int] = None) -> None:
        """Stores one user (ksTKBInsertMultiUserRecord) in the record layout the controller is
        configured for: the leading byte; the card (`card_format` 1: hexadecimal digits packed
        in pairs, else the text's bytes; `card_length` below 2: the text's length); the second
        field (`second_size` bytes, at least the digits of `second`); the validity dates when
        given; the option byte and the option pair (low, high) when given; up to 64 extra bytes.
        """
        user = _TkbUser()
        user.leading_byte, user.card_format, user.card_length = leading_byte, card_format, card_length
        user.card = card.encode("latin-1")
        user.second_size = len(second) if second_size is None else second_size
        user.second = second.encode("latin-1")
        if valid is not None:
            user.date_flag = 1
            user.start_date, user.end_date = (f"{d:%Y%m%d}".encode() for d in valid)
        user.option_byte = 225 if option_byte is None else option_byte  # 225: no option byte
        user.option_low, user.option_high = (225, 0) if option_pair is None else option_pair
        user.extra_length = len(extra)
        ctypes.memmove(user.extra, bytes(extra), min(len(extra), 64))
        self._tkb("ksTKBInsertMultiUserRecord", 1, ctypes.byref(user), timeout_ms=timeout_ms)

    def delete_card(self, card: str, *, card_format: int = 1, card_length: int = 0,
                    timeout_ms: Optional[int] = None) -> None:
        """Removes the user of `card` (ksTKBDeleteUserRecord)."""
        self._tkb("ksTKBDeleteUserRecord", card_format, card_length, card.encode("latin-1"), timeout_ms=timeout_ms)

    def card(self, card: str, *, card_format: int = 1, card_length: int = 0,
             timeout_ms: Optional[int] = None) -> bytes:
        """The controller's record of the user of `card` (ksTKBQueryUserRecord)."""
        return self._unpack("ksTKBQueryUserRecord", card_format, card_length, card.encode("latin-1"),
                            timeout_ms=timeout_ms)

    def delete_all_cards(self, *, timeout_ms: Optional[int] = None) -> None:
        """Removes every user (ksTKBDeleteAllUserRecord)."""
        self._tkb("ksTKBDeleteAllUserRecord", timeout_ms=timeout_ms)

    def restart(self, *, timeout_ms: Optional[int] = None) -> None:
        """Restarts the controller (ksTKBRestart)."""
        self._call("ksTKBRestart", self.channel.id, self.address, self._t(timeout_ms))


class Kr(_TkbFramed):
    """A KR I/O unit behind the TKB controller at `address`, selected by `unit` (the two
    selector bytes)."""

    FAMILY = FAMILY_KR
    NAME = "KR"
    ADDRESS_MAX = KR_ADDRESS_MAX

    def __init__(self, channel: Channel, address: int = 1, unit: Tuple[int, int] = (1, 1), *,
                 timeout_ms: int = 1000):
        super().__init__(channel, address, timeout_ms=timeout_ms)
        self.unit = unit

    @property
    def description(self) -> str:
        return f"KR {self.unit[0]}/{self.unit[1]} of TKB {self.address} on {self.channel.description}"

    def _value(self, export: str, timeout_ms: Optional[int]) -> int:
        value = ctypes.c_int32()
        self._tkb(export, *self.unit, ctypes.byref(value), timeout_ms=timeout_ms)
        return value.value

    def relays(self, *, timeout_ms: Optional[int] = None) -> int:
        """The relay status bits (krReadRelayStatus)."""
        return self._value("krReadRelayStatus", timeout_ms)

    def sensors(self, *, timeout_ms: Optional[int] = None) -> int:
        """The sensor status bits (krReadSensorStatus)."""
        return self._value("krReadSensorStatus", timeout_ms)

    def readers(self, *, timeout_ms: Optional[int] = None) -> int:
        """The reader status (krReadReaderStatus)."""
        return self._value("krReadReaderStatus", timeout_ms)

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The unit's clock (krReadTime)."""
        return self._read_slash_clock("krReadTime", *self.unit, timeout_ms=timeout_ms)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the unit's clock (krWriteTime)."""
        self._tkb("krWriteTime", *self.unit, *_clock_texts(when), timeout_ms=timeout_ms)

    def set_door_relay(self, value: int, *, timeout_ms: Optional[int] = None) -> None:
        """Switches the door relays (krWriteDoorRelay)."""
        self._tkb("krWriteDoorRelay", *self.unit, value, timeout_ms=timeout_ms)

    def set_alarm_relay(self, value: int, *, timeout_ms: Optional[int] = None) -> None:
        """Switches the alarm relays (krWriteAlarmRelay)."""
        self._tkb("krWriteAlarmRelay", *self.unit, value, timeout_ms=timeout_ms)


class _QvAuthorization(ctypes.Structure):
    _fields_ = [
        ("leading", ctypes.c_int32),
        ("card", ctypes.c_char * 12),
        ("option1", ctypes.c_int32),
        ("option2", ctypes.c_int32),
        ("extra_low", ctypes.c_uint32),
        ("extra_high", ctypes.c_uint32),
    ]


def _qv_key(card: str) -> Any:
    """The card field (12 bytes, zero-padded) as the three little-endian numbers of the key."""
    field = card.encode("latin-1")[:12].ljust(12, b"\0")
    return (ctypes.c_uint32 * 3)(*(int.from_bytes(field[i : i + 4], "little") for i in (0, 4, 8)))


class Qv(_TkbFramed):
    """A QV elevator controller (``qelta.Qv(ch, address=1)``)."""

    FAMILY = FAMILY_QV
    NAME = "QV"
    ADDRESS_MAX = QV_ADDRESS_MAX

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The controller's clock (ksQVGetTime)."""
        return self._read_slash_clock("ksQVGetTime", timeout_ms=timeout_ms)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the controller's clock (ksQVSetTime)."""
        self._tkb("ksQVSetTime", *_clock_texts(when), timeout_ms=timeout_ms)

    def poll(self, *, command: int = 0x01, timeout_ms: Optional[int] = None) -> List[rec.QvEvent]:
        """The queued events (ksQVPolling); [] when there are none."""
        return self._poll("ksQVPolling", rec.QeltaQvPollRecord, rec.QvEvent.decode, 255,
                          lambda r, n: (self.channel.id, self.address, command, r, n, None, self._t(timeout_ms)))

    def info(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The controller's information (ksQVGetInfo, 27 bytes at most)."""
        return self._unpack("ksQVGetInfo", size=28, timeout_ms=timeout_ms)

    def device_info(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The device information (ksQVReadDeviceInfo)."""
        return self._unpack("ksQVReadDeviceInfo", size=28, timeout_ms=timeout_ms)

    def add_card(self, card: str, *, leading: int = 0, option1: int = 0, option2: int = 0, extra: bytes = b"",
                 timeout_ms: Optional[int] = None) -> None:
        """Stores one authorization (ksQVAddAuthorization): a card text of at most 12 characters,
        the leading and option bytes, up to 8 extra bytes."""
        if len(card.encode("latin-1")) > 12 or len(extra) > 8:
            raise Refused(1009, "ksQVAddAuthorization", self.description, self.FAMILY)
        padded = bytes(extra).ljust(8, b"\0")
        entry = _QvAuthorization(leading, card.encode("latin-1"), option1, option2,
                                 int.from_bytes(padded[:4], "little"), int.from_bytes(padded[4:], "little"))
        self._tkb("ksQVAddAuthorization", 1, ctypes.byref(entry), timeout_ms=timeout_ms)

    def delete_card(self, card: str, *, timeout_ms: Optional[int] = None) -> None:
        """Removes the authorization of `card` (ksQVDeleteAuthorization)."""
        self._tkb("ksQVDeleteAuthorization", _qv_key(card), timeout_ms=timeout_ms)

    def card(self, card: str, *, timeout_ms: Optional[int] = None) -> bytes:
        """The stored record of `card` (ksQVQueryAuthorization)."""
        return self._unpack("ksQVQueryAuthorization", _qv_key(card), size=116, timeout_ms=timeout_ms)

    def delete_all_cards(self, *, timeout_ms: Optional[int] = None) -> None:
        """Removes every authorization (ksQVDeleteAllAuthorization)."""
        self._tkb("ksQVDeleteAllAuthorization", timeout_ms=timeout_ms)

    def release_alarm(self, value: int = 0, *, timeout_ms: Optional[int] = None) -> None:
        """Releases an alarm (ksQVReleaseAlarm)."""
        self._tkb("ksQVReleaseAlarm", value, timeout_ms=timeout_ms)


class Dlm(Device):
    """A DLM card or fingerprint reader (``qelta.Dlm(ch, address=1)``)."""

    FAMILY = FAMILY_DLM
    NAME = "DLM"
    ADDRESS_MAX = DLM_ADDRESS_MAX

    def _dlm(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> None:
        self._call(export, self.channel.id, self.address, *args, self._t(timeout_ms))

    def _int(self, export: str, timeout_ms: Optional[int]) -> int:
        value = ctypes.c_int32()
        self._dlm(export, ctypes.byref(value), timeout_ms=timeout_ms)
        return value.value

    def status(self, *, timeout_ms: Optional[int] = None) -> int:
        """The reader's status byte (dlmGetStatus)."""
        return self._int("dlmGetStatus", timeout_ms)

    def set_status(self, first: int, second: int, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the two status bytes (dlmSetStatus)."""
        self._dlm("dlmSetStatus", first, second, timeout_ms=timeout_ms)

    def release_code(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The 10-byte release code (dlmGetReleaseCode)."""
        out = _buffer(10)
        self._dlm("dlmGetReleaseCode", out, timeout_ms=timeout_ms)
        return bytes(out)

    def set_release_code(self, code: str, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the release code text (dlmSetReleaseCode)."""
        self._dlm("dlmSetReleaseCode", code.encode("latin-1"), timeout_ms=timeout_ms)

    def led_buzzer(self, led: int, buzzer: int, *, timeout_ms: Optional[int] = None) -> None:
        """Drives the LED and the buzzer (dlmSetLedBuzzer)."""
        self._dlm("dlmSetLedBuzzer", led, buzzer, timeout_ms=timeout_ms)

    def duplex_time(self, *, timeout_ms: Optional[int] = None) -> int:
        """The duplex time (dlmGetDuplexTime)."""
        return self._int("dlmGetDuplexTime", timeout_ms)

    def set_duplex_time(self, value: int, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the duplex time (dlmSetDuplexTime)."""
        self._dlm("dlmSetDuplexTime", value, timeout_ms=timeout_ms)

    def poll(self, *, timeout_ms: Optional[int] = None) -> List[rec.DlmEvent]:
        """The card reads and events the reader holds (dlmPollingDLM), each acknowledged as it is
        delivered; [] when there are none."""
        return self._poll("dlmPollingDLM", rec.DlmPollRecord, rec.DlmEvent.decode, 40,
                          lambda r, n: (self.channel.id, self.address, 0, r, n, 0, self._t(timeout_ms)))

    def restart(self, *, timeout_ms: Optional[int] = None) -> None:
        """Restarts the reader (dlmRestart)."""
        self._dlm("dlmRestart", timeout_ms=timeout_ms)


class Rfsim(Device):
    """An RF-SIM card through a card reader (the frame carries no address: `address` names the
    reader only in messages)."""

    FAMILY = FAMILY_RFSIM
    NAME = "RF-SIM"
    ADDRESS_MAX = DLM_ADDRESS_MAX

    def _reply(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> bytes:
        reply = _buffer(300)
        length = ctypes.c_int32(299)
        self._call(export, self.channel.id, self.address, *args[:1], reply, ctypes.byref(length), *args[1:],
                   self._t(timeout_ms))
        return bytes(reply[: length.value])

    def connect(self, *, wait: int = 500, timeout_ms: Optional[int] = None) -> bytes:
        """Connects to the card (dlmRFSIMConnect); the reply frame."""
        return self._reply("dlmRFSIMConnect", 0, wait, timeout_ms=timeout_ms)

    def read_card(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """Connect, select, read the card number file (dlmRFSIMReadCard); the last reply frame
        (response data from offset 5, the card's status words last)."""
        return self._reply("dlmRFSIMReadCard", 0, timeout_ms=timeout_ms)

    def poll(self, *, mode: int = 7, timeout_ms: Optional[int] = None) -> List[rec.DlmEvent]:
        """One card operation by `mode` (7..12) and its record; [] when no card answered."""
        return self._poll("dlmRFSIMPolling", rec.DlmPollRecord, rec.DlmEvent.decode, 1,
                          lambda r, n: (self.channel.id, self.address, 0, r, n, mode, self._t(timeout_ms)))

    @staticmethod
    def set_keys(key_encryption_key: Optional[Secret] = None, transport_key: Optional[Secret] = None,
                 default_card_key: Optional[Secret] = None) -> None:
        """The site's RF-SIM keys for the whole process (qeltaSetRFSIMKeys): each a Secret holding
        32 hexadecimal digits; None keeps that key."""
        keys = [bytes.fromhex(k.reveal().decode("ascii").strip()) if k is not None else None
                for k in (key_encryption_key, transport_key, default_card_key)]
        if any(k is not None and len(k) != 16 for k in keys):
            raise Refused(1009, "qeltaSetRFSIMKeys", "RF-SIM keys are 16 bytes", FAMILY_RFSIM)
        check(_lib.bind("qeltaSetRFSIMKeys")(*keys), "qeltaSetRFSIMKeys", None, FAMILY_RFSIM)


class V2t(Device):
    """A V2T finger-vein reader on its own channel. ``start()`` first: until a session key is in
    force every exchange is refused (1110). `cipher_selector` 99 sends requests in plain form."""

    FAMILY = FAMILY_V2T
    NAME = "V2T"
    ADDRESS_MAX = None

    def __init__(self, channel: Channel, *, cipher_selector: int = 0, timeout_ms: int = 1000):
        super().__init__(channel, 0, timeout_ms=timeout_ms)
        self.cipher_selector = cipher_selector

    @property
    def description(self) -> str:
        return f"V2T on {self.channel.description}"

    def _v2t(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> None:
        self._call(export, self.channel.id, self.cipher_selector, *args, self._t(timeout_ms))

    def start(self, *, timeout_ms: Optional[int] = None) -> None:
        """Starts an enciphered session (dlmV2TFingerVeinStartEncrypt)."""
        self._call("dlmV2TFingerVeinStartEncrypt", self.channel.id, 0, 0, self._t(timeout_ms))

    def beep(self, value: int = 1, *, timeout_ms: Optional[int] = None) -> None:
        """Beeps (dlmV2TFingerVeinBeep)."""
        self._v2t("dlmV2TFingerVeinBeep", value, timeout_ms=timeout_ms)

    def led(self, value: int, *, mode: int = 0, time: int = 0, timeout_ms: Optional[int] = None) -> None:
        """Drives the LED (dlmV2TFingerVeinLed)."""
        self._v2t("dlmV2TFingerVeinLed", value, mode, time, timeout_ms=timeout_ms)

    def version(self, *, timeout_ms: Optional[int] = None) -> str:
        """The reader's version text (dlmV2TFingerVeinVersion)."""
        text = ctypes.create_string_buffer(256)
        self._v2t("dlmV2TFingerVeinVersion", text, timeout_ms=timeout_ms)
        return text.value.decode("latin-1")

    def change_bank(self, bank: int, *, timeout_ms: Optional[int] = None) -> None:
        """Selects a template bank (dlmV2TFingerVeinChangeBank)."""
        self._v2t("dlmV2TFingerVeinChangeBank", bank, timeout_ms=timeout_ms)

    def template(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The 536-byte template of the finger scanned (dlmV2TFingerVeinGetTemplate)."""
        out = _buffer(536)
        self._v2t("dlmV2TFingerVeinGetTemplate", out, timeout_ms=timeout_ms)
        return bytes(out)


class _ZwlFramed(Device):
    ADDRESS_MAX = None

    def _zwl(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> int:
        error = ctypes.c_uint32()
        status = int(_lib.bind(export)(self.channel.id, *args, ctypes.byref(error), self._t(timeout_ms)))
        check(status, export, self.description, self.FAMILY, error.value & 0xFFFF if status == 1001 else None)
        return status

    def _data(self, export: str, *args: Any, timeout_ms: Optional[int] = None) -> bytes:
        out = _buffer(268)
        length = ctypes.c_int32(0)
        self._zwl(export, *args, out, ctypes.byref(length), timeout_ms=timeout_ms)
        return bytes(out[: length.value])


class Zwl(_ZwlFramed):
    """A ZWL network control unit on its own TCP channel (``qelta.tcp(host, 3195,
    zwl_password=qelta.Secret.from_env("ZWL_PASSWORD"))`` logs in at open and out at close)."""

    FAMILY = FAMILY_ZWL
    NAME = "ZWL"

    def __init__(self, channel: Channel, *, timeout_ms: int = 1000):
        super().__init__(channel, 0, timeout_ms=timeout_ms)

    @property
    def description(self) -> str:
        return f"ZWL on {self.channel.description}"

    def login(self, password: Secret, *, kind: int = 0, timeout_ms: Optional[int] = None) -> None:
        """Logs in (ksLoginZWL) with a password from a file or an environment variable; the trace
        shows it masked. Log out (``logout()``) before closing."""
        if not isinstance(password, Secret):
            raise TypeError("the password is a qelta.Secret (from a file or an environment variable)")
        self._zwl("ksLoginZWL", kind, password.reveal(), timeout_ms=timeout_ms)

    def logout(self, *, kind: int = 0, timeout_ms: Optional[int] = None) -> None:
        """Logs out (ksLogoutZWL)."""
        self._zwl("ksLogoutZWL", kind, timeout_ms=timeout_ms)

    def online(self, *, timeout_ms: Optional[int] = None) -> bool:
        """True when the unit answers on line (ksIsZWLOnLine); a failure raises."""
        self._zwl("ksIsZWLOnLine", timeout_ms=timeout_ms)
        return True

    def info(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The unit's information (ksGetZWLInfo)."""
        return self._data("ksGetZWLInfo", timeout_ms=timeout_ms)

    def device_type(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The device type (ksGetZWLDeviceType)."""
        return self._data("ksGetZWLDeviceType", timeout_ms=timeout_ms)

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The unit's clock (ksReadZWLDateTime)."""
        date, time = ctypes.create_string_buffer(14), ctypes.create_string_buffer(9)
        self._zwl("ksReadZWLDateTime", date, time, timeout_ms=timeout_ms)
        return _slash_clock(date.value, time.value)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the unit's clock (ksWriteZWLDateTime)."""
        self._zwl("ksWriteZWLDateTime", *_clock_texts(when), timeout_ms=timeout_ms)

    def read_table(self, table: int, count: int, *, timeout_ms: Optional[int] = None) -> bytes:
        """`count` bytes from the start of memory table `table` (1..10; ksZWLReadTable)."""
        out = _buffer(max(count, 1))
        got = ctypes.c_int32(count)
        self._zwl("ksZWLReadTable", table, out, ctypes.byref(got), timeout_ms=timeout_ms)
        return bytes(out[: got.value])

    def write_table(self, table: int, data: bytes, *, timeout_ms: Optional[int] = None) -> None:
        """Writes `data` at the start of memory table `table` (ksZWLWriteTable)."""
        self._zwl("ksZWLWriteTable", table, _bytes_in(data), len(data), timeout_ms=timeout_ms)

    def user(self, user_id: str, *, id_format: int = 1, timeout_ms: Optional[int] = None) -> bytes:
        """The stored data of a user (ksQueryUserRecord); `id_format` 1: hexadecimal digit pairs."""
        out = _buffer(116)
        length = ctypes.c_int32(0)
        raw = user_id.encode("latin-1")
        self._zwl("ksQueryUserRecord", id_format, len(raw), raw, out, ctypes.byref(length), timeout_ms=timeout_ms)
        return bytes(out[: length.value])

    def delete_user(self, user_id: str, *, id_format: int = 1, timeout_ms: Optional[int] = None) -> None:
        """Removes a user (ksDeleteUserRecord)."""
        raw = user_id.encode("latin-1")
        self._zwl("ksDeleteUserRecord", id_format, len(raw), raw, timeout_ms=timeout_ms)

    def delete_all_users(self, *, timeout_ms: Optional[int] = None) -> None:
        """Removes every user (ksDeleteAllUserRecord)."""
        self._zwl("ksDeleteAllUserRecord", timeout_ms=timeout_ms)

    def receive_log(self, *, selector: int = 3, timeout_ms: Optional[int] = None) -> rec.ZwlLog:
        """Waits for one pushed log frame, decodes its first record and acknowledges it
        (ksReceiveLog); a time-out raises LineFailed."""
        address, event_type, extra = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        value = ctypes.c_uint32()
        date, time, card = (ctypes.create_string_buffer(n) for n in (16, 16, 32))
        self._zwl("ksReceiveLog", selector, ctypes.byref(address), date, time, ctypes.byref(event_type), card,
                  ctypes.byref(extra), ctypes.byref(value), timeout_ms=timeout_ms)
        stamp = rec.when(date.value + b" " + time.value)
        if event_type.value == 0:
            return rec.ZwlLog(address.value, stamp, 0, value.value, None, None)
        return rec.ZwlLog(address.value, stamp, event_type.value, None, card.value.decode("latin-1"), extra.value)

    def receive_records(self, *, selector: int = 1, timeout_ms: Optional[int] = None) -> List[rec.ZwlEvent]:
        """Waits for one pushed record batch, decodes and acknowledges it (ksReceiveRecord); []
        when the batch held no record."""
        def arguments(records: Any, count: Any) -> Sequence[Any]:
            return (self.channel.id, selector, records, count, ctypes.byref(ctypes.c_uint32()), self._t(timeout_ms))

        return self._poll("ksReceiveRecord", rec.QeltaZwlEventRecord, rec.ZwlEvent.decode, 255, arguments)

    def poll(self, *, selector: int = 3, timeout_ms: Optional[int] = None) -> List[rec.ZwlLog]:
        """The log frames the unit pushes, each acknowledged, until none arrives within the
        time-out (at most 255): [] when the unit pushed nothing."""
        logs: List[rec.ZwlLog] = []
        while len(logs) < 255:
            try:
                logs.append(self.receive_log(selector=selector, timeout_ms=timeout_ms))
            except LineFailed as e:
                if e.code != QELTA_ERR_TIMEOUT:
                    raise
                break  # nothing more pushed within the time-out
        return logs


class Blx(_ZwlFramed):
    """A BLX alarm unit behind a ZWL unit, named by its unit number."""

    FAMILY = FAMILY_BLX
    NAME = "BLX"

    def __init__(self, channel: Channel, unit: int = 1, *, timeout_ms: int = 1000):
        super().__init__(channel, 0, timeout_ms=timeout_ms)
        self.unit = unit

    @property
    def description(self) -> str:
        return f"BLX {self.unit} on {self.channel.description}"

    def status(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The alarm unit's status (ksBLXAlarmGetStatus)."""
        return self._data("ksBLXAlarmGetStatus", self.unit, timeout_ms=timeout_ms)

    def release(self, value: int, *, timeout_ms: Optional[int] = None) -> None:
        """Releases an alarm (ksBLXAlarmRelease)."""
        self._zwl("ksBLXAlarmRelease", self.unit, value, timeout_ms=timeout_ms)

    def outputs(self, first: int, second: int, *, timeout_ms: Optional[int] = None) -> None:
        """Switches the alarm outputs: two 16-bit values (ksBLXAlarmOnOff)."""
        self._zwl("ksBLXAlarmOnOff", self.unit, first, second, timeout_ms=timeout_ms)


class Kac67(_KacFramed):
    """A KAC67 controller (KAC frame; ``qelta.Kac67(ch, address=1)``)."""

    FAMILY = FAMILY_KAC67
    NAME = "KAC67"
    ADDRESS_MAX = VARIANT_ADDRESS_MAX

    def clock(self, *, timeout_ms: Optional[int] = None) -> datetime:
        """The controller's clock (kac67GetDateTime)."""
        return self._get_clock("kac67GetDateTime", timeout_ms)

    def set_clock(self, when: datetime, *, timeout_ms: Optional[int] = None) -> None:
        """Sets the controller's clock (kac67SetDateTime)."""
        self._set_clock("kac67SetDateTime", when, timeout_ms)

    def poll(self, *, command: int = 0x00, timeout_ms: Optional[int] = None) -> List[rec.Kac67Event]:
        """The queued records (kac67Polling); [] when there are none."""
        return self._poll("kac67Polling", rec.Kac67PollRecord, rec.Kac67Event.decode, 255,
                          lambda r, n: (self.address, command, r, n, self.channel.id, self._t(timeout_ms), 0))

    def version(self, *, timeout_ms: Optional[int] = None) -> str:
        """"<model> V<major>.<minor>" (kac67GetVersion)."""
        text = ctypes.create_string_buffer(32)
        self._call("kac67GetVersion", self.address, text, self.channel.id, self._t(timeout_ms))
        return text.value.decode("latin-1")

    def add_card(self, card: bytes, *, pin: str = "", timeout_ms: Optional[int] = None) -> None:
        """Stores a card of at most 10 bytes with a decimal PIN (kac67AddCard)."""
        pin_bytes = pin.encode("ascii")
        self._call("kac67AddCard", self.address, _bytes_in(card), len(card), pin_bytes, len(pin_bytes), 0, 0,
                   self.channel.id, self._t(timeout_ms))

    def delete_card(self, card: bytes, *, timeout_ms: Optional[int] = None) -> None:
        """Removes a card (kac67DelCard)."""
        self._call("kac67DelCard", self.address, _bytes_in(card), len(card), self.channel.id, self._t(timeout_ms))

    def delete_all_cards(self, *, timeout_ms: Optional[int] = None) -> None:
        """Removes every card (kac67DelAllCard)."""
        self._call("kac67DelAllCard", self.address, self.channel.id, self._t(timeout_ms))

    def sensor(self, *, timeout_ms: Optional[int] = None) -> int:
        """The sensor word (kac67GetSensor)."""
        value = ctypes.c_int32()
        self._call("kac67GetSensor", self.address, ctypes.byref(value), self.channel.id, self._t(timeout_ms))
        return value.value

    def relay(self, kind: int, value: int, *, timeout_ms: Optional[int] = None) -> None:
        """A relay action (kac67RelayAction): kind 0, 1 or 2."""
        self._call("kac67RelayAction", self.address, kind, value, self.channel.id, self._t(timeout_ms))

    def memory(self, area: int, memory_address: int, count: int, *, timeout_ms: Optional[int] = None) -> bytes:
        """`count` (1..64) bytes of memory `area` at `memory_address` (kac67GetEEData)."""
        out = _buffer(277)
        length = ctypes.c_int32(276)
        self._call("kac67GetEEData", self.address, out, ctypes.byref(length), area, memory_address, count,
                   self.channel.id, self._t(timeout_ms))
        return bytes(out[: length.value])


class Jxt(_KacFramed):
    """A JXT unit (KAC frame; ``qelta.Jxt(ch, address=1)``)."""

    FAMILY = FAMILY_JXT
    NAME = "JXT"
    ADDRESS_MAX = VARIANT_ADDRESS_MAX

    def poll(self, *, command: int = 0x00, timeout_ms: Optional[int] = None) -> List[rec.JxtEvent]:
        """The queued records (ksJXTPolling); [] when there are none."""
        return self._poll("ksJXTPolling", rec.JxtPollRecord, rec.JxtEvent.decode, 255,
                          lambda r, n: (self.channel.id, self.address, command, r, n, 0, self._t(timeout_ms)))

    def add_card(self, card: bytes, *, kind: int = 0, until: Optional[datetime] = None,
                 timeout_ms: Optional[int] = None) -> None:
        """Stores a card of at most 11 bytes (ksJXTAddCard), valid until `until` when given."""
        u = until or datetime(2000, 1, 1)
        self._call("ksJXTAddCard", self.channel.id, self.address, _bytes_in(card), len(card), kind,
                   1 if until else 0, u.year, u.month, u.day, u.hour, u.minute, self._t(timeout_ms))

    def io(self, *, timeout_ms: Optional[int] = None) -> Tuple[int, int]:
        """The two I/O state bytes (ksJXTReadIO)."""
        first, second = ctypes.c_uint8(), ctypes.c_uint8()
        self._call("ksJXTReadIO", self.channel.id, self.address, ctypes.byref(first), ctypes.byref(second), 0,
                   self._t(timeout_ms))
        return first.value, second.value

    def parameters(self, *, timeout_ms: Optional[int] = None) -> bytes:
        """The parameter reply payload, the command echo first (ksJXTReadParamenter)."""
        out = _buffer(263)
        length = ctypes.c_int32(0)
        self._call("ksJXTReadParamenter", self.channel.id, self.address, out, ctypes.byref(length), 0,
                   self._t(timeout_ms))
        return bytes(out[: length.value])

    def power(self, *, timeout_ms: Optional[int] = None) -> Tuple[int, bytes]:
        """The state byte and the 10-byte power block (ksJXTReadPower)."""
        state, block = ctypes.c_uint8(), _buffer(10)
        self._call("ksJXTReadPower", self.channel.id, self.address, ctypes.byref(state), block, 0,
                   self._t(timeout_ms))
        return state.value, bytes(block)

    def set_relay(self, relay: int, action: int, *, timeout_ms: Optional[int] = None) -> None:
        """Sends a relay action (ksJXTSetRelay)."""
        self._call("ksJXTSetRelay", self.channel.id, self.address, relay, action, self._t(timeout_ms))


class Wvk(_KacFramed):
    """A WVK unit (KAC frame; ``qelta.Wvk(ch, address=1)``)."""

    FAMILY = FAMILY_WVK
    NAME = "WVK"
    ADDRESS_MAX = VARIANT_ADDRESS_MAX

    def poll(self, *, command: int = 0x00, digit_mode: int = 1, timeout_ms: Optional[int] = None) -> List[rec.WvkEvent]:
        """The queued records (wvkPolling); [] when there are none. `digit_mode` 1 shows card
        bytes as packed hexadecimal digits, any other copies them."""
        extra = ctypes.c_int32()
        return self._poll("wvkPolling", rec.WvkPollRecord, rec.WvkEvent.decode, 255,
                          lambda r, n: (self.address, command, r, n, self.channel.id, self._t(timeout_ms), digit_mode,
                                        ctypes.byref(extra)))

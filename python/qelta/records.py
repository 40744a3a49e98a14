"""Event records: the header's poll structs as ctypes structures, decoded into dataclasses."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from datetime import datetime
from typing import Optional, Tuple


def text(field: bytes) -> str:
    """A text slot of a record: up to its first zero byte, or the whole slot when it is full."""
    return bytes(field).split(b"\0", 1)[0].decode("latin-1")


def hex_number(field: bytes) -> Optional[int]:
    """A "%04X"-style slot as a number; None when the slot is empty."""
    value = text(field)
    return int(value, 16) if value else None


def when(field: bytes, form: str = "%Y/%m/%d %H:%M:%S") -> Optional[datetime]:
    """A date-time slot; None when it is empty or not a date the calendar has."""
    value = text(field)
    try:
        return datetime.strptime(value, form)
    except ValueError:
        return None


# ---- the header's structs -------------------------------------------------------------------


class KacPollRecord(ctypes.Structure):
    _fields_ = [
        ("head", ctypes.c_char * 2),
        ("event", ctypes.c_char * 2),
        ("gap1", ctypes.c_char),
        ("date_time", ctypes.c_char * 19),
        ("gap2", ctypes.c_char),
        ("card", ctypes.c_char * 20),
        ("address", ctypes.c_char * 10),
        ("door", ctypes.c_char * 10),
    ]


class QeltaTkbPollRecord(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.c_char * 10),
        ("time", ctypes.c_char * 20),
        ("card", ctypes.c_char * 20),
        ("value", ctypes.c_char * 10),
        ("kind", ctypes.c_char * 10),
    ]


class QeltaQvPollRecord(ctypes.Structure):
    _fields_ = [
        ("value", ctypes.c_char * 12),
        ("time", ctypes.c_char * 20),
        ("card", ctypes.c_char * 20),
        ("record", ctypes.c_char * 10),
        ("kind", ctypes.c_char * 10),
    ]


class DlmPollRecord(ctypes.Structure):
    _fields_ = [
        ("time", ctypes.c_char * 20),
        ("card", ctypes.c_uint8 * 20),
        ("address", ctypes.c_char * 8),
        ("key", ctypes.c_char * 8),
    ]


class Kac67PollRecord(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_char * 5),
        ("date_time", ctypes.c_char * 20),
        ("card", ctypes.c_char * 20),
        ("address", ctypes.c_char * 10),
        ("address_again", ctypes.c_char * 10),
    ]


class JxtPollRecord(ctypes.Structure):
    _fields_ = [
        ("event", ctypes.c_char * 5),
        ("date_time", ctypes.c_char * 20),
        ("data", ctypes.c_uint8 * 20),
        ("address", ctypes.c_char * 10),
        ("unused", ctypes.c_char * 10),
    ]


class WvkPollRecord(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_char * 5),
        ("date_time", ctypes.c_char * 20),
        ("card", ctypes.c_char * 20),
        ("address", ctypes.c_char * 10),
        ("door", ctypes.c_char * 10),
        ("pairs", (ctypes.c_char * 10) * 3),
    ]


class QeltaZwlEventRecord(ctypes.Structure):
    _fields_ = [
        ("value", ctypes.c_char * 10),
        ("date_time", ctypes.c_char * 20),
        ("card", ctypes.c_char * 20),
        ("address", ctypes.c_char * 10),
        ("event_type", ctypes.c_char * 10),
    ]


def _raw(structure: ctypes.Structure, name: str) -> bytes:
    """A field's bytes as stored (ctypes would cut a char array at its first zero)."""
    field = getattr(type(structure), name)
    return ctypes.string_at(ctypes.addressof(structure) + field.offset, field.size)


# ---- decoded records ------------------------------------------------------------------------


@dataclass(frozen=True)
class KacEvent:
    """One KAC event. ``card``: record format 1 a 20-digit decimal number, otherwise the card
    bytes as text; ``head``: "00" or the head byte in hex for no-card records of format 3."""

    time: Optional[datetime]
    event: Optional[int]
    head: str
    card: str
    address: Optional[int]
    door: Optional[int]

    @classmethod
    def decode(cls, r: KacPollRecord) -> "KacEvent":
        return cls(
            when(_raw(r, "date_time")),
            hex_number(_raw(r, "event")),
            text(_raw(r, "head")),
            text(_raw(r, "card")),
            hex_number(_raw(r, "address")),
            hex_number(_raw(r, "door")),
        )


@dataclass(frozen=True)
class TkbEvent:
    """One TKB event: the card digits, the record value and kind, and for records of other
    kinds with an extra byte that byte's text (``data``)."""

    time: Optional[datetime]
    card: str
    value: Optional[int]
    kind: Optional[int]
    data: str

    @classmethod
    def decode(cls, r: QeltaTkbPollRecord) -> "TkbEvent":
        return cls(
            when(_raw(r, "time")),
            text(_raw(r, "card")),
            hex_number(_raw(r, "value")),
            hex_number(_raw(r, "kind")),
            text(_raw(r, "data")),
        )


@dataclass(frozen=True)
class QvEvent:
    """One QV event: kind 0x00 carries a 24-bit ``value``, other kinds a ``card``."""

    time: Optional[datetime]
    value: Optional[int]
    card: str
    record: Optional[int]
    kind: Optional[int]

    @classmethod
    def decode(cls, r: QeltaQvPollRecord) -> "QvEvent":
        return cls(
            when(_raw(r, "time")),
            hex_number(_raw(r, "value")),
            text(_raw(r, "card")),
            hex_number(_raw(r, "record")),
            hex_number(_raw(r, "kind")),
        )


@dataclass(frozen=True)
class DlmEvent:
    """One DLM (or RF-SIM) record: host time at decoding, the card bytes (trailing zero bytes
    dropped; empty for an event), the reader address and the event value or card subtype."""

    time: Optional[datetime]
    card: bytes
    address: Optional[int]
    key: Optional[int]

    @classmethod
    def decode(cls, r: DlmPollRecord) -> "DlmEvent":
        return cls(
            when(_raw(r, "time")),
            bytes(r.card).rstrip(b"\0"),
            hex_number(_raw(r, "address")),
            hex_number(_raw(r, "key")),
        )


@dataclass(frozen=True)
class Kac67Event:
    """One KAC67 record: ``code`` "%04X" of a short record's value or "%04d" of an event's code;
    an event record has a time and its card bytes."""

    code: str
    time: Optional[datetime]
    card: bytes
    address: Optional[int]

    @classmethod
    def decode(cls, r: Kac67PollRecord) -> "Kac67Event":
        return cls(
            text(_raw(r, "code")),
            when(_raw(r, "date_time")),
            text(_raw(r, "card")).encode("latin-1"),
            hex_number(_raw(r, "address")),
        )


@dataclass(frozen=True)
class JxtEvent:
    """One JXT record: the event byte, the time, the record's 10 data bytes, the unit address."""

    event: Optional[int]
    time: Optional[datetime]
    data: bytes
    address: Optional[int]

    @classmethod
    def decode(cls, r: JxtPollRecord) -> "JxtEvent":
        return cls(
            hex_number(_raw(r, "event")),
            when(_raw(r, "date_time")),
            bytes(r.data)[:10],
            hex_number(_raw(r, "address")),
        )


@dataclass(frozen=True)
class WvkEvent:
    """One WVK record: ``code`` ("00" and the event code, or a code record's two code bytes),
    the time, the card text, the unit address, the door and three pairs of further bytes."""

    code: str
    time: Optional[datetime]
    card: str
    address: Optional[int]
    door: Optional[int]
    pairs: Tuple[str, str, str]

    @classmethod
    def decode(cls, r: WvkPollRecord) -> "WvkEvent":
        pairs = _raw(r, "pairs")
        return cls(
            text(_raw(r, "code")),
            when(_raw(r, "date_time"), "%Y%m%d%H%M%S"),
            text(_raw(r, "card")),
            hex_number(_raw(r, "address")),
            hex_number(_raw(r, "door")),
            (text(pairs[0:10]), text(pairs[10:20]), text(pairs[20:30])),
        )


@dataclass(frozen=True)
class ZwlEvent:
    """One record of a pushed ZWL record batch: event type 0 carries ``value`` (its 4 bytes as
    hex, in the order received), other types a ``card``."""

    time: Optional[datetime]
    event_type: Optional[int]
    value: str
    card: str
    address: Optional[int]

    @classmethod
    def decode(cls, r: QeltaZwlEventRecord) -> "ZwlEvent":
        return cls(
            when(_raw(r, "date_time")),
            hex_number(_raw(r, "event_type")),
            text(_raw(r, "value")),
            text(_raw(r, "card")),
            hex_number(_raw(r, "address")),
        )


@dataclass(frozen=True)
class ZwlLog:
    """The first record of a pushed ZWL log: type 0 carries ``value``, other types a ``card``
    and ``extra`` (the frame's last byte when the unit flags it, else 0)."""

    address: int
    time: Optional[datetime]
    event_type: int
    value: Optional[int]
    card: Optional[str]
    extra: Optional[int]

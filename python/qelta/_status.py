"""Names, classes and texts of status codes, from the library's status functions.

INTERIM: libraries without qeltaStatusName, qeltaStatusClass, qeltaStatusClassName and
qeltaStatusTextFor are answered from the table below (the header's codes and the grouping its
overview gives) and qeltaStatusText. Remove the table once every supported library carries the
status functions.
"""

from __future__ import annotations

from typing import Dict, Tuple

from . import _lib

# Class numbers as qeltaStatusClass gives them.
OK, REFUSED, LINE, DEVICE, CHANNEL = 0, 1, 2, 3, 4
_CLASS_NAMES = {OK: "ok", REFUSED: "refused", LINE: "line", DEVICE: "device", CHANNEL: "channel"}

# INTERIM: code -> (name, class) for libraries without the status functions.
_INTERIM: Dict[int, Tuple[str, int]] = {
    0: ("QELTA_OK", OK),
    1001: ("QELTA_ERR_DEVICE_ERROR", DEVICE),
    1002: ("QELTA_ERR_TRANSFER", LINE),
    1003: ("QELTA_ERR_NO_DATA", LINE),
    1004: ("QELTA_ERR_CHANNEL", CHANNEL),
    1005: ("QELTA_ERR_END_BYTE", LINE),
    1006: ("QELTA_ERR_CRC", LINE),
    1007: ("QELTA_ERR_STATUS_3", DEVICE),
    1008: ("QELTA_ERR_STATUS_4", DEVICE),
    1009: ("QELTA_ERR_DATA_TOO_LONG", REFUSED),
    1010: ("QELTA_ERR_NO_RECORDS", DEVICE),
    1011: ("QELTA_ERR_ZWL_STATUS_4", DEVICE),
    1012: ("QELTA_ERR_LIMIT", REFUSED),
    1013: ("QELTA_ERR_RANGE", REFUSED),
    1014: ("QELTA_ERR_NO_ANSWER", LINE),
    1015: ("QELTA_ERR_MISSING_OUTPUT", REFUSED),
    1022: ("QELTA_ERR_READ_RESULT", LINE),
    1023: ("QELTA_ERR_FILE_OPEN", REFUSED),
    1025: ("QELTA_ERR_TIMEOUT", LINE),
    1026: ("QELTA_ERR_WAIT", LINE),
    1032: ("QELTA_ERR_WRITE_RESULT", LINE),
    1101: ("QELTA_ERR_CARD_PIN_LENGTH", REFUSED),
    1102: ("QELTA_ERR_NAME_LENGTH", REFUSED),
    1103: ("QELTA_ERR_SHORT_REPLY", LINE),
    1106: ("QELTA_ERR_STATUS_2", DEVICE),
    1109: ("QELTA_ERR_ZWL_STATUS_2", DEVICE),
    1110: ("QELTA_ERR_V2T_NO_KEY", REFUSED),
    1125: ("QELTA_ERR_LOCK", CHANNEL),
    1126: ("QELTA_ERR_UNLOCK", CHANNEL),
    1201: ("QELTA_ERR_OPEN", CHANNEL),
    1202: ("QELTA_ERR_PEER_CLOSED", CHANNEL),
    2225: ("QELTA_ERR_ZERO_TRANSFER", LINE),
    4444: ("QELTA_ERR_POLL_FAULT", LINE),
    4445: ("QELTA_ERR_DECODE_FAULT", LINE),
    9001: ("QELTA_ERR_RQF_NOTHING", LINE),
    10007: ("QELTA_ERR_UNKNOWN_MODEL", DEVICE),
}
_UNKNOWN = ("QELTA_ERR_UNKNOWN", -1)


def _has_vocabulary() -> bool:
    return _lib.has("qeltaStatusClass")


def name(code: int) -> str:
    """"QELTA_OK", "QELTA_ERR_TIMEOUT", ...; "QELTA_ERR_UNKNOWN" for a code without a name."""
    if _has_vocabulary():
        return _lib.bind("qeltaStatusName")(code).decode("ascii")
    return _INTERIM.get(code, _UNKNOWN)[0]


def status_class(code: int) -> int:
    """The class number of `code` (OK, REFUSED, LINE, DEVICE, CHANNEL, or another number)."""
    if _has_vocabulary():
        return int(_lib.bind("qeltaStatusClass")(code))
    if 1 <= code <= 1000:  # a platform error number of a serial clear: the port is not usable
        return CHANNEL
    return _INTERIM.get(code, _UNKNOWN)[1]


def class_name(number: int) -> str:
    """"ok", "refused", "line", "device", "channel"; "unknown" for another number."""
    if _has_vocabulary():
        return _lib.bind("qeltaStatusClassName")(number).decode("ascii")
    return _CLASS_NAMES.get(number, "unknown")


def text(code: int, family: int = 0) -> str:
    """The library's text for `code`, the one that fits `family` (a FAMILY_ constant) when the
    library has family texts."""
    if _lib.has("qeltaStatusTextFor"):
        raw = _lib.bind("qeltaStatusTextFor")(code, family)
    else:
        raw = _lib.bind("qeltaStatusText")(code)
    return raw.decode("utf-8", "replace")

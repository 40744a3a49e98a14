"""Names, classes and texts of status codes, from the library's status functions."""

from __future__ import annotations

from . import _lib


def name(code: int) -> str:
    """"QELTA_OK", "QELTA_ERR_TIMEOUT", ... (qeltaStatusName)."""
    return _lib.bind("qeltaStatusName")(code).decode("ascii")


def status_class(code: int) -> int:
    """The class of `code`, a QELTA_CLASS_ number (qeltaStatusClass)."""
    return int(_lib.bind("qeltaStatusClass")(code))


def class_name(number: int) -> str:
    """"ok", "refused", "line", "device", "channel"; "unknown" for another number
    (qeltaStatusClassName)."""
    return _lib.bind("qeltaStatusClassName")(number).decode("ascii")


def text(code: int, family: int = 0) -> str:
    """The library's text for `code`, the one that fits `family` (qeltaStatusTextFor)."""
    return _lib.bind("qeltaStatusTextFor")(code, family).decode("utf-8", "replace")

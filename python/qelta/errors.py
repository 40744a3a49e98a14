"""Status codes as exceptions: one class per status class of the library.

Every failure of a call raises a subclass of :class:`Error`:

- :class:`Refused`: the arguments do not fit; nothing was sent (1009, 1012, 1013, 1015, ...).
- :class:`LineFailed`: nothing usable came back (time-out, a short or damaged reply): retry.
- :class:`DeviceRefused`: the device answered and said no: retrying gives the same answer.
- :class:`ChannelLost`: the channel is gone: close it and open it again.

A status whose class the package does not know raises :class:`Error` itself.
"""

from __future__ import annotations

import enum
from typing import Dict, Optional, Type

from . import _status


class StatusClass(enum.IntEnum):
    """The library's status classes (qeltaStatusClass)."""

    OK = 0
    REFUSED = 1
    LINE = 2
    DEVICE = 3
    CHANNEL = 4


class Error(Exception):
    """A call of the library failed.

    Attributes: ``code`` (the status number), ``name`` ("QELTA_ERR_TIMEOUT"), ``status_class``
    (a :class:`StatusClass`, or the plain number of a class this package does not know),
    ``status_class_name`` ("line"), ``text`` (the library's text for the family), ``export``
    (the C function that returned it), ``device`` (what was addressed, e.g. "KAC 1 on
    127.0.0.1:4001") and ``device_error`` (the 16-bit error value TKB, QV and ZWL devices give
    with status 0x01, else None).
    """

    def __init__(
        self,
        code: int,
        export: str,
        device: Optional[str] = None,
        family: int = 0,
        device_error: Optional[int] = None,
    ):
        self.code = code
        self.name = _status.name(code)
        number = _status.status_class(code)
        self.status_class = StatusClass(number) if number in StatusClass._value2member_map_ else number
        self.status_class_name = _status.class_name(number)
        self.text = _status.text(code, family)
        self.export = export
        self.device = device
        self.device_error = device_error
        where = f" ({device})" if device else ""
        extra = f", device error 0x{device_error:04X}" if device_error is not None else ""
        super().__init__(f"{export}{where}: {code} {self.name} [{self.status_class_name}]: {self.text}{extra}")


class Refused(Error):
    """Refused before anything was sent: the arguments do not fit."""


class LineFailed(Error):
    """The line failed: a time-out, or a short or damaged reply. Retry, then reopen the channel."""


class DeviceRefused(Error):
    """The device answered and refused the request: fix the request (agent code, login, address)."""


class ChannelLost(Error):
    """The channel is lost: close it and open it again."""


_BY_CLASS: Dict[int, Type[Error]] = {
    StatusClass.REFUSED: Refused,
    StatusClass.LINE: LineFailed,
    StatusClass.DEVICE: DeviceRefused,
    StatusClass.CHANNEL: ChannelLost,
}


def error_for(
    code: int, export: str, device: Optional[str] = None, family: int = 0, device_error: Optional[int] = None
) -> Error:
    """The exception for a failed status `code` of `export`."""
    cls = _BY_CLASS.get(_status.status_class(code), Error)
    return cls(code, export, device, family, device_error)


def check(
    code: int, export: str, device: Optional[str] = None, family: int = 0, device_error: Optional[int] = None
) -> None:
    """Raises the matching :class:`Error` unless `code` is 0 (QELTA_OK)."""
    if code != 0:
        raise error_for(code, export, device, family, device_error)

"""qelta: the access-control device library from Python.

Open a channel, bind a family class to it with the device's address, call methods named by what
they do; failures raise :class:`qelta.Error` subclasses named by their status class::

    import qelta
    with qelta.tcp("127.0.0.1", 4001) as ch:
        kac = qelta.Kac(ch, address=1)
        print(kac.clock())
        for event in kac.poll():
            print(event.time, event.card, event.door)

The library is loaded from ``QELTA_LIBRARY`` if set, else from the build tree when this package
is imported from the source tree, else as the system's ``libqelta.so.2``; :class:`LibraryNotFound`
names where it looked. Every export is also reachable as itself in :mod:`qelta.raw`, and
:mod:`qelta.sim` starts the project's simulated devices.

Threads: a channel (and the device objects on it) carries one exchange at a time; use each from
one thread at a time. Different channels may be used from different threads at once.
"""

from ._lib import MIN_VERSION, LibraryNotFound, library
from ._trace import DATAGRAM_RECEIVED, DATAGRAM_SENT, MASK_BYTE, READ, WRITTEN, Frame, trace
from .channel import Channel, Secret, serial, tcp
from .devices import Blx, Device, Dlm, Jxt, Kac, Kac67, Kr, Qv, Rfsim, Tkb, V2t, Wvk, Zwl
from .errors import ChannelLost, DeviceRefused, Error, LineFailed, Refused, StatusClass, check, error_for
from . import constants, raw, sim
from .records import DlmEvent, JxtEvent, Kac67Event, KacEvent, QvEvent, TkbEvent, WvkEvent, ZwlEvent, ZwlLog

__version__ = "2.0.0.1"


def version() -> str:
    """The loaded library's own version text (qeltaGetVersion), e.g. "2.0.0.1 (git 694d02e, ...)"."""
    import ctypes

    from . import _lib

    text = ctypes.create_string_buffer(128)
    _lib.bind("qeltaGetVersion")(None, None, None, None, text, len(text))
    return text.value.decode("ascii", "replace")


__all__ = [
    "constants", "raw", "sim",
    "MIN_VERSION", "LibraryNotFound", "library", "version",
    "trace", "Frame", "WRITTEN", "READ", "DATAGRAM_SENT", "DATAGRAM_RECEIVED", "MASK_BYTE",
    "Channel", "Secret", "tcp", "serial",
    "Device", "Kac", "Tkb", "Kr", "Qv", "Dlm", "Rfsim", "V2t", "Zwl", "Blx", "Kac67", "Jxt", "Wvk",
    "Error", "Refused", "LineFailed", "DeviceRefused", "ChannelLost", "StatusClass", "check", "error_for",
    "KacEvent", "TkbEvent", "QvEvent", "DlmEvent", "Kac67Event", "JxtEvent", "WvkEvent", "ZwlEvent", "ZwlLog",
]

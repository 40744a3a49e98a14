"""The library's frame trace, handed to a Python callable or a logger."""

from __future__ import annotations

import atexit
import ctypes
import logging
import threading
from dataclasses import dataclass
from typing import Callable, List, Optional, Union

from . import _lib
from ._signatures import TRACE_CALLBACK

WRITTEN, READ, DATAGRAM_SENT, DATAGRAM_RECEIVED = 1, 2, 3, 4
#: What a secret byte shows as in the trace ('*').
MASK_BYTE = 0x2A
_ARROWS = {WRITTEN: "->", READ: "<-", DATAGRAM_SENT: "=>", DATAGRAM_RECEIVED: "<="}


@dataclass(frozen=True)
class Frame:
    """One frame written or chunk read on a channel, or one UDP datagram (channel 0).

    ``direction`` is WRITTEN, READ, DATAGRAM_SENT or DATAGRAM_RECEIVED; ``data`` the bytes with
    every secret byte (passwords, key records) already replaced by MASK_BYTE by the library;
    ``time_us`` a monotonic time in microseconds.
    """

    channel: int
    direction: int
    data: bytes
    time_us: int

    def __str__(self) -> str:
        seconds, micro = divmod(self.time_us, 1_000_000)
        arrow = _ARROWS.get(self.direction, "?")
        return f"{seconds}.{micro:06d} ch {self.channel} {arrow} {len(self.data)}: {self.data.hex(' ').upper()}"


Target = Union[Callable[[Frame], None], logging.Logger, None]

_lock = threading.Lock()
# Every callback ever installed stays alive: a call on another thread may still be running the
# one just replaced.
_installed: List[object] = []


def trace(target: Target, level: int = logging.DEBUG) -> None:
    """Sends every frame of every channel to `target`: a callable taking a :class:`Frame`, or a
    logger (one record a frame at `level`); None turns the trace off.

    The library calls it on the thread that moves the bytes, which may be one of its own: the
    target must be safe to call from any thread (loggers are) and must not call the library on
    the same channel. An exception the target raises is logged to the "qelta" logger and
    dropped, never passed into the library.
    """
    if target is None:
        with _lock:
            _lib.bind("qeltaSetTrace")(ctypes.cast(None, TRACE_CALLBACK), None)
        return
    if isinstance(target, logging.Logger):
        logger = target

        def deliver(frame: Frame) -> None:
            logger.log(level, "%s", frame)

    else:
        deliver = target

    def on_frame(context: Optional[int], channel: int, direction: int, data: Optional[int], count: int, time_us: int) -> None:
        try:
            payload = ctypes.string_at(data, count) if data and count > 0 else b""
            deliver(Frame(channel, direction, payload, time_us))
        except Exception:
            logging.getLogger("qelta").exception("trace callback failed")

    callback = TRACE_CALLBACK(on_frame)
    with _lock:
        if not _installed:  # no Python callback may be left installed once the interpreter ends
            atexit.register(trace, None)
        _installed.append(callback)
        _lib.bind("qeltaSetTrace")(callback, None)

"""Channels: an open TCP connection or serial port of the library, as a context manager.

A channel carries one exchange at a time: use a channel object from one thread at a time;
different channels may be used from different threads at once.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from types import TracebackType
from typing import Callable, Dict, List, Optional, Type, Union

from . import _lib
from .constants import FAMILY_CHANNEL, FAMILY_ZWL
from .errors import Refused, check


class Secret:
    """A password or key read from a file or an environment variable, never from code or the
    command line. Its value is never shown: ``repr`` names only where it comes from.

    ``Secret.from_file(path)`` takes the file's first line, ``Secret.from_env(name)`` the
    variable's value.
    """

    def __init__(self, source: str, value: bytes):
        self._source = source
        self._value = value

    @classmethod
    def from_file(cls, path: Union[str, "os.PathLike[str]"]) -> "Secret":
        text = Path(path).read_bytes()
        return cls(f"file {os.fspath(path)}", text.splitlines()[0] if text else b"")

    @classmethod
    def from_env(cls, name: str) -> "Secret":
        value = os.environb.get(name.encode())
        if value is None:
            raise KeyError(f"environment variable {name} is not set")
        return cls(f"environment variable {name}", value)

    def reveal(self) -> bytes:
        """The secret's bytes, for the call that sends them."""
        return self._value

    def __repr__(self) -> str:
        return f"Secret({self._source})"

    __str__ = __repr__


def _agent_code_bytes(code: Union[bytes, Secret]) -> bytes:
    """An agent code: bytes as they are, a Secret as hexadecimal text ("0A1B2C")."""
    if isinstance(code, Secret):
        return bytes.fromhex(code.reveal().decode("ascii").strip())
    return bytes(code)


class Channel:
    """An open channel of the library. ``id`` is the ChannelId the exports take.

    Closed on leaving a ``with`` block, also when it is left by an exception; ``close()`` may be
    called more than once. Not for use by two threads at once.
    """

    def __init__(self, channel_id: int, description: str):
        self.id = channel_id
        self.description = description
        self.closed = False
        self._before_close: List[Callable[[], None]] = []

    def set_agent_code(self, code: Union[bytes, Secret, None]) -> None:
        """Gives this channel a KAC agent code of its own (qeltaSetChannelAgentCode); None
        removes it. The code is never logged or handed back."""
        if code is None:
            check(_lib.bind("qeltaClearChannelAgentCode")(self.id), "qeltaClearChannelAgentCode", self.description)
            return
        raw = _agent_code_bytes(code)
        check(
            _lib.bind("qeltaSetChannelAgentCode")(self.id, raw or None, len(raw)),
            "qeltaSetChannelAgentCode",
            self.description,
        )

    def set_protocol(self, value: int) -> None:
        """The channel's protocol value (2: KAC frames with start byte 0x59 and end byte 0x07)."""
        check(_lib.bind("qeltaSetProtocol")(self.id, value), "qeltaSetProtocol", self.description)

    def close(self) -> None:
        """Closes the channel (after logging out of a ZWL unit it logged in to)."""
        if self.closed:
            return
        self.closed = True
        try:
            for action in reversed(self._before_close):
                try:
                    action()
                except Exception:  # the channel is closed whatever the logout said
                    pass
        finally:
            check(_lib.bind("qeltaCloseChannel")(self.id), "qeltaCloseChannel", self.description)
            self._released()

    def _released(self) -> None:
        pass

    def __enter__(self) -> "Channel":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        if kind is None:
            self.close()
            return
        try:
            self.close()
        except Exception:  # the exception that ended the block is the one to see
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"id {self.id}"
        return f"<qelta.Channel {self.description} {state}>"


def _open(name: str, number: int, description: str) -> int:
    channel = ctypes.c_int32()
    check(
        _lib.bind("qeltaOpenChannel")(ctypes.byref(channel), name.encode("ascii"), number),
        "qeltaOpenChannel",
        description,
        FAMILY_CHANNEL,
    )
    return channel.value


def _login(ch: Channel, password: Secret, kind: int, timeout_ms: int) -> None:
    error = ctypes.c_uint32()
    status = _lib.bind("ksLoginZWL")(ch.id, kind, password.reveal(), ctypes.byref(error), timeout_ms)
    check(status, "ksLoginZWL", ch.description, FAMILY_ZWL, error.value if status == 1001 else None)

    def logout() -> None:
        _lib.bind("ksLogoutZWL")(ch.id, kind, None, timeout_ms)

    ch._before_close.append(logout)


def tcp(
    host: str,
    port: int,
    *,
    agent_code: Union[bytes, Secret, None] = None,
    zwl_password: Optional[Secret] = None,
    zwl_kind: int = 0,
    timeout_ms: int = 1000,
) -> Channel:
    """Opens a TCP channel to a device at a dotted IPv4 address (no host-name lookup).

    ``agent_code``: the KAC agent code for this channel (bytes, or a Secret holding hex text).
    ``zwl_password``: a Secret; the ZWL unit is logged in to at open (as ``zwl_kind``, 0 the
    unit's own login) and logged out of at close; ``timeout_ms`` is that exchange's time-out.
    A refused or failed connection raises at open.
    """
    description = f"{host}:{port}"
    ch = Channel(_open(host, port, description), description)
    try:
        if agent_code is not None:
            ch.set_agent_code(agent_code)
        if zwl_password is not None:
            _login(ch, zwl_password, zwl_kind, timeout_ms)
    except BaseException:
        ch._before_close.clear()
        ch.close()
        raise
    return ch


class _SerialPaths:
    """COM numbers this process has mapped to device paths, handed out from 255 down."""

    lock = threading.Lock()
    used: Dict[int, str] = {}

    @classmethod
    def take(cls, path: str) -> int:
        with cls.lock:
            for number in range(255, 0, -1):
                if number not in cls.used:
                    encoded = os.fsencode(path)
                    status = _lib.bind("qeltaSetSerialPortPath")(number, encoded)
                    check(status, "qeltaSetSerialPortPath", path, FAMILY_CHANNEL)
                    cls.used[number] = path
                    return number
        raise Refused(1012, "qeltaSetSerialPortPath", path, FAMILY_CHANNEL)

    @classmethod
    def give_back(cls, number: int) -> None:
        with cls.lock:
            _lib.bind("qeltaSetSerialPortPath")(number, b"")
            cls.used.pop(number, None)


class _SerialChannel(Channel):
    def __init__(self, channel_id: int, description: str, mapped: Optional[int]):
        super().__init__(channel_id, description)
        self._mapped = mapped

    def _released(self) -> None:
        if self._mapped is not None:
            _SerialPaths.give_back(self._mapped)
            self._mapped = None


def serial(port: Union[str, int], baud: int, *, agent_code: Union[bytes, Secret, None] = None) -> Channel:
    """Opens a serial channel, 8N1, at `baud`.

    `port` is a device path ("/dev/ttyUSB0", a pseudo-terminal), mapped to a free COM number
    through qeltaSetSerialPortPath for as long as the channel is open, or a COM number (3 opens
    COM3, /dev/ttyS2 unless mapped elsewhere).
    """
    mapped: Optional[int] = None
    if isinstance(port, int):
        number, description = port, f"COM{port}"
    else:
        mapped = number = _SerialPaths.take(port)
        description = port
    try:
        ch = _SerialChannel(_open(f"COM{number}", baud, description), description, mapped)
    except BaseException:
        if mapped is not None:
            _SerialPaths.give_back(mapped)
        raise
    try:
        if agent_code is not None:
            ch.set_agent_code(agent_code)
    except BaseException:
        ch.close()
        raise
    return ch

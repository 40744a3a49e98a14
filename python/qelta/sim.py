"""The project's simulated devices (qelta-sim) from Python, for scripts and tests without hardware.

::

    with qelta.sim.kac(events=3) as dev, qelta.tcp(dev.host, dev.port) as ch:
        print(qelta.Kac(ch, address=1).poll())

``qelta-sim`` is found through ``QELTA_SIM``, else the build tree's when this package is imported
from the source tree, else ``PATH``. Each simulator serves on a free port of 127.0.0.1 (or, with
``pty=True``, on a pseudo-terminal: ``dev.path``) until the ``with`` block ends.
"""

from __future__ import annotations

import os
import selectors
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from types import TracebackType
from typing import IO, Any, List, Optional, Type

__all__ = ["SimulatorNotFound", "Simulator", "find", "start", "kac", "tkb", "qv", "dlm", "rfsim", "v2t", "zwl"]

#: How long a simulator may take to say where it serves, in seconds.
START_WAIT_S = 30.0


class SimulatorNotFound(FileNotFoundError):
    """qelta-sim was not found; the message names where it looked."""


def find() -> str:
    """The qelta-sim program: QELTA_SIM, the build tree's, or the one on PATH."""
    tried = []
    explicit = os.environ.get("QELTA_SIM")
    if explicit:
        if os.access(explicit, os.X_OK):
            return explicit
        raise SimulatorNotFound(f"QELTA_SIM {explicit}: not an executable file")
    package = Path(__file__).resolve().parent
    tree = package.parent.parent
    if package.parent.name == "python" and (tree / "include" / "qelta.h").is_file():
        built = tree / "build" / "default" / "sim" / "qelta-sim"
        if os.access(built, os.X_OK):
            return str(built)
        tried.append(f"build tree {built}: not built")
    on_path = shutil.which("qelta-sim")
    if on_path:
        return on_path
    tried.append("PATH: no qelta-sim")
    raise SimulatorNotFound("qelta-sim not found; looked at: " + "; ".join(tried))


class Simulator:
    """A running simulated device. ``host`` and ``port`` (TCP) or ``path`` (pseudo-terminal)
    say where it serves; ``stop()`` (or leaving the ``with`` block) ends it."""

    def __init__(self, device: str, process: "subprocess.Popen[bytes]", where: str, log: IO[bytes]):
        self.device = device
        self.process = process
        self._log = log
        self.host: Optional[str] = None
        self.port: Optional[int] = None
        self.path: Optional[str] = None
        if where.startswith("/"):
            self.path = where
        else:
            host, _, port = where.rpartition(":")
            self.host, self.port = host, int(port)

    def log(self) -> str:
        """What the simulator printed on standard error (its --log lines)."""
        self._log.flush()
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")

    def stop(self) -> None:
        """Ends the simulator and waits for it."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout is not None:
            self.process.stdout.close()

    def __enter__(self) -> "Simulator":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()
        self._log.close()

    def __repr__(self) -> str:
        where = self.path or f"{self.host}:{self.port}"
        return f"<qelta.sim.Simulator {self.device} on {where}>"


def start(device: str, *, pty: bool = False, log: bool = False, **options: Any) -> Simulator:
    """Starts ``qelta-sim DEVICE`` with the device's options (``events=3`` becomes the setting
    events=3) and waits until it says where it serves."""
    command: List[str] = [find(), device, "--pty" if pty else "--tcp=0"]
    if log:
        command.append("--log")
    command += [f"{key}={value}" for key, value in options.items()]
    errors = tempfile.TemporaryFile()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, stdin=subprocess.DEVNULL)
    assert process.stdout is not None
    line = b""
    deadline = time.monotonic() + START_WAIT_S
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            if selector.select(timeout=max(deadline - time.monotonic(), 0)):
                chunk = os.read(process.stdout.fileno(), 256)
                if not chunk:
                    break
                line += chunk
    text = line.decode("utf-8", "replace").strip()
    marker = f"{device} on "
    if not text.startswith(marker):
        process.kill()
        process.wait()
        errors.seek(0)
        why = errors.read().decode("utf-8", "replace").strip()
        errors.close()
        raise RuntimeError(f"qelta-sim {device} did not start: {why or text or 'no answer'}")
    return Simulator(device, process, text[len(marker):], errors)


def kac(**options: Any) -> Simulator:
    """A KAC controller (address=1 agent=hex6 events=N model=kac|kac67|jxt|wvk)."""
    return start("kac", **options)


def tkb(**options: Any) -> Simulator:
    """A TKB controller with KR I/O units (address=1 bcd=1 extra=0 card=5 record=16)."""
    return start("tkb", **options)


def qv(**options: Any) -> Simulator:
    """A QV elevator controller (address=1) with a few events queued."""
    return start("qv", **options)


def dlm(**options: Any) -> Simulator:
    """A DLM card and fingerprint reader (address=1, cards=0)."""
    return start("dlm", **options)


def rfsim(**options: Any) -> Simulator:
    """A DLM reader with an RF-SIM card (address=1, serial=12345, transport=...)."""
    return start("rfsim", **options)


def v2t(**options: Any) -> Simulator:
    """A V2T finger-vein reader (permutation=..., version=TEXT)."""
    return start("v2t", **options)


def zwl(**options: Any) -> Simulator:
    """A ZWL unit with a BLX alarm unit (password=, id_bytes=, record_bytes=, events=N)."""
    return start("zwl", **options)

"""Fixtures of the Python package's tests: the simulated devices, a silent device, the C tool.

The runner (run.sh) sets QELTA_LIBRARY, QELTA_SIM and QELTA_TOOL to the build's files."""

import os
import socket
import threading

import pytest

import qelta


@pytest.fixture
def kac_sim():
    with qelta.sim.kac(events=3, log=True) as dev:
        yield dev


@pytest.fixture
def kac_channel(kac_sim):
    with qelta.tcp(kac_sim.host, kac_sim.port) as ch:
        yield ch


@pytest.fixture
def silent_device():
    """A TCP listener on loopback that takes connections and never answers: (host, port)."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    accepted = []
    stop = threading.Event()

    def serve():
        server.settimeout(0.1)
        while not stop.is_set():
            try:
                accepted.append(server.accept()[0])
            except OSError:
                continue

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield server.getsockname()
    stop.set()
    thread.join()
    for connection in accepted:
        connection.close()
    server.close()


@pytest.fixture
def tool():
    path = os.environ.get("QELTA_TOOL")
    if not path:
        pytest.skip("QELTA_TOOL is not set")
    return path

"""Event records equal what the C tool (qelta --json ... poll) reports for the same session."""

import json
import subprocess

import pytest

import qelta


def slash(t):
    return t.strftime("%Y/%m/%d %H:%M:%S") if t else ""


def hex_of(data):
    return data.hex(" ").upper()


def card_shown(data):
    """A card as the tool shows it: text when its bytes are printable, else hexadecimal pairs."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    data = data.rstrip(b"\0")
    return data.decode("ascii") if all(0x20 <= b < 0x7F for b in data) else hex_of(data)


CASES = [
    (
        "kac",
        dict(events=5),
        ["kac", "poll"],
        lambda ch: qelta.Kac(ch).poll(),
        lambda e: {"time": slash(e.time), "event": e.event, **({"kind": int(e.head, 16)} if e.head else {}),
                   "card": card_shown(e.card), "address": e.address, "door": e.door},
    ),
    (
        "kac",
        dict(model="kac67", events=4),
        ["kac67", "poll"],
        lambda ch: qelta.Kac67(ch).poll(),
        # An event record's code is decimal, a short record's value hexadecimal.
        lambda e: {"event": int(e.code, 10) if e.time else int(e.code, 16), "time": slash(e.time),
                   "card": hex_of(e.card), "address": e.address},
    ),
    (
        "kac",
        dict(model="jxt", events=3),
        ["jxt", "poll"],
        lambda ch: qelta.Jxt(ch).poll(),
        lambda e: {"event": e.event, "time": slash(e.time), "data": hex_of(e.data), "address": e.address},
    ),
    (
        "kac",
        dict(model="wvk", events=3),
        ["wvk", "poll"],
        lambda ch: qelta.Wvk(ch).poll(digit_mode=0),
        lambda e: {"event": int(e.code, 16), "time": slash(e.time), "card": hex_of(e.card.encode("latin-1")),
                   "address": e.address, "door": e.door, "pairs": " ".join(p for p in e.pairs if p)},
    ),
    (
        "tkb",
        dict(),
        ["tkb", "poll"],
        lambda ch: qelta.Tkb(ch).poll(),
        lambda e: {"time": slash(e.time), "card": card_shown(e.card), "event": e.value, "kind": e.kind,
                   "data": e.data},
    ),
    (
        "qv",
        dict(),
        ["qv", "poll"],
        lambda ch: qelta.Qv(ch).poll(),
        lambda e: {"time": slash(e.time), "card": card_shown(e.card),
                   "value": "" if e.value is None else f"{e.value:06X}", "event": e.record, "kind": e.kind},
    ),
    (
        "dlm",  # the time is the host's at decoding: compared apart from the rest
        dict(cards=3),
        ["dlm", "poll"],
        lambda ch: qelta.Dlm(ch).poll(),
        lambda e: {"card": hex_of(e.card.rstrip(b"\0")), "address": e.address, "event": e.key},
    ),
]


def tool_events(tool, device, options, command):
    with qelta.sim.start(device, **options) as dev:
        family, *rest = command
        result = subprocess.run([tool, "--json", family, "--channel", f"{dev.host}:{dev.port}", *rest],
                                capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)["events"]


@pytest.mark.parametrize("device, options, command, poll, shown", CASES, ids=[c[2][0] for c in CASES])
def test_records_equal_the_tools(tool, device, options, command, poll, shown):
    expected = tool_events(tool, device, options, command)
    with qelta.sim.start(device, **options) as dev, qelta.tcp(dev.host, dev.port) as ch:
        events = poll(ch)
    assert len(expected) > 0
    # Each record against the tool's, on the fields the package shows for it.
    assert len(events) == len(expected)
    assert [shown(e) for e in events] == [{k: v for k, v in x.items() if k in shown(e)} for e, x in zip(events, expected)]

"""Event records equal what the C tool (qelta --json ... poll) reports for the same session."""

import json
import subprocess

import pytest

import qelta


def slash(t):
    return t.strftime("%Y/%m/%d %H:%M:%S") if t else ""


def hex_of(data):
    return data.hex(" ").upper()


CASES = [
    (
        "kac",
        dict(events=5),
        ["kac", "poll"],
        lambda ch: qelta.Kac(ch).poll(),
        lambda e: {"time": slash(e.time), "event": f"{e.event:02X}", "head": e.head, "card": e.card,
                   "address": f"{e.address:04X}", "door": f"{e.door:04X}"},
    ),
    (
        "kac",
        dict(model="kac67", events=4),
        ["kac67", "poll"],
        lambda ch: qelta.Kac67(ch).poll(),
        lambda e: {"code": e.code, "time": slash(e.time), "card": hex_of(e.card), "address": f"{e.address:04X}"},
    ),
    (
        "kac",
        dict(model="jxt", events=3),
        ["jxt", "poll"],
        lambda ch: qelta.Jxt(ch).poll(),
        lambda e: {"event": f"{e.event:02X}", "time": slash(e.time), "data": hex_of(e.data),
                   "address": f"{e.address:04X}"},
    ),
    (
        "kac",
        dict(model="wvk", events=3),
        ["wvk", "poll"],
        lambda ch: qelta.Wvk(ch).poll(digit_mode=0),
        lambda e: {"code": e.code, "time": e.time.strftime("%Y%m%d%H%M%S"), "card": hex_of(e.card.encode("latin-1")),
                   "address": f"{e.address:04X}", "door": f"{e.door:04X}", "pairs": " ".join(p for p in e.pairs if p)},
    ),
    (
        "tkb",
        dict(),
        ["tkb", "poll"],
        lambda ch: qelta.Tkb(ch).poll(),
        lambda e: {"time": slash(e.time), "card": e.card, "value": f"{e.value:04X}", "kind": f"{e.kind:02X}",
                   "data": e.data},
    ),
    (
        "qv",
        dict(),
        ["qv", "poll"],
        lambda ch: qelta.Qv(ch).poll(),
        lambda e: {"time": slash(e.time), "card": e.card, "value": "" if e.value is None else f"{e.value:06X}",
                   "record": f"{e.record:02X}", "kind": f"{e.kind:02X}"},
    ),
    (
        "dlm",  # the time is the host's at decoding: compared apart from the rest
        dict(cards=3),
        ["dlm", "poll"],
        lambda ch: qelta.Dlm(ch).poll(),
        lambda e: {"card": hex_of(e.card), "address": f"{e.address:04X}", "key": f"{e.key:04X}"},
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
    assert [shown(e) for e in events] == [{k: v for k, v in x.items() if k in shown(events[0])} for x in expected]

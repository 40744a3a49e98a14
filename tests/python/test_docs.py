"""The README's script and the worked sessions of docs/python.md run as shown."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]


def python_blocks(markdown):
    return re.findall(r"```python\n(.*?)```", markdown, flags=re.S)


def run(code, env=None):
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, **(env or {})))
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_the_readme_script_reads_the_clock_and_polls():
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("## Python\n"):]
    script = python_blocks(section)[0]
    assert len(script.strip().splitlines()) <= 10
    lines = run(script).splitlines()
    assert lines[0].startswith("clock 20")
    assert lines[1:] == [
        "2013-05-17 08:30:00 event 01 card 00000000000012345678 door 2",
        "2013-05-17 08:30:01 event 22 card  door 1",
        "2013-05-17 08:30:02 event 01 card 00000000000012345680 door 2",
    ]


SESSIONS = [b for b in python_blocks((SOURCE / "docs" / "python.md").read_text()) if "qelta.sim." in b]


@pytest.mark.parametrize("session", SESSIONS, ids=[re.search(r"qelta\.sim\.(\w+)", s).group(1) for s in SESSIONS])
def test_the_worked_sessions_run(session):
    run("from datetime import datetime\nimport qelta\n" + session)

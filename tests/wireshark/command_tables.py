"""The command tables as the library's sources state them, and as the dissector's twin states
them: {family: {(kind, code): name}}. Run alone it checks that the two agree."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
KAC_KIND = {"Read": 0, "Write": 1, "ReadWrite": 2, "ReadWriteLong": 2}


def _read(*parts):
    return (ROOT / pathlib.Path(*parts)).read_text()


def _add(rows, key, name):
    # Two names for one code (a read and its reply field, say) are shown together.
    rows[key] = name if key not in rows or rows[key] == name else rows[key] + "/" + name


def library_tables():
    tables = {"kac": {}, "kac67": {}, "jxt": {}, "wvk": {}, "tkb": {}, "qv": {}, "zwl": {}, "dlm": {}}
    command = re.compile(r"constexpr Command k(\w+)\{(0x[0-9A-Fa-f]+),\s*(?:Via::(\w+))?")
    for name in ("config.cpp", "cards.cpp", "biometric.cpp"):
        for m in command.finditer(_read("src", "kac", name)):
            _add(tables["kac"], (KAC_KIND[m.group(3)], int(m.group(2), 16)), m.group(1))
    for family in ("kac67", "jxt", "wvk"):
        for m in command.finditer(_read("src", "kac", "variants", family + ".cpp")):
            _add(tables[family], (KAC_KIND[m.group(3)], int(m.group(2), 16)), m.group(1))
    m = re.search(r"kGetAgentCodeCommand = (0x[0-9A-Fa-f]+)", _read("src", "kac", "transaction_exports.cpp"))
    tables["kac"][(0, int(m.group(1), 16))] = "GetAgentCode"
    for m in command.finditer(_read("src", "tkb", "commands.h")):
        _add(tables["tkb"], (0, int(m.group(2), 16)), m.group(1))
    for m in command.finditer(_read("src", "qv", "commands.cpp")):
        _add(tables["qv"], (0, int(m.group(2), 16)), m.group(1))
    for m in command.finditer(_read("src", "zwl", "commands.h")):
        _add(tables["zwl"], (0, int(m.group(2), 16)), m.group(1))
    dlm = _read("src", "dlm", "reader_commands.cpp")
    constants = {m.group(1): int(m.group(2), 16) for m in re.finditer(r"\bk(\w+) = (0x[0-9A-Fa-f]+)", dlm)}
    for m in re.finditer(r"constexpr Field k(\w+)\{(0x[0-9A-Fa-f]+|k\w+),", dlm):
        code = m.group(2)
        if code.startswith("k"):  # the parameter block: one read, a field of it per reader
            _add(tables["dlm"], (0, constants[code[1:]]), code[1:])
        else:
            _add(tables["dlm"], (0, int(code, 16)), m.group(1))
    for name, code in constants.items():
        if name != "ParameterBlock":
            _add(tables["dlm"], (1, code), name)
    return tables


def dissector_tables():
    text = _read("tools", "wireshark", "qelta.lua")
    block = re.search(r"-- commands: begin\n(.*?)-- commands: end", text, re.S).group(1)
    tables = {}
    for m in re.finditer(r'\{"(\w+)", (\d+), (0x[0-9A-F]+), "([\w/]+)"\}', block):
        tables.setdefault(m.group(1), {})[(int(m.group(2)), int(m.group(3), 16))] = m.group(4)
    return tables


def lua_rows(tables):
    for family, rows in tables.items():
        for (kind, code), name in sorted(rows.items()):
            yield f'  {{"{family}", {kind}, 0x{code:02X}, "{name}"}},'


if __name__ == "__main__":
    if sys.argv[1:] == ["--lua"]:
        print("\n".join(lua_rows(library_tables())))
        sys.exit(0)
    library, twin = library_tables(), dissector_tables()
    failed = False
    for family in sorted(set(library) | set(twin)):
        for key in sorted(set(library.get(family, {})) | set(twin.get(family, {}))):
            a, b = library.get(family, {}).get(key), twin.get(family, {}).get(key)
            if a != b:
                failed = True
                print(f"{family} kind {key[0]} code 0x{key[1]:02X}: library {a}, dissector {b}")
    sys.exit(1 if failed else 0)

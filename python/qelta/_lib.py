"""Finding and loading libqelta, and binding its exports with their C signatures."""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, List, Optional, Tuple

from ._signatures import SIGNATURES, TYPED

#: The oldest library this package speaks to (major, minor, patch, build).
MIN_VERSION: Tuple[int, int, int, int] = (2, 0, 0, 1)
#: Exports this package needs besides those of MIN_VERSION's first build (the status vocabulary).
REQUIRED_EXPORTS = ("qeltaStatusName", "qeltaStatusClass", "qeltaStatusClassName", "qeltaStatusTextFor")
#: The name the system's dynamic loader finds an installed library by.
SYSTEM_NAME = "libqelta.so.2"


class LibraryNotFound(OSError):
    """libqelta could not be loaded, or is older than this package needs.

    ``tried`` lists every place looked at, in order, each with why it was not taken.
    """

    def __init__(self, message: str, tried: List[str]):
        super().__init__(message)
        self.tried = tried


def _build_tree_library() -> Optional[Path]:
    """The build tree's library when this package is imported from a source checkout."""
    package = Path(__file__).resolve().parent
    tree = package.parent.parent
    if package.parent.name != "python" or not (tree / "include" / "qelta.h").is_file():
        return None
    return tree / "build" / "default" / "src" / SYSTEM_NAME


def _candidates() -> List[Tuple[str, str]]:
    """(what, path or name) in the order they are tried."""
    explicit = os.environ.get("QELTA_LIBRARY")
    if explicit:
        return [("QELTA_LIBRARY", explicit)]
    found = []
    tree = _build_tree_library()
    if tree is not None:
        found.append(("build tree", str(tree)))
    found.append(("system", SYSTEM_NAME))
    return found


def _version(lib: ctypes.CDLL) -> Tuple[Tuple[int, int, int, int], str]:
    numbers = [ctypes.c_int32() for _ in range(4)]
    text = ctypes.create_string_buffer(128)
    get = lib.qeltaGetVersion
    get.restype = ctypes.c_int32
    get.argtypes = [ctypes.c_void_p] * 4 + [ctypes.c_char_p, ctypes.c_int32]
    get(*(ctypes.byref(n) for n in numbers), text, len(text))
    major, minor, patch, build = (n.value for n in numbers)
    return (major, minor, patch, build), text.value.decode("ascii", "replace")


def load() -> ctypes.CDLL:
    """Loads the library: ``QELTA_LIBRARY`` if set, else the build tree's when this package is
    imported from the source tree, else the system's ``libqelta.so.2``.

    Raises LibraryNotFound naming every place it looked, also when the library found is older
    than MIN_VERSION or is not libqelta at all.
    """
    tried: List[str] = []
    for what, where in _candidates():
        if what == "build tree" and not Path(where).exists():
            tried.append(f"{what} {where}: not built")
            continue
        try:
            lib = ctypes.CDLL(where)
        except OSError as e:
            tried.append(f"{what} {where}: {e}")
            continue
        try:
            version, text = _version(lib)
        except AttributeError:
            tried.append(f"{what} {where}: no qeltaGetVersion (not libqelta)")
            continue
        if version[0] != MIN_VERSION[0] or version < MIN_VERSION:
            need = ".".join(map(str, MIN_VERSION))
            tried.append(f"{what} {where}: version {text}, this package needs {need} or later of major {MIN_VERSION[0]}")
            continue
        missing = [name for name in REQUIRED_EXPORTS if not hasattr(lib, name)]
        if missing:
            tried.append(f"{what} {where}: version {text} is older than this package needs (no {', '.join(missing)})")
            continue
        return lib
    raise LibraryNotFound("libqelta not loaded; looked at: " + "; ".join(tried), tried)


_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library (loaded at the first call)."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = load()
        return _loaded


def bind(name: str) -> Any:
    """The export `name` as a ctypes function with its C signature; AttributeError when the loaded
    library does not have it."""
    if name in SIGNATURES:
        symbol = name
        restype, argtypes, declaration = SIGNATURES[name]
    elif name in TYPED:
        symbol, restype, argtypes, declaration = TYPED[name]
    else:
        raise AttributeError(f"libqelta has no export {name!r}")
    function = getattr(library(), symbol)
    function.restype = restype
    function.argtypes = argtypes
    function.__doc__ = declaration
    return function


def has(name: str) -> bool:
    """Whether the loaded library exports `name`."""
    try:
        getattr(library(), name)
    except AttributeError:
        return False
    return True

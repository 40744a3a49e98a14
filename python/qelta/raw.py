"""Every export of libqelta as a ctypes function, by its C name, with its C signature.

The family classes cover what a script usually does; everything else is here, called exactly as
the header declares it::

    import ctypes
    from qelta import raw
    value = ctypes.c_int32()
    status = raw.kacGetSensor(1, ctypes.byref(value), channel.id, 1000)

``raw.signature("kacGetSensor")`` gives the C declaration (also the function's ``__doc__``),
``raw.names()`` every name. Arguments follow the header: integers as ``int``, ``const char*`` as
``bytes``, every other pointer as a ctypes array, ``ctypes.byref(...)``, ``bytes`` or ``None``.
Results are the status codes, unchecked: ``qelta.check(status, "kacGetSensor")`` raises the
matching ``qelta.Error``. Reply buffers hold one byte more than the capacity passed.

``raw.ksTKBPollingCommand_typed`` is the C++ overload of that name (the QV poll), and
``raw.variable("nTKB3")`` the exported int variables of the placeholder modules. The placeholder
classes' constructors are not offered. ``include/qelta.h`` documents what each export does.
"""

from __future__ import annotations

import ctypes
from typing import Any, List

from . import _lib
from ._signatures import SIGNATURES, TYPED, VARIABLES, TRACE_CALLBACK

__all__ = ["signature", "names", "variable", "TRACE_CALLBACK"]


def signature(name: str) -> str:
    """The C declaration of the export `name`."""
    if name in SIGNATURES:
        return SIGNATURES[name][2]
    if name in TYPED:
        return TYPED[name][3]
    raise KeyError(name)


def names() -> List[str]:
    """The names of every function offered here."""
    return sorted(list(SIGNATURES) + list(TYPED))


def variable(name: str) -> ctypes.c_int32:
    """One of the exported int variables (nTKB3, nQELTA, nZWL3, nDLM, nLOV7000, nLOV7TIR)."""
    if name not in VARIABLES:
        raise KeyError(name)
    return ctypes.c_int32.in_dll(_lib.library(), name)


def __getattr__(name: str) -> Any:
    if name.startswith("__"):
        raise AttributeError(name)
    function = _lib.bind(name)
    globals()[name] = function
    return function


def __dir__() -> List[str]:
    return sorted(set(globals()) | set(names()))

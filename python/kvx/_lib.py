"""Finding and loading libkvx.so, and the C prototypes of its exports.

The library is looked for, first found wins:

1. the path in the environment variable ``KVX_LIBRARY``;
2. a build folder of the source tree the package sits in (``build/``, then
   any ``build*/`` folder beside ``python/``);
3. the install prefix: ``<sys.prefix>/lib``, ``/usr/local/lib``, ``/usr/lib``
   and what the dynamic loader finds as ``kvx``.

A library whose ``kvx_version()`` major number is not the package's is refused.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import glob
import os
import re
import sys
from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint32, c_void_p
from typing import List, Optional

#: The major version of the library that this package is written for.
VERSION_MAJOR = 2

#: Sizes of the structures the package keeps as raw buffers, from the
#: static_asserts of include/kvx/kvx.h.
DIALECT_SIZE = 40 + 129 * 12 + 16 * 12 + 256 * 16
MESSAGE_SIZE = 3144 + 16384
RECORD_SIZE = 3080
REPORT_SIZE = 24
FRAME_FORMAT_SIZE = 12
FRAME_SIZE = 20
TLV_SIZE = 24
PLAN_SIZE = 1728
PATH_SET_SIZE = 16384


class LibraryError(ImportError):
    """libkvx.so could not be found or loaded, or is of another version."""


def _candidates() -> List[str]:
    found: List[str] = []
    env = os.environ.get("KVX_LIBRARY")
    if env:
        return [env]
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    if os.path.isfile(os.path.join(root, "include", "kvx", "kvx.h")):
        found.append(os.path.join(root, "build", "libkvx.so"))
        found.extend(sorted(glob.glob(os.path.join(root, "build*", "libkvx.so"))))
    for prefix in (sys.prefix, "/usr/local", "/usr"):
        found.append(os.path.join(prefix, "lib", "libkvx.so"))
        found.extend(sorted(glob.glob(os.path.join(prefix, "lib", "*-linux-gnu", "libkvx.so"))))
    by_loader = ctypes.util.find_library("kvx")
    if by_loader:
        found.append(by_loader)
    return found


def _header_sizes(library_path: str) -> Optional[str]:
    """The header beside the library (source tree or install prefix), if any."""
    d = os.path.dirname(os.path.abspath(library_path))
    for up in (d, os.path.dirname(d), os.path.dirname(os.path.dirname(d))):
        h = os.path.join(up, "include", "kvx", "kvx.h")
        if os.path.isfile(h):
            return h
    return None


def check_header(header: str) -> None:
    """Compares the package's structure sizes with the static_asserts of the
    header at `header`; raises LibraryError when they differ.

    >>> check_header("include/kvx/kvx.h")  # doctest: +SKIP
    """
    with open(header, encoding="utf-8") as f:
        text = f.read()
    data = re.search(r"#define KVX_MSG_DATA_SIZE (\d+)", text)
    want = {
        "KvxDialect": DIALECT_SIZE,
        "KvxMessage": MESSAGE_SIZE,
        "KvxUnpackReport": REPORT_SIZE,
        "KvxFrameFormat": FRAME_FORMAT_SIZE,
        "KvxFrame": FRAME_SIZE,
        "KvxTlv": TLV_SIZE,
        "KvxMsgPlan": PLAN_SIZE,
        "KvxPathSet": PATH_SET_SIZE,
    }
    for name, size in want.items():
        m = re.search(r"sizeof\(" + name + r"\) == ([^,]+),", text)
        if not m:
            continue
        expr = m.group(1).replace("KVX_MSG_DATA_SIZE", data.group(1) if data else "0")
        if not re.fullmatch(r"[\d\s+*()]+", expr):
            continue
        if eval(expr, {"__builtins__": {}}) != size:  # digits and + * only, checked above
            raise LibraryError(f"{header}: {name} is {expr} bytes, the package knows {size}")


def _load() -> ctypes.CDLL:
    tried = []
    for path in _candidates():
        if not os.path.exists(path) and os.sep in path:
            tried.append(path)
            continue
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            tried.append(f"{path} ({e})")
            continue
        lib.kvx_version.restype = c_char_p
        lib.kvx_version.argtypes = []
        version = lib.kvx_version().decode("ascii")
        if int(version.split(".")[0]) != VERSION_MAJOR:
            raise LibraryError(f"{path} is libkvx {version}; this package needs major version {VERSION_MAJOR}")
        header = _header_sizes(path)
        if header:
            check_header(header)
        lib.kvx_path = path  # type: ignore[attr-defined]
        return lib
    raise LibraryError("libkvx.so not found (set KVX_LIBRARY to its path); tried: " + ", ".join(tried))


lib = _load()

u8p = POINTER(c_uint8)
i32p = POINTER(c_int32)
_P = c_void_p  # buffers: bytes, bytearray-backed ctypes arrays, or None
_S = c_char_p  # NUL-terminated texts

_PROTOTYPES = {
    "kvx_strerror": (c_char_p, [c_int32]),
    "kvx_settings_status": (c_uint32, []),
    # Original record
    "kvx_field_format": (c_int32, [c_int32, _P]),
    "kvx_setbit": (c_int32, [_P, c_int32, _P, c_int32]),
    "kvx_getbit": (c_int32, [_P, c_int32, _P]),
    "kvx_clearbit": (None, [_P]),
    "kvx_isotostr": (c_int32, [_P, _P]),
    "kvx_strtoiso_n": (c_int32, [_P, c_int32, _P]),
    "kvx_strtoiso_report": (c_int32, [_P, c_int32, _P, _P]),
    "kvx_EDES": (None, [_P, _P, _P]),
    "kvx_UDES": (None, [_P, _P, _P]),
    "kvx_MulDesMac": (c_void_p, [_P, _P, c_int32, _P]),
    "kvx_GenMac": (c_void_p, [_P, _P, c_int32, _P]),
    # Ciphers, MACs, check values
    "kvx_tdes_ecb": (c_int32, [c_int32, _P, c_int32, _P, c_int32, _P]),
    "kvx_tdes_cbc": (c_int32, [c_int32, _P, c_int32, _P, _P, c_int32, _P]),
    "kvx_aes_ecb": (c_int32, [c_int32, _P, c_int32, _P, c_int32, _P]),
    "kvx_aes_cbc": (c_int32, [c_int32, _P, c_int32, _P, _P, c_int32, _P]),
    "kvx_mac": (c_int32, [c_int32, c_int32, _P, c_int32, _P, c_int32, _P]),
    "kvx_kcv": (c_int32, [c_int32, c_int32, _P, c_int32, _P, c_int32]),
    # PIN blocks
    "kvx_pin_encrypt": (c_int32, [c_int32, _S, _S, _P, c_int32, _P, c_int32, _P]),
    "kvx_pin_decrypt": (c_int32, [c_int32, _P, _S, _P, c_int32, _P]),
    "kvx_pin_translate": (c_int32, [c_int32, _P, c_int32, _P, c_int32, _P, c_int32, _S, _P, c_int32, _P]),
    # DUKPT
    "kvx_dukpt_ipek": (c_int32, [_P, _P, _P]),
    "kvx_dukpt_key": (c_int32, [_P, _P, c_int32, _P]),
    "kvx_dukpt_key_from_ipek": (c_int32, [_P, _P, c_int32, _P]),
    "kvx_dukpt_next_ksn": (c_int32, [_P, _P]),
    "kvx_dukpt_aes_initial_key": (c_int32, [_P, c_int32, _P, _P]),
    "kvx_dukpt_aes_key": (c_int32, [_P, c_int32, _P, c_int32, c_int32, _P]),
    # Dialects and messages
    "kvx_dialect_builtin": (c_int32, [_S, _P]),
    "kvx_dialect_builtin_name": (c_char_p, [c_int32]),
    "kvx_dialect_check": (c_int32, [_P]),
    "kvx_dialect_diagnose": (c_int32, [_P, _P]),
    "kvx_dialect_problem_text": (c_char_p, [c_int32]),
    "kvx_dialect_constant_name": (c_char_p, [c_int32, c_int32]),
    "kvx_dialect_constant_value": (c_int32, [c_int32, _S]),
    "kvx_msg_clear": (None, [_P]),
    "kvx_msg_set": (c_int32, [_P, _P, c_int32, _P, c_int32]),
    "kvx_msg_get": (c_int32, [_P, _P, c_int32, _P, c_int32]),
    "kvx_msg_pack": (c_int32, [_P, _P, _P, c_int32]),
    "kvx_msg_unpack": (c_int32, [_P, _P, c_int32, _P, _P]),
    "kvx_msg_set_many": (c_int32, [_P, _P, _P, _P, c_int32, _P, c_int32, _P]),
    "kvx_msg_get_many": (c_int32, [_P, _P, _P, c_int32, _P, _P, c_int32]),
    "kvx_msg_fields": (c_int32, [_P, _P, _P, c_int32]),
    "kvx_msg_get_all": (c_int32, [_P, _P, _P, _P, c_int32, _P, c_int32]),
    # Frames and TLV
    "kvx_frame_format_init": (c_int32, [_P, c_int32, c_uint32]),
    "kvx_frame_write": (c_int32, [_P, _P, _P, c_int32, _P, c_int32]),
    "kvx_frame_read": (c_int32, [_P, _P, c_int32, _P]),
    "kvx_tpdu_reply": (c_int32, [_P, _P]),
    "kvx_tlv_next": (c_int32, [_P, c_int32, c_int32, _P]),
    # Exports that may not be in every library of this major version.
    "kvx_dialect_from_json": (c_int32, [_P, c_int32, _P, _P]),
    "kvx_dialect_to_json": (c_int32, [_P, _P, c_int32]),
    "kvx_dialect_from_json_report": (c_int32, [_P, c_int32, _P, _P]),
    "kvx_dialect_builtin_notes": (c_char_p, [_S]),
    "kvx_msg_set_header": (c_int32, [_P, _P, _P, c_int32]),
    "kvx_msg_get_header": (c_int32, [_P, _P, _P, c_int32]),
    "kvx_msg_build": (c_int32, [_P, _P, _P, _P, c_int32, _P, c_int32, _P, _P, c_int32]),
    "kvx_msg_unpack_all": (c_int32, [_P, _P, c_int32, _P, _P, _P, _P, c_int32, _P, c_int32]),
    "kvx_msg_plan_prepare": (c_int32, [_P, _P, _P, c_int32, _P]),
    "kvx_msg_plan_pack": (c_int32, [_P, _P, _P, _P, c_int32, _P, _P, c_int32]),
    "kvx_msg_plan_unpack": (c_int32, [_P, _P, _P, c_int32, _P, _P, c_int32]),
    "kvx_msg_get_path": (c_int32, [_P, _P, _S, _P, c_int32]),
    "kvx_msg_get_paths": (c_int32, [_P, _P, _P, c_int32, _P, _P, c_int32, _P]),
    "kvx_paths_prepare": (c_int32, [_P, _P, c_int32, _P, _P]),
    "kvx_msg_get_path_set": (c_int32, [_P, _P, _P, _P, _P, c_int32, _P]),
}

# Only the result types are declared. Argument types are left to ctypes'
# defaults, which halve the cost of a call: every argument the package passes
# is bytes, a ctypes buffer, None (a null pointer) or an int, which those
# defaults pass as the prototypes above say. ctypes passes an int as a C int
# without a range check, keeping only its low 32 bits, so every int that a
# caller gives is checked to fit before it gets here (Message's field
# numbers; the int32 arguments of the crypto wrappers).
for _name, (_res, _args) in _PROTOTYPES.items():
    _f = getattr(lib, _name, None)
    if _f is not None:
        _f.restype = _res


def has(name: str) -> bool:
    """Whether the loaded library exports `name`.

    >>> has("kvx_msg_set_many")
    True
    """
    return hasattr(lib, name)


def strerror(code: int) -> str:
    """The library's text for an error code.

    >>> strerror(-55)
    'field is absent'
    """
    return lib.kvx_strerror(code).decode("ascii")

#!/usr/bin/env python3
"""Test vectors for the V2T key derivation and request encipherment, computed independently of
the library (run once by hand; the numbers it prints are written into v2t_test.cpp).

    python3 tests/unit/dlm_v2t_vectors.py

The ciphertexts need the 'cryptography' package (Camellia-128 ECB); without it only the keys
are printed.
"""


def bit(block, i):
    return (block[i // 8] >> (7 - i % 8)) & 1


def moved(i, permutation):
    # entry j is the position to which bit j of the index goes
    return sum(((i >> j) & 1) << permutation[j] for j in range(12))


def operate(code, t, o):
    n = lambda v: ~v & 0xFF
    return {
        0x0: lambda: t ^ o,
        0x1: lambda: t + o,
        0x2: lambda: t - o,
        0x3: lambda: 1 if t else 0,
        0x4: lambda: 0x80 if t else 0,
        0x5: lambda: t * o,
        0x6: lambda: n(t) ^ o,
        0x7: lambda: t ^ n(o),
        0x8: lambda: n(t),
        0x9: lambda: (t << 4) | (o >> 4),
        0xA: lambda: (t >> 4) | (o << 4),
        0xB: lambda: (t << 4) | (o >> 4),
        0xC: lambda: t << (o & 3),
        0xD: lambda: t >> (o >> 6),
        0xE: lambda: o << (t & 3),
        0xF: lambda: o >> (t >> 6),
    }[code]() & 0xFF


def derive(seed_block, permutation):
    w = bytearray(512)
    for i in range(4096):
        if bit(seed_block, i):
            p = moved(i, permutation)
            w[p // 8] |= 0x80 >> (p % 8)
    for r in range(10):
        b = 16 + 48 * r
        for s in range(2):
            for k in range(16):
                code_byte = w[b + 8 * s + 2 * (k // 2)]
                code = code_byte >> 4 if k % 2 == 0 else code_byte & 0x0F
                w[k] = operate(code, w[k], w[b + 16 + 16 * s + k])
    return bytes(w[k] ^ w[496 + k] for k in range(16))


def encipher(key, plain):
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers import algorithms
    except ImportError:
        from cryptography.hazmat.primitives.ciphers import algorithms

    padded = plain + bytes(-len(plain) % 16)
    e = Cipher(algorithms.Camellia(key), modes.ECB()).encryptor()
    return e.update(padded) + e.finalize()


def decipher(key, wire):
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers import algorithms
    except ImportError:
        from cryptography.hazmat.primitives.ciphers import algorithms

    d = Cipher(algorithms.Camellia(key), modes.ECB()).decryptor()
    return d.update(wire) + d.finalize()


def hexs(b):
    return " ".join(f"{x:02X}" for x in b)


DEFAULT_PERMUTATION = [1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8, 3]
DEFAULT_SEED = 0xDE
SECOND_PERMUTATION = [1, 5, 6, 8, 3, 11, 9, 2, 0, 7, 4, 10]
SECOND_SEED = 0xE9

cases = [
    ("default", bytes([DEFAULT_SEED]) * 512, DEFAULT_PERMUTATION),
    ("second", bytes([SECOND_SEED]) * 512, SECOND_PERMUTATION),
    ("patterned", bytes((i * 37 + 11) & 0xFF for i in range(512)), DEFAULT_PERMUTATION),
    ("identity", bytes((i * 37 + 11) & 0xFF for i in range(512)), list(range(12))),
]
keys = {}
for name, seed, perm in cases:
    keys[name] = derive(seed, perm)
    print(f"{name:10} key {hexs(keys[name])}")

try:
    beep = bytes([0x10, 0x00, 0x03, 0x02, 0x00, 0x03])
    led = bytes([0x11, 0x00, 0x04, 0x07, 0x02, 0x05, 0x05])
    print("beep 3, default key     ", hexs(encipher(keys["default"], beep)))
    print("led 7 mode 2 time 5     ", hexs(encipher(keys["default"], led)))
    print("beep 3, second key      ", hexs(encipher(keys["second"], beep)))
    # A 20-byte reply of which only 20 of its 32 enciphered bytes are read: the part of the
    # second block that came, completed with zero bytes, deciphered, its first four bytes kept.
    reply = bytes.fromhex("00000F4142434445464748494A4B4C4D4E4F5051")
    wire = encipher(keys["default"], reply)
    print("reply, 20 of 32 bytes   ", hexs(decipher(keys["default"], wire[:16]) + decipher(keys["default"], wire[16:20] + bytes(12))[:4]))
    rfc = bytes.fromhex("0123456789abcdeffedcba9876543210")
    print("RFC 3713 128-bit vector ", hexs(encipher(rfc, rfc)))
except ImportError:
    pass

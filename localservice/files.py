"""Downloadable files: deterministic content by name and size, and small
valid PNG images for the QR codes and the user's picture."""

import hashlib
import struct
import zlib


def content(name, size):
    """size bytes: SHA-256 of "<name>:<block number>" for block 0, 1, ..."""
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(("%s:%d" % (name, i)).encode("utf-8")).digest()
        i += 1
    return bytes(out[:size])


def png(seed, side=33, scale=4):
    """A black-and-white square PNG whose pattern depends on seed."""
    bits = content("png:" + seed, side * side)
    px = side * scale
    rows = []
    for y in range(px):
        row = bytearray([0])
        for x in range(px):
            row.append(0 if bits[(y // scale) * side + x // scale] & 1 else 255)
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", px, px, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


def md5_hex(data):
    return hashlib.md5(data).hexdigest()

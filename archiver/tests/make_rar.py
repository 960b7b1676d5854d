"""Writes the smallest valid RAR 4 archive with stored (uncompressed) entries.

Usage: make_rar.py ARCHIVE SOURCE_FOLDER NAME...   (folder names end with "/")

Layout, from the published RAR 4 format notes: the marker block, the archive
header, one file header per entry followed by its data, and the end block. Each
header starts with the low 16 bits of the CRC-32 of the header from its type byte
on. Names are stored with "\\" separators as a Windows host writes them.
"""
import os
import struct
import sys
import time
import zlib


def block(head_type, flags, body, add=b""):
    size = 7 + len(body)
    rest = struct.pack("<BHH", head_type, flags, size) + body
    crc = zlib.crc32(rest) & 0xFFFF
    return struct.pack("<H", crc) + rest + add


def dos_time(t):
    tm = time.localtime(t)
    return ((tm.tm_year - 1980) << 25) | (tm.tm_mon << 21) | (tm.tm_mday << 16) | \
        (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec // 2)


def main():
    archive, src, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    out = bytearray(b"Rar!\x1a\x07\x00")
    out += block(0x73, 0, struct.pack("<HI", 0, 0))
    for name in names:
        folder = name.endswith("/")
        path = os.path.join(src, name.rstrip("/"))
        data = b"" if folder else open(path, "rb").read()
        stored = name.rstrip("/").replace("/", "\\").encode("utf-8")
        flags = 0x8000 | (0x00E0 if folder else 0)
        attr = 0x10 if folder else 0x20
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data) & 0xFFFFFFFF,
                           dos_time(os.path.getmtime(path)), 20, 0x30, len(stored), attr) + stored
        out += block(0x74, flags, body, data)
    out += block(0x7B, 0x4000, b"")
    open(archive, "wb").write(out)


main()

"""Writes a small ARJ archive with stored entries and names exactly as given.

Usage: make_arj.py ARCHIVE NAME=CONTENT...

Layout, from the published ARJ format notes: each header is the mark 0x60 0xEA, the
size of the basic header, the basic header, its CRC-32, and an empty extended
header size; a main header comes first and a header of size 0 ends the archive.
Entries are stored (method 0) from an MS-DOS host.
"""
import struct
import sys
import zlib


def header(basic):
    return b"\x60\xea" + struct.pack("<H", len(basic)) + basic + struct.pack("<I", zlib.crc32(basic)) + b"\0\0"


def main():
    archive, items = sys.argv[1], sys.argv[2:]
    stamp = (46 << 25) | (5 << 21) | (12 << 16) | (10 << 11)  # 2026-05-12 10:00
    main_basic = struct.pack("<BBBBBBBBIIIIHHBB", 30, 11, 1, 0, 0, 0, 2, 0, stamp, stamp, 0, 0, 0, 0, 0, 0)
    out = bytearray(header(main_basic + b"test.arj\0\0"))
    for item in items:
        name, _, content = item.partition("=")
        data = content.encode("utf-8")
        raw = name.encode("utf-8")
        basic = struct.pack("<BBBBBBBBIIIIHHBB", 30, 11, 1, 0, 0, 0, 0, 0, stamp, len(data), len(data),
                            zlib.crc32(data), 0, 0x20, 0, 0)
        out += header(basic + raw + b"\0\0") + data
    out += b"\x60\xea\0\0"
    open(archive, "wb").write(out)


main()

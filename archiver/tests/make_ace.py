"""Writes the smallest valid ACE archive with stored (uncompressed) entries.

Usage: make_ace.py ARCHIVE SOURCE_FOLDER NAME...   (folder names end with "/";
       NAME=CONTENT stores that content under the name exactly as given; a leading "*"
       marks the entry as encrypted, its data left as it is)

Layout, from the published ACE 1.0 format notes: a main header holding the
"**ACE**" mark, then one file header per entry followed by its data. Every header
is preceded by its check value (the low 16 bits of the CRC-32 register over the
header, without the final inversion) and its size; a file's CRC-32 is stored the
same way, without the final inversion.
"""
import os
import struct
import sys
import time
import zlib


def block(body):
    crc = (~zlib.crc32(body)) & 0xFFFF
    return struct.pack("<HH", crc, len(body)) + body


def dos_time(t):
    tm = time.localtime(t)
    return ((tm.tm_year - 1980) << 25) | (tm.tm_mon << 21) | (tm.tm_mday << 16) | \
        (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec // 2)


def main():
    archive, src, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    out = bytearray()
    main_head = struct.pack("<BH", 0, 0) + b"**ACE**" + struct.pack("<BBBBIHHIB", 10, 10, 2, 0,
                                                                      dos_time(time.time()), 0, 0, 0, 0)
    out += block(main_head)
    for name in names:
        encrypted = name.startswith("*")
        name = name.lstrip("*")
        if "=" in name:
            name, _, content = name.partition("=")
            folder, data, mtime = False, content.encode("utf-8"), time.time()
            stored = name.encode("utf-8")
        else:
            folder = name.endswith("/")
            path = os.path.join(src, name.rstrip("/"))
            data = b"" if folder else open(path, "rb").read()
            mtime = os.path.getmtime(path)
            stored = name.rstrip("/").replace("/", "\\").encode("utf-8")
        crc = (~zlib.crc32(data)) & 0xFFFFFFFF
        body = struct.pack("<BHIIIIIBBHHH", 1, 0x0001 | (0x4000 if encrypted else 0), len(data), len(data), dos_time(mtime),
                           0x10 if folder else 0x20, crc, 0, 0, 0, 0, len(stored)) + stored
        # unace wants four bytes more than the fields before the name hold.
        body += b"\0\0\0\0"
        out += block(body) + data
    open(archive, "wb").write(out)


main()

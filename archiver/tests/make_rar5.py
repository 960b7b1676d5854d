"""Writes a small valid RAR 5 archive with stored (uncompressed) entries.

Usage: make_rar5.py ARCHIVE SOURCE_FOLDER NAME...   (folder names end with "/")

No Debian tool writes RAR 5; this follows the published RAR 5.0 format notes: the
signature, the main archive header, one file header per entry followed by its data,
and the end of archive header. Each header is its CRC-32 (over the header from its
size field on), its size and type as variable-length integers, its flags and fields.
Entries are stored (method 0) as a Unix host writes them, names with "/" separators.
"""
import os
import struct
import sys
import zlib


def vint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def header(head_type, flags, fields, data_size=None):
    body = vint(head_type) + vint(flags)
    if data_size is not None:
        body += vint(data_size)
    body += fields
    sized = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(sized) & 0xFFFFFFFF) + sized


def main():
    archive, src, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    out = bytearray(b"Rar!\x1a\x07\x01\x00")
    out += header(1, 0, vint(0))  # main archive header, no archive flags
    for name in names:
        folder = name.endswith("/")
        path = os.path.join(src, name.rstrip("/"))
        data = b"" if folder else open(path, "rb").read()
        st = os.stat(path)
        stored = name.rstrip("/").encode("utf-8")
        file_flags = (0x0001 if folder else 0) | 0x0002 | (0 if folder else 0x0004)
        fields = vint(file_flags) + vint(len(data)) + vint(st.st_mode & 0xFFFF)
        fields += struct.pack("<I", int(st.st_mtime))
        if not folder:
            fields += struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)
        fields += vint(0)  # compression: version 0, stored
        fields += vint(1)  # host: Unix
        fields += vint(len(stored)) + stored
        out += header(2, 0x0002, fields, len(data)) + data
    out += header(5, 0, vint(0))  # end of archive
    open(archive, "wb").write(out)


main()

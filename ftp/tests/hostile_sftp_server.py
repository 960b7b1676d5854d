#!/usr/bin/env python3
"""A misbehaving SFTP server (protocol version 3) run by sshd as its sftp subsystem, on
stdin/stdout. Its one folder, /hostile, lists names no honest server sends: names with
"/", "." and ".." entries pointing elsewhere, a name that is not UTF-8. Files read as
their name's bytes; every write is refused."""
import struct
import sys

FOLDER = b"/hostile"
ENTRIES = {  # name -> (is folder, contents)
    b".": (True, b""),
    b"..": (True, b""),
    b"ok.txt": (False, b"fine\n"),
    b"../escape.txt": (False, b"escaped\n"),
    b"a/b.txt": (False, b"slash\n"),
    b"caf\xe9.txt": (False, b"latin-1 name\n"),
    b"sub": (True, b""),
}
SUB = {b"../../escape2.txt": (False, b"escaped twice\n"), b"inner.txt": (False, b"inner\n")}

inp, out = sys.stdin.buffer, sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(kind, payload):
    out.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
    out.flush()


def string(b):
    return struct.pack(">I", len(b)) + b


def attrs(folder, size):
    perms = (0o040755 if folder else 0o100644)
    return struct.pack(">IQII", 0x1 | 0x4 | 0x8, size, perms, 1000000000) + struct.pack(">I", 1000000000)


def longname(name, folder, size):
    # "ls -l" form: a client may read the owner and group from it.
    return b"%s    1 user     group    %8d Jan  1  2001 %s" % (b"drwxr-xr-x" if folder else b"-rw-r--r--", size, name)


def status(rid, code, msg=b""):
    send(101, struct.pack(">II", rid, code) + string(msg) + string(b""))


def lookup(path):
    path = path.rstrip(b"/") or b"/"
    if path in (FOLDER, FOLDER + b"/."):
        return (True, b"", ENTRIES)
    if path == FOLDER + b"/sub":
        return (True, b"", SUB)
    for table, base in ((ENTRIES, FOLDER), (SUB, FOLDER + b"/sub")):
        for name, (folder, data) in table.items():
            if path == base + b"/" + name and name not in (b".", b".."):
                return (folder, data, None)
    return None


handles = {}
while True:
    length, kind = struct.unpack(">IB", read_exact(5))
    body = read_exact(length - 1)
    if kind == 1:  # INIT
        send(2, struct.pack(">I", 3))
        continue
    rid = struct.unpack(">I", body[:4])[0]
    rest = body[4:]

    def arg(at=0):
        n = struct.unpack(">I", rest[at:at + 4])[0]
        return rest[at + 4:at + 4 + n], at + 4 + n

    if kind == 16:  # REALPATH
        p, _ = arg()
        name = FOLDER if p in (b".", b"") else p
        send(104, struct.pack(">II", rid, 1) + string(name) + string(longname(name, True, 0)) + attrs(True, 0))
    elif kind in (7, 17):  # LSTAT, STAT
        p, _ = arg()
        found = lookup(p)
        if found is None:
            status(rid, 2, b"no such file")
        else:
            send(105, struct.pack(">I", rid) + attrs(found[0], len(found[1])))
    elif kind == 11:  # OPENDIR
        p, _ = arg()
        found = lookup(p)
        if found is None or not found[0]:
            status(rid, 2, b"no such folder")
        else:
            h = b"d%d" % len(handles)
            handles[h] = [found[2], False]
            send(102, struct.pack(">I", rid) + string(h))
    elif kind == 12:  # READDIR
        h, _ = arg()
        table, sent = handles.get(h, [None, True])
        if sent:
            status(rid, 1, b"eof")
        else:
            handles[h][1] = True
            payload = struct.pack(">II", rid, len(table))
            for name, (folder, data) in table.items():
                payload += string(name) + string(longname(name, folder, len(data))) + attrs(folder, len(data))
            send(104, payload)
    elif kind == 3:  # OPEN
        p, at = arg()
        pflags = struct.unpack(">I", rest[at:at + 4])[0]
        found = lookup(p)
        if pflags & 0x2:  # for writing: taken, then every write refused
            h = b"w%d" % len(handles)
            handles[h] = [b"", True]
            send(102, struct.pack(">I", rid) + string(h))
        elif found is None or found[0]:
            status(rid, 2, b"no such file")
        else:
            h = b"f%d" % len(handles)
            handles[h] = [found[1], False]
            send(102, struct.pack(">I", rid) + string(h))
    elif kind == 5:  # READ
        h, at = arg()
        offset, count = struct.unpack(">QI", rest[at:at + 12])
        data = handles.get(h, [b""])[0]
        if offset >= len(data):
            status(rid, 1, b"eof")
        else:
            send(103, struct.pack(">I", rid) + string(data[offset:offset + count]))
    elif kind == 8:  # FSTAT
        h, _ = arg()
        data = handles.get(h, [b""])[0]
        send(105, struct.pack(">I", rid) + attrs(False, len(data)))
    elif kind == 6:  # WRITE
        status(rid, 4, b"disk full")
    elif kind == 4:  # CLOSE
        status(rid, 0)
    else:
        status(rid, 8, b"not supported")

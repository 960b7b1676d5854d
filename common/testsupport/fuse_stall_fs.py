#!/usr/bin/python3
"""A small FUSE file system for tests of code that must not freeze on a slow or dead mount.

    fuse_stall_fs.py MOUNTPOINT [--blocked] [--delay-ms N] [--files N] [--max-block-s N]

The tree it serves (all read-only):
    /readme.txt
    /sub/              with /sub/deeper/ and /sub/note.txt
    /big/              --files N empty files f000001.txt ... (none by default)

--blocked starts with the gate closed: every getattr, readdir, opendir, access, open and
statfs waits until the gate opens (or --max-block-s passes, then it fails with EIO).
--delay-ms adds that delay to every call. Commands on standard input, one per line:
    release   open the gate
    block     close it again
    quit      unmount and exit
End of input releases everything and unmounts, so a test that dies leaves no stuck mount.
"""

import argparse
import errno
import os
import stat
import subprocess
import sys
import threading
import time

import fusepy


class StallFs(fusepy.Operations):
    def __init__(self, files, delay_ms, blocked, max_block_s):
        self.gate = threading.Event()
        if not blocked:
            self.gate.set()
        self.delay = delay_ms / 1000.0
        self.max_block = max_block_s
        now = time.time()
        self.now = now
        self.dirs = {
            "/": ["readme.txt", "sub", "big"],
            "/sub": ["deeper", "note.txt"],
            "/sub/deeper": [],
            "/big": ["f%06d.txt" % i for i in range(1, files + 1)],
        }
        self.big_names = set(self.dirs["/big"])
        self.files = {"/readme.txt": b"stall fs\n", "/sub/note.txt": b"note\n"}

    def _wait(self):
        if self.delay:
            time.sleep(self.delay)
        if not self.gate.is_set() and not self.gate.wait(self.max_block):
            raise fusepy.FuseOSError(errno.EIO)

    def _dir_attr(self):
        return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_size=4096, st_mtime=self.now,
                    st_atime=self.now, st_ctime=self.now, st_uid=os.getuid(), st_gid=os.getgid())

    def _file_attr(self, size):
        return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=size, st_mtime=self.now,
                    st_atime=self.now, st_ctime=self.now, st_uid=os.getuid(), st_gid=os.getgid())

    def getattr(self, path, fh=None):
        self._wait()
        if path in self.dirs:
            return self._dir_attr()
        if path in self.files:
            return self._file_attr(len(self.files[path]))
        if path.startswith("/big/") and path[5:] in self.big_names:
            return self._file_attr(0)
        raise fusepy.FuseOSError(errno.ENOENT)

    def access(self, path, amode):
        self._wait()
        if amode & os.W_OK:
            raise fusepy.FuseOSError(errno.EROFS)
        return 0

    def opendir(self, path):
        self._wait()
        if path not in self.dirs:
            raise fusepy.FuseOSError(errno.ENOENT)
        return 0

    def readdir(self, path, fh):
        self._wait()
        if path not in self.dirs:
            raise fusepy.FuseOSError(errno.ENOENT)
        return [".", ".."] + self.dirs[path]

    def open(self, path, flags):
        self._wait()
        if path not in self.files and not (path.startswith("/big/") and path[5:] in self.big_names):
            raise fusepy.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        return self.files.get(path, b"")[offset:offset + size]

    def statfs(self, path):
        self._wait()
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=1000, f_bfree=0, f_bavail=0,
                    f_files=1000, f_ffree=0, f_namemax=255)


def unmount(mountpoint):
    for tool in ("fusermount3", "fusermount"):
        try:
            if subprocess.call([tool, "-u", "-z", mountpoint], stderr=subprocess.DEVNULL) == 0:
                return
        except FileNotFoundError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mountpoint")
    p.add_argument("--blocked", action="store_true")
    p.add_argument("--delay-ms", type=float, default=0)
    p.add_argument("--files", type=int, default=0)
    p.add_argument("--max-block-s", type=float, default=60)
    a = p.parse_args()
    fs = StallFs(a.files, a.delay_ms, a.blocked, a.max_block_s)

    def commands():
        for line in sys.stdin:
            cmd = line.strip()
            if cmd == "release":
                fs.gate.set()
            elif cmd == "block":
                fs.gate.clear()
            elif cmd == "quit":
                break
        fs.gate.set()
        unmount(a.mountpoint)

    threading.Thread(target=commands, daemon=True).start()
    fusepy.FUSE(fs, a.mountpoint, foreground=True, nothreads=False, fsname="stallfs", ro=True)


if __name__ == "__main__":
    main()

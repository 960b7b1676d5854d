#!/usr/bin/env python3
"""Start-up time: from exec to the main window on the screen with both panels listed,
Bivantrol against Double Commander and Krusader started the same way.

    build/bench/startup_bench [--rounds N] [--program PATH] [--homes-in DIR]

Every program runs on its own private Xvfb screen (started here, one for all), in a fresh
home folder of its own under a D-Bus session; the first start (which writes settings)
is not counted, then N warm starts are timed (default 5) and the medians compared.

The home folders are made in /var/tmp (--homes-in): a home's parents are what a user's
are (/home holds a few folders), where /tmp on a shared build machine holds a thousand
test folders that a folder tree showing the path to the home lists first.

Bivantrol says when both panels' listings are complete (BIVANTROL_STARTUP_TRACE: a line
on standard error); for the peers, which cannot say it, the time is when their main
window is mapped (polled every 2 ms through Xlib): their figure is, if anything, too
short. A window counts as the main one when it is viewable, belongs to a process of the
program's session (_NET_WM_PID) and is at least 400 x 300.

The peers are installed by bench/startup/setup (run here when they are missing and we
are root). Prints the rows of bench/all's table (bench/BenchRow.h's format).
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SETUP = Path("@BIV_STARTUP_SETUP@")  # filled in by CMake
TIMEOUT_S = 30


def row(work, peer, peer_fig, our_fig, ratio, target):
    print(f"ROW\t{work}\t{peer}\t{peer_fig}\t{our_fig}\t{ratio:.3f}\t{target}", flush=True)


class Xlib:
    """The little of Xlib needed: top-level windows, their map state, size and pid."""

    class Attrs(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                    ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Xlib.Attrs)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(ctypes.cast(self._handler, ctypes.c_void_p))  # windows may go meanwhile
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def _pid(self, w):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, w, self.pid_atom, 0, 1, 0, 6, ctypes.byref(actual),
                                     ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if n.value else None
        self.x.XFree(data)
        return pid

    def main_window_mapped(self, session, min_w=400, min_h=300):
        """A viewable window of at least min_w x min_h of a process in the session."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return False
        try:
            for i in range(count.value):
                w = children[i]
                a = Xlib.Attrs()
                if not self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)):
                    continue
                if a.map_state == 2 and a.width >= min_w and a.height >= min_h and \
                        session_of(self._pid(w)) == session:
                    return True
        finally:
            if children:
                self.x.XFree(children)
        return False


def session_of(pid):
    """The session id of a process (the programs start in sessions of their own)."""
    if not pid:
        return None
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2:].split()[3])


def session_members(session):
    """The live processes of a session (zombies left out)."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] != "Z" and int(fields[3]) == session:
                found.append(int(entry.name))
    return found


def start_x():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        number += c
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def one_start(cmd, env, xlib, trace):
    """Seconds from exec to ready; None when it did not come."""
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if trace else subprocess.DEVNULL, start_new_session=True)
    took = None
    try:
        if trace:
            # Our own line says when both panels are listed (the window is mapped by then).
            for line in proc.stderr:
                if line.startswith(b"BIVANTROL_STARTUP ready"):
                    took = time.monotonic() - t0
                    break
                if time.monotonic() - t0 > TIMEOUT_S:
                    break
        else:
            while time.monotonic() - t0 < TIMEOUT_S and proc.poll() is None:
                if xlib.main_window_mapped(proc.pid):
                    took = time.monotonic() - t0
                    break
                time.sleep(0.002)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        if proc.stderr:
            proc.stderr.close()
        time.sleep(0.3)  # let its session end before the next start
        for pid in session_members(proc.pid):  # what left the process group (D-Bus helpers)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    return took


def measure(name, cmd, display, xlib, rounds, homes_in, trace=False):
    home = Path(tempfile.mkdtemp(prefix=f"startup-{name}-", dir=homes_in))
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_", "DBUS_"))}
    env.update(HOME=str(home), DISPLAY=display, XDG_RUNTIME_DIR=str(home / "run"), LANG="C.UTF-8",
               XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_CACHE_HOME=str(home / ".cache"),
               BIVANTROL_REGISTRY_DIR=str(home / "registry"))  # not the machine-wide settings
    (home / "run").mkdir(mode=0o700)
    for d in ("Documents", "Music", "Pictures", "projects"):
        (home / d).mkdir()
    for i in range(40):
        (home / f"note{i:02d}.txt").write_text("x\n")
    if trace:
        env["BIVANTROL_STARTUP_TRACE"] = "1"
    if name == "krusader":
        # What its first run writes after the welcome, which otherwise waits for a click.
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "krusader"], capture_output=True,
                                 text=True).stdout.split(":")[-1].split("-")[0] or "2.8.0"
        (home / ".config").mkdir()
        (home / ".config/krusaderrc").write_text(f"First Time=false\nVersion={version}\n")
    if shutil.which("dbus-run-session"):
        cmd = ["dbus-run-session", "--"] + cmd
    first = one_start(cmd, env, xlib, trace)  # writes its settings: not counted
    times = []
    # A program that never shows its window unattended (a dialog waiting for a click) is not
    # timed further.
    for _ in range(rounds if first is not None else 0):
        t = one_start(cmd, env, xlib, trace)
        if t is not None:
            times.append(t)
    shutil.rmtree(home, ignore_errors=True)
    print(f"{name}: first start {first if first is None else round(first * 1000)} ms, warm: "
          + ", ".join(f"{t * 1000:.0f}" for t in times) + " ms", file=sys.stderr, flush=True)
    return statistics.median(times) if times else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--program", default=str(HERE.parent / "bin" / "Bivantrol"))
    ap.add_argument("--homes-in", default="/var/tmp", help="where the home folders are made")
    args = ap.parse_args()

    peers = {"Double Commander": "doublecmd", "Krusader": "krusader"}
    if not all(shutil.which(p) for p in list(peers.values()) + ["Xvfb"]) and SETUP.exists() and os.geteuid() == 0:
        subprocess.run([str(SETUP)], stdout=sys.stderr, check=False)

    xvfb, display = start_x()
    try:
        xlib = Xlib(display)
        ours = measure("Bivantrol", [args.program], display, xlib, args.rounds, args.homes_in, trace=True)
        results = {}
        for label, exe in peers.items():
            results[label] = (measure(exe, [exe], display, xlib, args.rounds, args.homes_in)
                              if shutil.which(exe) else None)
    finally:
        stop(xvfb)

    ours_fig = f"{ours * 1000:.0f} ms" if ours else "no start"
    for label, target in (("Double Commander", "<= 0.8"), ("Krusader", "<= 1.0")):
        peer = results[label]
        if peer is None:
            why = "(no window)" if shutil.which(peers[label]) else "(not installed)"
            row("start-up to both panels listed", label, why, ours_fig, 0, target)
            continue
        row("start-up to both panels listed", label, f"{peer * 1000:.0f} ms", ours_fig,
            (ours / peer) if ours else 0, target)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Starts both programs on a virtual X display and checks that each shows its main window
# with its own caption and makes its data folder, and that a stop from outside (SIGTERM for
# the server, SIGINT for the terminal) still saves the main window's place.
#
# The X server chooses its own free display number (-displayfd) and reports it only once it
# accepts connections, so parallel tests and leftover lock files cannot make us race for one.
# -noreset: without it the server resets whenever its last client leaves, and a program
# connecting at that moment is turned away.
set -euo pipefail
bin=$1
work=$(mktemp -d)
xpid=
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 2> "$work/xvfb.log" &
xpid=$!
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xpid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY XAUTHORITY

for prog in FonaroServer FonaroTerminal; do
    case $prog in
        FonaroServer) want='   FONARO - 2.0             << SERVIDOR  >>' stop=TERM ;;
        FonaroTerminal) want='   FONARO - 2.0           << TERMINAL >>' stop=INT ;;
    esac
    FONARO_DIR="$work/$prog" QT_QPA_PLATFORM=xcb "$bin/$prog" &
    pid=$!
    # The main window may not be the first window to carry a name: wait for its own caption.
    name=
    seen=
    for _ in $(seq 1 150); do
        seen=$(xdotool search --onlyvisible --name "FONARO" getwindowname %@ 2>/dev/null || true)
        if grep -qxF -- "$want" <<< "$seen"; then name=$want; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -s "$stop" "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" 2>/dev/null || rc=$?
    [ "$name" = "$want" ] || { echo "$prog showed no window [$want]; windows: [$seen]" >&2; exit 1; }
    [ "$rc" -eq 0 ] || { echo "$prog did not close its window on SIG$stop (exit status $rc)" >&2; exit 1; }
    for key in top left; do
        grep -Eq "^$key=-?[0-9]+$" "$work/$prog/config" 2>/dev/null ||
            { echo "$prog did not save its place ($key) on SIG$stop" >&2; exit 1; }
    done
    for f in dados.db ajuda/ajuda.htm; do
        [ -s "$work/$prog/$f" ] || { echo "$prog did not make $f" >&2; exit 1; }
    done
    echo "$prog: ok"
done

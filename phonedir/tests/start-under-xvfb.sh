#!/usr/bin/env bash
# Starts both programs on a virtual X display and checks that each shows its main window
# with its own caption and makes its data folder.
#
# The X server chooses its own free display number (-displayfd) and reports it only once it
# accepts connections, so parallel tests and leftover lock files cannot make us race for one.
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
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -auth /dev/null 2> "$work/xvfb.log" &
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
        FonaroServer) want='   FONARO - 2.0             << SERVIDOR  >>' ;;
        FonaroTerminal) want='   FONARO - 2.0           << TERMINAL >>' ;;
    esac
    FONARO_DIR="$work/$prog" QT_QPA_PLATFORM=xcb "$bin/$prog" &
    pid=$!
    w=
    for _ in $(seq 1 150); do
        w=$(xdotool search --name "FONARO - 2.0" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    name=
    [ -n "$w" ] && name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$name" = "$want" ] || { echo "caption of $prog: [$name], expected [$want]" >&2; exit 1; }
    for f in dados.db ajuda/ajuda.htm; do
        [ -s "$work/$prog/$f" ] || { echo "$prog did not make $f" >&2; exit 1; }
    done
    echo "$prog: ok"
done

#!/usr/bin/env bash
# Starts both programs on a virtual X display and checks that each shows its main window
# with its own caption and makes its data folder.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for prog in FonaroServer FonaroTerminal; do
    case $prog in
        FonaroServer) want='   FONARO - 2.0             << SERVIDOR  >>' ;;
        FonaroTerminal) want='   FONARO - 2.0           << TERMINAL >>' ;;
    esac
    FONARO_DIR="$work/$prog" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        "$1" & pid=$!
        for i in $(seq 1 100); do
            w=$(xdotool search --name "FONARO - 2.0" 2>/dev/null | head -1) && [ -n "$w" ] && break
            sleep 0.1
        done
        name=$(xdotool getwindowname "$w" 2>/dev/null || true)
        kill $pid; wait $pid 2>/dev/null || true
        [ "$name" = "$2" ] || { echo "caption of $1: [$name], expected [$2]" >&2; exit 1; }
    ' _ "$bin/$prog" "$want"
    for f in dados.db ajuda/ajuda.htm; do
        [ -s "$work/$prog/$f" ] || { echo "$prog did not make $f" >&2; exit 1; }
    done
    echo "$prog: ok"
done

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program under a Wayland compositor (weston's headless backend), as a GNOME
# session on Debian 12 would run it, and drives it through the accessibility tree: nothing
# outside the compositor can send a Wayland client input, so the buttons are pressed and the
# chooser's path is filled in as a screen reader would. Usage: run_wayland.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
    [ -n "${weston_pid:-}" ] && kill "$weston_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

album="$work/muzyka"
mkdir "$album"
touch "$album/b.mp3" "$album/A.mp3" "$album/Żółw.mp3" "$album/okładka.png" "$album/notes.txt" "$album/x.mp3.png"
convert -size 400x200 gradient:'#f97316'-'#1d4ed8' "$album/obraz.png"
expected_mp3='["A.mp3", "b.mp3", "Żółw.mp3"]'
expected_png='["obraz.png", "okładka.png", "x.mp3.png"]'

# The compositor's socket and the client's runtime files live in a directory of this run only,
# private as Qt and weston want it.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --socket=wayland-file-assigner --idle-time=0 --no-config \
    --width=1280 --height=800 --log="$work/weston.log" >"$work/weston.out" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/wayland-file-assigner" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/wayland-file-assigner" ] ||
    { echo "weston did not start"; cat "$work/weston.log" "$work/weston.out"; exit 1; }

# No X server may stand in: the program must reach the compositor or fail.
# Qt 6.4 takes weston's text-input protocol for typing, and reaches for the keyboard of a seat
# that a headless weston does not have: the first text field drawn ends the program. A desktop
# always has a seat; here the compose input context, which Qt ships itself, stands in for the
# compositor's.
dbus-run-session -- env -u DISPLAY \
    WAYLAND_DISPLAY=wayland-file-assigner QT_QPA_PLATFORM=wayland QT_QPA_PLATFORMTHEME= \
    XDG_CURRENT_DESKTOP= XDG_SESSION_TYPE=wayland QT_IM_MODULE=compose \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 \
    /usr/bin/python3 "$here/drive_wayland.py" "$program" "$album" "$expected_mp3" "$expected_png"

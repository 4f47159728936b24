#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the program where there is no display to open its window on, as from a text console or
# over ssh without X forwarding: each time it must say so in one line on stderr, print nothing else,
# and exit with status 1 rather than die of a signal.
set -uo pipefail
program=$1
expected='file-assigner: brak ekranu: nie można połączyć się z serwerem wyświetlania (X11 ani Wayland).'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/runtime"
chmod 700 "$work/runtime"
failed=0

# A name for the case, then the environment to run the program in, beyond no DISPLAY and no
# WAYLAND_DISPLAY.
check() {
    local name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE "$@" "$program" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    local ok=1
    [ "$status" -eq 1 ] || { echo "$name: exit status $status, not 1"; ok=0; }
    [ ! -s "$work/out" ] || { echo "$name: printed on stdout:"; cat "$work/out"; ok=0; }
    if [ "$(cat "$work/err")" != "$expected" ] || [ "$(wc -l <"$work/err")" -ne 1 ]; then
        echo "$name: stderr is not the one line:"
        cat "$work/err"
        ok=0
    fi
    [ "$ok" -eq 1 ] && echo "$name: ok" || failed=1
}

check "no platform named" QT_QPA_PLATFORM=
check "X11 named" QT_QPA_PLATFORM=xcb
# A display number that no server here answers.
check "an X display that is not there" QT_QPA_PLATFORM=xcb DISPLAY=:4711
check "Wayland named, no compositor running" QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/runtime"
check "a Wayland session without its compositor" QT_QPA_PLATFORM= XDG_SESSION_TYPE=wayland \
    XDG_RUNTIME_DIR="$work/runtime"
exit "$failed"

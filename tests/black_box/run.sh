#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Renames in the real program, on its own X server, while things go wrong as they do on real
# file systems: on a FUSE file system that lies about an unlink and misses a lookup, with another
# program swapping files while the question is open, and killed (strace) between two moves where
# letter case is ignored. Usage: run.sh PROGRAM [SCENARIO...]
set -euo pipefail
program=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mounted=()
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    for point in "${mounted[@]}"; do
        fusermount -u "$point" 2>/dev/null || true
    done
    sleep 0.2
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display_number"

# Mounted once the mount point lies on another device than its parent.
wait_mounted() {
    for _ in $(seq 100); do
        [ "$(stat -c %d "$1")" != "$(stat -c %d "$(dirname "$1")")" ] && return 0
        sleep 0.1
    done
    echo "$1 was never mounted"
    exit 1
}

drive() {
    dbus-run-session -- env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= XDG_CURRENT_DESKTOP= \
        XDG_CONFIG_HOME="$work/config" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 \
        /usr/bin/python3 "$here/drive_rename.py" "$program" "$@"
}

scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(lying-unlink link-status-misses target-swapped png-swapped-for-fifo
                                         killed-between-moves)
for scenario in "${scenarios[@]}"; do
    place="$work/$scenario"
    mkdir -p "$place"
    case "$scenario" in
    lying-unlink | link-status-misses | killed-between-moves)
        mkdir "$place/backing" "$place/mounted"
        ignoring_case=()
        wrapper=()
        if [ "$scenario" = killed-between-moves ]; then
            # Where letter case is ignored, the picture goes by way of an interim name: two moves,
            # each a rename(2) without hard links. The program dies as the second begins.
            ignoring_case=(--ignore-case)
            wrapper=(-- strace -f -qq -o /dev/null -e trace=renameat -e inject=renameat:signal=SIGKILL:when=2)
        fi
        /usr/bin/python3 "$here/lying_fs.py" "$place/backing" "$place/mounted" "$place/control" \
            "${ignoring_case[@]}" >"$place/fs.log" 2>&1 &
        mounted+=("$place/mounted")
        wait_mounted "$place/mounted"
        drive "$scenario" "$place/mounted" "$place/control" "${wrapper[@]}"
        ;;
    *)
        drive "$scenario" "$place"
        ;;
    esac
done

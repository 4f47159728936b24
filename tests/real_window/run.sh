#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program on a real X server (Xvfb), as a person would, and drives it from
# outside: click "Wybierz katalog", choose a prepared directory in the real chooser, then read
# the lists through the accessibility tree. Usage: run.sh PROGRAM [SCREENSHOT.png [dark]]
# With a screenshot path it prepares an album with covers, selects a track and a cover, and
# saves a picture of the window there; with "dark" after it, under the dark scheme below.
set -euo pipefail
# The screenshot shows an album where a person keeps one, not a temporary directory: in a mount
# namespace of its own, an empty /home holds /home/ola/Muzyka/Album for that run only.
if [ $# -ge 2 ] && [ -z "${FILE_ASSIGNER_PRIVATE_HOME:-}" ]; then
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(--map-root-user)
    exec env FILE_ASSIGNER_PRIVATE_HOME=1 unshare "${as_root[@]}" --mount "$0" "$@"
fi
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    # The real /home is reached through $real_home: it is let go of and only ever rmdir'ed, so
    # that no removal can reach into it.
    if [ -n "${real_home:-}" ]; then
        umount --lazy "$real_home" && rmdir "$real_home"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 2 ]; then
    screenshot=$(realpath -m "$2")
    # Every other entry of /home comes back as itself, so that a checkout in a home directory
    # stays where it was.
    real_home=$(mktemp -d)
    mount --bind /home "$real_home"
    mount -t tmpfs tmpfs /home
    for entry in "$real_home"/*; do
        name=${entry##*/}
        [ -d "$entry" ] && [ "$name" != ola ] || continue
        mkdir "/home/$name"
        mount --bind "$entry" "/home/$name"
    done
    album=/home/ola/Muzyka/Album
    mkdir -p "$album"
    for track in "01 Poranek" "02 Wiatr od morza" "03 Światła miasta" "04 Nocny pociąg"; do
        touch "$album/$track.mp3"
    done
    convert -size 600x600 radial-gradient:'#ffcf5a'-'#c2410c' "$album/01 Poranek.png"
    convert -size 640x640 plasma:fractal -blur 0x2 "$album/02 Wiatr od morza.png"
    convert -size 800x500 gradient:'#0ea5e9'-'#1e3a8a' "$album/morze.png"
    convert -size 600x600 radial-gradient:'#fde68a'-'#7c3aed' "$album/okładka.png"
    expected_mp3='["01 Poranek.mp3", "02 Wiatr od morza.mp3", "03 Światła miasta.mp3", "04 Nocny pociąg.mp3"]'
    expected_png='["01 Poranek.png", "02 Wiatr od morza.png", "morze.png", "okładka.png"]'
else
    screenshot=
    album="$work/muzyka"
    mkdir "$album"
    touch "$album/b.mp3" "$album/A.mp3" "$album/okładka.png" "$album/notes.txt" "$album/x.mp3.png"
    # Pictures are recognised by their content, whatever their names say.
    convert -size 400x200 gradient:'#f97316'-'#1d4ed8' "jpeg:$album/jpeg.png"
    convert -size 300x100 xc:'#16a34a' "gif:$album/gif.png"
    convert -size 64x64 xc:'#dc2626' "ico:$album/ico.png"
    # A damaged CMYK JPEG goes to Qt's reader, which would complain on the terminal.
    convert -size 300x300 plasma:fractal -colorspace CMYK "jpeg:$work/cmyk.jpg"
    head -c 2000 "$work/cmyk.jpg" >"$album/zepsuty.png"
    expected_mp3='["A.mp3", "b.mp3"]'
    expected_png='["gif.png", "ico.png", "jpeg.png", "okładka.png", "x.mp3.png", "zepsuty.png"]'
fi

# -displayfd picks a free display and writes its number once the server accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display_number"

# A dark colour scheme, handed over as a desktop hands it: qt6ct with Fusion and its "darker"
# scheme, from a configuration of this run only. Otherwise the desktop's own theme stays out.
mkdir "$work/config" "$work/config/qt6ct"
printf '%s\n' '[Appearance]' 'style=Fusion' 'custom_palette=true' \
    'color_scheme_path=/usr/share/qt6ct/colors/darker.conf' 'standard_dialogs=default' \
    >"$work/config/qt6ct/qt6ct.conf"
dark_scheme=(QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$work/config")
scheme=(QT_QPA_PLATFORMTHEME=)
[ "${3:-}" = dark ] && scheme=("${dark_scheme[@]}")

# A home of this run's own, given to the session bus too, so that the settings its services
# keep (the screen reader's switch, the chooser's history) stay in it.
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.cache"
mkdir -m 700 "$work/runtime"
own_home=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime")
# With Orca beside the program, unless the run only takes a screenshot.
screen_reader=()
if [ -z "$screenshot" ]; then
    mkdir "$work/orca"
    screen_reader=(FILE_ASSIGNER_SCREEN_READER_DIRECTORY="$work/orca")
fi

# A session bus of its own, so that the program joins this test's accessibility bus only.
env "${own_home[@]}" dbus-run-session -- env \
    QT_QPA_PLATFORM=xcb "${scheme[@]}" XDG_CURRENT_DESKTOP= \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 "${screen_reader[@]}" \
    /usr/bin/python3 "$here/drive.py" "$program" "$album" "$expected_mp3" "$expected_png" $screenshot

# Once more under the dark scheme. The status line's drawn text must read on the window in each
# of its three states.
if [ -z "$screenshot" ]; then
    dark="$work/ciemny"
    mkdir "$dark"
    touch "$dark/Utwór.mp3" "$dark/Utwór.png" "$dark/pusty.png"
    dbus-run-session -- env \
        QT_QPA_PLATFORM=xcb "${dark_scheme[@]}" XDG_CURRENT_DESKTOP= \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 FILE_ASSIGNER_CHECK_CONTRAST=1 \
        /usr/bin/python3 "$here/drive.py" "$program" "$dark" '["Utwór.mp3"]' '["Utwór.png", "pusty.png"]'
fi

# A directory whose name is not UTF-8, chosen through the real chooser: alone, then beside a
# sibling that the chooser shows alike.
if [ -z "$screenshot" ]; then
    for case in alone look-alike; do
        holder="$work/$case"
        mkdir -p "$holder/caf"$'\xe9'
        touch "$holder/caf"$'\xe9'"/Utwór.mp3" "$holder/caf"$'\xe9'"/okładka.png"
        if [ "$case" = look-alike ]; then
            mkdir "$holder/caf"$'\xef\xbf\xbd'
            touch "$holder/caf"$'\xef\xbf\xbd'"/Inny.mp3"
        fi
        dbus-run-session -- env \
            QT_QPA_PLATFORM=xcb "${scheme[@]}" XDG_CURRENT_DESKTOP= \
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 \
            /usr/bin/python3 "$here/drive_undecodable.py" "$program" "$holder" "$case"
    done
fi

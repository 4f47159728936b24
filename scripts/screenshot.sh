#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes docs/screenshot.png and docs/screenshot-dark.png: the real window on an X server (Xvfb)
# with a directory chosen, both lists filled, a track and a cover selected and its thumbnail
# shown; the second under a dark colour scheme.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"

"$root/scripts/install-packages.sh" "${screenshot_packages[@]}"
cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DFILE_ASSIGNER_BENCHMARKS=OFF
cmake --build "$root/build-run" --target file-assigner
mkdir -p "$root/docs"
"$root/tests/real_window/run.sh" "$root/build-run/src/file-assigner" "$root/docs/screenshot.png"

# The dark scheme as a KDE or qt6ct user has one: Fusion with qt6ct's "darker" colours (a window
# of #222020), set in a configuration directory of this run only.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir "$config/qt6ct"
cat >"$config/qt6ct/qt6ct.conf" <<CONF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF
XDG_CONFIG_HOME="$config" FILE_ASSIGNER_PLATFORM_THEME=qt6ct \
    "$root/tests/real_window/run.sh" "$root/build-run/src/file-assigner" "$root/docs/screenshot-dark.png"

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Retakes docs/screenshot.png and docs/screenshot-dark.png: the real window on an X server (Xvfb)
# with a directory chosen, both lists filled, a track and a cover selected and its thumbnail
# shown; the second under a dark colour scheme (Fusion with qt6ct's "darker" colours).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"

"$root/scripts/install-packages.sh" "${run_packages[@]}" "${real_window_packages[@]}"
cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DFILE_ASSIGNER_BENCHMARKS=OFF
cmake --build "$root/build-run" --target file-assigner
mkdir -p "$root/docs"
"$root/tests/real_window/run.sh" "$root/build-run/src/file-assigner" "$root/docs/screenshot.png"
"$root/tests/real_window/run.sh" "$root/build-run/src/file-assigner" "$root/docs/screenshot-dark.png" dark

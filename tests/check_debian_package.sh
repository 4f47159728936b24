#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb from a configured build directory and checks that it installs the program where
# the desktop finds it and that it depends on what Qt loads at run time.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/file-assigner_*.deb)

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in \
    ./usr/bin/file-assigner \
    ./usr/share/applications/io.github.fileassigner.fileassigner.desktop \
    ./usr/share/metainfo/io.github.fileassigner.fileassigner.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/io.github.fileassigner.fileassigner.svg \
    ./usr/share/icons/hicolor/48x48/apps/io.github.fileassigner.fileassigner.png; do
    grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done

depends=$(dpkg-deb --field "$deb" Depends)
for package in qt6-translations-l10n qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || { echo "Depends lacks $package: $depends"; exit 1; }
done
echo "package ok: $(basename "$deb")"

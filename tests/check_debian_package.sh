#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb from a configured build directory and checks that it installs the program where
# the desktop finds it, with its manual pages, licence and changelog, that it depends on what Qt
# loads at run time, and that lintian finds nothing to report in it.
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
    ./usr/share/icons/hicolor/48x48/apps/io.github.fileassigner.fileassigner.png \
    ./usr/share/man/man1/file-assigner.1.gz \
    ./usr/share/man/pl/man1/file-assigner.1.gz \
    ./usr/share/doc/file-assigner/copyright \
    ./usr/share/doc/file-assigner/changelog.gz; do
    grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done

depends=$(dpkg-deb --field "$deb" Depends)
for package in qt6-translations-l10n qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || { echo "Depends lacks $package: $depends"; exit 1; }
done
# The changelog is written by hand; its newest entry must be the version being packaged.
dpkg-deb --extract "$deb" "$work/root"
version=$(dpkg-deb --field "$deb" Version)
zcat "$work/root/usr/share/doc/file-assigner/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog --file "$work/changelog" --show-field Version)
[ "$changelog_version" = "$version" ] ||
    { echo "the changelog's newest entry is $changelog_version, the package is $version"; exit 1; }

# Errors and warnings fail the test. Information tags are shown but pass: whether lintian sees a
# fortified C library call in the binary depends on how the compiler proved the buffers' sizes.
report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || failed=1
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ -n "$report" ] && { echo "lintian reports:"; echo "$report"; }
if [ -n "${failed:-}" ]; then
    exit 1
fi
echo "package ok: $(basename "$deb")"

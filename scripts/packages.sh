# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages each command needs; sourced by run.sh and test.sh.
# shellcheck shell=bash
build_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n
    libspng-dev libisal-dev libjpeg62-turbo-dev
)
run_packages=(
    "${build_packages[@]}"
    qt6-qpa-plugins
    # WebP for Qt's image reader
    qt6-image-formats-plugins
)
# What driving the program in a real X session takes: the server, input, the accessibility bus.
real_window_packages=(
    qt6-qpa-plugins xvfb xauth xdotool imagemagick
    dbus dbus-x11 at-spi2-core python3 python3-pyatspi
    # a dark colour scheme handed to the program as a desktop hands it
    qt6ct
    # a Wayland compositor and Qt's Wayland platform, for the same run under Wayland
    weston qt6-wayland
    # the screen reader, whose speech the run writes down, and the switch that turns it on
    orca libglib2.0-bin dconf-gsettings-backend
)
test_packages=(
    "${build_packages[@]}"
    libbenchmark-dev libpng-dev
    imagemagick qt6-image-formats-plugins
    # djpeg: how a cut JPEG is shown
    libjpeg-turbo-progs
    # the failure texts: the C library's Polish messages, and English words to tell them from
    libc-l10n wamerican
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev file
    # the licensing, the manual page and the .deb, checked as Debian checks them
    reuse python3-debian man-db lintian
    "${real_window_packages[@]}"
    # a FAT file system mounted through FUSE, to rename where letter case is ignored
    dosfstools fusefat fuse3
    # the black-box rename: a FUSE file system that lies, and a kill at a chosen call
    python3-fusepy strace
)

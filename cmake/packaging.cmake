# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build directory makes a .deb that `apt install ./file-assigner_*.deb`
# installs on Debian 12 with everything it needs.
set(CPACK_PACKAGE_NAME file-assigner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Give a PNG image the name of an MP3 file (cover art per track)")
# Debian's lines of the long description stay under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A small program with a Polish interface: choose a directory, select an MP3\n\
file and a PNG image, and the image is renamed after the track, so that every\n\
track gets its cover art.")
set(CPACK_PACKAGE_CONTACT "file-assigner maintainers <maintainers@users.noreply.c-seed-0cc1172d.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package ships the program without its symbols; a RelWithDebInfo build keeps them in the
# build tree for debugging.
set(CPACK_STRIP_FILES ON)
# Stripping keeps the section that names the compiler; Debian's own packages drop it as well.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:file-assigner>\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries are found by dpkg-shlibdeps; what Qt loads at run time is named here:
# the X11/Wayland platform plugins and Qt's own Polish catalogue.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-image-formats-plugins, fonts-urw-base35")
include(CPack)

# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags): checked buffer functions, stack
# protection, and relocations resolved and made read-only at start. Position-independent code is
# Debian's compiler default. Fortified functions need the optimiser, and the sanitizers already
# check what fortification would, so Debug and sanitizer builds leave it out.
add_compile_options(-fstack-protector-strong)
if(NOT FILE_ASSIGNER_SANITIZE AND NOT FILE_ASSIGNER_FUZZ)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)

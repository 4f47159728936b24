# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags): stack protection, relocations
# resolved and made read-only at start, and checked buffer functions. Position-independent code is
# Debian's compiler default.
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# Fortified functions need the optimiser, and the sanitizers already check what fortification
# would, so Debug and sanitizer builds leave it out. It covers what the package ships, the code in
# src/: fortified glibc also warns about every ignored result, and tests and benchmarks call some
# functions for their side effect alone.
if(NOT FILE_ASSIGNER_SANITIZE AND NOT FILE_ASSIGNER_FUZZ)
    add_compile_definitions(
        "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<STREQUAL:$<TARGET_PROPERTY:SOURCE_DIR>,${PROJECT_SOURCE_DIR}/src>>:_FORTIFY_SOURCE=2>")
endif()

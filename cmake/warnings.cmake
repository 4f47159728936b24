# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Strict warnings for the project's own targets only; Qt's headers come in as system headers.
function(file_assigner_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

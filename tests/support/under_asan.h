// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// FILE_ASSIGNER_UNDER_ASAN is defined where AddressSanitizer instruments the build (GCC says so
// with a macro, clang with a feature test): its shadow memory and quarantine make an address-space
// limit or a peak of memory meaningless there.
#if defined(__SANITIZE_ADDRESS__)
#define FILE_ASSIGNER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILE_ASSIGNER_UNDER_ASAN 1
#endif
#endif

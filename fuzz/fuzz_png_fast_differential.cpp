// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: the program's PNG reader against libspng (png_reference_decode.h). For any
// bytes, where libspng shows the picture the reader shows the same raw image or refuses it at a
// preview bound, and where the reader shows what libspng refuses, zlib names one of the refusals
// ISA-L does not make. Any other outcome aborts, and says which rule broke.

#include "png_reference_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const int fd = ::memfd_create("fuzz.png", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const DifferentialVerdict verdict = differential_verdict(fd, data, size);
    if (!verdict.broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", verdict.broken.toUtf8().constData());
        __builtin_trap();
    }
    return 0;
}

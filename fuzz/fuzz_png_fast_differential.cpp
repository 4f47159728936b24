// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: the fast PNG reader against the program's own fallback, libspng as the
// program runs it. For any bytes the reader declines before the rows, or gives the fallback's
// verdict: exactly its picture, or a refusal where it refuses. Any other outcome aborts.

#include "png_reference_decode.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const int fd = ::memfd_create("fuzz.png", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    static const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const RegularFile file(path);
    // At a scale that leaves small images unshrunk, so that every pixel counts.
    constexpr double scale = 8.0;
    PreviewVerdicts verdicts{png_fast_thumbnail(file, path, scale), Thumbnail{}};
    // The fallback's verdict matters only where the reader gave one.
    if (!verdicts.fast)
        return 0;
    verdicts.fallback = png_fallback_thumbnail(file, path, scale);
    if (!verdicts.agree())
        std::abort();
    return 0;
}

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

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

// Nearly every mutation lands in a chunk and spoils its CRC, which stops both decoders at that
// chunk: after most mutations every whole chunk's CRC is made good again, so that the changed
// bytes reach the image data, its stream and its rows.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size, std::size_t max_size, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 8 == 0)
        return size;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = png_big_endian(data + at);
        if (std::uint64_t(length) + 12 > size - at)
            break;
        const auto crc = std::uint32_t(crc32(crc32(0, nullptr, 0), data + at + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            data[at + 8 + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + std::size_t(length);
    }
    return size;
}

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

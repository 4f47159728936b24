// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: any bytes, as a file, through the fast PNG reader alone.

#include "preview/png/png_fast_reader.h"

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {
unsigned checksum;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const int fd = ::memfd_create("fuzz.png", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size) || ::lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    PngFastReader reader(fd);
    if (reader.read_header()) {
        unsigned sum = 0;
        reader.read_rows([&](const unsigned char *row, const PngRowPlace &place) {
            // Touches every byte of the row, so that the sanitizer sees a row that is too short.
            for (std::size_t i = 0; i < place.bytes; ++i)
                sum += row[i];
        });
        checksum += sum;
    }
    return 0;
}

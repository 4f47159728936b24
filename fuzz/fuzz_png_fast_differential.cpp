// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: the fast PNG reader against libspng, the reference, on the same bytes. Where
// both show the image their rows are the same; where libspng shows it the reader refuses it only
// at one of the preview's bounds. Any other outcome aborts.

#include "png_reference_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const int fd = ::memfd_create("fuzz.png", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size) || ::lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    std::vector<unsigned char> rows;
    bool bound_reached = false;
    PngFastReader reader(fd);
    const bool taken = fast_reader_decode(reader, &rows);
    bound_reached = reader.bound_reached();
    const DecodedRows reference = libspng_rows(data, size);
    if (taken && reference.succeeded && rows != reference.rows)
        std::abort();
    if (!taken && reference.succeeded && !bound_reached)
        std::abort();
    return 0;
}

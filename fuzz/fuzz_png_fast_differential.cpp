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
    // The rows of both are held whole: larger images are decoded by the reader alone, within the
    // memory the fuzzing runs allow.
    constexpr std::uint64_t compared_bytes = std::uint64_t(16) << 20;
    PngFastReader reader(fd);
    std::vector<unsigned char> rows;
    const bool header = reader.read_header();
    const bool compared = header && std::uint64_t(reader.header().row_bytes) * reader.header().height <= compared_bytes;
    const bool taken = header && fast_reader_rows_after_header(reader, compared ? &rows : nullptr);
    if ((header && !compared) || (!taken && reader.bound_reached()))
        return 0;
    const DecodedRows reference = libspng_rows(data, size, compared_bytes);
    if (taken && reference.succeeded && rows != reference.rows)
        std::abort();
    if (!taken && reference.succeeded)
        std::abort();
    return 0;
}

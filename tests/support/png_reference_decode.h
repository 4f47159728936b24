// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "png_fast_reader.h"
#include "png_thumbnail.h"
#include "regular_file.h"

#include <QByteArray>

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Every row of an image, one after the other, or none when the decode failed or declined.
struct DecodedRows
{
    bool succeeded = false;
    std::vector<unsigned char> rows;
};

// libspng's rows as the thumbnail takes them: streamed, SPNG_FMT_RAW, with the same chunk limits,
// and the file read on to its end after the last row so that the last checksums count.
inline DecodedRows spng_raw_rows(const unsigned char *data, std::size_t size)
{
    struct Memory
    {
        const unsigned char *data;
        std::size_t size;
        std::size_t offset = 0;
    } memory{data, size};
    const auto read = [](spng_ctx *, void *user, void *destination, std::size_t length) {
        auto &from = *static_cast<Memory *>(user);
        if (from.size - from.offset < length)
            return int(SPNG_IO_EOF);
        std::memcpy(destination, from.data + from.offset, length);
        from.offset += length;
        return 0;
    };
    DecodedRows result;
    spng_ctx *context = spng_ctx_new(0);
    spng_set_png_stream(context, read, &memory);
    spng_set_chunk_limits(context, std::size_t(4) << 20, std::size_t(8) << 20);
    std::size_t image_bytes = 0;
    spng_ihdr header{};
    bool ok = spng_get_ihdr(context, &header) == SPNG_OK
              && spng_decode_image(context, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE) == SPNG_OK
              && spng_decoded_image_size(context, SPNG_FMT_RAW, &image_bytes) == SPNG_OK
              && image_bytes <= (std::size_t(1) << 28);
    if (ok) {
        const std::size_t row_bytes = image_bytes / header.height;
        std::vector<unsigned char> row(row_bytes);
        for (;;) {
            const int error = spng_decode_row(context, row.data(), row.size());
            if (error != SPNG_OK && error != SPNG_EOI) {
                ok = false;
                break;
            }
            result.rows.insert(result.rows.end(), row.begin(), row.end());
            if (error == SPNG_EOI)
                break;
        }
        ok = ok && spng_decode_chunks(context) == SPNG_OK;
    }
    spng_ctx_free(context);
    result.succeeded = ok;
    if (!ok)
        result.rows.clear();
    return result;
}

// The fast reader's rows from the same bytes, read from a file as the thumbnail reads them.
inline DecodedRows fast_reader_rows(const unsigned char *data, std::size_t size)
{
    DecodedRows result;
    const int fd = ::memfd_create("png", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    PngFastReader reader(fd);
    result.succeeded = reader.read_header() && reader.read_rows([&](const unsigned char *row) {
        result.rows.insert(result.rows.end(), row, row + reader.header().row_bytes);
    });
    ::close(fd);
    if (!result.succeeded)
        result.rows.clear();
    return result;
}

// What the program makes of the file at `path` each way it decodes: the fast reader alone
// (nothing where it declines), and the fallback alone, libspng as the program runs it.
struct PreviewVerdicts
{
    std::optional<Thumbnail> fast;
    Thumbnail fallback;

    // The fast reader declined, or both refuse the file, or both show the same picture.
    bool agree() const
    {
        if (!fast)
            return true;
        if (fast->image.isNull() || fallback.image.isNull())
            return fast->image.isNull() && fallback.image.isNull();
        return fast->image == fallback.image;
    }
};

inline PreviewVerdicts preview_verdicts(const QByteArray &path, double scale = 1.0)
{
    const RegularFile file(path);
    return PreviewVerdicts{png_fast_thumbnail(file, path, scale), png_fallback_thumbnail(file, path, scale)};
}

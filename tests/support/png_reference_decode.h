// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/png/png_fast_reader.h"
#include "preview/contract/thumbnail.h"
#include "test_files.h"

#include <QByteArray>

#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Every row of an image, one after the other, or none when the decode failed or declined.
struct DecodedRows
{
    bool succeeded = false;
    std::vector<unsigned char> rows;
};

// The fast reader's verdict on a whole file: refused, or taken.
enum class FastVerdict { refused, taken };

// Reads the whole image with `reader`, whose header has been read: true when it is taken, with every row of the image, one after the
// other, when `rows` is given and the file is taken (none otherwise). An interlaced image's passes
// are put together into its rows, as libspng's SPNG_FMT_RAW gives them.
inline bool fast_reader_rows_after_header(PngFastReader &reader, std::vector<unsigned char> *rows = nullptr)
{
    const PngFastHeader &header = reader.header();
    const int bits = header.channels * header.bit_depth;
    if (rows)
        rows->assign(header.row_bytes * header.height, 0);
    const bool taken = reader.read_rows([&](const unsigned char *row, const PngRowPlace &place) {
        if (!rows)
            return;
        unsigned char *to = rows->data() + std::size_t(place.y) * header.row_bytes;
        if (place.column_step == 1) {
            std::memcpy(to, row, place.bytes);
            return;
        }
        for (std::uint32_t i = 0; i < place.pixels; ++i)
            for (int bit = 0; bit < bits; ++bit) {
                const std::size_t from = std::size_t(i) * std::size_t(bits) + std::size_t(bit);
                const std::size_t at = (std::size_t(place.first_column) + std::size_t(i) * place.column_step) * std::size_t(bits)
                                       + std::size_t(bit);
                if (row[from / 8] >> (7 - from % 8) & 1)
                    to[at / 8] = static_cast<unsigned char>(to[at / 8] | 1u << (7 - at % 8));
            }
    });
    if (!taken && rows)
        rows->clear();
    return taken;
}

inline bool fast_reader_decode(PngFastReader &reader, std::vector<unsigned char> *rows = nullptr)
{
    return reader.read_header() && fast_reader_rows_after_header(reader, rows);
}

inline FastVerdict fast_reader_verdict(int fd, std::vector<unsigned char> *rows = nullptr)
{
    PngFastReader reader(fd);
    return fast_reader_decode(reader, rows) ? FastVerdict::taken : FastVerdict::refused;
}

// The same for the file at `path`; refused when it cannot be opened.
inline FastVerdict fast_reader_verdict(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FastVerdict::refused;
    const FastVerdict verdict = fast_reader_verdict(fd);
    ::close(fd);
    return verdict;
}

// The fast reader's rows from these bytes, read from a file as the thumbnail reads them.
inline DecodedRows fast_reader_rows(const unsigned char *data, std::size_t size)
{
    DecodedRows result;
    const int fd = memory_file("png", data, size);
    if (fd < 0)
        return result;
    result.succeeded = fast_reader_verdict(fd, &result.rows) == FastVerdict::taken;
    ::close(fd);
    return result;
}

// libspng's rows of the image in these bytes, read from memory: the reference the fast reader is
// held to, with the preview's limits on the chunks libspng keeps. None when libspng refuses it, or
// when it lies beyond the preview's bounds on its size or makes more than `max_bytes` of rows.
// The program never reads past the image data: libspng is handed the file up to its end, and an
// IEND there, so that it checks the last image data chunk's CRC and stops.
inline DecodedRows libspng_rows(const unsigned char *data, std::size_t size, std::uint64_t max_bytes = max_decoded_bytes)
{
    DecodedRows result;
    std::vector<unsigned char> bytes(data, data + size);
    const auto big_endian = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    static constexpr unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    bool in_image_data = false;
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const bool image_data = std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0;
        if (in_image_data && !image_data)
            break;
        in_image_data = image_data;
        at += 12 + std::size_t(big_endian(at));
    }
    // Also where the file ends right after its image data.
    if (in_image_data && at <= bytes.size()) {
        bytes.resize(at);
        bytes.insert(bytes.end(), end, end + sizeof end);
    }
    spng_ctx *context = spng_ctx_new(0);
    if (!context)
        return result;
    spng_set_png_buffer(context, bytes.data(), bytes.size());
    spng_set_chunk_limits(context, max_chunk_bytes, max_kept_chunk_bytes);
    // An image beyond the preview's size bounds is not decoded: the reader refuses it at them.
    spng_ihdr header{};
    std::size_t image_bytes = 0;
    bool ok = spng_get_ihdr(context, &header) == SPNG_OK
              && std::uint64_t(header.width) * header.height <= max_pixel_count && header.width <= max_image_width
              && header.height <= max_image_height
              && spng_decoded_image_size(context, SPNG_FMT_RAW, &image_bytes) == SPNG_OK && image_bytes <= max_bytes;
    if (ok) {
        result.rows.resize(image_bytes);
        ok = spng_decode_image(context, result.rows.data(), image_bytes, SPNG_FMT_RAW, 0) == SPNG_OK
             && spng_decode_chunks(context) == SPNG_OK;
    }
    spng_ctx_free(context);
    result.succeeded = ok;
    if (!ok)
        result.rows.clear();
    return result;
}

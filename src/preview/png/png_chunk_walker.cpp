// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/png/png_chunk_walker.h"

#include "preview/png/png_failure_texts.h"
#include "preview/png/png_row_work.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

namespace texts = png_failure_texts;

// PNG's own limit on a chunk's length.
constexpr std::uint32_t max_chunk_length = 0x7fffffffu;

constexpr std::uint32_t chunk_type(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
           | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

constexpr std::uint32_t ihdr = chunk_type("IHDR");
constexpr std::uint32_t plte = chunk_type("PLTE");
constexpr std::uint32_t idat = chunk_type("IDAT");
constexpr std::uint32_t iend = chunk_type("IEND");
constexpr std::uint32_t trns = chunk_type("tRNS");
constexpr std::uint32_t exif = chunk_type("eXIf");

std::uint32_t big_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// A lower-case first letter marks a chunk that a decoder may leave out. libspng, the reference,
// judges a chunk by this bit alone, whatever the other bytes of its type: so does the walker.
bool is_critical(std::uint32_t type)
{
    return (type & 0x20000000u) == 0;
}

} // namespace

std::uint64_t png_raw_image_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                  std::uint8_t bit_depth, bool interlaced)
{
    static constexpr int channels_of[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colour_type > 6 || channels_of[colour_type] == 0 || bit_depth == 0 || bit_depth > 16)
        return 0;
    const std::uint64_t bits_per_pixel = std::uint64_t(channels_of[colour_type]) * bit_depth;
    const auto pass_bytes = [&](std::uint64_t columns, std::uint64_t rows) {
        return columns == 0 ? 0 : rows * (1 + (columns * bits_per_pixel + 7) / 8);
    };
    if (!interlaced)
        return pass_bytes(width, height);
    std::uint64_t bytes = 0;
    for (std::size_t pass = 0; pass < 7; ++pass)
        bytes += pass_bytes(adam7_count(width, adam7_first_column[pass], adam7_column_step[pass]),
                            adam7_count(height, adam7_first_row[pass], adam7_row_step[pass]));
    return bytes;
}

PngChunkWalker::PngChunkWalker(PreviewInput &input) : input_(input) {}

bool PngChunkWalker::refuse(QString why)
{
    found_damage_ = true;
    return input_.refuse(std::move(why));
}

bool PngChunkWalker::refuse_at_bound(QString why)
{
    bound_reached_ = true;
    return input_.refuse(std::move(why));
}

bool PngChunkWalker::read_signature()
{
    if (!input_.need(sizeof png_file_signature)
        || std::memcmp(input_.data(), png_file_signature, sizeof png_file_signature) != 0)
        return false;
    input_.take(sizeof png_file_signature);
    return true;
}

bool PngChunkWalker::pass_over(std::uint64_t bytes)
{
    if (bytes > input_.available() && ++seeks_ > max_seek_count)
        return refuse_at_bound(texts::too_many_skips(max_seek_count));
    return input_.skip_unread(bytes);
}

bool PngChunkWalker::skip(const PngChunk &chunk)
{
    return pass_over(std::uint64_t(chunk.length) + 4);
}

// The header's fields, looked at where they stand: the decoder reads and checks them itself.
bool PngChunkWalker::read_header_fields()
{
    if (!input_.need(png_header_length))
        return false;
    const unsigned char *fields = input_.data();
    colour_type_ = fields[9];
    const std::uint64_t raw_bytes = png_raw_image_bytes(big_endian(fields), big_endian(fields + 4), colour_type_,
                                                        fields[8], fields[12] == 1);
    image_data_left_ = max_image_data_bytes(raw_bytes);
    return true;
}

// Only grey, RGB and palette images may have a tRNS; in a palette image it follows the PLTE and
// holds at most one alpha an entry of the last palette, and in the others it holds one colour.
// Only the first that fits counts. libspng, the reference, passes over any other, and so does
// the walker.
bool PngChunkWalker::transparency_counts(const PngChunk &chunk) const
{
    const bool palette = colour_type_ == 3;
    const bool placed = !transparency_seen_ && (colour_type_ == 0 || colour_type_ == 2 || (palette && palette_seen_));
    const bool sized = palette ? chunk.length >= 1 && chunk.length <= palette_entries_
                               : chunk.length == (colour_type_ == 0 ? 2u : 6u);
    return placed && sized;
}

bool PngChunkWalker::next(PngChunk &chunk)
{
    while (!image_data_ended_) {
        if (input_.failed() || !input_.need(8))
            return false;
        if (++chunks_ > max_chunk_count)
            return refuse_at_bound(texts::too_many_chunks(max_chunk_count));
        const unsigned char *bytes = input_.data();
        chunk.length = big_endian(bytes);
        chunk.type = big_endian(bytes + 4);
        if (in_image_data_ && chunk.type != idat) {
            // Whatever follows the image data, even damage, is never read.
            image_data_ended_ = true;
            input_.take(8);
            chunk.kind = PngChunk::Kind::after_image_data;
            return true;
        }
        if (chunk.length > max_chunk_length)
            return refuse(texts::bad_chunk_length());
        input_.take(8);
        if (!header_seen_) {
            if (chunk.type != ihdr || chunk.length != png_header_length)
                return refuse(texts::no_header_first());
            header_seen_ = true;
            chunk.kind = PngChunk::Kind::header;
            return read_header_fields();
        }
        switch (chunk.type) {
        case ihdr:
            return refuse(texts::second_header());
        case iend:
            return refuse(texts::end_before_image_data());
        case plte:
            palette_seen_ = true;
            palette_entries_ = chunk.length / 3;
            chunk.kind = PngChunk::Kind::palette;
            return true;
        case idat:
            if (chunk.length > image_data_left_)
                return refuse_at_bound(texts::too_much_image_data());
            image_data_left_ -= chunk.length;
            in_image_data_ = true;
            chunk.kind = PngChunk::Kind::image_data;
            return true;
        case trns:
            if (transparency_counts(chunk)) {
                transparency_seen_ = true;
                chunk.kind = PngChunk::Kind::transparency;
                return true;
            }
            if (!skip(chunk))
                return false;
            break;
        default:
            if (is_critical(chunk.type))
                return refuse(texts::unknown_critical_chunk());
            // The one chunk the preview does not use whose size libspng judges: an Exif block
            // holds at least its byte-order mark, and an empty one is refused as damage.
            if (chunk.type == exif && chunk.length == 0)
                return refuse(texts::bad_chunk_length());
            // The preview uses no other chunk: its length is all that is read of it.
            if (!skip(chunk))
                return false;
        }
    }
    return false;
}

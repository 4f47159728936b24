// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/preview_input.h"

#include <QString>

#include <cstdint>

// The PNG signature, which every file starts with.
inline constexpr unsigned char png_file_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The length of the image header (IHDR), the chunk that follows the signature.
inline constexpr std::uint32_t png_header_length = 13;

// The bytes of the filtered rows that the image data of this header inflates to: a filter byte
// and the packed pixels of each row, of each pass for an interlaced image. 0 for a colour type
// or depth PNG does not have.
std::uint64_t png_raw_image_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                  std::uint8_t bit_depth, bool interlaced);

// A chunk as the walker hands it over: its header has been read, its data and CRC come next.
struct PngChunk
{
    enum class Kind {
        header,       // IHDR, always the first
        palette,      // PLTE
        transparency, // the first tRNS where it belongs and of its legal size
        image_data,   // IDAT
        after_image_data, // the first chunk after the image data: the walk ends here
    };
    Kind kind = Kind::header;
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};

// Walks a PNG file's chunk layout for the decoder. It keeps the bounds on the work a layout can
// cause: every chunk counts, a chunk the preview does not use is passed over unread (a sparse
// file may hold gigabytes of them in a few kilobytes), the passes beyond the read buffer are
// counted, and the compressed image data may not outgrow what the header's image can hold.
//
// What it refuses, it refuses through the input (its failure() says why): an unknown critical
// chunk (whatever the bytes of its type), a first chunk other than a 13-byte IHDR, a second IHDR,
// IEND before the image data. A tRNS where it does not belong (a colour type with alpha, before
// PLTE in a palette image, after the first) or of another size than its colour type allows is
// passed over unread, as libspng passes over it. Once the image data has ended nothing is read:
// what follows it never changes the picture.
class PngChunkWalker
{
public:
    explicit PngChunkWalker(PreviewInput &input);

    // Reads the signature. False when the file does not start with it (nothing is taken then).
    bool read_signature();

    // Reads the header of the next chunk that a decoder uses, passing over the others, and
    // leaves the input at its data. False at the end of the file (the input has not failed) or
    // when the walk is refused or a read failed.
    bool next(PngChunk &chunk);

    // Passes over the rest of the chunk whose header next() gave (its data and CRC), unread.
    bool skip(const PngChunk &chunk);

    // The first image data chunk has been met.
    bool in_image_data() const { return in_image_data_; }

    // The walk was refused by one of the preview's bounds (chunks, passes, image data), or for
    // damage to the layout.
    bool bound_reached() const { return bound_reached_; }
    bool found_damage() const { return found_damage_; }

private:
    bool refuse(QString why);
    bool refuse_at_bound(QString why);
    bool pass_over(std::uint64_t bytes);
    bool read_header_fields();
    bool transparency_counts(const PngChunk &chunk) const;

    PreviewInput &input_;
    std::uint64_t chunks_ = 0;
    std::uint64_t seeks_ = 0;
    std::uint64_t image_data_left_ = 0;
    std::uint8_t colour_type_ = 0;
    std::uint32_t palette_entries_ = 0;
    bool header_seen_ = false;
    bool palette_seen_ = false;
    bool transparency_seen_ = false;
    bool in_image_data_ = false;
    bool image_data_ended_ = false;
    bool bound_reached_ = false;
    bool found_damage_ = false;
};

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the fast reader delivers: rows of `row_bytes` exactly as libspng's SPNG_FMT_RAW gives
// them, `channels` samples of `bit_depth` bits to a pixel, packed below 8 bits, big-endian at 16,
// the transparent colour not applied. The palette and the tRNS chunk come as the file stores them.
struct PngFastHeader
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t bit_depth = 0;
    bool interlaced = false; // Adam7
    int channels = 0;
    std::size_t row_bytes = 0;
    std::uint32_t palette_entries = 0;
    std::array<std::uint8_t, 3 * 256> palette{}; // red, green and blue of each entry
    std::uint32_t transparency_bytes = 0; // 0: no tRNS chunk
    std::array<std::uint8_t, 256> transparency{};

    // The transparent colour's `index`th sample (grey, or red, green, blue), as stored.
    std::uint16_t transparent_sample(int index) const
    {
        return std::uint16_t(transparency[std::size_t(2 * index)] << 8 | transparency[std::size_t(2 * index + 1)]);
    }
};

// Where a handed-over row lies: its Adam7 pass (1 to 7; 0 when not interlaced), its row in the image, and the image columns of its pixels (first, first + step, ...).
struct PngRowPlace { int pass = 0; std::uint32_t y = 0; std::uint32_t first_column = 0; std::uint32_t column_step = 1; std::uint32_t pixels = 0; std::size_t bytes = 0; };

class PreviewInput;

// A fast decoder for the layouts that are not interlaced: grey at every depth, palette, grey+alpha,
// RGB and RGBA at 8 and 16 bits, with their palette (PLTE) and transparency (tRNS), within the
// preview's bounds on size (thumbnail.h). A suggested palette in the other colour types, and a
// palette or transparency chunk libspng may judge otherwise, are declined. It
// walks the chunks with the walker the libspng path uses (png_chunk_walker.h), so both see the
// same chunks and refuse the same layouts. It declines (read_header() false, failure() empty)
// only before the rows: the caller then decodes the file with libspng from the start, whose
// verdict and text stand. Once the rows have begun, damage is a refusal in libspng's words, and
// the file is never decoded again. It never accepts a file that libspng, fed through the same
// walker, refuses, and never gives other rows.
class PngFastReader
{
public:
    // Reads through `input`, from its current position, which is the file's start; every row is
    // charged to its work budget.
    explicit PngFastReader(PreviewInput &input);
    // `fd` is an open file positioned at its start, read through an input of the reader's own;
    // the reader neither seeks back nor closes it.
    explicit PngFastReader(int fd);
    ~PngFastReader();
    PngFastReader(const PngFastReader &) = delete;
    PngFastReader &operator=(const PngFastReader &) = delete;

    // Reads the signature and the chunks before the image data. False: declined, or refused when
    // failure() says why.
    bool read_header();
    const PngFastHeader &header() const { return header_; }

    // After read_header(): hands every row, top to bottom, to `take_row`, then judges the end of
    // the image data as libspng does: the stream may stop with the last row or go on past it,
    // but what zlib, under libspng, reads of it after that row must be sound, and every image
    // data chunk's CRC must hold. What follows the image data is never read. False: refused,
    // possibly after some rows were handed over, and failure() says why.
    bool read_rows(const std::function<void(const unsigned char *row)> &take_row);
    // The same for any image, interlaced or not: every row of every pass, in file order, with
    // where it lies.
    bool read_rows(const std::function<void(const unsigned char *row, const PngRowPlace &place)> &take_row);

    // The refusal is one of the preview's own bounds (size, pixel count, decoded bytes, work,
    // bytes read, seeks, chunk count or size, whole-decode memory), not damage.
    bool bound_reached() const;

    // Why the file is refused; empty while nothing is wrong, and after a decline.
    QString failure() const;

private:
    struct State;
    std::unique_ptr<PreviewInput> own_input_;
    std::unique_ptr<State> state_;
    PngFastHeader header_;
};

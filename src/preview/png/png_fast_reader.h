// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the reader delivers: rows of `row_bytes` (of a pass's `bytes`, interlaced) as the file
// stores them, as libspng's SPNG_FMT_RAW gives them, `channels` samples of `bit_depth` bits to a
// pixel, packed below 8 bits, big-endian at 16, the transparent colour not applied. The palette
// and the tRNS chunk come as the file stores them.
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

// The program's PNG decoder: every colour type and depth, with the palette (PLTE) and the
// transparency chunk (tRNS), interlaced (Adam7) or not, within the preview's bounds (thumbnail.h).
// It inflates with ISA-L and walks the chunks with png_chunk_walker.h. Its verdict on the chunks
// before the image data is libspng's: a palette is checked in every colour type but used only in a
// palette image (the last one, where there are two); a palette after a transparency chunk, a
// palette of more entries than the depth can index, a palette image without one, and a bad CRC in
// the header or a palette are refused; a transparency chunk whose CRC is bad is dropped.
//
// What it does not do: it is not zlib. Its verdict on the image data is ISA-L's own, over the
// bytes that make the rows and what ISA-L reads past them in the same call; on a damaged stream
// it may show a picture that zlib, and so libspng and libpng, refuse (a Huffman code that zlib
// finds incomplete), and refuse one they show (damage just past the last row, which zlib never
// reads; a stream that stops right after the bits of its last row, shorter than ISA-L's longest
// code). Past that call, only the image data chunks' CRCs are judged, and nothing after the
// image data is read.
class PngFastReader
{
public:
    // Reads through `input`, from its current position, which is the file's start; every row,
    // and every byte of compressed image data the inflater takes, is charged to its work budget.
    explicit PngFastReader(PreviewInput &input);
    // `fd` is an open file positioned at its start, read through an input of the reader's own;
    // the reader neither seeks back nor closes it.
    explicit PngFastReader(int fd);
    ~PngFastReader();
    PngFastReader(const PngFastReader &) = delete;
    PngFastReader &operator=(const PngFastReader &) = delete;

    // Reads the signature and the chunks before the image data. False: refused, and failure()
    // says why.
    bool read_header();
    const PngFastHeader &header() const { return header_; }

    // After read_header(), for an image that is not interlaced: hands every row, top to bottom,
    // to `take_row`, then reads the rest of the image data for its chunks' CRCs, which must hold;
    // the stream may stop with the last row or go on past it. What follows the image data is
    // never read. False: refused, possibly after some rows were handed over, and failure() says
    // why; and for an interlaced image, whose rows need their place.
    bool read_rows(const std::function<void(const unsigned char *row)> &take_row);
    // The same for any image, interlaced or not: every row of every pass, in file order, with
    // where it lies. A pass with no columns or no rows has no rows in the file, and none here.
    bool read_rows(const std::function<void(const unsigned char *row, const PngRowPlace &place)> &take_row);

    // The refusal is one of the preview's own bounds (size, pixel count, decoded bytes, work,
    // bytes read, seeks, chunk count or size, whole-decode memory), not damage.
    bool bound_reached() const;

    // Why the file is refused; empty while nothing is wrong.
    QString failure() const;

private:
    struct State;
    std::unique_ptr<PreviewInput> own_input_;
    std::unique_ptr<State> state_;
    PngFastHeader header_;
};

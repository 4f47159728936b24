// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the fast reader delivers: 8-bit samples, `channels` to a pixel (grey, grey+alpha, RGB or
// RGBA), rows of `row_bytes` exactly as libspng's SPNG_FMT_RAW gives them.
struct PngFastHeader
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colour_type = 0;
    int channels = 0;
    std::size_t row_bytes = 0;
};

// A fast decoder for the common PNG layout only: 8-bit grey, grey+alpha, RGB or RGBA, not
// interlaced, without tRNS, PLTE or any chunk for which libspng may refuse a file, and within the
// preview's bounds on size, chunks, seeks and image data (png_thumbnail.h). Everything else, and
// anything doubtful, it declines, and the caller decodes the file with libspng from the start. It never
// accepts a file that libspng refuses and never gives other rows. It reports no failure text:
// libspng's own decode gives that.
class PngFastReader
{
public:
    // `fd` is an open file positioned at its start; the reader neither seeks back nor closes it.
    explicit PngFastReader(int fd);
    ~PngFastReader();
    PngFastReader(const PngFastReader &) = delete;
    PngFastReader &operator=(const PngFastReader &) = delete;

    // Reads the signature and the chunks before the image data. False: declined.
    bool read_header();
    const PngFastHeader &header() const { return header_; }

    // After read_header(): hands every row, top to bottom, to `take_row`, then reads the file up
    // to its IEND. False: declined, possibly after some rows were handed over; the caller
    // discards them.
    bool read_rows(const std::function<void(const unsigned char *row)> &take_row);

    // After a decline: the file has more chunks than max_chunk_count. The chunks before were all
    // ones libspng reads on from, so its decode would stop at the same chunk; the caller need not
    // walk them again.
    bool too_many_chunks() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    PngFastHeader header_;
};

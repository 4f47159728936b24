// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Which columns and rows the interlacing passes fill, in the order the passes come.
inline constexpr std::array<int, 7> adam7_first_column = {0, 4, 0, 2, 0, 1, 0};
inline constexpr std::array<int, 7> adam7_column_step = {8, 8, 4, 4, 2, 2, 1};
inline constexpr std::array<int, 7> adam7_first_row = {0, 0, 4, 0, 2, 0, 1};
inline constexpr std::array<int, 7> adam7_row_step = {8, 8, 8, 4, 4, 2, 2};

// How many of `size` columns (or rows) start at `first` and come every `step`.
inline constexpr std::uint64_t adam7_count(std::uint64_t size, int first, int step)
{
    return size > std::uint64_t(first) ? (size - std::uint64_t(first) + std::uint64_t(step) - 1) / std::uint64_t(step) : 0;
}

// What a PNG row costs to produce, in the preview input's work units (PreviewInput::charge_work):
// a quarter of what the fast reader spends on an 8-bit sample, inflating, unfiltering and
// resampling it, about a quarter of a nanosecond on a common desktop. Each path charges every
// row it decodes, every interlace pass included, so that one budget bounds every layout in time.
// The weights were measured with bench_thumbnail's worst cases.
enum class PngRowPath {
    fast,     // the fast reader: ISA-L's inflate, 8-bit samples
    streamed, // libspng, row by row into the resampler
    expanded, // libspng expanding a transparent colour (tRNS) to an alpha sample
    nearest,  // libspng, packed rows of which only the nearest pixels are looked at
    whole,    // libspng into a whole-image buffer (interlaced); resampling it is charged apart
};

// The work of one decoded row of `columns` pixels of `samples` samples (as the decoder hands
// them over) of `bit_depth` bits (as the file stores them).
inline constexpr std::uint64_t png_row_work(std::uint64_t columns, int samples, int bit_depth, PngRowPath path)
{
    const std::uint64_t count = columns * std::uint64_t(samples);
    // libspng's calls cost about sixty nanoseconds a row, the fast reader's seven.
    std::uint64_t weight = 0;
    switch (path) {
    case PngRowPath::fast:
        return 4 * count + 28;
    case PngRowPath::nearest:
        // Only the packed bytes are inflated and unfiltered.
        return 4 * ((count * std::uint64_t(bit_depth) + 7) / 8) + 240;
    case PngRowPath::streamed:
    case PngRowPath::whole:
        // zlib's inflate is slower than ISA-L's; a 16-bit sample is two bytes to inflate, and
        // samples packed below 8 bits are unpacked one by one.
        weight = bit_depth == 16 ? 12 : bit_depth < 8 ? 14 : 6;
        break;
    case PngRowPath::expanded:
        weight = bit_depth == 16 ? 14 : bit_depth < 8 ? 14 : 7;
        break;
    }
    return weight * count + 240;
}

// The work of decoding a whole image on `path`, every pass of an interlaced one, and for a whole
// decode the resampling after it: what the rows will charge, known from the header.
inline constexpr std::uint64_t png_image_work(std::uint64_t width, std::uint64_t height, int samples, int bit_depth,
                                              bool interlaced, PngRowPath path)
{
    if (!interlaced)
        return height * png_row_work(width, samples, bit_depth, path);
    std::uint64_t work = 0;
    for (std::size_t pass = 0; pass < 7; ++pass) {
        const std::uint64_t columns = adam7_count(width, adam7_first_column[pass], adam7_column_step[pass]);
        if (columns > 0)
            work += adam7_count(height, adam7_first_row[pass], adam7_row_step[pass])
                    * png_row_work(columns, samples, bit_depth, path);
    }
    if (path == PngRowPath::whole)
        work += height * png_row_work(width, samples, bit_depth, PngRowPath::fast);
    return work;
}

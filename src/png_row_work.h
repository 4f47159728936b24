// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// What a PNG row costs to produce, in the preview input's work units (PreviewInput::charge_work):
// one unit is about what the fast reader spends on an 8-bit sample, inflating, unfiltering and
// resampling it. Each path charges every row it decodes, every interlace pass included, so that
// one budget bounds every layout in time. The weights were measured with bench_thumbnail's worst
// cases.
enum class PngRowPath {
    fast,      // the fast reader: ISA-L's inflate, 8-bit samples
    streamed,  // libspng, row by row into the resampler
    expanded,  // libspng expanding a transparent colour (tRNS) to an alpha sample
    nearest,   // libspng, packed rows of which only the nearest pixels are looked at
    whole,     // libspng into a whole-image buffer (interlaced), resampled after
};

// Every row costs a fixed amount besides its samples: the decoder's and the resampler's calls.
inline constexpr std::uint64_t png_work_per_row = 48;

// The work of one decoded row of `columns` pixels of `samples` samples of `bit_depth` bits.
inline constexpr std::uint64_t png_row_work(std::uint64_t columns, int samples, int bit_depth, PngRowPath path)
{
    std::uint64_t sample_work = columns * std::uint64_t(samples);
    switch (path) {
    case PngRowPath::fast:
        break;
    case PngRowPath::streamed:
    case PngRowPath::whole:
        // zlib's inflate is slower than ISA-L's; a 16-bit sample is two bytes to inflate and one
        // wider sample to resample.
        sample_work = sample_work * (bit_depth == 16 ? 4 : 2);
        break;
    case PngRowPath::expanded:
        sample_work = sample_work * (bit_depth == 16 ? 6 : 3);
        break;
    case PngRowPath::nearest:
        sample_work = (sample_work * std::uint64_t(bit_depth) + 7) / 8;
        break;
    }
    return sample_work + png_work_per_row;
}

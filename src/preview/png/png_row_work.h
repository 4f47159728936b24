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

// What a PNG row of `samples` 8-bit samples costs to produce, in the preview input's work units
// (PreviewInput::charge_work): a quarter of what the fast reader spends on an 8-bit sample,
// inflating, unfiltering and resampling it, about a quarter of a nanosecond on a common desktop,
// and some seven nanoseconds a row. Every row is charged, every interlace pass included, so that
// one budget bounds every layout in time. The weights were measured with bench_thumbnail's worst
// cases.
inline constexpr std::uint64_t png_row_work(std::uint64_t samples)
{
    return 4 * samples + 28;
}

// Every byte of compressed image data the inflater takes costs a unit for this many, beside the
// rows it makes, so that a stream far longer than its rows (a flood of empty blocks) is charged
// for its length. Photos compress to half their rows or less, so that this adds at most some 2% to
// their preview's work; noise, which does not compress, 3%.
inline constexpr std::uint64_t png_compressed_bytes_a_work_unit = 8;

// No encoder writes a stream much longer than what it holds: fixed Huffman codes spend at most 9
// bits on a byte, and stored blocks 5 bytes on 65535. What the inflater takes beyond this much for
// the bytes it has made is filler (empty blocks, block headers with nothing in them), which
// costs it some 380 ns a byte here and makes nothing the rows would charge: each such byte costs
// this many units, as much as on a processor three times slower, so that the budget stops a
// flood of them within its second.
inline constexpr std::uint64_t png_stream_allowance(std::uint64_t made)
{
    return made + made / 8 + 1024;
}
inline constexpr std::uint64_t png_filler_byte_work = 4096;

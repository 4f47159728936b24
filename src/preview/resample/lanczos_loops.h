// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The resampler's loops over every sample, for one sample size and channel count. Rows are
// normalised as they enter: samples become floats in the source's own units and channel layout,
// colours premultiplied by alpha (colour × alpha / maximum), so that every later step sees one
// kind of row.
struct LanczosLoops
{
    static constexpr int row_step = 32; // the rows that filter_down reads are whole steps of this

    // One source row of `width` pixels, normalised into `out`, or added to the column sums `out`.
    void (*normalise_row)(const void *samples, float *out, int width);
    void (*add_normalised_row)(const void *samples, float *sums, int width);
    // Averages blocks of `block_width` column sums, each of `block_height` rows, into pixels.
    void (*reduce_columns)(const float *sums, float *reduced, int width, int block_width, int block_height);
    // A row in its channel layout as pixels of four lanes (R, G, B, A; grey repeated in R, G and
    // B; `max_value` in A when the source is opaque), as the horizontal filter reads them.
    void (*spread_to_lanes)(const float *row, float *out, int width, float max_value);
    // One output row filtered down from `count` rows of `size` samples, whole row steps: rows
    // of floats, or rows of the source's own samples (an opaque row needs no normalising).
    void (*filter_down)(const void *const *rows, const float *weights, int count, float *out, int size);
    void (*filter_down_samples)(const void *const *rows, const float *weights, int count, float *out, int size);
    // One row of four-lane pixels filtered across: output pixel i reads `stride` pixels from
    // first[i], with the weights from lane_weights[i * stride * 4].
    void (*filter_across)(const float *input, float *output, const int *first, int output_size, int stride,
                          const float *lane_weights);
    // Rounds a filtered row to 32-bit (A)RGB pixels.
    void (*store_row)(const float *pixels, std::uint32_t *line, int width, float to_8_bits, bool has_alpha);
};

// The same loops built for any CPU of the architecture, and for x86-64 with AVX2 and FMA.
namespace lanczos_loops_portable {
const LanczosLoops &loops(int bits, int channels);
}
namespace lanczos_loops_avx2 {
const LanczosLoops &loops(int bits, int channels);
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <memory>
#include <vector>

// The filter for one axis: for each output pixel, the first input pixel it reads, how many it
// reads and their normalised weights. Every output pixel reads a whole `stride` of input pixels
// (the weights past its own taps are zero), so that the loops over them have no remainder.
struct LanczosTaps
{
    static constexpr int group = 8; // the stride is a multiple of this
    static constexpr int lanes = 4; // samples per pixel in the horizontal filter

    std::vector<int> first;
    std::vector<int> count;
    int stride = 0;
    std::vector<float> weights; // output index * stride + tap
    std::vector<float> lane_weights; // each weight four times, once for each lane

    int widest() const;
};

// `value` rounded up to a whole number of `step`s: the loops run over whole groups and vectors.
constexpr int round_up(int value, int step)
{
    return (value + step - 1) / step * step;
}

// Lanczos-3 taps, the kernel widened by the scale factor so that it is a true low-pass filter.
// Maps `input_size` pixels covering `input_extent` pixel widths (less than input_size when the
// last box-reduction block is partial) onto `output_size` pixels.
LanczosTaps lanczos_taps(int input_size, double input_extent, int output_size);

// The same, shared: the last few taps made on this thread are kept, since the previews of a
// folder's pictures, the two sides of a square one, and the two screen scales ask for the same
// taps again, and making them costs two sines a tap. A few hundred kilobytes stay held.
std::shared_ptr<const LanczosTaps> shared_lanczos_taps(int input_size, double input_extent, int output_size);

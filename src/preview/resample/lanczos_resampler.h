// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/resample/lanczos_kernel.h"

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <cstddef>
#include <memory>
#include <vector>

struct LanczosLoops;

// Shrinks an image with a Lanczos-3 filter whose kernel is widened by the scale factor, so that
// it is a true low-pass filter and leaves no aliasing. Colours are filtered premultiplied by
// their alpha, so transparent pixels leave no dark fringes.
//
// The source arrives one row at a time, top to bottom, so a caller that decodes row by row never
// holds the whole image: memory is the rows that one output row's filter window spans, plus the
// thumbnail. Each output row is filtered down as soon as its window is complete, then across;
// filtering across first would run the wider filter on every source row instead of only on the
// thumbnail's rows. Where the scale factor is large, whole blocks of source pixels are first
// averaged (an integer box reduction) so that the filter runs on an image about three times the
// target size; this costs one addition per source sample and
// keeps every pixel within 2 levels of the full filter.
//
// Written by hand: Qt's smooth scaling is not Lanczos, and no Debian library resamples rows as
// they are decoded.
class LanczosResampler
{
public:
    // Samples per pixel: grey, grey + alpha, RGB, RGBA (alpha is always the last one).
    enum class Channels { grey = 1, grey_alpha = 2, rgb = 3, rgba = 4 };

    // `bits` is 8 or 16; a 16-bit row holds quint16 samples in the host's byte order. `target`
    // must be no larger than `source` on either side, and neither may be empty. `extent`, when
    // given, is the span in source pixels that the rows cover, where their last column or row
    // stands for only part of a pixel (a JPEG reduced in its inverse DCT whose last block the
    // encoder padded): the filter then maps the target onto that span alone.
    LanczosResampler(QSize source, QSize target, Channels channels, int bits, QSizeF extent = QSizeF());

    // Takes the next source row: source.width() pixels of interleaved samples.
    void add_row(const void *samples);

    // The thumbnail once every source row was added: premultiplied ARGB32 when the source has
    // alpha, RGB32 otherwise.
    QImage take_image();

private:
    void start();
    void take_reduced_row();
    void finish_output_row(int row);

    QSize source_;
    QSize target_;
    QSizeF extent_; // the span in source pixels that the rows cover
    int channels_;
    bool has_alpha_;
    float max_value_;
    const LanczosLoops *loops_;
    int block_width_;
    int block_height_;
    int reduced_width_;
    // Opaque rows that need no box reduction are already normalised: they are kept as they came.
    bool keeps_samples_;
    // The thumbnail is the image's own size: every output pixel's weight is on its own source
    // pixel alone, and the filter is left out.
    bool same_size_;
    std::size_t row_bytes_;

    std::shared_ptr<const LanczosTaps> horizontal_taps_;
    std::shared_ptr<const LanczosTaps> vertical_taps_;

    // The reduced rows that output rows still to come read, as a ring: reduced row r is held at
    // r % ring_rows_, each in `channels_` interleaved samples (normalised floats, or the source's
    // own samples where keeps_samples_) padded to whole vectors.
    int ring_rows_ = 0;
    int ring_row_size_ = 0;
    std::vector<float> ring_;
    std::vector<float> column_sums_; // the current block row, summed down its columns
    std::vector<const void *> window_; // the ring rows that one output row reads
    // Written whole before each read, so never filled.
    std::unique_ptr<float[]> vertical_row_; // one output row filtered down, not yet across
    std::vector<float> lane_row_; // the same as four lanes per pixel, padded for the filter
    std::unique_ptr<float[]> filtered_row_;
    QImage image_;
    int rows_in_block_ = 0;
    int source_row_ = 0;
    int reduced_row_index_ = 0;
    int next_output_row_ = 0;
};

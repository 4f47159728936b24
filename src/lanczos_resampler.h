#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// Shrinks an image with a Lanczos-3 filter whose kernel is widened by the scale factor, so that
// it is a true low-pass filter and leaves no aliasing. Colours are filtered premultiplied by
// their alpha, so transparent pixels leave no dark fringes.
//
// The source arrives one row at a time, top to bottom, so a caller that decodes row by row never
// holds the whole image: memory is a few rows of the source plus the thumbnail. Where the scale
// factor is large, whole blocks of source pixels are first averaged (an integer box reduction)
// so that the filter runs on an image about `pre_reduction_gap` times the target size; this
// costs one addition per source sample and keeps every pixel within 2 levels of the full filter.
//
// Written by hand: Qt's smooth scaling is not Lanczos, and no Debian library resamples rows as
// they are decoded.
class LanczosResampler
{
public:
    // Samples per pixel: grey, grey + alpha, RGB, RGBA (alpha is always the last one).
    enum class Channels { grey = 1, grey_alpha = 2, rgb = 3, rgba = 4 };

    static constexpr double pre_reduction_gap = 3.0;

    // `bits` is 8 or 16; a 16-bit row holds host-order quint16 samples. `target` must be no
    // larger than `source` on either side, and neither may be empty.
    LanczosResampler(QSize source, QSize target, Channels channels, int bits, bool pre_reduction = true);

    // Takes the next source row: source.width() pixels of interleaved samples.
    void add_row(const void *samples);

    // The thumbnail once every source row was added: premultiplied ARGB32 when the source has
    // alpha, RGB32 otherwise.
    QImage take_image();

    // Where the source rows are box-averaged before filtering, the sizes of the blocks.
    int block_width() const { return block_width_; }
    int block_height() const { return block_height_; }

    // The filter for one axis: for each output pixel, the first input pixel it reads, how many
    // it reads and their normalised weights.
    struct Taps
    {
        std::vector<int> first;
        std::vector<int> count;
        int stride = 0;
        std::vector<float> weights; // output index * stride + tap
        std::vector<float> lane_weights; // each weight four times, once for each lane
    };
    // Maps `input_size` pixels covering `input_extent` pixel widths (less than input_size when
    // the last box-reduction block is partial) onto `output_size` pixels.
    static Taps lanczos_taps(int input_size, double input_extent, int output_size);

private:
    void filter_reduced_row();

    QSize source_;
    QSize target_;
    int channels_;
    int bits_;
    bool has_alpha_;
    float max_value_;
    int block_width_;
    int block_height_;
    int reduced_width_;

    Taps horizontal_taps_;
    Taps vertical_taps_;

    std::vector<float> column_sums_; // the current block row, summed down its columns
    std::vector<float> reduced_row_; // four lanes per pixel
    std::vector<float> filtered_row_;
    std::vector<float> output_;
    int rows_in_block_ = 0;
    int source_row_ = 0;
    int reduced_row_index_ = 0;
    int first_open_output_row_ = 0;
};

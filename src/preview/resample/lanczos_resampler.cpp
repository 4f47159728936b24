// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/resample/lanczos_resampler.h"

#include "preview/resample/lanczos_loops.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int lanes = LanczosTaps::lanes;
constexpr int largest_block = 256;

// How many source pixels of one axis are averaged into one before the filter runs: enough to
// leave the filter about three times the target's pixels.
int block_size(int source, int target)
{
    const double scale = double(source) / target;
    return std::clamp(int(scale / 3.0), 1, largest_block);
}

// The one place where the loops' build is chosen, once for the program.
const LanczosLoops &loops_for(int bits, int channels)
{
#if defined(FILE_ASSIGNER_AVX2_LOOPS)
    static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (has_avx2)
        return lanczos_loops_avx2::loops(bits, channels);
#endif
    return lanczos_loops_portable::loops(bits, channels);
}

} // namespace

LanczosResampler::LanczosResampler(QSize source, QSize target, Channels channels, int bits, QSizeF extent)
    : source_(source)
    , target_(target)
    , extent_(extent.isValid() ? extent : QSizeF(source))
    , channels_(int(channels))
    , has_alpha_(channels == Channels::grey_alpha || channels == Channels::rgba)
    , max_value_(bits == 16 ? 65535.0f : 255.0f)
    , loops_(&loops_for(bits, channels_))
    , block_width_(block_size(source.width(), target.width()))
    , block_height_(block_size(source.height(), target.height()))
    , reduced_width_((source.width() + block_width_ - 1) / block_width_)
    , keeps_samples_(block_width_ == 1 && block_height_ == 1 && !has_alpha_)
    , same_size_(target == source && extent_ == QSizeF(source))
    , row_bytes_(size_t(source.width()) * size_t(channels_) * size_t(bits / 8))
    , image_(target, has_alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
{
}

// The filters and the row buffers are made when the first row comes: a file that fails before
// its first row never pays for them.
void LanczosResampler::start()
{
    horizontal_taps_ = shared_lanczos_taps(reduced_width_, extent_.width() / block_width_, target_.width());
    vertical_taps_ = shared_lanczos_taps((source_.height() + block_height_ - 1) / block_height_,
                                  extent_.height() / block_height_, target_.height());
    ring_rows_ = vertical_taps_->widest();
    ring_row_size_ = round_up(reduced_width_ * channels_, LanczosLoops::row_step);
    // The padding past each row stays zero, so the vertical filter may run over whole vectors.
    ring_.assign(size_t(ring_rows_) * size_t(ring_row_size_), 0.0f);
    if (block_width_ != 1 || block_height_ != 1)
        column_sums_.assign(size_t(source_.width()) * size_t(channels_), 0.0f);
    window_.resize(size_t(ring_rows_));
    vertical_row_ = std::make_unique_for_overwrite<float[]>(size_t(ring_row_size_));
    // Padded so that every output pixel may read a whole stride of input pixels.
    lane_row_.assign(size_t(reduced_width_ + horizontal_taps_->stride) * lanes, 0.0f);
    filtered_row_ = std::make_unique_for_overwrite<float[]>(size_t(target_.width()) * lanes);
}

void LanczosResampler::add_row(const void *samples)
{
    if (source_row_ >= source_.height())
        return;
    if (source_row_++ == 0)
        start();
    float *ring_row = ring_.data() + size_t(reduced_row_index_ % ring_rows_) * size_t(ring_row_size_);
    if (keeps_samples_) {
        std::memcpy(ring_row, samples, row_bytes_);
        take_reduced_row();
        return;
    }
    // Without a box reduction the row goes straight into the ring.
    if (column_sums_.empty()) {
        loops_->normalise_row(samples, ring_row, source_.width());
        take_reduced_row();
        return;
    }
    loops_->add_normalised_row(samples, column_sums_.data(), source_.width());
    if (++rows_in_block_ == block_height_ || source_row_ == source_.height()) {
        loops_->reduce_columns(column_sums_.data(), ring_row, source_.width(), block_width_, rows_in_block_);
        std::fill(column_sums_.begin(), column_sums_.end(), 0.0f);
        rows_in_block_ = 0;
        take_reduced_row();
    }
}

// Every output row whose window ends at this reduced row is finished now; the windows move down
// monotonically, so the ring still holds all the rows it reads.
void LanczosResampler::take_reduced_row()
{
    const int row = reduced_row_index_++;
    const LanczosTaps &taps = *vertical_taps_;
    while (next_output_row_ < target_.height()
           && taps.first[size_t(next_output_row_)] + taps.count[size_t(next_output_row_)] <= row + 1)
        finish_output_row(next_output_row_++);
}

void LanczosResampler::finish_output_row(int output_row)
{
    const LanczosTaps &taps = *vertical_taps_;
    int first = taps.first[size_t(output_row)];
    int count = taps.count[size_t(output_row)];
    const float *weights = taps.weights.data() + size_t(output_row) * size_t(taps.stride);
    // At the image's own size the filter's other weights are some 1e-17, against 1 on the pixel
    // itself: too small to move a sample by one step of a float, so the pixel passes through
    // alone and comes out as the filter would make it, in the same steps.
    static constexpr float whole = 1.0f;
    if (same_size_) {
        first = output_row;
        count = 1;
        weights = &whole;
    }
    for (int t = 0; t < count; ++t)
        window_[size_t(t)] = ring_.data() + size_t((first + t) % ring_rows_) * size_t(ring_row_size_);
    // Four channels are already the filter's lanes. The ring's padding is zero, so whatever the
    // vertical filter writes past the row is zero too, as the horizontal filter needs.
    float *down = channels_ == lanes ? lane_row_.data() : vertical_row_.get();
    (keeps_samples_ ? loops_->filter_down_samples : loops_->filter_down)(window_.data(), weights, count, down,
                                                                         ring_row_size_);
    if (channels_ != lanes)
        loops_->spread_to_lanes(vertical_row_.get(), lane_row_.data(), reduced_width_, max_value_);
    if (!same_size_)
        loops_->filter_across(lane_row_.data(), filtered_row_.get(), horizontal_taps_->first.data(), target_.width(),
                              horizontal_taps_->stride, horizontal_taps_->lane_weights.data());

    if (image_.isNull())
        return;
    loops_->store_row(same_size_ ? lane_row_.data() : filtered_row_.get(),
                      reinterpret_cast<QRgb *>(image_.scanLine(output_row)), target_.width(), 255.0f / max_value_,
                      has_alpha_);
}

QImage LanczosResampler::take_image()
{
    // Rows whose source never arrived are black rather than uninitialised.
    if (!image_.isNull())
        for (int y = next_output_row_; y < target_.height(); ++y)
            std::memset(image_.scanLine(y), 0, size_t(target_.width()) * sizeof(QRgb));
    return std::exchange(image_, QImage());
}

#include "lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

// The loops that touch every source sample are compiled twice, for the common x86-64 desktop's
// vector units and for any x86-64, and the loader picks one. Other compilers and CPUs get the
// portable build only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

constexpr int lanes = 4;
constexpr int largest_block = 256;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double pi_x = std::numbers::pi * x;
    return std::sin(pi_x) / pi_x;
}

double lanczos3(double x)
{
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// How many source pixels of one axis are averaged into one before the filter runs.
int block_size(int source, int target, bool pre_reduction)
{
    if (!pre_reduction)
        return 1;
    const double scale = double(source) / target;
    return std::clamp(int(scale / LanczosResampler::pre_reduction_gap), 1, largest_block);
}

// Adds one source row into the column sums; colours are premultiplied by alpha on the way.
template<typename Sample, int channels>
VECTOR_CLONES void add_to_column_sums(const Sample *row, float *sums, int width, float inverse_max)
{
    if constexpr (channels == 1 || channels == 3) {
        const int samples = width * channels;
        for (int i = 0; i < samples; ++i)
            sums[i] += float(row[i]);
    } else {
        for (int x = 0; x < width; ++x) {
            const Sample *pixel = row + x * channels;
            float *sum = sums + x * channels;
            const float alpha = float(pixel[channels - 1]);
            const float weight = alpha * inverse_max;
            for (int c = 0; c < channels - 1; ++c)
                sum[c] += float(pixel[c]) * weight;
            sum[channels - 1] += alpha;
        }
    }
}

// Averages blocks of `block_width` column sums into pixels of four lanes (R, G, B, A; grey is
// repeated in R, G and B; an opaque source gets `max_value` in A).
template<int channels>
VECTOR_CLONES void reduce_columns(const float *sums, float *reduced, int width, int block_width, int block_height,
                                  float max_value)
{
    const int reduced_width = (width + block_width - 1) / block_width;
    for (int j = 0; j < reduced_width; ++j) {
        const int x0 = j * block_width;
        const int x1 = std::min(x0 + block_width, width);
        float total[channels] = {};
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                total[c] += sums[x * channels + c];
        const float scale = 1.0f / float((x1 - x0) * block_height);
        float *out = reduced + j * lanes;
        if constexpr (channels <= 2) {
            out[0] = out[1] = out[2] = total[0] * scale;
        } else {
            for (int c = 0; c < 3; ++c)
                out[c] = total[c] * scale;
        }
        out[3] = channels % 2 == 0 ? total[channels - 1] * scale : max_value;
    }
}

VECTOR_CLONES void filter_row(const float *input, float *output, const LanczosResampler::Taps &taps)
{
    const int output_size = int(taps.first.size());
    for (int i = 0; i < output_size; ++i) {
        const float *pixel = input + taps.first[size_t(i)] * lanes;
        const float *weights = taps.weights.data() + size_t(i) * size_t(taps.stride);
        const int count = taps.count[size_t(i)];
        float total[lanes] = {};
        for (int t = 0; t < count; ++t)
            for (int c = 0; c < lanes; ++c)
                total[c] += weights[t] * pixel[t * lanes + c];
        for (int c = 0; c < lanes; ++c)
            output[i * lanes + c] = total[c];
    }
}

VECTOR_CLONES void add_scaled(float *output, const float *input, float weight, int size)
{
    for (int i = 0; i < size; ++i)
        output[i] += weight * input[i];
}

std::uint8_t to_byte(float value, float limit)
{
    return std::uint8_t(std::clamp(value + 0.5f, 0.0f, limit + 0.5f));
}

} // namespace

LanczosResampler::Taps LanczosResampler::lanczos_taps(int input_size, double input_extent, int output_size)
{
    const double scale = input_extent / output_size;
    const double widening = std::max(scale, 1.0);
    const double support = 3.0 * widening;
    Taps taps;
    taps.stride = int(std::ceil(2.0 * support)) + 2;
    taps.first.resize(size_t(output_size));
    taps.count.resize(size_t(output_size));
    taps.weights.assign(size_t(output_size) * size_t(taps.stride), 0.0f);
    std::vector<double> weights(size_t(taps.stride));
    for (int i = 0; i < output_size; ++i) {
        const double centre = (i + 0.5) * scale;
        int start = std::max(int(centre - support + 0.5), 0);
        int stop = std::min(int(centre + support + 0.5), input_size);
        start = std::min(start, input_size - 1);
        stop = std::clamp(stop, start + 1, start + taps.stride);
        double total = 0.0;
        for (int j = start; j < stop; ++j) {
            weights[size_t(j - start)] = lanczos3((j + 0.5 - centre) / widening);
            total += weights[size_t(j - start)];
        }
        if (total == 0.0) {
            weights[0] = total = 1.0;
            stop = start + 1;
        }
        taps.first[size_t(i)] = start;
        taps.count[size_t(i)] = stop - start;
        for (int j = start; j < stop; ++j)
            taps.weights[size_t(i) * size_t(taps.stride) + size_t(j - start)] = float(weights[size_t(j - start)] / total);
    }
    return taps;
}

LanczosResampler::LanczosResampler(QSize source, QSize target, Channels channels, int bits, bool pre_reduction)
    : source_(source)
    , target_(target)
    , channels_(int(channels))
    , bits_(bits)
    , has_alpha_(channels == Channels::grey_alpha || channels == Channels::rgba)
    , max_value_(bits == 16 ? 65535.0f : 255.0f)
    , block_width_(block_size(source.width(), target.width(), pre_reduction))
    , block_height_(block_size(source.height(), target.height(), pre_reduction))
    , reduced_width_((source.width() + block_width_ - 1) / block_width_)
    , horizontal_taps_(lanczos_taps(reduced_width_, double(source.width()) / block_width_, target.width()))
    , vertical_taps_(lanczos_taps((source.height() + block_height_ - 1) / block_height_,
                                  double(source.height()) / block_height_, target.height()))
    , column_sums_(size_t(source.width()) * size_t(channels_), 0.0f)
    , reduced_row_(size_t(reduced_width_) * lanes)
    , filtered_row_(size_t(target.width()) * lanes)
    , output_(size_t(target.width()) * size_t(target.height()) * lanes, 0.0f)
{
}

void LanczosResampler::add_row(const void *samples)
{
    if (source_row_ >= source_.height())
        return;
    const float inverse_max = 1.0f / max_value_;
    const int width = source_.width();
    float *sums = column_sums_.data();
    if (bits_ == 16) {
        const auto *row = static_cast<const std::uint16_t *>(samples);
        switch (channels_) {
        case 1: add_to_column_sums<std::uint16_t, 1>(row, sums, width, inverse_max); break;
        case 2: add_to_column_sums<std::uint16_t, 2>(row, sums, width, inverse_max); break;
        case 3: add_to_column_sums<std::uint16_t, 3>(row, sums, width, inverse_max); break;
        default: add_to_column_sums<std::uint16_t, 4>(row, sums, width, inverse_max); break;
        }
    } else {
        const auto *row = static_cast<const std::uint8_t *>(samples);
        switch (channels_) {
        case 1: add_to_column_sums<std::uint8_t, 1>(row, sums, width, inverse_max); break;
        case 2: add_to_column_sums<std::uint8_t, 2>(row, sums, width, inverse_max); break;
        case 3: add_to_column_sums<std::uint8_t, 3>(row, sums, width, inverse_max); break;
        default: add_to_column_sums<std::uint8_t, 4>(row, sums, width, inverse_max); break;
        }
    }
    ++rows_in_block_;
    ++source_row_;
    if (rows_in_block_ == block_height_ || source_row_ == source_.height())
        finish_block_row();
}

void LanczosResampler::finish_block_row()
{
    const int width = source_.width();
    float *reduced = reduced_row_.data();
    switch (channels_) {
    case 1: reduce_columns<1>(column_sums_.data(), reduced, width, block_width_, rows_in_block_, max_value_); break;
    case 2: reduce_columns<2>(column_sums_.data(), reduced, width, block_width_, rows_in_block_, max_value_); break;
    case 3: reduce_columns<3>(column_sums_.data(), reduced, width, block_width_, rows_in_block_, max_value_); break;
    default: reduce_columns<4>(column_sums_.data(), reduced, width, block_width_, rows_in_block_, max_value_); break;
    }
    std::fill(column_sums_.begin(), column_sums_.end(), 0.0f);
    rows_in_block_ = 0;

    filter_row(reduced, filtered_row_.data(), horizontal_taps_);

    // Every output row whose window holds this reduced row takes its share of it. The windows
    // move down monotonically, so the rows before the first open one are finished.
    const int row = reduced_row_index_++;
    const int row_size = target_.width() * lanes;
    const Taps &taps = vertical_taps_;
    for (int i = first_open_output_row_; i < target_.height() && taps.first[size_t(i)] <= row; ++i) {
        const int tap = row - taps.first[size_t(i)];
        if (tap < taps.count[size_t(i)])
            add_scaled(output_.data() + size_t(i) * size_t(row_size), filtered_row_.data(),
                       taps.weights[size_t(i) * size_t(taps.stride) + size_t(tap)], row_size);
    }
    while (first_open_output_row_ < target_.height()
           && taps.first[size_t(first_open_output_row_)] + taps.count[size_t(first_open_output_row_)] <= row + 1)
        ++first_open_output_row_;
}

QImage LanczosResampler::take_image()
{
    if (output_.empty())
        return {};
    QImage image(target_, has_alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const float to_8_bits = 255.0f / max_value_;
    for (int y = 0; y < target_.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *pixel = output_.data() + size_t(y) * size_t(target_.width()) * lanes;
        for (int x = 0; x < target_.width(); ++x, pixel += lanes) {
            // Ringing can push a premultiplied colour above its alpha; it is clipped there.
            const std::uint8_t alpha = has_alpha_ ? to_byte(pixel[3] * to_8_bits, 255.0f) : 255;
            line[x] = qRgba(to_byte(pixel[0] * to_8_bits, alpha), to_byte(pixel[1] * to_8_bits, alpha),
                            to_byte(pixel[2] * to_8_bits, alpha), alpha);
        }
    }
    std::vector<float>().swap(output_);
    return image;
}

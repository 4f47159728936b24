#include "lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

// The loops that touch every source sample are compiled twice, for the common x86-64 desktop's
// vector units and for any x86-64, and the loader picks one. Other compilers and CPUs get the
// portable build only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

// Four lanes, one pixel; eight lanes, two pixels. GCC and Clang map these onto whatever vector
// unit the target has.
typedef float Pixel __attribute__((vector_size(16)));
typedef float PixelPair __attribute__((vector_size(32)));

Pixel load_pixel(const float *at)
{
    Pixel value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

constexpr int lanes = 4;
constexpr int taps_per_group = 8;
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
    } else if constexpr (channels == 4) {
        for (int x = 0; x < width; ++x) {
            const Sample *pixel = row + x * 4;
            const Pixel value = Pixel{float(pixel[0]), float(pixel[1]), float(pixel[2]), float(pixel[3])};
            const float weight = value[3] * inverse_max;
            const Pixel sum = load_pixel(sums + x * 4) + value * Pixel{weight, weight, weight, 1.0f};
            std::memcpy(sums + x * 4, &sum, sizeof sum);
        }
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

// Runs `work(row, channels)` with the row typed by its sample size and the channel count as a
// compile-time constant.
template<typename Work>
void with_samples(int bits, int channels, const void *samples, Work &&work)
{
    auto with_channels = [&](const auto *row) {
        switch (channels) {
        case 1: work(row, std::integral_constant<int, 1>()); break;
        case 2: work(row, std::integral_constant<int, 2>()); break;
        case 3: work(row, std::integral_constant<int, 3>()); break;
        default: work(row, std::integral_constant<int, 4>()); break;
        }
    };
    if (bits == 16)
        with_channels(static_cast<const std::uint16_t *>(samples));
    else
        with_channels(static_cast<const std::uint8_t *>(samples));
}

// One source row as pixels of four lanes, as reduce_columns makes them from single pixels.
template<typename Sample, int channels>
VECTOR_CLONES void expand_row(const Sample *row, float *out, int width, float inverse_max, float max_value)
{
    for (int x = 0; x < width; ++x, row += channels, out += lanes) {
        if constexpr (channels == 1) {
            out[0] = out[1] = out[2] = float(row[0]);
            out[3] = max_value;
        } else if constexpr (channels == 2) {
            const float alpha = float(row[1]);
            out[0] = out[1] = out[2] = float(row[0]) * alpha * inverse_max;
            out[3] = alpha;
        } else if constexpr (channels == 3) {
            const Pixel value = Pixel{float(row[0]), float(row[1]), float(row[2]), max_value};
            std::memcpy(out, &value, sizeof value);
        } else {
            const Pixel value = Pixel{float(row[0]), float(row[1]), float(row[2]), float(row[3])};
            const float weight = value[3] * inverse_max;
            const Pixel premultiplied = value * Pixel{weight, weight, weight, 1.0f};
            std::memcpy(out, &premultiplied, sizeof premultiplied);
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

// Every output pixel reads `stride` input pixels (the weights past its own taps are zero, and
// the input is padded), eight at a time into four running sums, so that the loop has no
// remainder and the additions do not wait on one another.
VECTOR_CLONES void filter_row(const float *input, float *output, const LanczosResampler::Taps &taps)
{
    const int output_size = int(taps.first.size());
    const int groups = taps.stride / taps_per_group;
    const float *weights = taps.lane_weights.data();
    for (int i = 0; i < output_size; ++i) {
        const float *pixel = input + taps.first[size_t(i)] * lanes;
        PixelPair totals[4] = {};
        for (int g = 0; g < groups; ++g, pixel += taps_per_group * lanes, weights += taps_per_group * lanes) {
            for (int k = 0; k < 4; ++k) {
                // Loaded through locals: a 32-byte vector in a signature would depend on the target.
                PixelPair weight;
                PixelPair value;
                std::memcpy(&weight, weights + 8 * k, sizeof weight);
                std::memcpy(&value, pixel + 8 * k, sizeof value);
                totals[k] += weight * value;
            }
        }
        const PixelPair total = (totals[0] + totals[1]) + (totals[2] + totals[3]);
        const Pixel sum = Pixel{total[0], total[1], total[2], total[3]} + Pixel{total[4], total[5], total[6], total[7]};
        std::memcpy(output + i * lanes, &sum, sizeof sum);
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
    taps.stride = (int(std::ceil(2.0 * support)) + 1 + taps_per_group) / taps_per_group * taps_per_group;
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
    taps.lane_weights.resize(taps.weights.size() * lanes);
    for (size_t k = 0; k < taps.weights.size(); ++k)
        std::fill_n(taps.lane_weights.begin() + std::ptrdiff_t(k * lanes), lanes, taps.weights[k]);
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
    // Padded so that every output pixel may read a whole stride of input pixels.
    , reduced_row_(size_t(reduced_width_ + horizontal_taps_.stride) * lanes, 0.0f)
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
    // Without pre-reduction the row goes straight into the filter's four lanes.
    const bool direct = block_width_ == 1 && block_height_ == 1;
    with_samples(bits_, channels_, samples, [&](const auto *row, auto channels) {
        using Sample = std::remove_cv_t<std::remove_pointer_t<decltype(row)>>;
        if (direct)
            expand_row<Sample, channels()>(row, reduced_row_.data(), width, inverse_max, max_value_);
        else
            add_to_column_sums<Sample, channels()>(row, column_sums_.data(), width, inverse_max);
    });
    ++source_row_;
    if (direct) {
        filter_reduced_row();
        return;
    }
    ++rows_in_block_;
    if (rows_in_block_ == block_height_ || source_row_ == source_.height()) {
        with_samples(8, channels_, nullptr, [&](const auto *, auto channels) {
            reduce_columns<channels()>(column_sums_.data(), reduced_row_.data(), width, block_width_, rows_in_block_,
                                       max_value_);
        });
        std::fill(column_sums_.begin(), column_sums_.end(), 0.0f);
        rows_in_block_ = 0;
        filter_reduced_row();
    }
}

void LanczosResampler::filter_reduced_row()
{
    filter_row(reduced_row_.data(), filtered_row_.data(), horizontal_taps_);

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

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The loops that touch every source sample are compiled twice, for the common x86-64 desktop's
// vector units and for any x86-64, and the loader picks one. Other compilers and CPUs get the
// portable build only, and so does a build that tests the portable loops on any machine.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(FILE_ASSIGNER_PORTABLE_LOOPS)
#define HAS_V3_BUILD 1
#else
#define HAS_V3_BUILD 0
#endif

#if HAS_V3_BUILD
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

constexpr int lanes = LanczosTaps::lanes;
constexpr int taps_per_group = LanczosTaps::group;
constexpr int largest_block = 256;

// How many source pixels of one axis are averaged into one before the filter runs: enough to
// leave the filter about three times the target's pixels.
int block_size(int source, int target)
{
    const double scale = double(source) / target;
    return std::clamp(int(scale / 3.0), 1, largest_block);
}

float sample_value(std::uint8_t sample)
{
    return float(sample);
}

float sample_value(std::uint16_t sample)
{
    return float(sample);
}

// Adds one source row into the column sums; colours are premultiplied by alpha on the way.
template<typename Sample, int channels>
VECTOR_CLONES void add_to_column_sums(const Sample *row, float *sums, int width, float inverse_max)
{
    if constexpr (channels == 1 || channels == 3) {
        const int samples = width * channels;
        for (int i = 0; i < samples; ++i)
            sums[i] += sample_value(row[i]);
    } else if constexpr (channels == 4) {
        for (int x = 0; x < width; ++x) {
            const Sample *pixel = row + x * 4;
            const Pixel value = Pixel{sample_value(pixel[0]), sample_value(pixel[1]), sample_value(pixel[2]),
                                      sample_value(pixel[3])};
            const float weight = value[3] * inverse_max;
            const Pixel sum = load_pixel(sums + x * 4) + value * Pixel{weight, weight, weight, 1.0f};
            std::memcpy(sums + x * 4, &sum, sizeof sum);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const Sample *pixel = row + x * channels;
            float *sum = sums + x * channels;
            const float alpha = sample_value(pixel[channels - 1]);
            const float weight = alpha * inverse_max;
            for (int c = 0; c < channels - 1; ++c)
                sum[c] += sample_value(pixel[c]) * weight;
            sum[channels - 1] += alpha;
        }
    }
}

// Where GCC's vectorised build of a portable loop is poor, the x86-64-v3 build is written with
// intrinsics instead; MULTIVERSIONED marks the portable one so that the loader picks between them.
#if HAS_V3_BUILD
#define MULTIVERSIONED __attribute__((target("default")))
#else
#define MULTIVERSIONED
#endif

// Adds a row of 8-bit RGBA pixels into integer column sums, colours premultiplied by alpha (not
// yet divided by its maximum). Exact: a premultiplied sample is at most 255 × 255, and a block of
// at most largest_block rows keeps the sums within 32 bits.
MULTIVERSIONED void add_premultiplied(const std::uint8_t *row, std::uint32_t *sums, int width)
{
    for (int x = 0; x < width; ++x, row += 4, sums += 4) {
        const std::uint32_t alpha = row[3];
        for (int c = 0; c < 3; ++c)
            sums[c] += std::uint32_t(row[c]) * alpha;
        sums[3] += alpha;
    }
}

#if HAS_V3_BUILD
__attribute__((target("arch=x86-64-v3")))
void add_premultiplied(const std::uint8_t *row, std::uint32_t *sums, int width)
{
    // Each pixel's alpha in its three colour lanes and 1 in its alpha lane; the 16-bit products
    // cannot overflow.
    const __m256i alpha_lanes = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1,
                                                 6, 7, 6, 7, 6, 7, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1);
    const __m256i one_in_alpha = _mm256_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i samples = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * x)));
        const __m256i factors = _mm256_or_si256(_mm256_shuffle_epi8(samples, alpha_lanes), one_in_alpha);
        const __m256i products = _mm256_mullo_epi16(samples, factors);
        auto *at = reinterpret_cast<__m256i *>(sums + 4 * x);
        _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at),
                                                 _mm256_cvtepu16_epi32(_mm256_castsi256_si128(products))));
        _mm256_storeu_si256(at + 1, _mm256_add_epi32(_mm256_loadu_si256(at + 1),
                                                     _mm256_cvtepu16_epi32(_mm256_extracti128_si256(products, 1))));
    }
    for (; x < width; ++x) {
        const std::uint32_t alpha = row[4 * x + 3];
        for (int c = 0; c < 3; ++c)
            sums[4 * x + c] += std::uint32_t(row[4 * x + c]) * alpha;
        sums[4 * x + 3] += alpha;
    }
}
#endif

// The same for 8-bit rows of any layout, in integers.
template<int channels>
VECTOR_CLONES void add_to_integer_sums(const std::uint8_t *row, std::uint32_t *sums, int width)
{
    if constexpr (channels == 1 || channels == 3) {
        const int samples = width * channels;
        for (int i = 0; i < samples; ++i)
            sums[i] += row[i];
    } else {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *pixel = row + x * channels;
            std::uint32_t *sum = sums + x * channels;
            const std::uint32_t alpha = pixel[channels - 1];
            for (int c = 0; c < channels - 1; ++c)
                sum[c] += std::uint32_t(pixel[c]) * alpha;
            sum[channels - 1] += alpha;
        }
    }
}

// Runs `work(channels)` with the channel count as a compile-time constant.
template<typename Work>
void with_channels(int channels, Work &&work)
{
    switch (channels) {
    case 1: work(std::integral_constant<int, 1>()); break;
    case 2: work(std::integral_constant<int, 2>()); break;
    case 3: work(std::integral_constant<int, 3>()); break;
    default: work(std::integral_constant<int, 4>()); break;
    }
}

// Runs `work(row, channels)` with the row typed by its sample size and the channel count as a
// compile-time constant.
template<typename Work>
void with_samples(int bits, int channels, const void *samples, Work &&work)
{
    with_channels(channels, [&](auto count) {
        if (bits == 16)
            work(static_cast<const std::uint16_t *>(samples), count);
        else
            work(static_cast<const std::uint8_t *>(samples), count);
    });
}

// One source row as floats in its own channel layout, premultiplied where it has alpha.
template<typename Sample, int channels>
VECTOR_CLONES void convert_row(const Sample *row, float *out, int width, float inverse_max)
{
    if constexpr (channels == 1 || channels == 3) {
        const int samples = width * channels;
        for (int i = 0; i < samples; ++i)
            out[i] = sample_value(row[i]);
    } else if constexpr (channels == 2) {
        for (int x = 0; x < width; ++x) {
            const float alpha = sample_value(row[2 * x + 1]);
            out[2 * x] = sample_value(row[2 * x]) * alpha * inverse_max;
            out[2 * x + 1] = alpha;
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const Sample *pixel = row + x * 4;
            const Pixel value = Pixel{sample_value(pixel[0]), sample_value(pixel[1]), sample_value(pixel[2]),
                                      sample_value(pixel[3])};
            const float weight = value[3] * inverse_max;
            const Pixel premultiplied = value * Pixel{weight, weight, weight, 1.0f};
            std::memcpy(out + x * 4, &premultiplied, sizeof premultiplied);
        }
    }
}

// Averages blocks of `block_width` column sums into pixels of the same channel layout; colours
// are scaled by `colour_scale` as well.
template<typename Sum, int channels>
VECTOR_CLONES void reduce_columns(const Sum *sums, float *reduced, int width, int block_width, int block_height,
                                  float colour_scale)
{
    const int reduced_width = (width + block_width - 1) / block_width;
    for (int j = 0; j < reduced_width; ++j) {
        const int x0 = j * block_width;
        const int x1 = std::min(x0 + block_width, width);
        // Integer sums of a block stay within 32 bits, by the bound on blocks.
        Sum total[channels] = {};
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                total[c] += sums[x * channels + c];
        const float scale = 1.0f / float((x1 - x0) * block_height);
        for (int c = 0; c < channels; ++c)
            reduced[j * channels + c] = float(total[c]) * (channels % 2 == 0 && c == channels - 1 ? scale : scale * colour_scale);
    }
}

// Samples per step of the vertical filter: whole vectors, four of them in flight.
constexpr int vertical_step = 32;

// One output row filtered down: the weighted sum of `count` reduced rows, `size` samples each
// (a multiple of vertical_step). Every weight is applied to a whole step of samples held in
// registers, so the rows are read once and the sums never go through memory.
VECTOR_CLONES void filter_down(const float *const *rows, const float *weights, int count, float *out, int size)
{
    for (int k = 0; k < size; k += vertical_step) {
        PixelPair totals[4] = {};
        for (int t = 0; t < count; ++t) {
            const float w = weights[t];
            const PixelPair weight = PixelPair{w, w, w, w, w, w, w, w};
            const float *row = rows[t] + k;
            for (int j = 0; j < 4; ++j) {
                PixelPair value;
                std::memcpy(&value, row + 8 * j, sizeof value);
                totals[j] += weight * value;
            }
        }
        std::memcpy(out + k, totals, sizeof totals);
    }
}

// The same for rows of 8-bit samples, kept as they were decoded: a quarter of the memory traffic
// of floats, which is what bounds this loop once the rows no longer fit the first-level cache.
// GCC widens bytes to floats one at a time when it vectorises portable code, which would cost
// more than the reads it saves, so the x86-64-v3 build is written with its intrinsics.
MULTIVERSIONED void filter_down(const std::uint8_t *const *rows, const float *weights, int count, float *out, int size)
{
    for (int k = 0; k < size; k += vertical_step) {
        float totals[vertical_step] = {};
        for (int t = 0; t < count; ++t) {
            const float weight = weights[t];
            const std::uint8_t *row = rows[t] + k;
            for (int i = 0; i < vertical_step; ++i)
                totals[i] += weight * float(row[i]);
        }
        std::memcpy(out + k, totals, sizeof totals);
    }
}

#if HAS_V3_BUILD
__attribute__((target("arch=x86-64-v3")))
void filter_down(const std::uint8_t *const *rows, const float *weights, int count, float *out, int size)
{
    for (int k = 0; k < size; k += vertical_step) {
        __m256 totals[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int t = 0; t < count; ++t) {
            const __m256 weight = _mm256_set1_ps(weights[t]);
            const std::uint8_t *row = rows[t] + k;
            for (int j = 0; j < 4; ++j) {
                const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 8 * j));
                totals[j] = _mm256_fmadd_ps(weight, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), totals[j]);
            }
        }
        for (int j = 0; j < 4; ++j)
            _mm256_storeu_ps(out + k + 8 * j, totals[j]);
    }
}
#endif

// One row in its channel layout as pixels of four lanes (R, G, B, A; grey is repeated in R, G
// and B; an opaque source gets `max_value` in A), as the horizontal filter reads them.
template<int channels>
VECTOR_CLONES void spread_to_lanes(const float *row, float *out, int width, float max_value)
{
    for (int x = 0; x < width; ++x, row += channels, out += lanes) {
        if constexpr (channels <= 2) {
            out[0] = out[1] = out[2] = row[0];
        } else {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
        }
        out[3] = channels % 2 == 0 ? row[channels - 1] : max_value;
    }
}

// Every output pixel reads `stride` input pixels (the weights past its own taps are zero, and
// the input is padded), eight at a time into four running sums, so that the loop has no
// remainder and the additions do not wait on one another.
VECTOR_CLONES void filter_row(const float *input, float *output, const LanczosTaps &taps)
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

// Rounds one filtered row to 8-bit pixels. Ringing can push a premultiplied colour above its
// alpha; it is clipped there. Written without branches: the clipping is common near edges.
VECTOR_CLONES void store_row(const float *pixels, QRgb *line, int width, float to_8_bits, bool has_alpha)
{
    for (int x = 0; x < width; ++x, pixels += lanes) {
        const auto rounded = [&](int lane, float limit) {
            return std::uint32_t(std::min(std::max(pixels[lane] * to_8_bits + 0.5f, 0.0f), limit + 0.5f));
        };
        const std::uint32_t alpha = has_alpha ? rounded(3, 255.0f) : 255u;
        const float limit = float(alpha);
        line[x] = alpha << 24 | rounded(0, limit) << 16 | rounded(1, limit) << 8 | rounded(2, limit);
    }
}

} // namespace

namespace {

int round_up(int value, int step)
{
    return (value + step - 1) / step * step;
}

} // namespace

LanczosResampler::LanczosResampler(QSize source, QSize target, Channels channels, int bits)
    : source_(source)
    , target_(target)
    , channels_(int(channels))
    , bits_(bits)
    , has_alpha_(channels == Channels::grey_alpha || channels == Channels::rgba)
    , max_value_(bits == 16 ? 65535.0f : 255.0f)
    , block_width_(block_size(source.width(), target.width()))
    , block_height_(block_size(source.height(), target.height()))
    , reduced_width_((source.width() + block_width_ - 1) / block_width_)
    , horizontal_taps_(lanczos_taps(reduced_width_, double(source.width()) / block_width_, target.width()))
    , vertical_taps_(lanczos_taps((source.height() + block_height_ - 1) / block_height_,
                                  double(source.height()) / block_height_, target.height()))
    , ring_rows_(vertical_taps_.widest())
    , ring_row_size_(round_up(reduced_width_ * channels_, vertical_step))
    , keeps_bytes_(block_width_ == 1 && block_height_ == 1 && bits == 8
                   && (channels == Channels::grey || channels == Channels::rgb))
    // The padding past each row stays zero, so the vertical filter may run over whole vectors.
    , ring_(keeps_bytes_ ? 0 : size_t(ring_rows_) * size_t(ring_row_size_), 0.0f)
    , byte_ring_(keeps_bytes_ ? size_t(ring_rows_) * size_t(ring_row_size_) : 0, 0)
    , column_sums_((block_width_ == 1 && block_height_ == 1) || bits == 8 ? 0 : size_t(source.width()) * size_t(channels_),
                   0.0f)
    , integer_sums_((block_width_ == 1 && block_height_ == 1) || bits != 8 ? 0 : size_t(source.width()) * size_t(channels_),
                    0u)
    , vertical_row_(size_t(ring_row_size_))
    // Padded so that every output pixel may read a whole stride of input pixels.
    , lane_row_(size_t(reduced_width_ + horizontal_taps_.stride) * lanes, 0.0f)
    , filtered_row_(size_t(target.width()) * lanes)
    , image_(target, has_alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
{
}

void LanczosResampler::add_row(const void *samples)
{
    if (source_row_ >= source_.height())
        return;
    const float inverse_max = 1.0f / max_value_;
    const int width = source_.width();
    // Without pre-reduction the row goes straight into the ring.
    const bool direct = block_width_ == 1 && block_height_ == 1;
    const size_t ring_offset = size_t(reduced_row_index_ % ring_rows_) * size_t(ring_row_size_);
    if (keeps_bytes_) {
        std::memcpy(byte_ring_.data() + ring_offset, samples, size_t(width) * size_t(channels_));
        ++source_row_;
        take_reduced_row();
        return;
    }
    float *ring_row = ring_.data() + ring_offset;
    with_samples(bits_, channels_, samples, [&](const auto *row, auto channels) {
        using Sample = std::remove_cv_t<std::remove_pointer_t<decltype(row)>>;
        if (direct)
            convert_row<Sample, channels()>(row, ring_row, width, inverse_max);
        else if constexpr (std::is_same_v<Sample, std::uint8_t> && channels() == 4)
            add_premultiplied(row, integer_sums_.data(), width);
        else if constexpr (std::is_same_v<Sample, std::uint8_t>)
            add_to_integer_sums<channels()>(row, integer_sums_.data(), width);
        else
            add_to_column_sums<Sample, channels()>(row, column_sums_.data(), width, inverse_max);
    });
    ++source_row_;
    if (direct) {
        take_reduced_row();
        return;
    }
    ++rows_in_block_;
    if (rows_in_block_ == block_height_ || source_row_ == source_.height()) {
        with_channels(channels_, [&](auto channels) {
            if (bits_ == 8) {
                // The integer sums hold colours times alpha, not yet divided by its maximum.
                reduce_columns<std::uint32_t, channels()>(integer_sums_.data(), ring_row, width, block_width_,
                                                          rows_in_block_, has_alpha_ ? inverse_max : 1.0f);
            } else {
                reduce_columns<float, channels()>(column_sums_.data(), ring_row, width, block_width_, rows_in_block_,
                                                  1.0f);
            }
        });
        std::fill(column_sums_.begin(), column_sums_.end(), 0.0f);
        std::fill(integer_sums_.begin(), integer_sums_.end(), 0u);
        rows_in_block_ = 0;
        take_reduced_row();
    }
}

// Every output row whose window ends at this reduced row is finished now; the windows move down
// monotonically, so the ring still holds all the rows it reads.
void LanczosResampler::take_reduced_row()
{
    const int row = reduced_row_index_++;
    const LanczosTaps &taps = vertical_taps_;
    while (next_output_row_ < target_.height()
           && taps.first[size_t(next_output_row_)] + taps.count[size_t(next_output_row_)] <= row + 1)
        finish_output_row(next_output_row_++);
}

void LanczosResampler::finish_output_row(int output_row)
{
    const LanczosTaps &taps = vertical_taps_;
    const int first = taps.first[size_t(output_row)];
    const int count = taps.count[size_t(output_row)];
    // Four channels are already the filter's lanes.
    float *down = channels_ == lanes ? lane_row_.data() : vertical_row_.data();
    const float *weights = taps.weights.data() + size_t(output_row) * size_t(taps.stride);
    if (keeps_bytes_) {
        std::vector<const std::uint8_t *> rows(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t)
            rows[size_t(t)] = byte_ring_.data() + size_t((first + t) % ring_rows_) * size_t(ring_row_size_);
        filter_down(rows.data(), weights, count, down, ring_row_size_);
    } else {
        std::vector<const float *> rows(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t)
            rows[size_t(t)] = ring_.data() + size_t((first + t) % ring_rows_) * size_t(ring_row_size_);
        filter_down(rows.data(), weights, count, down, ring_row_size_);
    }
    // The ring's padding is zero, so whatever the vertical filter wrote past the row is zero too,
    // as the horizontal filter needs.
    if (channels_ != lanes) {
        with_channels(channels_, [&](auto channels) {
            spread_to_lanes<channels()>(vertical_row_.data(), lane_row_.data(), reduced_width_, max_value_);
        });
    }
    filter_row(lane_row_.data(), filtered_row_.data(), horizontal_taps_);

    if (image_.isNull())
        return;
    store_row(filtered_row_.data(), reinterpret_cast<QRgb *>(image_.scanLine(output_row)), target_.width(),
              255.0f / max_value_, has_alpha_);
}

QImage LanczosResampler::take_image()
{
    // Rows whose source never arrived are black rather than uninitialised.
    if (!image_.isNull())
        for (int y = next_output_row_; y < target_.height(); ++y)
            std::memset(image_.scanLine(y), 0, size_t(target_.width()) * sizeof(QRgb));
    return std::exchange(image_, QImage());
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Built twice into one program: for any CPU, and (with LANCZOS_LOOPS=lanczos_loops_avx2) for
// AVX2 and FMA. So nothing here calls an inline function defined elsewhere, the standard
// library's templates included: the linker keeps one copy of such a function for both builds,
// and it might keep the one that needs AVX2.

#include "preview/resample/lanczos_loops.h"

#include "preview/resample/lanczos_kernel.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#ifndef LANCZOS_LOOPS
#define LANCZOS_LOOPS lanczos_loops_portable
#endif

namespace LANCZOS_LOOPS {
namespace {

// Four lanes, one pixel; eight lanes, two pixels. GCC and Clang map these onto whatever vector
// unit the target has.
typedef float Pixel __attribute__((vector_size(16)));
typedef float PixelPair __attribute__((vector_size(32)));

constexpr int lanes = LanczosTaps::lanes;
constexpr int taps_per_group = LanczosTaps::group;
constexpr int vertical_step = LanczosLoops::row_step; // four vectors in flight

float smaller(float a, float b)
{
    return b < a ? b : a;
}

float larger(float a, float b)
{
    return a < b ? b : a;
}

// The only place where colours are premultiplied. Alpha is the last channel.
template<typename Sample, int channels, bool adds>
void normalise(const void *samples, float *out, int width)
{
    const Sample *row = static_cast<const Sample *>(samples);
    if constexpr (channels % 2 == 1) {
        const int count = width * channels;
        for (int i = 0; i < count; ++i)
            out[i] = (adds ? out[i] : 0.0f) + float(row[i]);
    } else {
        constexpr float inverse_max = sizeof(Sample) == 1 ? 1.0f / 255.0f : 1.0f / 65535.0f;
        int x = 0;
#if defined(__AVX2__)
        // Eight samples at a time, each colour weighted by its pixel's alpha, each alpha by 1:
        // the sums of the loop after it, without taking the lanes apart.
        const __m256 ones = _mm256_set1_ps(1.0f);
        for (; x + 8 / channels <= width; x += 8 / channels, row += 8, out += 8) {
            __m256i widened;
            if constexpr (sizeof(Sample) == 1)
                widened = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row)));
            else
                widened = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
            const __m256 value = _mm256_cvtepi32_ps(widened);
            const __m256 scaled = _mm256_mul_ps(value, _mm256_set1_ps(inverse_max));
            const __m256 weight
                = channels == 4 ? _mm256_blend_ps(_mm256_permute_ps(scaled, 0xff), ones, 0x88)
                                : _mm256_blend_ps(_mm256_permute_ps(scaled, 0xf5), ones, 0xaa);
            __m256 sum = _mm256_mul_ps(value, weight);
            if constexpr (adds)
                sum = _mm256_add_ps(_mm256_loadu_ps(out), sum);
            _mm256_storeu_ps(out, sum);
        }
#endif
        for (; x < width; ++x, row += channels, out += channels) {
            const float alpha = float(row[channels - 1]);
            const float weight = alpha * inverse_max;
            for (int c = 0; c < channels - 1; ++c)
                out[c] = (adds ? out[c] : 0.0f) + float(row[c]) * weight;
            out[channels - 1] = (adds ? out[channels - 1] : 0.0f) + alpha;
        }
    }
}

template<int channels>
void reduce_columns(const float *sums, float *reduced, int width, int block_width, int block_height)
{
    for (int x0 = 0; x0 < width; x0 += block_width, reduced += channels) {
        const int x1 = x0 + block_width < width ? x0 + block_width : width;
        float total[channels] = {};
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                total[c] += sums[x * channels + c];
        const float scale = 1.0f / float((x1 - x0) * block_height);
        for (int c = 0; c < channels; ++c)
            reduced[c] = total[c] * scale;
    }
}

template<int channels>
void spread_to_lanes(const float *row, float *out, int width, float max_value)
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

// Eight samples of a row as floats. GCC 12 widens bytes and 16-bit samples to floats one at a
// time, even in a vector build, so the AVX2 build says how.
// (Written to a reference: a 32-byte vector returned by value would depend on the target.)
template<typename Sample>
void widen_eight(const Sample *at, PixelPair &value)
{
    if constexpr (sizeof(Sample) == sizeof(float)) {
        std::memcpy(&value, at, sizeof value);
#if defined(__AVX2__)
    } else if constexpr (sizeof(Sample) == 1) {
        value = PixelPair(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)))));
    } else {
        value = PixelPair(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)))));
#else
    } else {
        // Copied out: the ring keeps these samples in storage allocated as floats.
        Sample samples[8];
        std::memcpy(samples, at, sizeof samples);
        for (int i = 0; i < 8; ++i)
            value[i] = float(samples[i]);
#endif
    }
}

// Every weight is applied to a whole step of samples held in registers, so the rows are read
// once and the sums never go through memory.
template<typename Sample>
void filter_down(const void *const *rows, const float *weights, int count, float *out, int size)
{
    for (int k = 0; k < size; k += vertical_step) {
        PixelPair totals[4] = {};
        for (int t = 0; t < count; ++t) {
            const float w = weights[t];
            const PixelPair weight = PixelPair{w, w, w, w, w, w, w, w};
            const Sample *row = static_cast<const Sample *>(rows[t]) + k;
            for (int j = 0; j < 4; ++j) {
                PixelPair value;
                widen_eight(row + 8 * j, value);
                totals[j] += weight * value;
            }
        }
        std::memcpy(out + k, totals, sizeof totals);
    }
}

// Every output pixel reads a whole stride of input pixels (the weights past its own taps are
// zero, and the input is padded), eight at a time into four running sums, so that the loop has
// no remainder and the additions do not wait on one another.
void filter_across(const float *input, float *output, const int *first, int output_size, int stride,
                   const float *weights)
{
    const int groups = stride / taps_per_group;
    for (int i = 0; i < output_size; ++i) {
        const float *pixel = input + first[i] * lanes;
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

// Ringing can push a premultiplied colour above its alpha; it is clipped there. Written without
// branches: the clipping is common near edges.
void store_row(const float *pixels, std::uint32_t *line, int width, float to_8_bits, bool has_alpha)
{
    for (int x = 0; x < width; ++x, pixels += lanes) {
        const auto rounded = [&](int lane, float limit) {
            return std::uint32_t(smaller(larger(pixels[lane] * to_8_bits + 0.5f, 0.0f), limit + 0.5f));
        };
        const std::uint32_t alpha = has_alpha ? rounded(3, 255.0f) : 255u;
        const float limit = float(alpha);
        line[x] = alpha << 24 | rounded(0, limit) << 16 | rounded(1, limit) << 8 | rounded(2, limit);
    }
}

template<typename Sample, int channels>
constexpr LanczosLoops loops_for{
    &normalise<Sample, channels, false>,
    &normalise<Sample, channels, true>,
    &reduce_columns<channels>,
    &spread_to_lanes<channels>,
    &filter_down<float>,
    &filter_down<Sample>,
    &filter_across,
    &store_row,
};

// By sample size (8 or 16 bits), then channel count.
const LanczosLoops tables[2][4] = {
    {loops_for<std::uint8_t, 1>, loops_for<std::uint8_t, 2>, loops_for<std::uint8_t, 3>, loops_for<std::uint8_t, 4>},
    {loops_for<std::uint16_t, 1>, loops_for<std::uint16_t, 2>, loops_for<std::uint16_t, 3>,
     loops_for<std::uint16_t, 4>},
};

} // namespace

const LanczosLoops &loops(int bits, int channels)
{
    return tables[bits == 16 ? 1 : 0][channels - 1];
}

} // namespace LANCZOS_LOOPS

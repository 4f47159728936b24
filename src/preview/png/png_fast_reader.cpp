// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Written by hand because no Debian library decodes PNG with a fast inflate: libpng and libspng
// both inflate with zlib, the slowest inflate in Debian, which is most of their decode time.
// ISA-L inflates the same streams two to three times faster; this file is only the PNG around it.

#include "preview/png/png_fast_reader.h"

#include "preview/contract/thumbnail.h"
#include "preview/png/png_chunk_walker.h"
#include "preview/png/png_failure_texts.h"
#include "preview/png/png_row_work.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

namespace texts = png_failure_texts;

// PNG's own limit on the width and height.
constexpr std::uint32_t max_png_number = 0x7fffffffu;

// Inflated rows are unfiltered in batches of about this size: ISA-L is fastest with room to write,
// and below malloc's mmap threshold (128 KiB) the batch comes from the heap, not as fresh pages
// that each cost a fault on every preview.
constexpr std::size_t batch_bytes = std::size_t(96) << 10;

std::uint32_t big_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::uint32_t crc_of(std::uint32_t crc, const unsigned char *bytes, std::size_t size)
{
    return crc32_gzip_refl(crc, bytes, size);
}

// The CRC of a chunk's type, which the walker has already taken from the input.
std::uint32_t crc_of_type(std::uint32_t type)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(type >> 24), static_cast<unsigned char>(type >> 16),
                                    static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type)};
    return crc_of(0, bytes, 4);
}

struct Chunk
{
    PngChunk header;
    std::uint32_t length = 0; // of its data, still to read
    std::uint32_t crc = 0; // of what has been read of it so far
};

#if defined(__SSE2__)
// The filters whose bytes depend on the pixel before, a whole pixel of 3 to 8 bytes at a time in
// 16-bit lanes: each pixel waits for the one before it, but its bytes are worked on together and
// without a branch, where the byte loop below mispredicts Paeth's choice on every other byte of a
// photo. The results are the byte loop's exactly.
namespace pixel_filters {

// A pixel is loaded and stored in 4 or 8 bytes: a 3- or 6-byte one with the first bytes of the
// next, whose lanes the filter leaves as they are, so that they are stored back unchanged.
template<int bpp>
constexpr int lane_bytes = bpp <= 4 ? 4 : 8;

template<int bytes>
__m128i load(const unsigned char *at)
{
    if constexpr (bytes == 4) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(value)), _mm_setzero_si128());
    } else {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)), _mm_setzero_si128());
    }
}

template<int bytes>
void store(unsigned char *at, __m128i pixel)
{
    const __m128i packed = _mm_packus_epi16(pixel, pixel);
    if constexpr (bytes == 4) {
        const auto value = std::uint32_t(_mm_cvtsi128_si32(packed));
        std::memcpy(at, &value, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at), packed);
    }
}

__m128i absolute(__m128i value)
{
    return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

// What Sub, Average or Paeth adds to a pixel's filtered bytes, from the pixel before it (a), the
// one above (b) and the one above that (c), each a pixel's bytes in 16-bit lanes. Each pixel waits
// for this from the one before it, so the steps from a to the result are kept few: two choices
// made side by side, then one between them.
template<int filter>
__m128i predictor(__m128i left, __m128i up, __m128i upper_left)
{
    if constexpr (filter == 1) {
        return left;
    } else if constexpr (filter == 3) {
        return _mm_srli_epi16(_mm_add_epi16(left, up), 1);
    } else {
        // Paeth: the one of a, b, c nearest to a + b - c, in that order on a tie: a where its
        // distance is no more than either other's, else b where its is no more than c's.
        const __m128i up_minus_corner = _mm_sub_epi16(up, upper_left);
        const __m128i left_minus_corner = _mm_sub_epi16(left, upper_left);
        const __m128i to_left = absolute(up_minus_corner);
        const __m128i to_up = absolute(left_minus_corner);
        const __m128i to_corner = absolute(_mm_add_epi16(up_minus_corner, left_minus_corner));
        const __m128i not_left = _mm_cmpgt_epi16(to_left, _mm_min_epi16(to_up, to_corner));
        const __m128i not_up = _mm_cmpgt_epi16(to_up, to_corner);
        const __m128i up_or_corner = _mm_or_si128(_mm_and_si128(not_up, upper_left), _mm_andnot_si128(not_up, up));
        return _mm_or_si128(_mm_and_si128(not_left, up_or_corner), _mm_andnot_si128(not_left, left));
    }
}

// For Paeth, whose wait from pixel to pixel is the longest, the lanes past the pixel's own are
// kept zero in its filtered bytes, in the pixel above and so in the pixels before: the predictor
// is then zero there with no mask on the way from one pixel to the next, and the store puts the
// next pixel's bytes back. Sub and Average wait so little that the masks this takes off the way
// cost more than they save; their predictor is masked instead.
template<int filter>
constexpr bool clears_other_lanes = filter == 4;

template<int filter>
__m128i own_lanes(__m128i pixel, __m128i own)
{
    if constexpr (clears_other_lanes<filter>)
        return _mm_and_si128(pixel, own);
    else
        return pixel;
}

// A pixel unfiltered: its filtered bytes plus the filter's predictor in its own lanes, in 16-bit
// lanes whose high bytes are zero, so that a byte addition keeps each sum to a byte. `filtered`
// and `up` have been through own_lanes().
template<int filter>
__m128i unfiltered(__m128i filtered, __m128i own, __m128i left, __m128i up, __m128i upper_left)
{
    const __m128i predicted = predictor<filter>(left, up, upper_left);
    if constexpr (clears_other_lanes<filter>)
        return _mm_add_epi8(filtered, predicted);
    else
        return _mm_add_epi8(filtered, _mm_and_si128(predicted, own));
}

// What is stored of an unfiltered pixel: with the bytes of the pixel after it as they were.
template<int filter>
__m128i to_store(__m128i made, __m128i filtered, __m128i own)
{
    if constexpr (clears_other_lanes<filter>)
        return _mm_or_si128(made, _mm_andnot_si128(own, filtered));
    else
        return made;
}

// Sub, Average or Paeth over the row's pixels from `begin` to where a pixel's lanes would reach
// past `size`; returns where it stopped, for the byte loop to finish.
template<int bpp, int filter>
std::size_t unfilter_pixels(unsigned char *row, const unsigned char *prior, std::size_t size)
{
    constexpr int bytes = lane_bytes<bpp>;
    // All ones in the pixel's own lanes.
    const __m128i own = _mm_srli_si128(_mm_set1_epi32(-1), 16 - 2 * bpp);
    __m128i left = _mm_setzero_si128(); // a: the pixel before, unfiltered
    __m128i upper_left = _mm_setzero_si128(); // c
    // Each pixel's filtered bytes are loaded before the pixel ahead of it is stored: a load that
    // overlapped that wider store would wait for it to reach the cache.
    std::size_t i = 0;
    __m128i next = bytes <= size ? load<bytes>(row) : _mm_setzero_si128();
    for (; i + bytes <= size; i += bpp) {
        const __m128i filtered = next;
        if (i + bpp + bytes <= size)
            next = load<bytes>(row + i + bpp);
        const __m128i up = filter == 1 ? _mm_setzero_si128() : own_lanes<filter>(load<bytes>(prior + i), own); // b
        left = unfiltered<filter>(own_lanes<filter>(filtered, own), own, left, up, upper_left);
        upper_left = up;
        store<bytes>(row + i, to_store<filter>(left, filtered, own));
    }
    return i;
}

// The same over two rows filtered alike, the second under the first, a pixel of each in one
// register: the first row's pixel k in the low four lanes, the second row's pixel k - 2 in the
// high four. Each pixel waits for the one before it in its row, so one row alone leaves the vector
// unit idle most of the time; two rows keep it twice as busy. The second row's pixels above are
// the first row's from two steps before, still in a register. For pixels of 2 to 4 bytes;
// returns where both rows' byte loops begin.
template<int bpp, int filter>
std::size_t unfilter_pixel_pairs(unsigned char *first, unsigned char *second, const unsigned char *prior,
                                 std::size_t size)
{
    static_assert(lane_bytes<bpp> == 4);
    if (size < 4)
        return 0;
    const std::size_t pixels = (size - 4) / bpp + 1;
    const __m128i one_pixel = _mm_srli_si128(_mm_set1_epi32(-1), 16 - 2 * bpp);
    const __m128i own = _mm_unpacklo_epi64(one_pixel, one_pixel);
    const auto load_low = [](const unsigned char *at) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return _mm_cvtsi32_si128(int(value));
    };
    // A row's lanes hold zeros before its first pixel and after its last: its a and c are then
    // zero for its first pixel, as the filters want.
    const auto filtered_pair = [&](std::size_t k) {
        const __m128i low = k < pixels ? load_low(first + k * bpp) : _mm_setzero_si128();
        const __m128i high = k >= 2 && k - 2 < pixels ? load_low(second + (k - 2) * bpp) : _mm_setzero_si128();
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(low, high), _mm_setzero_si128());
    };
    __m128i left = _mm_setzero_si128();
    __m128i upper_left = _mm_setzero_si128();
    __m128i left_before = _mm_setzero_si128(); // left one step back
    __m128i next = filtered_pair(0);
    for (std::size_t k = 0; k < pixels + 2; ++k) {
        const __m128i filtered = next;
        // Loaded before the stores below, which overlap them for 3-byte pixels.
        next = filtered_pair(k + 1);
        __m128i up = _mm_setzero_si128();
        if constexpr (filter != 1) {
            const __m128i above_first
                = k < pixels ? own_lanes<filter>(_mm_unpacklo_epi8(load_low(prior + k * bpp), _mm_setzero_si128()), one_pixel)
                             : _mm_setzero_si128();
            // left_before still holds the first row's pixel k - 2 in its low lanes.
            up = _mm_unpacklo_epi64(above_first, k >= 2 ? left_before : _mm_setzero_si128());
        }
        const __m128i made = unfiltered<filter>(own_lanes<filter>(filtered, own), own, left, up, upper_left);
        upper_left = up;
        left_before = left;
        left = made;
        const __m128i stored = to_store<filter>(made, filtered, own);
        const __m128i packed = _mm_packus_epi16(stored, stored);
        if (k < pixels) {
            const auto value = std::uint32_t(_mm_cvtsi128_si32(packed));
            std::memcpy(first + k * bpp, &value, 4);
        }
        if (k >= 2) {
            const auto value = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
            std::memcpy(second + (k - 2) * bpp, &value, 4);
        }
    }
    return pixels * bpp;
}

// The same for pixels of 6 or 8 bytes, which fill a register alone: a register for each row,
// the second row one pixel behind the first, so that the two rows' waits overlap. The second
// row's pixels above are the first row's from one and two steps before.
template<int bpp, int filter>
std::size_t unfilter_wide_pixel_pairs(unsigned char *first, unsigned char *second, const unsigned char *prior,
                                      std::size_t size)
{
    static_assert(lane_bytes<bpp> == 8);
    if (size < 8)
        return 0;
    const std::size_t pixels = (size - 8) / bpp + 1;
    const __m128i own = _mm_srli_si128(_mm_set1_epi32(-1), 16 - 2 * bpp);
    const __m128i zero = _mm_setzero_si128();
    __m128i first_left = zero;
    __m128i first_upper_left = zero;
    __m128i first_before = zero; // the first row's pixel before first_left
    __m128i second_left = zero;
    // Each pixel's filtered bytes are loaded before the pixel ahead of it is stored, as above.
    __m128i first_next = load<8>(first);
    __m128i second_next = load<8>(second);
    for (std::size_t k = 0; k <= pixels; ++k) {
        if (k >= 1) {
            // The second row's pixel k - 1, under the first row's pixel k - 1 (first_left).
            const __m128i filtered = second_next;
            if (k < pixels)
                second_next = load<8>(second + k * bpp);
            const __m128i made = unfiltered<filter>(own_lanes<filter>(filtered, own), own, second_left,
                                                         first_left, first_before);
            second_left = made;
            store<8>(second + (k - 1) * bpp, to_store<filter>(made, filtered, own));
        }
        if (k < pixels) {
            const __m128i filtered = first_next;
            if (k + 1 < pixels)
                first_next = load<8>(first + (k + 1) * bpp);
            const __m128i up = filter == 1 ? zero : own_lanes<filter>(load<8>(prior + k * bpp), own);
            const __m128i made
                = unfiltered<filter>(own_lanes<filter>(filtered, own), own, first_left, up, first_upper_left);
            first_upper_left = up;
            first_before = first_left;
            first_left = made;
            store<8>(first + k * bpp, to_store<filter>(made, filtered, own));
        }
    }
    return pixels * bpp;
}

// Sub or Average over two rows of pixels of 2 to 4 bytes, placed as in unfilter_pixel_pairs() but
// a byte a sample: the mean of two bytes rounded down is their mean rounded up (pavgb) less the
// low bit of their difference, so the pixels are never widened to 16 bits and back, which took
// most of the pair loop's steps for these short filters.
template<int bpp, int filter>
std::size_t byte_pixel_pairs(unsigned char *first, unsigned char *second, const unsigned char *prior, std::size_t size)
{
    static_assert(lane_bytes<bpp> == 4);
    if (size < 4)
        return 0;
    const std::size_t pixels = (size - 4) / bpp + 1;
    const __m128i one_pixel = _mm_cvtsi32_si128(int(0xffffffffu >> (32 - 8 * bpp)));
    const __m128i own = _mm_unpacklo_epi32(one_pixel, one_pixel);
    const __m128i low_bits = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    const auto load_low = [](const unsigned char *at) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return _mm_cvtsi32_si128(int(value));
    };
    const auto filtered_pair = [&](std::size_t k) {
        const __m128i low = k < pixels ? load_low(first + k * bpp) : zero;
        const __m128i high = k >= 2 && k - 2 < pixels ? load_low(second + (k - 2) * bpp) : zero;
        return _mm_unpacklo_epi32(low, high);
    };
    __m128i left = zero;
    __m128i left_before = zero; // left one step back: the first row's pixel k - 2 in its low bytes
    __m128i next = filtered_pair(0);
    for (std::size_t k = 0; k < pixels + 2; ++k) {
        const __m128i filtered = next;
        // Loaded before the stores below, which overlap them for 3-byte pixels.
        next = filtered_pair(k + 1);
        __m128i predicted = left;
        if constexpr (filter == 3) {
            const __m128i up
                = _mm_unpacklo_epi32(k < pixels ? load_low(prior + k * bpp) : zero, k >= 2 ? left_before : zero);
            predicted = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), low_bits));
        }
        const __m128i made = _mm_add_epi8(filtered, _mm_and_si128(predicted, own));
        left_before = left;
        left = made;
        if (k < pixels) {
            const auto value = std::uint32_t(_mm_cvtsi128_si32(made));
            std::memcpy(first + k * bpp, &value, 4);
        }
        if (k >= 2) {
            const auto value = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(made, 4)));
            std::memcpy(second + (k - 2) * bpp, &value, 4);
        }
    }
    return pixels * bpp;
}

// Two rows filtered alike, in the pair loop for their pixel size; returns where both rows' byte
// loops begin.
template<int bpp, int filter>
std::size_t pixel_pairs(unsigned char *first, unsigned char *second, const unsigned char *prior, std::size_t size)
{
    if constexpr (lane_bytes<bpp> == 8)
        return unfilter_wide_pixel_pairs<bpp, filter>(first, second, prior, size);
    else if constexpr (filter != 4)
        return byte_pixel_pairs<bpp, filter>(first, second, prior, size);
    else
        return unfilter_pixel_pairs<bpp, filter>(first, second, prior, size);
}

} // namespace pixel_filters
#endif

// Paeth's predictor: the one of a (left), b (above) and c (above left) nearest to a + b - c, in
// that order on a tie.
//
// Chosen without a branch: in a photo the choice changes from byte to byte as if at random, and a
// mispredicted branch cost the byte loops more than the rest of their work.
int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // All ones where b is nearer than a, or c than b: each a choice by mask.
    const int not_left = -int(pa > std::min(pb, pc));
    const int not_up = -int(pb > pc);
    const int up_or_corner = (c & not_up) | (b & ~not_up);
    return (up_or_corner & not_left) | (a & ~not_left);
}

// The byte loops of the filters, from `start` on: the whole row, or what the pixel loops left.
// `bpp` is the bytes per pixel, a constant so that each loop is compiled for its own pixel size.
template<int bpp>
bool unfilter_bytes(unsigned char filter, unsigned char *row, const unsigned char *prior, std::size_t size,
                    std::size_t start)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = std::max<std::size_t>(start, bpp); i < size; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = start; i < size; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = start; i < std::min<std::size_t>(bpp, size); ++i)
            row[i] = std::uint8_t(row[i] + (prior[i] >> 1));
        for (std::size_t i = std::max<std::size_t>(start, bpp); i < size; ++i)
            row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = start; i < std::min<std::size_t>(bpp, size); ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        for (std::size_t i = std::max<std::size_t>(start, bpp); i < size; ++i) {
            row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
        }
        return true;
    default:
        return false;
    }
}

// Rows are unfiltered in place; `prior` is the row above, all zero above the first.
template<int bpp>
bool unfilter(unsigned char filter, unsigned char *row, const unsigned char *prior, std::size_t size)
{
    // Where the byte loops begin: past the pixels the vector loop took.
    std::size_t start = 0;
#if defined(__SSE2__)
    if constexpr (bpp >= 3) {
        if (filter == 1)
            start = pixel_filters::unfilter_pixels<bpp, 1>(row, prior, size);
        else if (filter == 3)
            start = pixel_filters::unfilter_pixels<bpp, 3>(row, prior, size);
        else if (filter == 4)
            start = pixel_filters::unfilter_pixels<bpp, 4>(row, prior, size);
    }
#endif
    return unfilter_bytes<bpp>(filter, row, prior, size, start);
}

using Unfilter = bool (*)(unsigned char, unsigned char *, const unsigned char *, std::size_t);

// Filters work on whole bytes: a pixel packed below 8 bits counts as one.
Unfilter unfilter_for(int bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 1:
        return unfilter<1>;
    case 2:
        return unfilter<2>;
    case 3:
        return unfilter<3>;
    case 4:
        return unfilter<4>;
    case 6:
        return unfilter<6>;
    default:
        return unfilter<8>;
    }
}

// Two rows filtered alike (`filter`), `second` under `first`, unfiltered in place together; false
// for a filter type PNG does not have. The caller pairs rows only where that is faster than one
// row at a time.
using UnfilterTwo = bool (*)(unsigned char filter, unsigned char *first, unsigned char *second,
                             const unsigned char *prior, std::size_t size);

#if defined(__SSE2__)
template<int bpp>
bool unfilter_two(unsigned char filter, unsigned char *first, unsigned char *second, const unsigned char *prior,
                  std::size_t size)
{
    std::size_t start = 0;
    if (filter == 1)
        start = pixel_filters::pixel_pairs<bpp, 1>(first, second, prior, size);
    else if (filter == 3)
        start = pixel_filters::pixel_pairs<bpp, 3>(first, second, prior, size);
    else if (filter == 4)
        start = pixel_filters::pixel_pairs<bpp, 4>(first, second, prior, size);
    return unfilter_bytes<bpp>(filter, first, prior, size, start)
           && unfilter_bytes<bpp>(filter, second, first, size, start);
}
#endif

// Average or Paeth over two rows of 1-byte pixels, a byte of each in turn, all in registers:
// each row's bytes wait for the byte before them, and the two rows' waits overlap.
template<int filter>
void unfilter_byte_pairs(unsigned char *first, unsigned char *second, const unsigned char *prior, std::size_t size)
{
    const auto predictor = [](int a, int b, int c) { return filter == 3 ? (a + b) >> 1 : paeth(a, b, c); };
    int first_left = 0;
    int first_upper_left = 0;
    int second_left = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int above = prior[i];
        const int made_first = (first[i] + predictor(first_left, above, first_upper_left)) & 0xff;
        const int made_second = (second[i] + predictor(second_left, made_first, first_left)) & 0xff;
        first[i] = std::uint8_t(made_first);
        second[i] = std::uint8_t(made_second);
        first_upper_left = above;
        first_left = made_first;
        second_left = made_second;
    }
}

// The other filters on 1-byte pixels go one row after the other: Sub's byte loop is as fast as a
// pair, and None's and Up's bytes wait for nothing.
bool unfilter_two_grey(unsigned char filter, unsigned char *first, unsigned char *second, const unsigned char *prior,
                       std::size_t size)
{
    if (filter == 3) {
        unfilter_byte_pairs<3>(first, second, prior, size);
        return true;
    }
    if (filter == 4) {
        unfilter_byte_pairs<4>(first, second, prior, size);
        return true;
    }
    return unfilter_bytes<1>(filter, first, prior, size, 0) && unfilter_bytes<1>(filter, second, first, size, 0);
}

// Null where rows are unfiltered one at a time: pixels of 2 bytes or more, without SSE2.
UnfilterTwo unfilter_two_for(int bytes_per_pixel)
{
    if (bytes_per_pixel == 1)
        return unfilter_two_grey;
#if defined(__SSE2__)
    if (bytes_per_pixel == 2)
        return unfilter_two<2>;
    if (bytes_per_pixel == 3)
        return unfilter_two<3>;
    if (bytes_per_pixel == 4)
        return unfilter_two<4>;
    if (bytes_per_pixel == 6)
        return unfilter_two<6>;
    if (bytes_per_pixel == 8)
        return unfilter_two<8>;
#endif
    return nullptr;
}

// The depths PNG allows for a colour type, as bits; 0 for a colour type it does not have.
unsigned allowed_depths(std::uint8_t colour_type)
{
    switch (colour_type) {
    case 0:
        return 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16;
    case 3:
        return 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8;
    case 2:
    case 4:
    case 6:
        return 1u << 8 | 1u << 16;
    default:
        return 0;
    }
}

// The samples a pixel of a colour type has in the file.
int channels_of(std::uint8_t colour_type)
{
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

} // namespace


struct PngFastReader::State
{
    explicit State(PreviewInput &input) : input(input), walker(input) {}

    PreviewInput &input;
    PngChunkWalker walker;
    Chunk chunk;
    bool header_read = false;
    bool image_data_ended = false; // the image data chunks have all been read
    bool transparency_seen = false; // a tRNS chunk, even one dropped for its checksum
    std::array<unsigned char, 2> zlib_header{};
    std::uint64_t stream_bytes = 0;
    std::uint64_t uncharged_bytes = 0; // of the stream, fewer than png_compressed_bytes_a_work_unit
    std::uint64_t filler_charged = 0; // bytes of the stream beyond png_stream_allowance() charged
    std::unique_ptr<inflate_state> inflate;
    QString failure;
    // Refused by one of the preview's bounds, not for damage.
    bool bound_reached = false;

    // Refuses the file for `why`, or for the input's failure when it has failed (a read error, or
    // a budget spent): that came first.
    bool fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = input.failed() ? input.failure() : why;
        return false;
    }

    bool fail_at_bound(const QString &why)
    {
        bound_reached = bound_reached || !input.failed();
        return fail(why);
    }

    // The walk stopped: refused, or the file ended.
    bool fail_walk() { return fail(texts::cut_short()); }

    // Reads the next chunk's header into `chunk`.
    bool next_chunk()
    {
        if (!walker.next(chunk.header))
            return false;
        chunk.length = chunk.header.length;
        chunk.crc = crc_of_type(chunk.header.type);
        return true;
    }

    bool check_crc()
    {
        if (!input.need(4))
            return fail(texts::cut_short());
        if (big_endian(input.data()) != chunk.crc)
            return fail(texts::bad_checksum());
        input.take(4);
        return true;
    }

    // Reads a chunk whole (it fits the buffer), with its CRC, which `sound` says holds; its data
    // stays at input.data() until the next read. Null when the file ends or a read fails.
    const unsigned char *read_small_chunk(bool &sound)
    {
        if (!input.need(std::size_t(chunk.length) + 4)) {
            fail(texts::cut_short());
            return nullptr;
        }
        const unsigned char *data = input.data();
        chunk.crc = crc_of(chunk.crc, data, chunk.length);
        sound = big_endian(data + chunk.length) == chunk.crc;
        input.take(std::size_t(chunk.length) + 4);
        return data;
    }

    // Makes more image data available: the rest of the current IDAT chunk, or the next one. At
    // the end of the image data sets image_data_ended.
    bool more_image_data()
    {
        while (chunk.length == 0) {
            if (!check_crc())
                return false;
            if (!next_chunk() || chunk.header.kind != PngChunk::Kind::image_data) {
                if (input.failed())
                    return fail(QString());
                image_data_ended = true;
                return true;
            }
        }
        return input.available() > 0 || input.need(1) || fail(texts::cut_short());
    }

    // ISA-L takes a zlib header that declares a window over 32 KiB, which zlib refuses; the
    // header's other rules are checked here too, in the same place.
    bool zlib_header_is_sound() const
    {
        const unsigned method = zlib_header[0];
        const unsigned flags = zlib_header[1];
        return (method & 0x0f) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0 && (flags & 0x20) == 0;
    }

    // Runs the inflater once over what is at hand of the current IDAT chunk. False when it failed
    // or could make no progress.
    bool inflate_step()
    {
        if (!image_data_ended && input.available() == 0 && chunk.length > 0 && !input.need(1))
            return fail(texts::cut_short());
        inflate_state &s = *inflate;
        if (image_data_ended)
            return inflate_held_bits();
        const std::uint32_t offered = std::uint32_t(std::min<std::size_t>(input.available(), chunk.length));
        s.next_in = const_cast<unsigned char *>(input.data());
        s.avail_in = offered;
        const std::uint32_t room = s.avail_out;
        const int result = isal_inflate(&s);
        // ISA-L's verdict stands, also on what it reads past the last row in the call that makes
        // it: the bytes it makes in a call that fails are not to be trusted.
        if (result != ISAL_DECOMP_OK)
            return fail(texts::bad_image_data());
        const std::uint32_t consumed = offered - s.avail_in;
        const unsigned char *bytes = input.data();
        for (std::uint32_t i = 0; i < consumed && stream_bytes + i < 2; ++i)
            zlib_header[std::size_t(stream_bytes + i)] = bytes[i];
        if (stream_bytes < 2 && stream_bytes + consumed >= 2 && !zlib_header_is_sound())
            return fail(texts::bad_image_data());
        stream_bytes += consumed;
        chunk.crc = crc_of(chunk.crc, bytes, consumed);
        chunk.length -= consumed;
        input.take(consumed);
        uncharged_bytes += consumed;
        if (!input.charge_work(uncharged_bytes / png_compressed_bytes_a_work_unit + filler_work()))
            return fail(QString());
        uncharged_bytes %= png_compressed_bytes_a_work_unit;
        return consumed > 0 || s.avail_out != room || fail(texts::image_data_too_short());
    }

    // The work of the stream's bytes beyond what an encoder spends on the bytes made so far that
    // has not been charged yet.
    std::uint64_t filler_work()
    {
        const std::uint64_t allowed = png_stream_allowance(inflate->total_out);
        const std::uint64_t filler = stream_bytes > allowed ? stream_bytes - allowed : 0;
        const std::uint64_t work = filler > filler_charged ? (filler - filler_charged) * png_filler_byte_work : 0;
        filler_charged = std::max(filler_charged, filler);
        return work;
    }

    // The image data has ended, and the rows have not: ISA-L makes what it can of the bits it
    // holds. It decodes a code only with as many bits at hand as its longest code might take, so
    // a stream that stops right after the bits of its last row, with no end of block and no
    // checksum (which zlib inflates all the same), is refused as too short: ISA-L's verdict.
    bool inflate_held_bits()
    {
        inflate_state &s = *inflate;
        const std::uint32_t room = s.avail_out;
        s.next_in = nullptr;
        s.avail_in = 0;
        const int result = isal_inflate(&s);
        if (result != ISAL_DECOMP_OK)
            return fail(texts::bad_image_data());
        return s.avail_out != room || fail(texts::image_data_too_short());
    }

    // Fills `size` bytes of `out` with inflated image data.
    bool inflate_into(unsigned char *out, std::size_t size)
    {
        inflate_state &s = *inflate;
        s.next_out = out;
        s.avail_out = std::uint32_t(size);
        while (s.avail_out > 0) {
            if (s.block_state == ISAL_BLOCK_FINISH)
                return fail(texts::image_data_too_short());
            if (!image_data_ended && chunk.length == 0 && !more_image_data())
                return false;
            if (!inflate_step())
                return false;
        }
        return true;
    }

    // After the last row the rest of the image data is read only for its chunks' CRCs, from
    // input.data() on; the chunk after the image data is never read.
    bool finish_stream()
    {
        while (!image_data_ended) {
            while (chunk.length > 0) {
                if (!input.need(1))
                    return fail(texts::cut_short());
                const std::size_t taken = std::min<std::size_t>(input.available(), chunk.length);
                chunk.crc = crc_of(chunk.crc, input.data(), taken);
                input.take(taken);
                chunk.length -= std::uint32_t(taken);
            }
            if (!check_crc())
                return false;
            if (!next_chunk() || chunk.header.kind != PngChunk::Kind::image_data) {
                if (input.failed())
                    return fail(QString());
                break;
            }
            chunk.length = chunk.header.length;
        }
        return true;
    }

    // Reads the image header's fields and checks them as libspng does, then the preview's bounds.
    bool read_image_header(PngFastHeader &header)
    {
        if (!next_chunk())
            return fail_walk();
        bool sound = false;
        const unsigned char *fields = read_small_chunk(sound);
        if (!fields)
            return false;
        if (!sound)
            return fail(texts::bad_checksum());
        header.width = big_endian(fields);
        header.height = big_endian(fields + 4);
        header.bit_depth = fields[8];
        header.colour_type = fields[9];
        if (header.width == 0 || header.width > max_png_number)
            return fail(texts::bad_width());
        if (header.height == 0 || header.height > max_png_number)
            return fail(texts::bad_height());
        if (allowed_depths(header.colour_type) == 0)
            return fail(texts::bad_colour_type());
        // A depth beyond 16 is no PNG's; the shift below would be undefined for it.
        if (header.bit_depth > 16 || (allowed_depths(header.colour_type) >> header.bit_depth & 1) == 0)
            return fail(texts::bad_bit_depth());
        if (fields[10] != 0)
            return fail(texts::bad_compression_method());
        if (fields[11] != 0)
            return fail(texts::bad_filter_method());
        if (fields[12] > 1)
            return fail(texts::bad_interlace_method());
        header.interlaced = fields[12] == 1;
        header.channels = channels_of(header.colour_type);
        header.row_bytes = (std::size_t(header.width) * std::size_t(header.channels) * header.bit_depth + 7) / 8;

        const QSize size(int(header.width), int(header.height));
        if (QString refused = image_size_failure(size); !refused.isEmpty())
            return fail_at_bound(refused);
        const std::uint64_t raw_bytes = png_raw_image_bytes(header.width, header.height, header.colour_type,
                                                            header.bit_depth, header.interlaced);
        if (raw_bytes > max_decoded_bytes)
            return fail_at_bound(texts::too_many_decoded_bytes(header.width, header.height, raw_bytes, max_decoded_bytes));
        // The preview shrinks an interlaced image from the whole of it, bar the palette and 1-bit
        // ones, whose nearest pixels it takes as the passes come.
        if (header.interlaced && header.colour_type != 3 && header.bit_depth != 1) {
            const std::uint64_t whole_bytes = std::uint64_t(header.row_bytes) * header.height;
            if (QString refused = whole_decode_failure(size, whole_bytes, QStringLiteral("z przeplotem "));
                !refused.isEmpty())
                return fail_at_bound(refused);
        }
        return true;
    }

    // Reads the chunks up to the image data, keeping the palette and the transparency chunk,
    // with libspng's verdicts: a palette is checked in every colour type but used only in a
    // palette image, where the last one counts; it must not follow a transparency chunk; a
    // transparency chunk whose CRC is bad is dropped.
    bool read_palette_and_transparency(PngFastHeader &header)
    {
        for (;;) {
            if (!next_chunk())
                return fail_walk();
            const std::uint32_t length = chunk.header.length;
            switch (chunk.header.kind) {
            case PngChunk::Kind::image_data:
                if (header.colour_type == 3 && header.palette_entries == 0)
                    return fail(texts::missing_palette());
                return true;
            case PngChunk::Kind::palette: {
                if (transparency_seen)
                    return fail(texts::palette_out_of_place());
                const std::uint32_t entries = length / 3;
                if (length % 3 != 0 || entries == 0 || entries > 256
                    || (header.colour_type == 3 && entries > (1u << header.bit_depth)))
                    return fail(texts::bad_palette());
                bool sound = false;
                const unsigned char *data = read_small_chunk(sound);
                if (!data)
                    return false;
                if (!sound)
                    return fail(texts::bad_checksum());
                if (header.colour_type == 3) {
                    std::memcpy(header.palette.data(), data, length);
                    header.palette_entries = entries;
                }
                break;
            }
            case PngChunk::Kind::transparency: {
                // The walker has checked where it stands and its size.
                transparency_seen = true;
                bool sound = false;
                const unsigned char *data = read_small_chunk(sound);
                if (!data)
                    return false;
                if (sound) {
                    std::memcpy(header.transparency.data(), data, length);
                    header.transparency_bytes = length;
                }
                break;
            }
            case PngChunk::Kind::header:
            case PngChunk::Kind::after_image_data:
                // The walker gives neither before the image data.
                return fail(texts::cut_short());
            }
        }
    }
};

namespace {

std::uint64_t file_size_of(int fd)
{
    struct stat status{};
    return ::fstat(fd, &status) == 0 && status.st_size > 0 ? std::uint64_t(status.st_size) : 0;
}

} // namespace

PngFastReader::PngFastReader(PreviewInput &input) : state_(std::make_unique<State>(input)) {}

PngFastReader::PngFastReader(int fd)
    : own_input_(std::make_unique<PreviewInput>(fd, file_size_of(fd), QByteArray()))
    , state_(std::make_unique<State>(*own_input_))
{
}

PngFastReader::~PngFastReader() = default;

bool PngFastReader::bound_reached() const
{
    const State &state = *state_;
    if (state.bound_reached || state.walker.bound_reached())
        return true;
    // The input's own refusals are all budgets: bytes, seeks, work.
    return state.input.failed() && state.input.read_error() == 0 && !state.walker.found_damage();
}

QString PngFastReader::failure() const
{
    if (!state_->failure.isEmpty())
        return state_->failure;
    return state_->input.failure();
}

bool PngFastReader::read_header()
{
    State &state = *state_;
    if (state.header_read || !state.failure.isEmpty())
        return false;
    if (!state.walker.read_signature())
        return state.fail(texts::not_png());
    PngFastHeader header;
    if (!state.read_image_header(header) || !state.read_palette_and_transparency(header))
        return false;
    state.header_read = true;
    header_ = header;
    return true;
}

namespace {

// Palette and 1-bit images are handed over packed, and only their packed bytes are worked on;
// the others are charged for the samples the thumbnail makes of them, an alpha sample for the
// transparent colour included. A 16-bit sample is two bytes to inflate and unfilter and is
// swapped: bench_thumbnail's 16-bit worst cases spend 1.75 times an 8-bit sample's time on it.
std::uint64_t png_fast_row_work(const PngFastHeader &header, std::uint64_t columns, std::size_t row_bytes)
{
    if (header.colour_type == 3 || header.bit_depth == 1)
        return png_row_work(row_bytes);
    const std::uint64_t samples = columns * std::uint64_t(header.channels + (header.transparency_bytes > 0 ? 1 : 0));
    const std::uint64_t wide_extra = header.bit_depth == 16 ? 3 * samples : 0;
    return png_row_work(samples) + wide_extra;
}

// One pass of an interlaced image, or the whole of one that is not.
struct Pass
{
    PngRowPlace place; // of its first row
    std::uint32_t rows = 0;
    std::uint32_t row_step = 1;
};

std::vector<Pass> passes_of(const PngFastHeader &header)
{
    std::vector<Pass> passes;
    const auto bytes_of = [&](std::uint64_t columns) {
        return std::size_t((columns * std::uint64_t(header.channels) * header.bit_depth + 7) / 8);
    };
    if (!header.interlaced) {
        Pass pass;
        pass.place.pixels = header.width;
        pass.place.bytes = header.row_bytes;
        pass.rows = header.height;
        passes.push_back(pass);
        return passes;
    }
    for (std::size_t p = 0; p < 7; ++p) {
        Pass pass;
        pass.place.pass = int(p) + 1;
        pass.place.y = std::uint32_t(adam7_first_row[p]);
        pass.place.first_column = std::uint32_t(adam7_first_column[p]);
        pass.place.column_step = std::uint32_t(adam7_column_step[p]);
        pass.place.pixels = std::uint32_t(adam7_count(header.width, adam7_first_column[p], adam7_column_step[p]));
        pass.place.bytes = bytes_of(pass.place.pixels);
        pass.rows = std::uint32_t(adam7_count(header.height, adam7_first_row[p], adam7_row_step[p]));
        pass.row_step = std::uint32_t(adam7_row_step[p]);
        // A pass with no columns or no rows is not in the image data.
        if (pass.place.pixels > 0 && pass.rows > 0)
            passes.push_back(pass);
    }
    return passes;
}

} // namespace

bool PngFastReader::read_rows(const std::function<void(const unsigned char *row)> &take_row)
{
    if (header_.interlaced)
        return false;
    return read_rows([&](const unsigned char *row, const PngRowPlace &) { take_row(row); });
}

bool PngFastReader::read_rows(const std::function<void(const unsigned char *row, const PngRowPlace &place)> &take_row)
{
    State &state = *state_;
    if (!state.header_read || state.inflate)
        return false;
    // Left unfilled: isal_inflate_init() sets every field ISA-L reads before it writes, and
    // zeroing the 90 KiB of tables and history cost every preview a page fault a page.
    state.inflate.reset(new inflate_state);
    isal_inflate_init(state.inflate.get());
    state.inflate->crc_flag = ISAL_ZLIB;

    const std::vector<Pass> passes = passes_of(header_);
    std::uint64_t work = 0;
    for (const Pass &pass : passes)
        work += pass.rows * png_fast_row_work(header_, pass.place.pixels, pass.place.bytes);
    if (!state.input.expect_work(work))
        return state.fail(QString());

    const int bytes_per_pixel = std::max(1, header_.channels * header_.bit_depth / 8);
    const Unfilter unfilter_row = unfilter_for(bytes_per_pixel);
    const UnfilterTwo unfilter_two_rows = unfilter_two_for(bytes_per_pixel);
    // Each byte is inflated before it is read. Room for one whole row at least, and for the
    // image's rows where they take less than a batch.
    const std::uint64_t raw_bytes = png_raw_image_bytes(header_.width, header_.height, header_.colour_type,
                                                        header_.bit_depth, header_.interlaced);
    const std::size_t capacity = std::max(header_.row_bytes + 1, std::size_t(std::min<std::uint64_t>(batch_bytes, raw_bytes)));
    const std::unique_ptr<unsigned char[]> batch(new unsigned char[capacity]);
    std::vector<unsigned char> prior(header_.row_bytes, 0);

    for (std::size_t p = 0; p < passes.size(); ++p) {
        const Pass &pass = passes[p];
        PngRowPlace place = pass.place;
        const std::size_t row_bytes = place.bytes;
        const std::size_t stride = row_bytes + 1;
        const std::uint64_t row_work = png_fast_row_work(header_, place.pixels, row_bytes);
        // An even count where rows are unfiltered two at a time, so that no row of a batch is alone.
        std::size_t rows_per_batch = std::clamp<std::size_t>(capacity / stride, 1, pass.rows);
        if (unfilter_two_rows && rows_per_batch > 2)
            rows_per_batch &= ~std::size_t(1);
        std::fill(prior.begin(), prior.begin() + std::ptrdiff_t(row_bytes), 0);
        const auto hand_over = [&](const unsigned char *row) {
            take_row(row, place);
            place.y += pass.row_step;
        };
        for (std::uint32_t rows_left = pass.rows; rows_left > 0;) {
            const std::size_t rows = std::min<std::size_t>(rows_per_batch, rows_left);
            if (!state.input.charge_work(row_work * rows))
                return state.fail(QString());
            if (!state.inflate_into(batch.get(), rows * stride))
                return false;
            const unsigned char *above = prior.data();
            for (std::size_t r = 0; r < rows; ++r) {
                unsigned char *line = batch.get() + r * stride;
                unsigned char *const next_line = line + stride;
                // Sub's byte loop on pixels of 1 or 2 bytes is as fast as the pairs.
                const bool pairs = line[0] == 3 || line[0] == 4 || (line[0] == 1 && bytes_per_pixel >= 3);
                if (unfilter_two_rows && pairs && r + 1 < rows && next_line[0] == line[0]) {
                    if (!unfilter_two_rows(line[0], line + 1, next_line + 1, above, row_bytes))
                        return state.fail(texts::bad_row_filter());
                    hand_over(line + 1);
                    hand_over(next_line + 1);
                    above = next_line + 1;
                    ++r;
                    continue;
                }
                if (!unfilter_row(line[0], line + 1, above, row_bytes))
                    return state.fail(texts::bad_row_filter());
                hand_over(line + 1);
                above = line + 1;
            }
            std::memcpy(prior.data(), above, row_bytes);
            rows_left -= std::uint32_t(rows);
        }
    }
    return state.finish_stream();
}

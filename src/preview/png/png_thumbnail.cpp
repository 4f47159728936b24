// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/png/png_thumbnail.h"

#include "base/failure_text.h"
#include "base/regular_file.h"
#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail_target.h"
#include "preview/png/png_fast_reader.h"
#include "preview/png/png_row_work.h"
#include "preview/resample/lanczos_resampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct MemoryDeleter
{
    void operator()(unsigned char *memory) const { std::free(memory); }
};

Thumbnail failed(QString text)
{
    return Thumbnail{QImage(), std::move(text)};
}

// The nearest source pixel along one axis for each of `target` output pixels.
std::vector<int> nearest_sources(int source, int target)
{
    std::vector<int> sources(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i)
        sources[std::size_t(i)] = nearest_source(i, source, target);
    return sources;
}

// The colours of a palette image by index: `rgb` holds red, green and blue of each of `entries`,
// `alpha` the first `alpha_entries` alphas (the tRNS chunk). Indices beyond the palette show
// opaque black.
std::array<QRgb, 256> palette_colours(const std::uint8_t *rgb, std::uint32_t entries, const std::uint8_t *alpha,
                                      std::uint32_t alpha_entries)
{
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    for (std::uint32_t i = 0; i < entries && i < 256; ++i) {
        const int opacity = i < alpha_entries ? alpha[i] : 255;
        table[i] = qPremultiply(qRgba(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], opacity));
    }
    return table;
}

// The colours of a 1-bit grey image by sample value, the transparent one (tRNS) clear.
std::array<QRgb, 256> one_bit_colours(std::optional<std::uint16_t> transparent)
{
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    table[1] = qRgb(255, 255, 255);
    if (transparent && *transparent <= 1)
        table[*transparent] = qRgba(0, 0, 0, 0);
    return table;
}

// Builds a palette or 1-bit image's thumbnail from the nearest source pixels, as the packed rows
// arrive: only the pixels that are taken are ever looked up.
class NearestSampler
{
public:
    // `interlaced`: the passes write only their own pixels, so the image starts transparent;
    // otherwise every pixel is written.
    NearestSampler(QSize source, QSize target, int depth, const std::array<QRgb, 256> &colours, bool interlaced)
        : source_(source), target_(target), depth_(depth), mask_((1u << depth) - 1), colours_(colours)
        , columns_(nearest_sources(source.width(), target.width()))
        , image_(target, QImage::Format_ARGB32_Premultiplied)
    {
        if (interlaced && !image_.isNull())
            image_.fill(Qt::transparent);
    }

    bool failed() const { return image_.isNull(); }

    // The output rows are walked in order along the source rows, which come in order within
    // each pass; the rows the image is shrunk by are never listed.
    void start_pass() { output_row_ = 0; }

    // Source row `source_row`, packed, of which the pass holds the columns `first`, `first` +
    // `step` and so on, one after the other.
    void add_row(int source_row, const unsigned char *packed, int first = 0, int step = 1)
    {
        const int height = target_.height();
        while (output_row_ < height && nearest_source(output_row_, source_.height(), height) < source_row)
            ++output_row_;
        if (output_row_ == height || nearest_source(output_row_, source_.height(), height) != source_row)
            return;
        auto *line = reinterpret_cast<QRgb *>(image_.scanLine(output_row_));
        for (int i = 0; i < target_.width(); ++i) {
            const int x = columns_[std::size_t(i)];
            if (x % step != first)
                continue;
            const std::size_t bit = std::size_t((x - first) / step) * std::size_t(depth_);
            const unsigned value = (packed[bit / 8] >> (8 - depth_ - int(bit % 8))) & mask_;
            line[i] = colours_[value];
        }
    }

    QImage take_image() { return std::move(image_); }

private:
    QSize source_;
    QSize target_;
    int depth_;
    unsigned mask_;
    std::array<QRgb, 256> colours_;
    std::vector<int> columns_;
    QImage image_;
    int output_row_ = 0;
};

#if defined(__SSE2__)
// The bytes of each 16-bit lane swapped: big-endian samples to host order (x86 is little-endian).
__m128i swap_bytes(__m128i samples)
{
    return _mm_or_si128(_mm_slli_epi16(samples, 8), _mm_srli_epi16(samples, 8));
}
#endif

// The resampler takes 16-bit samples in the host's byte order: copies big-endian ones to `out`,
// which may be `row` itself. Eight or four samples a step: this file is not built for the
// vectoriser, and one at a time the swap cost a sixth of a 16-bit thumbnail.
void copy_to_host_order(const unsigned char *row, unsigned char *out, std::size_t bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low_bytes = 0x00ff00ff00ff00ffu;
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= bytes; i += 16) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), swap_bytes(samples));
        }
#endif
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t samples;
            std::memcpy(&samples, row + i, 8);
            samples = (samples & low_bytes) << 8 | (samples >> 8 & low_bytes);
            std::memcpy(out + i, &samples, 8);
        }
        for (; i + 1 < bytes; i += 2) {
            const unsigned char high = row[i];
            out[i] = row[i + 1];
            out[i + 1] = high;
        }
    } else if (out != row) {
        std::memcpy(out, row, bytes);
    }
}

// The thumbnail keeps its size in logical pixels on every screen: its device pixel ratio maps
// the device pixels it was resampled to back to that size.
Thumbnail at_logical_size(Thumbnail thumbnail, const ThumbnailTarget &target, const QByteArray &path)
{
    if (thumbnail.image.isNull() && thumbnail.failure.isEmpty())
        return failed(failure_text(ENOMEM, path));
    thumbnail.image.setDevicePixelRatio(target.device_pixel_ratio);
    return thumbnail;
}

// How a file's row becomes the row the resampler takes: 8 or 16 bits a sample in the host's byte
// order, grey below 8 bits widened by repeating its bits, and an alpha sample after the colour
// where a transparency chunk names a transparent colour. One row at a time, into one buffer.
class FastRowConverter
{
public:
    explicit FastRowConverter(const PngFastHeader &header)
        : header_(header), transparent_(header.transparency_bytes > 0)
    {
        const bool grey = header.colour_type == 0;
        const int channels = header.channels + (transparent_ ? 1 : 0);
        channels_ = LanczosResampler::Channels(channels);
        bits_ = header.bit_depth == 16 ? 16 : 8;
        const bool as_stored = header.bit_depth == 8 && !transparent_;
        if (!as_stored) {
            const std::size_t bytes = std::size_t(header.width) * std::size_t(channels) * std::size_t(bits_ / 8);
            // widen_grey() writes whole table entries, up to 8 bytes, the last of them partly
            // past the row.
            converted_ = std::make_unique_for_overwrite<unsigned char[]>(bytes + sizeof(std::uint64_t));
            converted_bytes_ = bytes;
        }
        if (transparent_)
            for (int i = 0; i < (grey ? 1 : 3); ++i)
                // A transparent colour beyond the depth counts by its low bits, as libspng,
                // the reference decoder, takes it.
                key_[std::size_t(i)] = std::uint16_t(header.transparent_sample(i) & ((1u << header.bit_depth) - 1));
        if (header.bit_depth < 8)
            build_widening_table();
    }

    LanczosResampler::Channels channels() const { return channels_; }
    int bits() const { return bits_; }

    const unsigned char *convert(const unsigned char *row)
    {
        if (!converted_)
            return row;
        unsigned char *out = converted_.get();
        if (header_.bit_depth == 16) {
            if (!transparent_)
                copy_to_host_order(row, out, converted_bytes_);
            else if (header_.channels == 1)
                key_to_alpha_16<1>(row, out);
            else
                key_to_alpha_16<3>(row, out);
        } else if (header_.colour_type == 2) {
            key_to_alpha_rgb_8(row, out);
        } else if (header_.bit_depth == 8) {
            key_to_alpha_grey_8(row, out);
        } else {
            widen_grey(row, out);
        }
        return out;
    }

private:
    // 16-bit grey or RGB, big-endian, to host order with an alpha after it: clear where the
    // pixel is the transparent colour.
    template<int colours>
    void key_to_alpha_16(const unsigned char *row, unsigned char *out) const
    {
        std::size_t x = 0;
#if defined(__SSE2__)
        x = colours == 1 ? key_to_alpha_grey_16(row, out) : key_to_alpha_rgb_16(row, out);
#endif
        auto *samples = reinterpret_cast<std::uint16_t *>(out);
        for (; x < header_.width; ++x) {
            const unsigned char *pixel = row + 2 * colours * x;
            std::uint16_t *to = samples + (colours + 1) * x;
            bool keyed = true;
            for (int c = 0; c < colours; ++c) {
                const auto value = std::uint16_t(pixel[2 * c] << 8 | pixel[2 * c + 1]);
                keyed = keyed && value == key_[std::size_t(c)];
                to[c] = value;
            }
            to[colours] = keyed ? 0 : 0xffff;
        }
    }

#if defined(__SSE2__)
    // Eight pixels at a time: each one's alpha is its comparison with the key, inverted. Returns
    // where the pixels left for the pixel loop begin.
    std::size_t key_to_alpha_grey_16(const unsigned char *row, unsigned char *out) const
    {
        const __m128i keys = _mm_set1_epi16(std::int16_t(key_[0]));
        const __m128i opaque = _mm_set1_epi16(-1);
        std::size_t x = 0;
        for (; x + 8 <= header_.width; x += 8) {
            const __m128i grey = swap_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * x)));
            const __m128i alpha = _mm_xor_si128(_mm_cmpeq_epi16(grey, keys), opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), _mm_unpacklo_epi16(grey, alpha));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x + 16), _mm_unpackhi_epi16(grey, alpha));
        }
        return x;
    }

    // Two pixels at a time, one in each half of a register, each loaded as 8 bytes: its own 6 and
    // the first 2 of the pixel after it, whose lane is cleared to become its alpha. A pixel is
    // keyed when its two 32-bit halves both equal the key's, that fourth lane clear on both sides.
    // The last pixel or two, whose loads would reach past the row, are left to the pixel loop.
    std::size_t key_to_alpha_rgb_16(const unsigned char *row, unsigned char *out) const
    {
        const auto key = [this](int c) { return std::int16_t(key_[std::size_t(c)]); };
        const __m128i keys = _mm_set_epi16(0, key(2), key(1), key(0), 0, key(2), key(1), key(0));
        const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        const __m128i alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        std::size_t x = 0;
        for (; x + 3 <= header_.width; x += 2) {
            const auto *pixels = reinterpret_cast<const __m128i *>(row + 6 * x);
            const auto *next = reinterpret_cast<const __m128i *>(row + 6 * x + 6);
            const __m128i stored = _mm_unpacklo_epi64(_mm_loadl_epi64(pixels), _mm_loadl_epi64(next));
            const __m128i samples = _mm_and_si128(swap_bytes(stored), colour);
            const __m128i halves = _mm_cmpeq_epi32(samples, keys);
            const __m128i keyed = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128i made = _mm_or_si128(samples, _mm_andnot_si128(keyed, alpha));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * x), made);
        }
        return x;
    }
#endif

    // A pixel at a time as one 32-bit word, its three samples in memory order, the alpha byte
    // after them. Four bytes are loaded per pixel but the last, whose fourth byte lies past the row.
    void key_to_alpha_rgb_8(const unsigned char *row, unsigned char *out) const
    {
        const std::array<unsigned char, 4> key_bytes
            = {std::uint8_t(key_[0]), std::uint8_t(key_[1]), std::uint8_t(key_[2]), 0};
        std::uint32_t key;
        std::memcpy(&key, key_bytes.data(), 4);
        const std::array<unsigned char, 4> alpha_bytes = {0, 0, 0, 255};
        std::uint32_t alpha;
        std::memcpy(&alpha, alpha_bytes.data(), 4);
        const std::uint32_t colour = ~alpha;
        const std::size_t width = header_.width;
        for (std::size_t x = 0; x + 1 < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 3 * x, 4);
            pixel &= colour;
            pixel |= pixel == key ? 0 : alpha;
            std::memcpy(out + 4 * x, &pixel, 4);
        }
        const unsigned char *last = row + 3 * (width - 1);
        unsigned char *to = out + 4 * (width - 1);
        to[0] = last[0];
        to[1] = last[1];
        to[2] = last[2];
        to[3] = last[0] == key_[0] && last[1] == key_[1] && last[2] == key_[2] ? 0 : 255;
    }

    void key_to_alpha_grey_8(const unsigned char *row, unsigned char *out) const
    {
        const unsigned key = key_[0];
        std::size_t x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time: the alpha is the comparison with the key, inverted.
        const __m128i keys = _mm_set1_epi8(char(key));
        const __m128i opaque = _mm_set1_epi8(char(0xff));
        for (; x + 16 <= header_.width; x += 16) {
            const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            const __m128i alpha = _mm_xor_si128(_mm_cmpeq_epi8(grey, keys), opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * x), _mm_unpacklo_epi8(grey, alpha));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * x + 16), _mm_unpackhi_epi8(grey, alpha));
        }
#endif
        for (; x < header_.width; ++x) {
            out[2 * x] = row[x];
            out[2 * x + 1] = row[x] == key ? 0 : 255;
        }
    }

    // Grey at 2 or 4 bits is widened to 8 by repeating its bits, an alpha after it for the
    // transparent colour. The table holds what each byte of the file becomes: its 2 or 4 pixels,
    // first pixel in the high bits, in at most 8 bytes.
    void build_widening_table()
    {
        const int depth = header_.bit_depth;
        const unsigned mask = (1u << depth) - 1;
        const unsigned scale = 255 / mask;
        const std::size_t step = transparent_ ? 2 : 1;
        pixels_per_byte_ = std::size_t(8 / depth);
        widened_bytes_ = pixels_per_byte_ * step;
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::array<unsigned char, sizeof(std::uint64_t)> widened{};
            for (std::size_t pixel = 0; pixel < pixels_per_byte_; ++pixel) {
                const unsigned value = byte >> (8 - depth * int(pixel + 1)) & mask;
                widened[pixel * step] = std::uint8_t(value * scale);
                if (transparent_)
                    widened[pixel * step + 1] = value == key_[0] ? 0 : 255;
            }
            std::memcpy(&widening_[byte], widened.data(), widened.size());
        }
    }

    void widen_grey(const unsigned char *row, unsigned char *out) const
    {
        const std::size_t whole_bytes = header_.width / pixels_per_byte_;
        for (std::size_t i = 0; i < whole_bytes; ++i)
            std::memcpy(out + i * widened_bytes_, &widening_[row[i]], sizeof(std::uint64_t));
        // The pixels of a last, partly used byte.
        const std::size_t left = converted_bytes_ - whole_bytes * widened_bytes_;
        if (left > 0)
            std::memcpy(out + whole_bytes * widened_bytes_, &widening_[row[whole_bytes]], left);
    }

    const PngFastHeader &header_;
    bool transparent_;
    LanczosResampler::Channels channels_ = LanczosResampler::Channels::grey;
    int bits_ = 8;
    std::array<std::uint16_t, 3> key_{};
    std::unique_ptr<unsigned char[]> converted_;
    std::size_t converted_bytes_ = 0;
    std::size_t pixels_per_byte_ = 1;
    std::size_t widened_bytes_ = 0;
    std::array<std::uint64_t, 256> widening_{};
};

// Puts an interlace pass's row, `place.pixels` packed pixels of `bits` bits, in its columns of
// the image's row, which starts all zero below 8 bits.
template<int bytes>
void place_pixels(unsigned char *image_row, const unsigned char *row, const PngRowPlace &place)
{
    unsigned char *to = image_row + std::size_t(place.first_column) * bytes;
    const std::size_t step = std::size_t(place.column_step) * bytes;
    for (std::uint32_t i = 0; i < place.pixels; ++i, to += step, row += bytes)
        std::memcpy(to, row, bytes);
}

void place_pass_row(unsigned char *image_row, const unsigned char *row, const PngRowPlace &place, int bits)
{
    if (place.column_step == 1) {
        std::memcpy(image_row, row, place.bytes);
        return;
    }
    switch (bits) {
    case 8:
        return place_pixels<1>(image_row, row, place);
    case 16:
        return place_pixels<2>(image_row, row, place);
    case 24:
        return place_pixels<3>(image_row, row, place);
    case 32:
        return place_pixels<4>(image_row, row, place);
    case 48:
        return place_pixels<6>(image_row, row, place);
    case 64:
        return place_pixels<8>(image_row, row, place);
    default:
        break;
    }
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t i = 0; i < place.pixels; ++i) {
        const std::size_t from_bit = std::size_t(i) * std::size_t(bits);
        const unsigned value = (row[from_bit / 8] >> (8 - bits - int(from_bit % 8))) & mask;
        const std::size_t to_bit = (std::size_t(place.first_column) + std::size_t(i) * place.column_step) * std::size_t(bits);
        image_row[to_bit / 8] = std::uint8_t(image_row[to_bit / 8] | value << (8 - bits - int(to_bit % 8)));
    }
}

// Palette and 1-bit images take the nearest source pixel, as the packed rows arrive; an
// interlaced one needs no more memory than the others, since each pass fills its own columns of
// the output.
Thumbnail nearest_thumbnail(PngFastReader &reader, const ThumbnailTarget &target, const QByteArray &path)
{
    const PngFastHeader &header = reader.header();
    const QSize source(int(header.width), int(header.height));
    const bool transparent = header.transparency_bytes > 0;
    const std::array<QRgb, 256> colours
        = header.colour_type == 3
              ? palette_colours(header.palette.data(), header.palette_entries, header.transparency.data(),
                                header.transparency_bytes)
              : one_bit_colours(transparent ? std::optional<std::uint16_t>(header.transparent_sample(0)) : std::nullopt);
    NearestSampler sampler(source, target.pixels, header.bit_depth, colours, header.interlaced);
    if (sampler.failed())
        return failed(failure_text(ENOMEM, path));
    int pass = 0;
    if (!reader.read_rows([&](const unsigned char *packed, const PngRowPlace &place) {
            if (place.pass != pass) {
                pass = place.pass;
                sampler.start_pass();
            }
            sampler.add_row(int(place.y), packed, int(place.first_column), int(place.column_step));
        }))
        return failed(reader.failure());
    return Thumbnail{sampler.take_image(), QString(), ThumbnailPath::png_fast};
}

Thumbnail filtered_thumbnail(PngFastReader &reader, PreviewInput &input, const ThumbnailTarget &target,
                             const QByteArray &path)
{
    const PngFastHeader &header = reader.header();
    const QSize source(int(header.width), int(header.height));
    FastRowConverter converter(header);
    LanczosResampler resampler(source, target.pixels, converter.channels(), converter.bits());
    if (!header.interlaced) {
        if (!reader.read_rows([&](const unsigned char *row, const PngRowPlace &) { resampler.add_row(converter.convert(row)); }))
            return failed(reader.failure());
        return Thumbnail{resampler.take_image(), QString(), ThumbnailPath::png_fast};
    }

    // Each pass of an interlaced image spreads over the whole image, so it is decoded whole
    // first (the reader has checked that it fits the whole-decode bound). The memory is asked
    // for untouched: it is only committed as the passes arrive. Resampling it costs what the
    // rows of an image that is not interlaced cost.
    const std::size_t row_bytes = header.row_bytes;
    const int samples = int(converter.channels());
    if (!input.charge_work(png_row_work(std::uint64_t(header.width) * std::uint64_t(samples)) * header.height))
        return failed(input.failure());
    std::unique_ptr<unsigned char, MemoryDeleter> pixels(static_cast<unsigned char *>(std::calloc(row_bytes * header.height, 1)));
    if (!pixels)
        return failed(failure_text(ENOMEM, path));
    unsigned char *const base = pixels.get();
    const int bits = header.channels * header.bit_depth;
    if (!reader.read_rows([&](const unsigned char *row, const PngRowPlace &place) {
            place_pass_row(base + std::size_t(place.y) * row_bytes, row, place, bits);
        }))
        return failed(reader.failure());
    for (std::uint32_t y = 0; y < header.height; ++y)
        resampler.add_row(converter.convert(base + std::size_t(y) * row_bytes));
    return Thumbnail{resampler.take_image(), QString(), ThumbnailPath::png_fast};
}

Thumbnail thumbnail_of(PreviewInput &input, double scale)
{
    const QByteArray &path = input.path();
    if (!input.seek(0))
        return failed(input.failure());
    PngFastReader reader(input);
    if (!reader.read_header())
        return failed(reader.failure());
    const PngFastHeader &header = reader.header();
    const ThumbnailTarget target = thumbnail_target(QSize(int(header.width), int(header.height)), scale);
    const bool nearest = header.colour_type == 3 || header.bit_depth == 1;
    return at_logical_size(nearest ? nearest_thumbnail(reader, target, path) : filtered_thumbnail(reader, input, target, path),
                           target, path);
}

// The preview runs inside a user's action, which must not end the program.
template<typename Decode>
auto guarded(const QByteArray &path, Decode &&decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (...) {
        return failed(failure_text_of(std::current_exception(), path));
    }
}

} // namespace

Thumbnail png_thumbnail(PreviewInput &input, double scale)
{
    return guarded(input.path(), [&] { return thumbnail_of(input, scale); });
}

Thumbnail png_thumbnail(const RegularFile &file, const QByteArray &path, double scale)
{
    if (file.fd() < 0)
        return failed(file.failure());
    PreviewInput input(file.fd(), file.size(), path);
    return png_thumbnail(input, scale);
}

Thumbnail png_thumbnail(const QByteArray &path, double scale)
{
    const RegularFile file(path);
    return png_thumbnail(file, path, scale);
}

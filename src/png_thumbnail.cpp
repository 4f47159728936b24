// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "png_thumbnail.h"

#include "failure_text.h"
#include "lanczos_resampler.h"
#include "thumbnail_size.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds for the chunks the decoder keeps (text, ICC profile, EXIF): a hostile file may declare
// a chunk of a gigabyte, and a compressed text chunk may inflate without end.
constexpr std::size_t max_chunk_bytes = std::size_t(4) << 20;
constexpr std::size_t max_kept_chunk_bytes = std::size_t(8) << 20;

class OpenFile
{
public:
    explicit OpenFile(const QByteArray &path)
        // O_NONBLOCK: a FIFO named *.png must not hang the window until someone writes to it.
        : fd_(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Feeds the decoder from a file through a small buffer and keeps the errno of a failed read,
// which the decoder itself would only report as an I/O error.
struct FileStream
{
    int fd = -1;
    int read_error = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::array<unsigned char, 64 * 1024> buffer;

    // Reads up to `size` bytes; 0 at the end of the file, -1 on a failed read.
    ssize_t read_some(void *destination, std::size_t size)
    {
        for (;;) {
            const ssize_t got = ::read(fd, destination, size);
            if (got >= 0)
                return got;
            if (errno != EINTR) {
                read_error = errno;
                return -1;
            }
        }
    }

    // True when the file starts with `bytes`; they stay in the buffer for the decoder. A read
    // error leaves read_error set.
    bool starts_with(const unsigned char *bytes, std::size_t size)
    {
        while (end < size) {
            const ssize_t got = read_some(buffer.data() + end, buffer.size() - end);
            if (got <= 0)
                break;
            end += std::size_t(got);
        }
        return end >= size && std::memcmp(buffer.data(), bytes, size) == 0;
    }

    static int read(spng_ctx *, void *user, void *destination, std::size_t length)
    {
        auto &stream = *static_cast<FileStream *>(user);
        auto *out = static_cast<unsigned char *>(destination);
        while (length > 0) {
            if (stream.begin == stream.end) {
                if (length >= stream.buffer.size()) {
                    const ssize_t got = stream.read_some(out, length);
                    if (got <= 0)
                        return got == 0 ? SPNG_IO_EOF : SPNG_IO_ERROR;
                    out += got;
                    length -= std::size_t(got);
                    continue;
                }
                const ssize_t got = stream.read_some(stream.buffer.data(), stream.buffer.size());
                if (got <= 0)
                    return got == 0 ? SPNG_IO_EOF : SPNG_IO_ERROR;
                stream.begin = 0;
                stream.end = std::size_t(got);
            }
            const std::size_t taken = std::min(length, stream.end - stream.begin);
            std::memcpy(out, stream.buffer.data() + stream.begin, taken);
            stream.begin += taken;
            out += taken;
            length -= taken;
        }
        return 0;
    }
};

struct ContextDeleter
{
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

struct MemoryDeleter
{
    void operator()(unsigned char *memory) const { std::free(memory); }
};

Thumbnail failed(QString text)
{
    return Thumbnail{QImage(), std::move(text)};
}

// How the decoder hands over the rows, and what the resampler makes of them.
struct RowFormat
{
    // The PNG's own layout, 16-bit samples left big-endian: libspng's conversion is its slowest
    // step on a 16-bit image, and a plain swap as each row is handed over costs far less.
    int spng_format = SPNG_FMT_RAW;
    int decode_flags = 0;
    LanczosResampler::Channels channels = LanczosResampler::Channels::rgb;
    int bits = 8;
    bool big_endian = true;
};

RowFormat row_format(const spng_ihdr &header, bool has_transparency)
{
    using Channels = LanczosResampler::Channels;
    const bool wide = header.bit_depth == 16;
    RowFormat format;
    format.bits = wide ? 16 : 8;
    // The formats the decoder converts to are in the host's byte order.
    const auto converted = [&](int spng_format) {
        format.spng_format = spng_format;
        format.big_endian = false;
    };
    switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        if (has_transparency) {
            converted(wide ? SPNG_FMT_GA16 : SPNG_FMT_GA8);
            format.decode_flags = SPNG_DECODE_TRNS;
            format.channels = Channels::grey_alpha;
        } else {
            // Depths below 8 are scaled up to 8 bits by the decoder.
            if (!wide)
                converted(SPNG_FMT_G8);
            format.channels = Channels::grey;
        }
        break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        if (has_transparency) {
            converted(wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8);
            format.decode_flags = SPNG_DECODE_TRNS;
            format.channels = Channels::rgba;
        } else {
            format.channels = Channels::rgb;
        }
        break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        format.channels = Channels::grey_alpha;
        break;
    default:
        format.channels = Channels::rgba;
        break;
    }
    return format;
}

// Which columns the interlacing passes fill, in the order the passes come.
constexpr std::array<int, 7> adam7_first_column = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<int, 7> adam7_column_step = {8, 8, 4, 4, 2, 2, 1};

// The nearest source pixel along one axis for each of `target` output pixels.
std::vector<int> nearest_sources(int source, int target)
{
    std::vector<int> sources(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i)
        sources[std::size_t(i)] = int((2 * std::int64_t(i) + 1) * source / (2 * std::int64_t(target)));
    return sources;
}

// The colours of a palette image, or of a 1-bit grey one, by sample value; values beyond the
// palette show opaque black.
std::array<QRgb, 256> colour_table(spng_ctx *context, const spng_ihdr &header)
{
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    spng_trns transparency{};
    const bool has_transparency = spng_get_trns(context, &transparency) == SPNG_OK;
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte palette{};
        if (spng_get_plte(context, &palette) == SPNG_OK) {
            for (std::uint32_t i = 0; i < palette.n_entries && i < 256; ++i) {
                const int alpha = has_transparency && i < transparency.n_type3_entries
                                      ? transparency.type3_alpha[i] : 255;
                const spng_plte_entry &entry = palette.entries[i];
                table[i] = qPremultiply(qRgba(entry.red, entry.green, entry.blue, alpha));
            }
        }
    } else {
        table[0] = qRgb(0, 0, 0);
        table[1] = qRgb(255, 255, 255);
        if (has_transparency && transparency.gray <= 1)
            table[transparency.gray] = qRgba(0, 0, 0, 0);
    }
    return table;
}

bool has_transparency_chunk(spng_ctx *context)
{
    spng_trns transparency{};
    return spng_get_trns(context, &transparency) == SPNG_OK;
}

struct Decoder
{
    spng_ctx *context;
    spng_ihdr header;
    const FileStream &stream;
    const QByteArray &path;

    QString failure(int error) const
    {
        if (stream.read_error != 0)
            return failure_text(stream.read_error, path);
        return QString::fromUtf8(spng_strerror(error));
    }

    // Decodes every row, in file order, into the memory `row_for(info)` gives, and hands it to
    // `take_row(row, info)`. An interlaced image delivers each row once per pass.
    template<typename RowFor, typename TakeRow>
    int decode_rows(std::size_t row_bytes, RowFor &&row_for, TakeRow &&take_row) const
    {
        for (;;) {
            spng_row_info info{};
            int error = spng_get_row_info(context, &info);
            if (error == SPNG_EOI)
                break;
            if (error != SPNG_OK)
                return error;
            unsigned char *row = row_for(info);
            error = spng_decode_row(context, row, row_bytes);
            if (error != SPNG_OK && error != SPNG_EOI)
                return error;
            take_row(row, info);
            if (error == SPNG_EOI)
                break;
        }
        // The rest of the file up to its end: the checksum of the last image data is only
        // checked here.
        return spng_decode_chunks(context);
    }
};

// Palette and 1-bit images take the nearest source pixel. They are decoded in their packed
// form, and only the pixels that are taken are ever looked up; interlaced ones need no more
// memory than the others, since each pass fills its own columns of the output.
Thumbnail nearest_thumbnail(const Decoder &decoder, QSize source, QSize target)
{
    const spng_ihdr &header = decoder.header;
    int error = spng_decode_image(decoder.context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    std::size_t image_bytes = 0;
    if (error == SPNG_OK)
        error = spng_decoded_image_size(decoder.context, SPNG_FMT_PNG, &image_bytes);
    if (error != SPNG_OK)
        return failed(decoder.failure(error));
    const std::size_t row_bytes = image_bytes / header.height;
    const std::array<QRgb, 256> colours = colour_table(decoder.context, header);
    const std::vector<int> columns = nearest_sources(source.width(), target.width());
    std::vector<int> output_row_of(std::size_t(source.height()), -1);
    const std::vector<int> rows = nearest_sources(source.height(), target.height());
    for (int i = 0; i < target.height(); ++i)
        output_row_of[std::size_t(rows[std::size_t(i)])] = i;

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int depth = header.bit_depth;
    const unsigned mask = (1u << depth) - 1;
    const bool interlaced = header.interlace_method == SPNG_INTERLACE_ADAM7;
    std::vector<unsigned char> row(row_bytes);
    auto row_for = [&](const spng_row_info &) {
        // A pass writes only its own pixels of a row, and packed ones by setting bits.
        if (interlaced)
            std::fill(row.begin(), row.end(), 0);
        return row.data();
    };
    error = decoder.decode_rows(row_bytes, row_for, [&](const unsigned char *decoded, const spng_row_info &info) {
        const int output_row = output_row_of[info.row_num];
        if (output_row < 0)
            return;
        const int first = interlaced ? adam7_first_column[std::size_t(info.pass)] : 0;
        const int step = interlaced ? adam7_column_step[std::size_t(info.pass)] : 1;
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(output_row));
        for (int i = 0; i < target.width(); ++i) {
            const int x = columns[std::size_t(i)];
            if (x % step != first)
                continue;
            const std::size_t bit = std::size_t(x) * std::size_t(depth);
            const unsigned value = (decoded[bit / 8] >> (8 - depth - int(bit % 8))) & mask;
            line[i] = colours[value];
        }
    });
    if (error != SPNG_OK)
        return failed(decoder.failure(error));
    return Thumbnail{std::move(image), QString()};
}

// The resampler takes 16-bit samples in the host's byte order. Four samples a step: this file is
// not built for the vectoriser, and one at a time the swap cost a sixth of a 16-bit thumbnail.
void swap_to_host_order(unsigned char *row, std::size_t bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low_bytes = 0x00ff00ff00ff00ffu;
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t samples;
            std::memcpy(&samples, row + i, 8);
            samples = (samples & low_bytes) << 8 | (samples >> 8 & low_bytes);
            std::memcpy(row + i, &samples, 8);
        }
        for (; i + 1 < bytes; i += 2)
            std::swap(row[i], row[i + 1]);
    }
}

Thumbnail filtered_thumbnail(const Decoder &decoder, QSize source, QSize target)
{
    const spng_ihdr &header = decoder.header;
    const RowFormat format = row_format(header, has_transparency_chunk(decoder.context));
    int error = spng_decode_image(decoder.context, nullptr, 0, format.spng_format,
                                  SPNG_DECODE_PROGRESSIVE | format.decode_flags);
    std::size_t image_bytes = 0;
    if (error == SPNG_OK)
        error = spng_decoded_image_size(decoder.context, format.spng_format, &image_bytes);
    if (error != SPNG_OK)
        return failed(decoder.failure(error));
    const std::size_t row_bytes = image_bytes / header.height;
    LanczosResampler resampler(source, target, format.channels, format.bits);
    const bool swaps = format.bits == 16 && format.big_endian;
    const auto add_row = [&](unsigned char *row) {
        if (swaps)
            swap_to_host_order(row, row_bytes);
        resampler.add_row(row);
    };

    if (header.interlace_method != SPNG_INTERLACE_ADAM7) {
        std::vector<unsigned char> row(row_bytes);
        auto row_for = [&](const spng_row_info &) { return row.data(); };
        error = decoder.decode_rows(row_bytes, row_for, [&](unsigned char *decoded, const spng_row_info &) {
            add_row(decoded);
        });
        if (error != SPNG_OK)
            return failed(decoder.failure(error));
        return Thumbnail{resampler.take_image(), QString()};
    }

    // Each pass of an interlaced image spreads over the whole image, so it is decoded whole
    // first. The memory is asked for untouched: it is only committed as the passes arrive.
    if (image_bytes > max_interlaced_bytes)
        return failed(QStringLiteral("interlaced image of %1x%2 pixels needs %3 bytes, more than the limit of %4 bytes")
                          .arg(header.width).arg(header.height).arg(image_bytes).arg(max_interlaced_bytes));
    std::unique_ptr<unsigned char, MemoryDeleter> pixels(static_cast<unsigned char *>(std::calloc(image_bytes, 1)));
    if (!pixels)
        return failed(failure_text(ENOMEM, decoder.path));
    unsigned char *base = pixels.get();
    auto row_for = [&](const spng_row_info &info) { return base + std::size_t(info.row_num) * row_bytes; };
    error = decoder.decode_rows(row_bytes, row_for, [](const unsigned char *, const spng_row_info &) {});
    if (error != SPNG_OK)
        return failed(decoder.failure(error));
    for (std::uint32_t y = 0; y < header.height; ++y)
        add_row(base + std::size_t(y) * row_bytes);
    return Thumbnail{resampler.take_image(), QString()};
}

} // namespace

Thumbnail png_thumbnail(const QByteArray &path, double scale)
{
    OpenFile file(path);
    if (file.fd() < 0)
        return failed(failure_text(errno, path));
    struct stat status{};
    if (::fstat(file.fd(), &status) != 0)
        return failed(failure_text(errno, path));
    if (S_ISDIR(status.st_mode))
        return failed(failure_text(EISDIR, path));

    Context context(spng_ctx_new(0));
    if (!context)
        return failed(failure_text(ENOMEM, path));
    auto stream = std::make_unique<FileStream>();
    stream->fd = file.fd();
    spng_set_png_stream(context.get(), &FileStream::read, stream.get());
    spng_set_chunk_limits(context.get(), max_chunk_bytes, max_kept_chunk_bytes);

    Decoder decoder{context.get(), {}, *stream, path};
    // The decoder reads the signature and the header in one go, so a file shorter than both
    // would be reported as cut short even when it is no PNG at all.
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!stream->starts_with(signature, sizeof signature))
        return failed(decoder.failure(SPNG_ESIGNATURE));
    int error = spng_get_ihdr(context.get(), &decoder.header);
    if (error != SPNG_OK)
        return failed(decoder.failure(error));
    const spng_ihdr &header = decoder.header;
    const std::uint64_t pixel_count = std::uint64_t(header.width) * header.height;
    if (pixel_count > max_pixel_count)
        return failed(QStringLiteral("image of %1x%2 = %3 pixels exceeds the limit of %4 pixels")
                          .arg(header.width).arg(header.height).arg(pixel_count).arg(max_pixel_count));
    if (header.width > max_image_width)
        return failed(QStringLiteral("image width of %1 pixels exceeds the limit of %2 pixels")
                          .arg(header.width).arg(max_image_width));

    // The thumbnail keeps its size in logical pixels on every screen. On a scaled screen it is
    // resampled to that many device pixels, so that it stays sharp, though never beyond the
    // image's own pixels; its device pixel ratio maps it back to the logical size.
    const QSize source(int(header.width), int(header.height));
    const QSize shown = thumbnail_size(source);
    const int box = std::max(1, int(std::lround(thumbnail_box * scale)));
    const QSize target = thumbnail_size(source, box);
    const bool nearest = header.color_type == SPNG_COLOR_TYPE_INDEXED || header.bit_depth == 1;
    Thumbnail thumbnail = nearest ? nearest_thumbnail(decoder, source, target)
                                  : filtered_thumbnail(decoder, source, target);
    const int long_side = std::max(shown.width(), shown.height());
    thumbnail.image.setDevicePixelRatio(double(std::max(target.width(), target.height())) / long_side);
    return thumbnail;
}

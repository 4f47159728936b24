// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "png_thumbnail.h"

#include "failure_text.h"
#include "file_name.h"
#include "lanczos_resampler.h"
#include "thumbnail_size.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds for the chunks the decoder keeps (text, ICC profile, EXIF): a hostile file may declare
// a chunk of a gigabyte, and a compressed text chunk may inflate without end.
constexpr std::size_t max_chunk_bytes = std::size_t(4) << 20;
constexpr std::size_t max_kept_chunk_bytes = std::size_t(8) << 20;

// Compressed image data beyond what the raw rows need: fixed Huffman codes spend at most 9 bits
// on a byte, and the stream and block headers take a few bytes more.
constexpr std::uint64_t image_data_slack_bytes = std::uint64_t(64) << 10;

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
// which the decoder itself would only report as an I/O error. It walks the chunk layout itself,
// so that the work a file can cause is bounded by what the preview needs, not by the file: the
// ancillary chunks the preview does not use are skipped unread (a sparse file may hold gigabytes
// of them in a few kilobytes), and chunks, image data and file bytes are all counted.
struct FileStream
{
    int fd = -1;
    int read_error = 0;
    // Why the stream stopped a file it could still read.
    QString refusal;
    // The file's bytes not read yet, from its size when it was opened: a file that grows while it
    // is read is not followed.
    std::uint64_t file_left = 0;
    std::uint64_t image_data_left = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t chunks = 0;
    // Bytes still to hand over before the next chunk begins: the signature comes first.
    std::uint64_t region_left = 8;
    bool after_skip = false;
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

    // Makes at least `size` bytes available from `begin`; false at the end of the file or on a
    // failed read.
    bool fill(std::size_t size)
    {
        if (end - begin >= size)
            return true;
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        while (end < size) {
            // Behind a skipped chunk often comes another: reading a whole buffer there would cost
            // more than the skip saved.
            std::uint64_t wanted = after_skip ? std::min<std::size_t>(4096, buffer.size() - end) : buffer.size() - end;
            wanted = std::min(wanted, file_left);
            if (wanted == 0)
                return false;
            const ssize_t got = read_some(buffer.data() + end, std::size_t(wanted));
            if (got <= 0)
                return false;
            after_skip = false;
            end += std::size_t(got);
            file_left -= std::uint64_t(got);
        }
        return true;
    }

    // True when the file starts with `bytes`; they stay in the buffer for the decoder. A read
    // error leaves read_error set.
    bool starts_with(const unsigned char *bytes, std::size_t size)
    {
        fill(size);
        return end - begin >= size && std::memcmp(buffer.data() + begin, bytes, size) == 0;
    }

    int refuse(QString why)
    {
        refusal = std::move(why);
        return SPNG_IO_ERROR;
    }

    // Reads the next chunk's length and type: skips it when the preview does not use it, else
    // hands it over whole. 0, or the decoder's I/O error code.
    int next_chunk()
    {
        if (!fill(8))
            return read_error != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
        const unsigned char *header = buffer.data() + begin;
        const std::uint64_t length = std::uint64_t(header[0]) << 24 | std::uint64_t(header[1]) << 16
                                     | std::uint64_t(header[2]) << 8 | header[3];
        const unsigned char *type = header + 4;
        if (++chunks > max_chunk_count)
            return refuse(QStringLiteral("more than %1 chunks").arg(max_chunk_count));
        const std::uint64_t size = 8 + length + 4;
        const bool letters = std::all_of(type, type + 4, [](unsigned char c) { return std::isalpha(c) != 0; });
        // Ancillary chunks (lower-case first letter) may be left out; of them only the
        // transparency changes the pixels. A malformed type is left for the decoder to refuse.
        if (letters && (type[0] & 0x20) != 0 && std::memcmp(type, "tRNS", 4) != 0)
            return skip(size);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (length > image_data_left)
                return refuse(QStringLiteral("more compressed image data than the image can hold"));
            image_data_left -= length;
        }
        region_left = size;
        return 0;
    }

    int skip(std::uint64_t size)
    {
        const std::size_t buffered = end - begin;
        if (size <= buffered) {
            begin += std::size_t(size);
            return 0;
        }
        const std::uint64_t beyond = size - buffered;
        begin = end = 0;
        if (beyond >= file_left) {
            file_left = 0;
            return 0;
        }
        if (::lseek(fd, off_t(beyond), SEEK_CUR) < 0) {
            read_error = errno;
            return SPNG_IO_ERROR;
        }
        file_left -= beyond;
        after_skip = true;
        return 0;
    }

    static int read(spng_ctx *, void *user, void *destination, std::size_t length)
    {
        auto &stream = *static_cast<FileStream *>(user);
        auto *out = static_cast<unsigned char *>(destination);
        while (length > 0) {
            if (stream.region_left == 0) {
                if (const int error = stream.next_chunk(); error != 0)
                    return error;
                continue;
            }
            if (!stream.fill(1))
                return stream.read_error != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
            const std::size_t taken = std::size_t(
                std::min<std::uint64_t>({length, stream.end - stream.begin, stream.region_left}));
            std::memcpy(out, stream.buffer.data() + stream.begin, taken);
            stream.begin += taken;
            stream.region_left -= taken;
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
    // The PNG's own layout, 16-bit samples left big-endian: swapping them is the decoder's
    // slowest step on a 16-bit image, and the resampler does it in its first pass instead.
    int spng_format = SPNG_FMT_RAW;
    int decode_flags = 0;
    LanczosResampler::Channels channels = LanczosResampler::Channels::rgb;
    int bits = 8;
    LanczosResampler::ByteOrder order = LanczosResampler::ByteOrder::big_endian;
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
        format.order = LanczosResampler::ByteOrder::host;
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

// The nearest of `source` pixels to output pixel `i` of `target` along one axis.
int nearest_source(int i, int source, int target)
{
    return int((2 * std::int64_t(i) + 1) * source / (2 * std::int64_t(target)));
}

// The nearest source pixel along one axis for each of `target` output pixels.
std::vector<int> nearest_sources(int source, int target)
{
    std::vector<int> sources(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i)
        sources[std::size_t(i)] = nearest_source(i, source, target);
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
        if (!stream.refusal.isEmpty())
            return stream.refusal;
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

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return failed(failure_text(ENOMEM, decoder.path));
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
    // The output rows are walked in order along the source rows, which come in order within
    // each pass; the rows the image is shrunk by are never listed.
    int output_row = 0;
    int pass = 0;
    error = decoder.decode_rows(row_bytes, row_for, [&](const unsigned char *decoded, const spng_row_info &info) {
        if (info.pass != pass) {
            pass = info.pass;
            output_row = 0;
        }
        const int source_row = int(info.row_num);
        while (output_row < target.height() && nearest_source(output_row, source.height(), target.height()) < source_row)
            ++output_row;
        if (output_row == target.height() || nearest_source(output_row, source.height(), target.height()) != source_row)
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
    LanczosResampler resampler(source, target, format.channels, format.bits, true, format.order);

    if (header.interlace_method != SPNG_INTERLACE_ADAM7) {
        std::vector<unsigned char> row(row_bytes);
        auto row_for = [&](const spng_row_info &) { return row.data(); };
        error = decoder.decode_rows(row_bytes, row_for, [&](const unsigned char *decoded, const spng_row_info &) {
            resampler.add_row(decoded);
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
        resampler.add_row(base + std::size_t(y) * row_bytes);
    return Thumbnail{resampler.take_image(), QString()};
}

// The bytes of the filtered rows the image data inflates to: a filter byte and the packed pixels
// of each row, of each pass for an interlaced image.
std::uint64_t raw_image_bytes(const spng_ihdr &header)
{
    static constexpr std::array<int, 7> first_row = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::array<int, 7> row_step = {8, 8, 8, 4, 4, 2, 2};
    int channels = 1;
    if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
        channels = 3;
    else if (header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA)
        channels = 2;
    else if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        channels = 4;
    const std::uint64_t bits_per_pixel = std::uint64_t(channels) * header.bit_depth;
    const auto pass_bytes = [&](std::uint64_t width, std::uint64_t height) {
        return width == 0 ? 0 : height * (1 + (width * bits_per_pixel + 7) / 8);
    };
    if (header.interlace_method != SPNG_INTERLACE_ADAM7)
        return pass_bytes(header.width, header.height);
    std::uint64_t bytes = 0;
    for (std::size_t pass = 0; pass < 7; ++pass) {
        const auto count = [](std::uint32_t size, int first, int step) {
            return size > std::uint32_t(first) ? (std::uint64_t(size) - first + step - 1) / step : 0;
        };
        bytes += pass_bytes(count(header.width, adam7_first_column[pass], adam7_column_step[pass]),
                            count(header.height, first_row[pass], row_step[pass]));
    }
    return bytes;
}

QString quoted(const QByteArray &path)
{
    return QLatin1Char('\'') + display_text(path) + QLatin1Char('\'');
}

// Only regular files are opened: opening a device can act on it (a serial line, a tape, a
// watchdog), and opening a FIFO wakes a writer waiting on it.
QString not_regular_file(mode_t mode, const QByteArray &path)
{
    QString kind = QStringLiteral("a special file");
    if (S_ISFIFO(mode))
        kind = QStringLiteral("a named pipe");
    else if (S_ISCHR(mode))
        kind = QStringLiteral("a character device");
    else if (S_ISBLK(mode))
        kind = QStringLiteral("a block device");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("a socket");
    return QStringLiteral("not a regular file but %1: ").arg(kind) + quoted(path);
}

Thumbnail thumbnail_of(const QByteArray &path, double scale)
{
    struct stat named{};
    if (::fstatat(AT_FDCWD, path.constData(), &named, 0) != 0)
        return failed(failure_text(errno, path));
    if (S_ISDIR(named.st_mode))
        return failed(failure_text(EISDIR, path));
    if (!S_ISREG(named.st_mode))
        return failed(not_regular_file(named.st_mode, path));
    OpenFile file(path);
    if (file.fd() < 0)
        return failed(failure_text(errno, path));
    struct stat opened{};
    if (::fstat(file.fd(), &opened) != 0)
        return failed(failure_text(errno, path));
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode))
        return failed(QStringLiteral("replaced by another file while it was opened: ") + quoted(path));

    Context context(spng_ctx_new(0));
    if (!context)
        return failed(failure_text(ENOMEM, path));
    auto stream = std::make_unique<FileStream>();
    stream->fd = file.fd();
    stream->file_left = std::uint64_t(opened.st_size);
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
    if (header.height > max_image_height)
        return failed(QStringLiteral("image height of %1 pixels exceeds the limit of %2 pixels")
                          .arg(header.height).arg(max_image_height));
    const std::uint64_t raw_bytes = raw_image_bytes(header);
    if (raw_bytes > max_decoded_bytes)
        return failed(QStringLiteral("image of %1x%2 pixels decodes to %3 bytes, more than the limit of %4 bytes")
                          .arg(header.width).arg(header.height).arg(raw_bytes).arg(max_decoded_bytes));
    stream->image_data_left = raw_bytes + raw_bytes / 8 + image_data_slack_bytes;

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
    if (thumbnail.image.isNull() && thumbnail.failure.isEmpty())
        return failed(failure_text(ENOMEM, path));
    const int long_side = std::max(shown.width(), shown.height());
    thumbnail.image.setDevicePixelRatio(double(std::max(target.width(), target.height())) / long_side);
    return thumbnail;
}

} // namespace

Thumbnail png_thumbnail(const QByteArray &path, double scale)
{
    // The preview runs inside a user's action, which must not end the program.
    try {
        return thumbnail_of(path, scale);
    } catch (const std::bad_alloc &) {
        return failed(failure_text(ENOMEM, path));
    } catch (const std::exception &exception) {
        return failed(QString::fromLocal8Bit(exception.what()));
    }
}

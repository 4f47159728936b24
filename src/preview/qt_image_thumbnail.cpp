// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/qt_image_thumbnail.h"

#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail_target.h"
#include "preview/png/png_chunk_walker.h"
#include "preview/qt_frame_memory.h"
#include "preview/resample/lanczos_resampler.h"

#include <QIODevice>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// What Qt's readers spend on each byte they read, in the preview's work unit (max_preview_work):
// its GIF reader passes over comment blocks at about 3.5 ns a byte on a common desktop core.
constexpr std::uint64_t work_per_read_byte = 16;

// Qt's reader reads the file through the preview's input, so its reads, seeks and the bytes it
// passes over count against the same budget as every other decoder's, and what it reads as work.
class PreviewDevice : public QIODevice
{
public:
    explicit PreviewDevice(PreviewInput &input)
        : input_(input)
    {
        // Unbuffered: the input buffers already, and Qt's own buffer would read ahead of it.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(input_.size()); }
    bool seek(qint64 offset) override
    {
        return offset >= 0 && input_.seek(std::uint64_t(offset)) && QIODevice::seek(offset);
    }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // The input may have been moved by another reader of the same preview (the icon's
        // directory is read beside Qt): Qt's position is the one it reads from.
        if (input_.position() != std::uint64_t(pos()) && !input_.seek(std::uint64_t(pos())))
            return -1;
        const std::size_t got = input_.read(data, std::size_t(size));
        if (got != 0 && !input_.charge_work(got * work_per_read_byte))
            return -1;
        return got == 0 && input_.failed() ? -1 : qint64(got);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    PreviewInput &input_;
};

std::uint32_t little_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

std::uint32_t big_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// A PNG inside an icon, which Qt decodes in place of the directory entry's own size, holding
// its bytes whole in memory as it does.
struct IconPng
{
    QSize size;
    std::uint64_t bytes = 0;
};

// The PNG in an icon's first entry (the one Qt reads), or an invalid size when that entry holds
// no PNG. Leaves the input at the file's start.
IconPng png_inside_icon(PreviewInput &input)
{
    IconPng png;
    unsigned char directory[22];
    if (input.seek(0) && input.read(directory, sizeof directory) == sizeof directory) {
        // The signature, the image header's length and type, its width and height.
        unsigned char header[24];
        if (input.seek(little_endian(directory + 18)) && input.read(header, sizeof header) == sizeof header
            && std::equal(std::begin(png_file_signature), std::end(png_file_signature), header)
            && big_endian(header + 8) == png_header_length && std::equal(header + 12, header + 16, "IHDR")) {
            const std::uint32_t width = big_endian(header + 16);
            const std::uint32_t height = big_endian(header + 20);
            // Larger than an int holds is larger than every bound.
            png.size = QSize(int(std::min<std::uint32_t>(width, 0x7fffffff)), int(std::min<std::uint32_t>(height, 0x7fffffff)));
            // Qt reads no more than the file holds.
            png.bytes = std::min<std::uint64_t>(little_endian(directory + 14), input.size());
        }
    }
    input.seek(0);
    return png;
}

bool has_palette(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
           || image.format() == QImage::Format_MonoLSB;
}

QImage nearest_thumbnail(const QImage &image, QSize target)
{
    // pixel() looks a palette entry up, so an indexed image is never expanded; it gives
    // premultiplied colours for a premultiplied format, which are made straight again.
    const bool premultiplied = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
    QImage thumbnail(target, image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y) {
        const int source_y = nearest_source(y, image.height(), target.height());
        auto *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const QRgb pixel = image.pixel(nearest_source(x, image.width(), target.width()), source_y);
            line[x] = premultiplied ? qUnpremultiply(pixel) : pixel;
        }
    }
    return thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// At most this many bytes of the decoded frame are converted to 32-bit pixels at a time.
constexpr qsizetype conversion_bytes = qsizetype(256) << 10;

QImage lanczos_thumbnail(const QImage &image, QSize target)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format wanted = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const int channels = alpha ? 4 : 3;
    LanczosResampler resampler(image.size(), target, alpha ? LanczosResampler::Channels::rgba : LanczosResampler::Channels::rgb, 8);
    std::vector<unsigned char> row(std::size_t(image.width()) * std::size_t(channels));
    // The decoded frame is converted a block of rows at a time, never whole: a second copy of
    // the largest thing held would double the preview's memory.
    const int block_rows = int(std::clamp<qsizetype>(conversion_bytes / (qsizetype(image.width()) * 4), 1, image.height()));
    for (int top = 0; top < image.height(); top += block_rows) {
        const int rows = std::min(block_rows, image.height() - top);
        QImage block;
        if (image.format() == wanted) {
            block = QImage(image.constScanLine(top), image.width(), rows, image.bytesPerLine(), image.format());
        } else {
            // Shares the frame's rows: only the conversion allocates.
            QImage view(image.constScanLine(top), image.width(), rows, image.bytesPerLine(), image.format());
            view.setColorTable(image.colorTable());
            block = view.convertToFormat(wanted);
        }
        for (int y = 0; y < rows; ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(block.constScanLine(y));
            unsigned char *out = row.data();
            for (int x = 0; x < image.width(); ++x, out += channels) {
                out[0] = uchar(qRed(in[x]));
                out[1] = uchar(qGreen(in[x]));
                out[2] = uchar(qBlue(in[x]));
                if (alpha)
                    out[3] = uchar(qAlpha(in[x]));
            }
            resampler.add_row(row.data());
        }
    }
    return resampler.take_image();
}

// What decoding a frame costs, in the preview's work unit (max_preview_work) per byte of the
// decoded frame: Qt's readers write each pixel once, and the resampler reads it once.
constexpr std::uint64_t work_per_frame_byte = 2;

bool is_taken(const QByteArray &format)
{
    static const QByteArrayList taken = {"bmp", "gif", "ico", "cur", "webp"};
    return taken.contains(format);
}

// A decoded frame's 32-bit pixels: the bytes it takes.
std::uint64_t frame_bytes(QSize size)
{
    return std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4;
}

} // namespace

std::optional<Thumbnail> qt_image_thumbnail(PreviewInput &input, double scale)
{
    PreviewDevice device(input);
    QImageReader reader(&device);
    if (!is_taken(reader.format()))
        return std::nullopt;
    reader.setAutoTransform(false);
    // Qt's own bound on any frame it allocates, in whole megabytes: the one on any whole decode's
    // buffer.
    QImageReader::setAllocationLimit(int(max_whole_decode_buffer_bytes >> 20));

    // An icon's entry may say another size than the picture it holds: the picture's is the one
    // the decoder produces.
    const IconPng icon_png = reader.format() == "ico" || reader.format() == "cur" ? png_inside_icon(input) : IconPng();
    QSize header_size = icon_png.size;
    // What the reader holds beside the frame it returns, its PNG's bytes for an icon.
    std::uint64_t beside_frame = icon_png.bytes;
    if (reader.format() == "gif" || reader.format() == "webp") {
        // Read from the file's own headers: Qt's GIF reader would scan the whole file for its
        // frames' sizes, and neither reader tells what it keeps beside the frame.
        const std::optional<QtFrameMemory> memory = reader.format() == "gif" ? gif_frame_memory(input) : webp_frame_memory(input);
        if (input.failed())
            return Thumbnail{QImage(), input.failure()};
        if (memory) {
            header_size = memory->frame;
            beside_frame = memory->beside_frame;
        }
    }
    if (!header_size.isValid())
        header_size = reader.size();
    bool scaled = false;
    QSize decoded;
    if (header_size.isValid()) {
        if (QString refused = image_size_failure(header_size); !refused.isEmpty())
            return Thumbnail{QImage(), std::move(refused)};
        decoded = header_size;
        if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
            decoded = reduced_decode_size(header_size, thumbnail_target(header_size, scale).pixels);
            reader.setScaledSize(decoded);
            scaled = decoded != header_size;
        }
        // Checked here as well as by Qt, which would print a warning on refusing it.
        if (QString too_large = whole_decode_failure(decoded, frame_bytes(decoded) + beside_frame); !too_large.isEmpty())
            return Thumbnail{QImage(), std::move(too_large)};
        if (!input.charge_work(work_per_frame_byte * frame_bytes(decoded)))
            return Thumbnail{QImage(), input.failure()};
    }
    const bool nearest = reader.format() == "gif";
    const QImage image = reader.read();
    if (input.failed())
        return Thumbnail{QImage(), input.failure()};
    // Qt's readers say only that they could not read the frame: a damaged file, or a frame
    // beyond Qt's allocation limit that the header did not show (a GIF's screen). Any other
    // error keeps Qt's text.
    if (image.isNull())
        return Thumbnail{QImage(), reader.error() == QImageReader::InvalidDataError
                                       ? QStringLiteral("plik jest uszkodzony lub za duży do podglądu")
                                       : reader.errorString()};
    // A handler that knew no size beforehand, or decoded another one than it said, is held to
    // the bounds now, before the resampler's memory grows with the width.
    if (image.size() != decoded) {
        if (QString refused = image_size_failure(image.size()); !refused.isEmpty())
            return Thumbnail{QImage(), std::move(refused)};
        if (!input.charge_work(work_per_frame_byte * frame_bytes(image.size())))
            return Thumbnail{QImage(), input.failure()};
    }

    // A frame decoded smaller on request keeps the picture's own proportions, which its rounded
    // size may not; any other frame is taken at its own size.
    ThumbnailTarget target = thumbnail_target(scaled ? header_size : image.size(), scale);
    if (target.pixels.width() > image.width() || target.pixels.height() > image.height())
        target = thumbnail_target(image.size(), scale);
    QImage thumbnail = nearest || has_palette(image) ? nearest_thumbnail(image, target.pixels) : lanczos_thumbnail(image, target.pixels);
    thumbnail.setDevicePixelRatio(target.device_pixel_ratio);
    return Thumbnail{std::move(thumbnail), QString(), ThumbnailPath::qt};
}

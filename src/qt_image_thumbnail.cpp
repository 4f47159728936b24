// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qt_image_thumbnail.h"

#include "failure_text.h"
#include "lanczos_resampler.h"
#include "thumbnail_target.h"

#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <unistd.h>

namespace {

bool has_palette(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
           || image.format() == QImage::Format_MonoLSB;
}

// Each output pixel copies the one source pixel that nearest_source() picks for its row and
// column, so an indexed image is read through its palette and never converted whole; the result is
// always premultiplied ARGB32.
QImage nearest_thumbnail(QImage image, QSize target)
{
    // pixel() gives straight colours for palette entries and ARGB32 alike, premultiplied ones
    // for premultiplied formats; an indexed image is looked up, never expanded whole.
    if (!has_palette(image))
        image.convertTo(QImage::Format_ARGB32);
    // The pixels written here are straight colours, so the thumbnail starts unpremultiplied and is
    // premultiplied only by the conversion at the end.
    QImage thumbnail(target, image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y) {
        const int source_y = nearest_source(y, image.height(), target.height());
        auto *line = reinterpret_cast<QRgb *>(thumbnail.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            line[x] = image.pixel(nearest_source(x, image.width(), target.width()), source_y);
    }
    return thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Each QRgb row is unpacked into interleaved 8-bit samples and handed to the resampler, so only
// one extra row buffer is held beside the decoded image.
QImage lanczos_thumbnail(QImage image, QSize target)
{
    const bool alpha = image.hasAlphaChannel();
    // In place where Qt can: the decoded image is the largest thing held.
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int channels = alpha ? 4 : 3;
    LanczosResampler resampler(image.size(), target, alpha ? LanczosResampler::Channels::rgba : LanczosResampler::Channels::rgb, 8);
    // One byte per sample: an opaque row 1000 pixels wide takes 1000 × 3 = 3000 bytes.
    std::vector<unsigned char> row(std::size_t(image.width()) * std::size_t(channels));
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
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
    return resampler.take_image();
}

bool is_taken(const QByteArray &format)
{
    // The formats taken when the caller names none and the reader recognises one from the content.
    static const QByteArrayList taken = {"bmp", "gif", "ico", "cur", "webp"};
    return taken.contains(format);
}

} // namespace

std::optional<Thumbnail> qt_image_thumbnail(int fd, const QByteArray &path, double scale, const QByteArray &format)
{
    // The descriptor may already have been read from, so decoding starts from its first byte; a
    // failed seek is reported with errno's text.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Thumbnail{QImage(), failure_text(errno, path)};
    QFile file;
    // The descriptor stays open when the QFile goes, so the caller still owns it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return Thumbnail{QImage(), file.errorString()};
    QImageReader reader(&file, format);
    // No value means the file is left to other readers; a Thumbnail with an empty image and a text
    // means a failure.
    if (format.isEmpty() && !is_taken(reader.format()))
        return std::nullopt;
    reader.setAutoTransform(false);
    // The limit is given in megabytes, hence the shift by 20.
    reader.setAllocationLimit(int(max_whole_decode_bytes >> 20));

    const QSize header_size = reader.size();
    if (header_size.isValid()) {
        QString refused = image_size_failure(header_size);
        if (!refused.isEmpty())
            return Thumbnail{QImage(), std::move(refused)};
        QSize decoded = header_size;
        // A handler that can shrink while decoding is asked for the reduced size, so the full
        // image is never allocated.
        if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
            decoded = reduced_decode_size(header_size, thumbnail_target(header_size, scale).pixels);
            reader.setScaledSize(decoded);
        }
        // Checked here as well as by Qt, which would print a warning on refusing it.
        const std::uint64_t decoded_bytes = std::uint64_t(decoded.width()) * std::uint64_t(decoded.height()) * 4;
        // Four bytes per pixel: 8000 × 6000 pixels come to 192,000,000 bytes.
        if (QString too_large = whole_decode_failure(decoded, decoded_bytes); !too_large.isEmpty())
            return Thumbnail{QImage(), std::move(too_large)};
    }
    const bool nearest = reader.format() == "gif";
    QImage image = reader.read();
    if (image.isNull())
        return Thumbnail{QImage(), reader.errorString()};

    // A handler that knew no size beforehand, or decoded at another one, is taken at its word.
    ThumbnailTarget target = thumbnail_target(header_size.isValid() ? header_size : image.size(), scale);
    // The resampler takes no target larger than its source, so a decode smaller than the header
    // promised sets the target anew.
    if (target.pixels.width() > image.width() || target.pixels.height() > image.height())
        target = thumbnail_target(image.size(), scale);
    QImage thumbnail = nearest || has_palette(image) ? nearest_thumbnail(std::move(image), target.pixels)
                                                     : lanczos_thumbnail(std::move(image), target.pixels);
    // The thumbnail carries the target's pixel ratio, so it is shown at the target's size on a
    // scaled screen.
    thumbnail.setDevicePixelRatio(target.device_pixel_ratio);
    return Thumbnail{std::move(thumbnail), QString()};
}

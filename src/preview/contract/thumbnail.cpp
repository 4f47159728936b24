// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/contract/thumbnail.h"

QString image_size_failure(QSize image)
{
    const std::uint64_t pixel_count = std::uint64_t(image.width()) * std::uint64_t(image.height());
    if (pixel_count > max_pixel_count)
        return QStringLiteral("image of %1x%2 = %3 pixels exceeds the limit of %4 pixels")
            .arg(image.width()).arg(image.height()).arg(pixel_count).arg(max_pixel_count);
    if (std::uint64_t(image.width()) > max_image_width)
        return QStringLiteral("image width of %1 pixels exceeds the limit of %2 pixels").arg(image.width()).arg(max_image_width);
    if (std::uint64_t(image.height()) > max_image_height)
        return QStringLiteral("image height of %1 pixels exceeds the limit of %2 pixels").arg(image.height()).arg(max_image_height);
    return QString();
}

QString whole_decode_failure(QSize image, std::uint64_t bytes, const QString &kind)
{
    if (bytes <= max_whole_decode_buffer_bytes)
        return QString();
    return kind + QStringLiteral("image of %1x%2 pixels needs %3 bytes, more than the limit of %4 bytes")
                      .arg(image.width()).arg(image.height()).arg(bytes).arg(max_whole_decode_buffer_bytes);
}

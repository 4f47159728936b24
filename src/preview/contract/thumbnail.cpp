// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/contract/thumbnail.h"

// The texts give the picture's size, which a user can compare with what they know of the file;
// the bounds themselves mean nothing to them.
QString image_size_failure(QSize image)
{
    const std::uint64_t pixel_count = std::uint64_t(image.width()) * std::uint64_t(image.height());
    QString too;
    if (pixel_count > max_pixel_count)
        too = QStringLiteral("za duży");
    else if (std::uint64_t(image.width()) > max_image_width)
        too = QStringLiteral("za szeroki");
    else if (std::uint64_t(image.height()) > max_image_height)
        too = QStringLiteral("za wysoki");
    else
        return QString();
    return QStringLiteral("obraz %1 × %2 pikseli jest %3 do podglądu").arg(image.width()).arg(image.height()).arg(too);
}

QString whole_decode_failure(QSize image, std::uint64_t bytes, const QString &kind)
{
    if (bytes <= max_whole_decode_buffer_bytes)
        return QString();
    return QStringLiteral("obraz %1%2 × %3 pikseli jest za duży, by wczytać go w całości do podglądu")
        .arg(kind).arg(image.width()).arg(image.height());
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "test_files.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstdlib>

struct Difference
{
    double mean = 0;
    int largest = 0;
};

// Per channel, over R, G, B and A, of two images of the same size.
inline Difference difference(const QImage &first, const QImage &second)
{
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference result;
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                total += std::abs(d);
                result.largest = std::max(result.largest, std::abs(d));
            }
        }
    }
    result.mean = total / (4.0 * a.width() * a.height());
    return result;
}

// ImageMagick's own Lanczos resize of the file at `source` to exactly `size`, written to
// `reference` and read back; a null image when convert fails or is not installed.
inline QImage imagemagick_lanczos(const QString &source, QSize size, const QString &reference)
{
    const bool written = run_imagemagick({source, QStringLiteral("-filter"), QStringLiteral("Lanczos"), QStringLiteral("-resize"),
                                          QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()), reference});
    return written ? QImage(reference) : QImage();
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/contract/thumbnail_target.h"

#include "preview/contract/thumbnail.h"
#include "preview/contract/thumbnail_size.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

ThumbnailTarget thumbnail_target(QSize image, double scale)
{
    const QSize shown = thumbnail_size(image);
    const int box = std::max(1, int(std::lround(thumbnail_box * scale)));
    ThumbnailTarget target;
    target.pixels = thumbnail_size(image, box);
    target.device_pixel_ratio = double(std::max(target.pixels.width(), target.pixels.height()))
                                / std::max(shown.width(), shown.height());
    return target;
}

QSize reduced_decode_size(QSize image, QSize target)
{
    // The factor by which the long side may shrink; the short side follows the same factor, so
    // the shape stays the image's own.
    const double factor = std::min(double(image.width()) / (pre_reduction_margin * target.width()),
                                   double(image.height()) / (pre_reduction_margin * target.height()));
    if (factor <= 1.0)
        return image;
    return QSize(std::max(1, int(std::ceil(image.width() / factor))), std::max(1, int(std::ceil(image.height() / factor))));
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

// The pixels a thumbnail is resampled to on a screen of the given device pixel ratio, and the
// ratio that shows it at thumbnail_size() logical pixels: sharp on a scaled screen, though
// never beyond the image's own pixels.
struct ThumbnailTarget
{
    QSize pixels;
    double device_pixel_ratio = 1.0;
};
ThumbnailTarget thumbnail_target(QSize image, double scale);

// The nearest of `source` pixels to pixel `index` of `target` along one axis: the source pixel
// under the output pixel's centre. Palette and 1-bit images are shrunk this way.
inline int nearest_source(int index, int source, int target)
{
    return int((2 * std::int64_t(index) + 1) * source / (2 * std::int64_t(target)));
}

// The size a decoder that can shrink while it decodes is asked for: about pre_reduction_margin
// times the target on each side, and never more than the image itself.
QSize reduced_decode_size(QSize image, QSize target);

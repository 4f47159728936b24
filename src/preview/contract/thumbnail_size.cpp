// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/contract/thumbnail_size.h"

#include <cstdint>
#include <cstdlib>

namespace {

// How far the ratio of a `width` × `height` thumbnail is from the image's, as a fraction whose
// denominator is `height * image_height`; returned as its numerator so that two candidates of
// different heights compare exactly, without floating point.
std::int64_t ratio_distance(std::int64_t width, std::int64_t height, QSize image)
{
    return std::llabs(width * image.height() - std::int64_t(image.width()) * height);
}

// True when `first` is strictly nearer to the image's ratio than `second`.
bool nearer(QSize first, QSize second, QSize image)
{
    // d1 / (h1 * H) < d2 / (h2 * H)  <=>  d1 * h2 < d2 * h1
    return ratio_distance(first.width(), first.height(), image) * second.height()
           < ratio_distance(second.width(), second.height(), image) * first.height();
}

} // namespace

QSize thumbnail_size(QSize image, int box)
{
    if (image.width() <= box && image.height() <= box)
        return image;

    const bool height_limits = image.height() >= image.width();
    const std::int64_t long_side = height_limits ? image.height() : image.width();
    const std::int64_t short_side = height_limits ? image.width() : image.height();
    // The exact scaled short side is short_side * box / long_side; these are the whole numbers
    // on either side of it.
    const std::int64_t below = short_side * box / long_side;
    const std::int64_t above = below + 1;

    auto candidate = [&](std::int64_t side) {
        return height_limits ? QSize(int(side), box) : QSize(box, int(side));
    };
    if (below < 1)
        return candidate(1);
    const QSize lower = candidate(below);
    const QSize upper = candidate(above);
    return nearer(upper, lower, image) ? upper : lower;
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

// The side of the square box a thumbnail must fit in, in pixels.
inline constexpr int thumbnail_box = 250;

// A decoder that can shrink a picture while it decodes it (libjpeg's inverse DCT, Qt's WebP
// reader) leaves at least this many times the thumbnail on each side, so that the Lanczos step
// after it still has the detail to filter: a 4000 × 3000 photo's thumbnail then stays within 2
// levels of a Lanczos of the whole picture.
inline constexpr int pre_reduction_margin = 2;

// The size an image of `image` pixels is shown at inside a `box` × `box` square. An image that
// already fits keeps its size. Otherwise the limiting side becomes exactly `box` (the height when
// the image is at least as tall as wide), and the other side is the whole number next to its
// exact scaled value whose width-to-height ratio is nearer to the image's own (the lower on a
// tie), and at least 1.
QSize thumbnail_size(QSize image, int box = thumbnail_box);

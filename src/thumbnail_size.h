// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

// The side of the square box a thumbnail must fit in, in pixels.
inline constexpr int thumbnail_box = 250;

// The size an image of `image` pixels is shown at inside a `box` × `box` square. An image that
// already fits keeps its size. Otherwise the limiting side becomes exactly `box` (the height when
// the image is at least as tall as wide), and the other side is the whole number next to its
// exact scaled value whose width-to-height ratio is nearer to the image's own (the lower on a
// tie), and at least 1.
QSize thumbnail_size(QSize image, int box = thumbnail_box);

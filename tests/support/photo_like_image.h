// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <random>

// An opaque 8-bit picture with the smooth gradients and soft waves of a photo, and as much
// per-pixel noise as asked for (noise keeps a PNG from compressing to nothing).
inline QImage photo_like_image(QSize size, int noise, bool with_alpha = false, unsigned seed = 7)
{
    QImage image(size, with_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    const int channels = with_alpha ? 4 : 3;
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = image.scanLine(y);
        const double v = double(y) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            const double values[4] = {
                128 + 90 * std::sin(7 * u + 3 * v) + 20 * std::cos(23 * u * v),
                100 + 80 * u + 60 * std::sin(11 * v),
                60 + 150 * v * (1 - u) + 30 * std::sin(17 * u + 13 * v),
                128 + 120 * std::sin(5 * u - 4 * v),
            };
            for (int c = 0; c < channels; ++c)
                line[x * channels + c] = uchar(std::clamp(int(values[c]) + (noise ? jitter(random) : 0), 0, 255));
        }
    }
    return image;
}

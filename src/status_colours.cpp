// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status_colours.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

double linear_channel(int value)
{
    const double encoded = value / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// `hue` mixed with white in the fewest 8-bit steps that make it readable on `background`. More
// white only lightens it, so the first step that reads is the one closest to the hue. A window
// so light that even white does not read (a mid grey) gets white, the most that lightening gives.
QColor lightened_until_readable(const QColor &hue, const QColor &background)
{
    const QColor white(0xFF, 0xFF, 0xFF);
    for (int step = 0; step <= 255; ++step) {
        const QColor mixed(hue.red() + (255 - hue.red()) * step / 255, hue.green() + (255 - hue.green()) * step / 255,
                           hue.blue() + (255 - hue.blue()) * step / 255);
        if (contrast_ratio(mixed, background) >= readable_contrast)
            return mixed;
    }
    return white;
}

} // namespace

double relative_luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear_channel(rgb.red()) + 0.7152 * linear_channel(rgb.green())
           + 0.0722 * linear_channel(rgb.blue());
}

double contrast_ratio(const QColor &first, const QColor &second)
{
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor status_colour(StatusState state, const QPalette &palette)
{
    const QColor blue(0x00, 0x00, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    const QColor red(0xFF, 0x00, 0x00);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    if (window.lightnessF() >= 0.5) {
        switch (state) {
        case StatusState::prompt:
            return blue;
        case StatusState::directory:
            return black;
        case StatusState::failure:
            return red;
        }
    }
    switch (state) {
    case StatusState::prompt: {
        const QColor link = palette.color(QPalette::Active, QPalette::Link);
        return contrast_ratio(link, window) >= readable_contrast ? link : lightened_until_readable(blue, window);
    }
    case StatusState::directory:
        return palette.color(QPalette::Active, QPalette::WindowText);
    case StatusState::failure:
        return lightened_until_readable(red, window);
    }
    return black;
}

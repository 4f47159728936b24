// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/status_colours.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

double linear_channel(int value)
{
    const double encoded = value / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// `base` mixed toward white or toward black in 8-bit steps, as few as make it readable on
// `background`, and never into one of the `taken` colours. Some colour always reads: black or white
// reaches at least 4.58:1 (the square root of 21) on any window. Where both directions read after
// as many steps, as on a window near the middle grey, the one with more contrast wins.
QColor mixed_until_readable(const QColor &base, const QColor &background, std::initializer_list<QColor> taken)
{
    const auto usable = [&](const QColor &colour) {
        return contrast_ratio(colour, background) >= readable_contrast
               && std::none_of(taken.begin(), taken.end(),
                               [&](const QColor &other) { return other.rgb() == colour.rgb(); });
    };
    for (int step = 0; step <= 255; ++step) {
        const QColor lighter(base.red() + (255 - base.red()) * step / 255, base.green() + (255 - base.green()) * step / 255,
                             base.blue() + (255 - base.blue()) * step / 255);
        const QColor darker(base.red() * (255 - step) / 255, base.green() * (255 - step) / 255,
                            base.blue() * (255 - step) / 255);
        const bool lighter_reads = usable(lighter);
        const bool darker_reads = usable(darker);
        if (lighter_reads && darker_reads)
            return contrast_ratio(lighter, background) >= contrast_ratio(darker, background) ? lighter : darker;
        if (lighter_reads)
            return lighter;
        if (darker_reads)
            return darker;
    }
    // Only when every readable step is taken, which two taken colours cannot do: near the worst
    // window, a mid grey, more than a dozen steps of red toward black read.
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    return contrast_ratio(white, background) >= contrast_ratio(black, background) ? white : black;
}

// A colour of the palette that reads on the window, or else `base` mixed until it does.
QColor readable_or_mixed(const QColor &own, const QColor &base, const QColor &window)
{
    return contrast_ratio(own, window) >= readable_contrast ? own : mixed_until_readable(base, window, {});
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
    if (relative_luminance(window) > relative_luminance(red) && contrast_ratio(red, window) >= fixed_red_contrast) {
        switch (state) {
        case StatusState::prompt:
            return blue;
        case StatusState::directory:
            return black;
        case StatusState::failure:
            return red;
        }
    }
    const QColor prompt = readable_or_mixed(palette.color(QPalette::Active, QPalette::Link), blue, window);
    const QColor directory = readable_or_mixed(palette.color(QPalette::Active, QPalette::WindowText), black, window);
    switch (state) {
    case StatusState::prompt:
        return prompt;
    case StatusState::directory:
        return directory;
    case StatusState::failure:
        // A failure must not pass for the prompt or the directory, whatever the scheme's colours.
        return mixed_until_readable(red, window, {prompt, directory});
    }
    return black;
}

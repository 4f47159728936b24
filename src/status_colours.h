// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>

class QPalette;

// What the status line says: the prompt to choose a directory, the chosen directory, or a failed
// preview. Each keeps its own colour, whatever the colour scheme.
enum class StatusState { prompt, directory, failure };

// WCAG 2.1 relative luminance of an sRGB colour: 0 for black, 1 for white.
double relative_luminance(const QColor &colour);
// WCAG 2.1 contrast ratio of two colours, from 1 (the same) to 21 (black on white), in either order.
double contrast_ratio(const QColor &first, const QColor &second);

// The lowest contrast that text must reach against its background (WCAG 2.1 AA).
constexpr double readable_contrast = 4.5;

// The colour of a state's text on the window of `palette`. On a light window (the Window colour's
// lightness at least one half) these are blue #0000FF, black #000000 and red #FF0000. On a dark
// window, where those would hardly show, the directory takes the palette's WindowText, the prompt
// its Link colour when that is readable, and otherwise the prompt and the failure take blue and
// red lightened just enough to be readable.
QColor status_colour(StatusState state, const QPalette &palette);

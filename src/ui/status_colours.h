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

// The contrast that the fixed red keeps on a light window: WCAG's floor for large text, short of
// the 4.5:1 the other colours reach there (red on white is 4.0:1).
constexpr double fixed_red_contrast = 3.0;

// The colour of a state's text on the window of `palette`. On a light window, one lighter than
// red on which red keeps fixed_red_contrast (white, or Fusion's #EFEFEF), these are the program's
// fixed colours: blue #0000FF, black #000000 and red #FF0000. On any other window each state
// reaches readable_contrast: the directory takes the palette's WindowText and the prompt its Link
// colour where they read, and otherwise black and blue, and the failure always red, are mixed
// toward white or black, whichever reads with the least mixing. The failure never takes the
// colour of the prompt or of the directory.
QColor status_colour(StatusState state, const QPalette &palette);

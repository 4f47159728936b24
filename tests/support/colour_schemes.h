// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

#include <utility>

// The colour schemes a desktop may hand the program, written out from the schemes themselves.

// The colours of a scheme that the window and its lists use, over the style's own palette.
struct SchemeColours
{
    QColor window, window_text, link;
    // The lists: their background and text, and a selected entry's.
    QColor base, text, highlight, highlighted_text;
};

inline QPalette colour_scheme(const SchemeColours &colours)
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, colours.window);
    palette.setColor(QPalette::WindowText, colours.window_text);
    palette.setColor(QPalette::Link, colours.link);
    for (const auto &[role, colour] : {std::pair{QPalette::Base, colours.base}, std::pair{QPalette::Text, colours.text},
                                       std::pair{QPalette::Highlight, colours.highlight},
                                       std::pair{QPalette::HighlightedText, colours.highlighted_text}})
        if (colour.isValid())
            palette.setColor(role, colour);
    return palette;
}

// A window, its text and its link colours; the lists keep the style's colours.
inline QPalette colour_scheme(QColor window, QColor window_text, QColor link)
{
    return colour_scheme(SchemeColours{window, window_text, link, {}, {}, {}, {}});
}

// Fusion's own light palette (window #EFEFEF), the one a desktop without a colour scheme gives.
inline QPalette light_scheme()
{
    return QApplication::style()->standardPalette();
}

// KDE's Breeze Dark: its link colour reads on its window.
inline QPalette breeze_dark()
{
    return colour_scheme(SchemeColours{QColor(0x20, 0x23, 0x26), QColor(0xFC, 0xFC, 0xFC), QColor(0x1D, 0x99, 0xF3),
                                       QColor(0x14, 0x16, 0x18), QColor(0xFC, 0xFC, 0xFC), QColor(0x3D, 0xAE, 0xE9),
                                       QColor(0xFC, 0xFC, 0xFC)});
}

// qt6ct's "darker" (/usr/share/qt6ct/colors/darker.conf): its link colour #0986D3 reaches only
// 4.14:1 on its window.
inline QPalette qt6ct_darker()
{
    return colour_scheme(SchemeColours{QColor(0x22, 0x20, 0x20), QColor(0xFF, 0xFF, 0xFF), QColor(0x09, 0x86, 0xD3),
                                       QColor(0x3D, 0x3D, 0x3D), QColor(0xFF, 0xFF, 0xFF), QColor(0x12, 0x60, 0x8A),
                                       QColor(0xF9, 0xF9, 0xF9)});
}

// qt6ct's "dusk" (/usr/share/qt6ct/colors/dusk.conf): a mid-grey window #7F7F7F on which black
// reads (5.2:1) and white does not (4.0:1), with black text and pure blue links.
inline QPalette qt6ct_dusk()
{
    return colour_scheme(SchemeColours{QColor(0x7F, 0x7F, 0x7F), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0xFF),
                                       QColor(0x7F, 0x7F, 0x7F), QColor(0x00, 0x00, 0x00), QColor(0x30, 0x8C, 0xC6),
                                       QColor(0xFF, 0xFF, 0xFF)});
}

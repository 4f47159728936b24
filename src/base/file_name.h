// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// A file name on Linux is a string of bytes that need not be valid UTF-8.
// The bytes are a file's identity; text is made from them only to show them.
using FileName = QByteArray;

// True when the name, ignoring the letter case of its ending, ends with ".mp3" / ".png".
bool is_mp3_name(const FileName &name);
bool is_png_name(const FileName &name);

// The name less its extension. The extension runs from the last dot to the end, but only
// when some character before that dot is not a dot: "Live.2020.MP3" -> "Live.2020",
// ".mp3" -> ".mp3", "..mp3" -> "..mp3", "a..mp3" -> "a.".
FileName base_name(const FileName &name);

// The PNG name that pairs with an MP3 name: its base name followed by ".png".
FileName paired_png_name(const FileName &mp3_name);

// The directory, a "/" unless the directory already ends with one, and the name.
QByteArray join_path(const QByteArray &directory, const FileName &name);

// Text for showing a name. A valid UTF-8 name is its text. In one that is not, each byte that
// begins no well-formed sequence shows as "\xNN" (lower-case hex) and a backslash as "\\", so
// that "\xfe.png" and "\xff.png" read apart; the bytes stay the name.
QString display_text(const QByteArray &bytes);

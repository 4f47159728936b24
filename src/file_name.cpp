// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_name.h"


namespace {

// Lower-casing a whole name cannot change its last four characters into ".mp3" or ".png"
// unless they already are those letters in some case: no character outside ASCII lower-cases
// to 'm', 'p', 'n', 'g' or '3'. Comparing the last four bytes ASCII-insensitively is therefore
// exact, and it needs no decoding.
bool has_extension(const FileName &name, const char (&lower_extension)[5])
{
    constexpr qsizetype length = 4;
    if (name.size() < length)
        return false;
    const char *tail = name.constData() + name.size() - length;
    for (qsizetype i = 0; i < length; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower_extension[i])
            return false;
    }
    return true;
}

} // namespace

bool is_mp3_name(const FileName &name)
{
    return has_extension(name, ".mp3");
}

bool is_png_name(const FileName &name)
{
    return has_extension(name, ".png");
}

FileName base_name(const FileName &name)
{
    const qsizetype last_dot = name.lastIndexOf('.');
    if (last_dot <= 0)
        return name;
    for (qsizetype i = 0; i < last_dot; ++i) {
        if (name[i] != '.')
            return name.left(last_dot);
    }
    return name;
}

FileName paired_png_name(const FileName &mp3_name)
{
    return base_name(mp3_name) + ".png";
}

QByteArray join_path(const QByteArray &directory, const FileName &name)
{
    if (directory.endsWith('/'))
        return directory + name;
    return directory + '/' + name;
}

QString display_text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

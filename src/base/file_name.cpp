// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/file_name.h"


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

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the byte there starts none.
qsizetype sequence_length(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes[i]) : uchar(0); };
    const auto continues = [&](qsizetype i, uchar low = 0x80, uchar high = 0xBF) {
        const uchar b = byte(i);
        return b >= low && b <= high;
    };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 would be overlong below A0; ED would encode a surrogate from A0 on.
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would be overlong below 90; F4 would pass U+10FFFF from 90 on.
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) && continues(at + 3) ? 4 : 0;
    }
    return 0;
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
    // The run of well-formed text that starts at `at`, up to the next byte that begins no sequence.
    const auto run_end = [&](qsizetype at) {
        for (qsizetype length; at < bytes.size() && (length = sequence_length(bytes, at)) > 0;)
            at += length;
        return at;
    };
    qsizetype end = run_end(0);
    if (end == bytes.size())
        return QString::fromUtf8(bytes);

    // Each undecodable byte shows as \xNN, in lower-case hex, and a backslash of the name's own as
    // \\, so that no two such names look alike. A valid name is shown as written, so one that
    // holds the four characters \xff still looks like a name holding the byte FF.
    QString text;
    text.reserve(bytes.size() * 2);
    qsizetype at = 0;
    for (;;) {
        text += QString::fromUtf8(bytes.constData() + at, end - at)
                    .replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        if (end == bytes.size())
            return text;
        text += QStringLiteral("\\x%1").arg(uint(uchar(bytes[end])), 2, 16, QLatin1Char('0'));
        at = end + 1;
        end = run_end(at);
    }
}

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QSize>

#include <cstdint>

// Writes a GIF of one `width` x `height` frame over a 256-colour palette, its pixels a
// pseudo-random sequence, and its LZW data a clear code before the table outgrows 9-bit codes:
// no string ever repeats, so every pixel takes a code of its own and decoding it is all work.
// The logical screen is `screen` when given, else the frame's size.
inline bool write_gif(const QByteArray &path, std::uint16_t width, std::uint16_t height, std::uint16_t screen_width = 0,
                      std::uint16_t screen_height = 0)
{
    const auto append_16 = [](QByteArray &bytes, std::uint16_t value) { bytes.append(char(value & 0xff)).append(char(value >> 8)); };
    QByteArray head("GIF89a");
    append_16(head, screen_width ? screen_width : width);
    append_16(head, screen_height ? screen_height : height);
    head.append(char(0xf7)).append('\0').append('\0');
    for (int i = 0; i < 256; ++i)
        head.append(char(i)).append(char(255 - i)).append(char(i * 7));
    head.append(char(0x2c));
    append_16(head, 0);
    append_16(head, 0);
    append_16(head, width);
    append_16(head, height);
    head.append('\0').append(char(8));
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    QByteArray blocks;
    QByteArray block;
    std::uint32_t bits = 0;
    int bit_count = 0;
    const auto put = [&](std::uint32_t code) {
        bits |= code << bit_count;
        bit_count += 9;
        while (bit_count >= 8) {
            block.append(char(bits & 0xff));
            bits >>= 8;
            bit_count -= 8;
            if (block.size() == 255) {
                blocks.append(char(255)).append(block);
                block.clear();
            }
        }
    };
    constexpr std::uint32_t clear_code = 256;
    constexpr std::uint32_t end_code = 257;
    std::uint32_t state = 1;
    int since_clear = 250;
    const std::uint64_t pixels = std::uint64_t(width) * height;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        if (since_clear == 250) {
            put(clear_code);
            since_clear = 0;
        }
        state = state * 1664525u + 1013904223u;
        put(state >> 24);
        ++since_clear;
        if (blocks.size() > (1 << 20)) {
            if (file.write(blocks) != blocks.size())
                return false;
            blocks.clear();
        }
    }
    put(end_code);
    if (bit_count > 0)
        block.append(char(bits & 0xff));
    if (!block.isEmpty())
        blocks.append(char(block.size())).append(block);
    blocks.append('\0').append(char(0x3b));
    return file.write(blocks) == blocks.size();
}

// A GIF of one frame at `frame` on a logical screen of `screen`, its graphic control saying
// `disposal` (3: restore what the frame covered), behind `comment_bytes` of comment blocks (in
// whole blocks of 255-byte pieces, at least that many). The frame's data is a clear code and the
// end: Qt still allocates the screen, and for disposal 3 a copy of what the frame covers, however
// few pixels the file holds. After the end come `data_after_end` bytes more of the frame's data
// (at least that many, likewise), which a reader reads through to the data's terminator.
inline QByteArray gif_with_first_frame(QSize screen, QRect frame, unsigned disposal, std::uint64_t comment_bytes = 0,
                                       std::uint64_t data_after_end = 0)
{
    QByteArray pieces;
    for (int i = 0; i < 1000; ++i)
        pieces.append(char(255)).append(255, 'c');
    const auto append_16 = [](QByteArray &bytes, int value) { bytes.append(char(value & 0xff)).append(char((value >> 8) & 0xff)); };
    QByteArray gif("GIF89a");
    append_16(gif, screen.width());
    append_16(gif, screen.height());
    // A global palette of two colours: black and white.
    gif.append(char(0x80)).append('\0').append('\0').append(3, '\0').append(3, char(0xff));
    if (comment_bytes > 0) {
        const QByteArray block = QByteArray("\x21\xfe", 2) + pieces + QByteArray(1, '\0');
        for (std::uint64_t written = 0; written < comment_bytes; written += std::uint64_t(block.size()))
            gif += block;
    }
    gif.append("\x21\xf9\x04", 3).append(char(disposal << 2)).append(3, '\0').append('\0');
    gif.append(char(0x2c));
    append_16(gif, frame.x());
    append_16(gif, frame.y());
    append_16(gif, frame.width());
    append_16(gif, frame.height());
    // No local palette; codes of 3 bits: the clear code (4) and the end (5) in one byte.
    gif.append('\0').append(char(2)).append(char(1)).append(char(0x2c));
    for (std::uint64_t written = 0; written < data_after_end; written += std::uint64_t(pieces.size()))
        gif += pieces;
    gif.append('\0').append(char(0x3b));
    return gif;
}

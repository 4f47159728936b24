// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>

// WebP files made byte by byte, whose pixels cost no bits: lossless images whose five prefix codes
// each hold one symbol, so that a picture of any size takes a few bytes, as a hostile one does.

// A lossless bitstream of `size` (at most 16384 on a side) whose every pixel is transparent black.
inline QByteArray webp_lossless_bitstream(QSize size)
{
    // Fields of the given widths, packed from the lowest bit on.
    std::uint64_t bits = 0;
    int count = 0;
    QByteArray bytes;
    const auto put = [&](std::uint64_t value, int width) {
        bits |= value << count;
        count += width;
        while (count >= 8) {
            bytes.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    put(0x2f, 8);
    put(std::uint64_t(size.width() - 1), 14);
    put(std::uint64_t(size.height() - 1), 14);
    // No alpha, version 0; no transform, no colour cache, no meta prefix codes.
    put(0, 4);
    put(0, 3);
    // Five simple codes of one 1-bit symbol, 0.
    for (int i = 0; i < 5; ++i)
        put(0b0001, 4);
    if (count > 0)
        bytes.append(char(bits & 0xff));
    return bytes;
}

inline QByteArray webp_chunk(const char *tag, const QByteArray &data)
{
    QByteArray chunk(tag, 4);
    for (int i = 0; i < 4; ++i)
        chunk.append(char(std::uint32_t(data.size()) >> (8 * i)));
    chunk += data;
    if (data.size() % 2 != 0)
        chunk.append('\0');
    return chunk;
}

inline QByteArray webp_riff(const QByteArray &chunks)
{
    return webp_chunk("RIFF", "WEBP" + chunks);
}

inline QByteArray webp_24_bits(std::uint32_t value)
{
    return QByteArray(1, char(value & 0xff)) + char((value >> 8) & 0xff) + char((value >> 16) & 0xff);
}

// A still lossless WebP of `size`: 28 bytes, whatever the size.
inline QByteArray webp_lossless(QSize size)
{
    return webp_riff(webp_chunk("VP8L", webp_lossless_bitstream(size)));
}

// An animated WebP on a canvas of `canvas` whose one frame is a lossless picture of `frame` at
// its top left.
inline QByteArray webp_animation(QSize canvas, QSize frame)
{
    const QByteArray header = QByteArray(1, char(0x02)) + QByteArray(3, '\0') + webp_24_bits(std::uint32_t(canvas.width() - 1))
                              + webp_24_bits(std::uint32_t(canvas.height() - 1));
    const QByteArray frame_head = webp_24_bits(0) + webp_24_bits(0) + webp_24_bits(std::uint32_t(frame.width() - 1))
                                  + webp_24_bits(std::uint32_t(frame.height() - 1)) + webp_24_bits(100) + QByteArray(1, '\0');
    return webp_riff(webp_chunk("VP8X", header) + webp_chunk("ANIM", QByteArray(6, '\0'))
                     + webp_chunk("ANMF", frame_head + webp_chunk("VP8L", webp_lossless_bitstream(frame))));
}

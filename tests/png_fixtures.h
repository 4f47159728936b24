// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSize>

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes a PNG with the given header and rows (packed as the PNG stores them, 16-bit samples
// in host order) through libspng's encoder; Qt cannot write 1-bit grey or interlaced files.
inline bool write_png(const QByteArray &path, spng_ihdr header, const std::vector<unsigned char> &pixels)
{
    spng_ctx *context = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE *file = std::fopen(path.constData(), "wb");
    bool written = false;
    if (context && file) {
        spng_set_png_file(context, file);
        spng_set_ihdr(context, &header);
        written = spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    }
    if (file)
        std::fclose(file);
    spng_ctx_free(context);
    return written;
}

// The signature and the IHDR chunk alone: enough for a decoder to learn the image's size.
inline QByteArray png_signature_and_header(const spng_ihdr &header)
{
    QByteArray chunk("IHDR");
    for (std::uint32_t value : {header.width, header.height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char(value >> shift));
    chunk.append(char(header.bit_depth)).append(char(header.color_type)).append('\0').append('\0');
    chunk.append(char(header.interlace_method));
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : chunk) {
        crc ^= std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    QByteArray file("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    file.append(chunk);
    for (int shift = 24; shift >= 0; shift -= 8)
        file.append(char(crc >> shift));
    return file;
}

inline spng_ihdr png_header(QSize size, std::uint8_t colour_type, std::uint8_t bit_depth, bool interlaced = false)
{
    spng_ihdr header{};
    header.width = std::uint32_t(size.width());
    header.height = std::uint32_t(size.height());
    header.color_type = colour_type;
    header.bit_depth = bit_depth;
    header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    return header;
}

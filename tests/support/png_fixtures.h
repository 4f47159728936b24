// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSize>

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Gives an indexed image its palette: red, green and blue bytes, one triple an entry, all opaque.
inline void set_png_palette(spng_ctx *context, const QByteArray &palette)
{
    if (palette.isEmpty())
        return;
    spng_plte plte{};
    plte.n_entries = std::uint32_t(palette.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
        plte.entries[i] = {std::uint8_t(palette[3 * i]), std::uint8_t(palette[3 * i + 1]),
                           std::uint8_t(palette[3 * i + 2]), 255};
    spng_set_plte(context, &plte);
}

// Writes a PNG with the given header and rows (packed as the PNG stores them, 16-bit samples
// in host order) through libspng's encoder, with its default compression and adaptive filters;
// Qt cannot write 1-bit grey or interlaced files. A `transparency` chunk is written when given.
inline bool write_png(const QByteArray &path, spng_ihdr header, const std::vector<unsigned char> &pixels,
                      const QByteArray &palette = {}, const spng_trns *transparency = nullptr)
{
    spng_ctx *context = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE *file = std::fopen(path.constData(), "wb");
    bool written = false;
    if (context && file) {
        spng_set_png_file(context, file);
        spng_set_ihdr(context, &header);
        set_png_palette(context, palette);
        if (transparency)
            spng_set_trns(context, const_cast<spng_trns *>(transparency));
        written = spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    }
    const bool closed = file && std::fclose(file) == 0;
    spng_ctx_free(context);
    return written && closed;
}

inline std::uint32_t png_crc(const QByteArray &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void append_big_endian(QByteArray &bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(value >> shift));
}

// One chunk: length, type, data and checksum.
inline QByteArray png_chunk(const char (&type)[5], const QByteArray &data)
{
    QByteArray chunk;
    append_big_endian(chunk, std::uint32_t(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk.append(typed);
    append_big_endian(chunk, png_crc(typed));
    return chunk;
}

inline const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);

// The signature and the IHDR chunk alone: enough for a decoder to learn the image's size.
inline QByteArray png_signature_and_header(const spng_ihdr &header)
{
    QByteArray data;
    append_big_endian(data, header.width);
    append_big_endian(data, header.height);
    data.append(char(header.bit_depth)).append(char(header.color_type)).append('\0').append('\0');
    data.append(char(header.interlace_method));
    return png_signature + png_chunk("IHDR", data);
}

// Writes a PNG of any size one row at a time, so that no fixture needs its pixels in memory:
// `fill_row(y, row)` writes image row y, as the PNG packs it. Interlaced images ask for rows
// pass by pass. Fast compression by default: the fixtures are large and the tests are not about
// it; a fuzzer's seed wants the smallest file. A `transparency` chunk is written when given.
template<typename FillRow>
bool write_png_rows(const QByteArray &path, spng_ihdr header, FillRow &&fill_row, const QByteArray &palette = {},
                    const spng_trns *transparency = nullptr, int compression_level = 1)
{
    spng_ctx *context = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE *file = std::fopen(path.constData(), "wb");
    int error = !context || !file;
    if (error == 0) {
        spng_set_png_file(context, file);
        spng_set_ihdr(context, &header);
        spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, compression_level);
        spng_set_option(context, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
        set_png_palette(context, palette);
        if (transparency)
            spng_set_trns(context, const_cast<spng_trns *>(transparency));
        error = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    std::size_t row_bytes = 0;
    if (error == 0) {
        const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        row_bytes = (std::size_t(header.width) * std::size_t(channels[header.color_type]) * header.bit_depth + 7) / 8;
    }
    std::vector<unsigned char> row(row_bytes);
    while (error == 0) {
        spng_row_info info{};
        error = spng_get_row_info(context, &info);
        if (error != 0)
            break;
        fill_row(info.row_num, row.data());
        error = spng_encode_row(context, row.data(), row.size());
    }
    const bool closed = file && std::fclose(file) == 0;
    spng_ctx_free(context);
    return error == SPNG_EOI && closed;
}

// Builds a PNG file piece by piece; a chunk may be declared with data that is a hole, so that a
// file of a few kilobytes on disk holds chunks of gigabytes.
class SparsePngFile
{
public:
    explicit SparsePngFile(const QByteArray &path)
        : file_(std::fopen(path.constData(), "wb"))
    {
    }
    ~SparsePngFile() { finish(); }
    SparsePngFile(const SparsePngFile &) = delete;
    SparsePngFile &operator=(const SparsePngFile &) = delete;

    void append(const QByteArray &bytes)
    {
        if (file_ && std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file_) != std::size_t(bytes.size()))
            failed_ = true;
    }

    // A chunk of `length` bytes left as a hole; its checksum is not checked by anyone who skips
    // the chunk, and is wrong.
    void append_hole_chunk(const char (&type)[5], std::uint32_t length)
    {
        QByteArray header;
        append_big_endian(header, length);
        header.append(type, 4);
        append(header);
        if (file_ && ::fseeko(file_, off_t(length), SEEK_CUR) != 0)
            failed_ = true;
        append(QByteArray(4, '\0'));
    }

    // True when every piece was written.
    bool finish()
    {
        if (file_) {
            failed_ = std::fclose(file_) != 0 || failed_;
            file_ = nullptr;
        }
        return !failed_;
    }

private:
    FILE *file_;
    bool failed_ = false;
};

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

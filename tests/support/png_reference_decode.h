// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's PNG reader held to libspng, the reference: both decode the same bytes into the
// raw image (SPNG_FMT_RAW: samples as stored, packed below 8 bits, big-endian at 16, the
// transparent colour not applied, interlaced images put together), and their verdicts must agree
// but where the reader's inflater, ISA-L, takes a stream that zlib, under libspng, refuses for one
// of the named reasons below.

#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail.h"
#include "preview/png/png_fast_reader.h"
#include "test_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// A whole image as rows of `row_bytes`, zero where nothing was written.
struct RawImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int pixel_bits = 0;
    std::size_t row_bytes = 0;
    // Zeroed by the system page by page as it is touched, so that an image a decode gives up on
    // early costs only what it wrote.
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes{nullptr, &std::free};

    bool allocate(std::uint32_t image_width, std::uint32_t image_height, int bits)
    {
        width = image_width;
        height = image_height;
        pixel_bits = bits;
        row_bytes = (std::size_t(width) * std::size_t(bits) + 7) / 8;
        bytes.reset(static_cast<unsigned char *>(std::calloc(std::max<std::size_t>(1, row_bytes * height), 1)));
        return bytes != nullptr;
    }
    std::size_t size() const { return row_bytes * height; }
};

// The same pixels; the bits that pad a row of packed pixels to a whole byte are not pixels.
inline bool same_pixels(const RawImage &a, const RawImage &b)
{
    if (a.width != b.width || a.height != b.height || a.pixel_bits != b.pixel_bits || !a.bytes || !b.bytes)
        return false;
    const unsigned padding = unsigned(a.row_bytes * 8 - std::size_t(a.width) * std::size_t(a.pixel_bits));
    const auto last_mask = static_cast<unsigned char>(0xffu << padding);
    for (std::uint32_t y = 0; y < a.height; ++y) {
        const unsigned char *row_a = a.bytes.get() + y * a.row_bytes;
        const unsigned char *row_b = b.bytes.get() + y * b.row_bytes;
        if (a.row_bytes == 0)
            continue;
        if (std::memcmp(row_a, row_b, a.row_bytes - 1) != 0 || ((row_a[a.row_bytes - 1] ^ row_b[a.row_bytes - 1]) & last_mask) != 0)
            return false;
    }
    return true;
}

// The rows of an image as its file stores them, pass by pass for an interlaced image, kept as a
// checksum where the whole image would take too much memory: rows of a pass of `pixels` pixels,
// the bits that pad the last byte not counted.
struct RowDigest
{
    std::uint64_t rows = 0;
    std::uint32_t crc = std::uint32_t(crc32(0, nullptr, 0));

    void add(const unsigned char *row, std::uint32_t pixels, int pixel_bits)
    {
        const std::size_t bits = std::size_t(pixels) * std::size_t(pixel_bits);
        const std::size_t whole = bits / 8;
        for (std::size_t done = 0; done < whole;) {
            const auto piece = uInt(std::min<std::size_t>(whole - done, std::size_t(1) << 30));
            crc = std::uint32_t(crc32(crc, row + done, piece));
            done += piece;
        }
        if (bits % 8 != 0) {
            const auto last = static_cast<unsigned char>(row[whole] & (0xffu << (8 - bits % 8)));
            crc = std::uint32_t(crc32(crc, &last, 1));
        }
        ++rows;
    }
    bool operator==(const RowDigest &other) const { return rows == other.rows && crc == other.crc; }
};

// Larger raw images are compared by their rows' checksums: two of them, beside the interlaced
// buffer of the reader's own, stay within the memory the fuzz targets are allowed.
inline constexpr std::size_t whole_image_compare_bytes = std::size_t(8) << 20;

// Adam7, and the one pass of an image that is not interlaced (index 0): where each pass starts
// and how far apart its pixels lie, across and down.
inline constexpr std::array<std::uint32_t, 8> adam7_x0 = {0, 0, 4, 0, 2, 0, 1, 0}, adam7_y0 = {0, 0, 0, 4, 0, 2, 0, 1};
inline constexpr std::array<std::uint32_t, 8> adam7_dx = {1, 8, 8, 4, 4, 2, 2, 1}, adam7_dy = {1, 8, 8, 8, 4, 4, 2, 2};

inline std::uint32_t pass_columns(std::uint32_t width, int pass)
{
    const auto p = std::size_t(pass);
    return width > adam7_x0[p] ? (width - adam7_x0[p] + adam7_dx[p] - 1) / adam7_dx[p] : 0;
}

inline std::uint32_t pass_lines(std::uint32_t height, int pass)
{
    const auto p = std::size_t(pass);
    return height > adam7_y0[p] ? (height - adam7_y0[p] + adam7_dy[p] - 1) / adam7_dy[p] : 0;
}

inline std::uint32_t png_big_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Where a PNG's chunks lie, as a decoder meets them from the signature on.
struct PngLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    bool interlaced = false;
    bool has_header = false;
    // The image data chunks of the first run of them, whole in the file: offset of each one's
    // data and its length.
    std::vector<std::pair<std::size_t, std::uint32_t>> image_data;
    // Every one of those chunks has its CRC right.
    bool image_data_crcs_hold = true;
    // The offset of the first chunk after that run, or 0 when the file ends inside the run (or
    // before it).
    std::size_t after_image_data = 0;

    int channels() const
    {
        return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    }
};

inline PngLayout png_layout(const unsigned char *data, std::size_t size)
{
    PngLayout layout;
    // The header's fields, even where its CRC is cut off: a decoder may take them all the same.
    if (size < 8 + 8 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return layout;
    layout.has_header = true;
    layout.width = png_big_endian(data + 16);
    layout.height = png_big_endian(data + 20);
    layout.bit_depth = data[24];
    layout.colour_type = data[25];
    layout.interlaced = data[28] == 1;
    bool in_image_data = false;
    for (std::size_t at = 8;;) {
        // Fewer bytes than a chunk's length and type: nothing more for anyone to read.
        if (size - at < 8) {
            if (in_image_data)
                layout.after_image_data = at;
            break;
        }
        const std::uint32_t length = png_big_endian(data + at);
        const bool image_data = std::memcmp(data + at + 4, "IDAT", 4) == 0;
        if (in_image_data && !image_data) {
            layout.after_image_data = at;
            break;
        }
        if (std::uint64_t(length) + 12 > size - at)
            break;
        if (image_data) {
            in_image_data = true;
            layout.image_data.emplace_back(at + 8, length);
            const auto crc = std::uint32_t(crc32(crc32(0, nullptr, 0), data + at + 4, length + 4));
            layout.image_data_crcs_hold = layout.image_data_crcs_hold && crc == png_big_endian(data + at + 8 + length);
        }
        at += 12 + std::size_t(length);
    }
    return layout;
}

// The raw size of the filtered rows, a filter byte before each, of all passes: what libspng asks
// zlib for.
inline std::uint64_t filtered_bytes(const PngLayout &layout)
{
    const int bits = layout.channels() * layout.bit_depth;
    std::uint64_t total = 0;
    for (int pass = layout.interlaced ? 1 : 0; pass <= (layout.interlaced ? 7 : 0); ++pass) {
        const std::uint64_t columns = pass_columns(layout.width, pass);
        const std::uint64_t rows = pass_lines(layout.height, pass);
        if (columns > 0 && rows > 0)
            total += rows * ((columns * std::uint64_t(bits) + 7) / 8 + 1);
    }
    return total;
}

// The raw image's bytes, put together.
inline std::uint64_t raw_image_bytes(const PngLayout &layout)
{
    return std::uint64_t(layout.height) * ((std::uint64_t(layout.width) * std::uint64_t(layout.channels() * layout.bit_depth) + 7) / 8);
}

// --- libspng, the reference

// libspng's verdict: the raw image, or its error.
struct ReferenceDecode
{
    bool shown = false;
    QString failure;
    int error = 0; // libspng's, 0 where the refusal is not its own
    RawImage image; // put together by libspng, when asked for whole
    RowDigest digest; // of its scanlines, otherwise
};

// What libspng makes of a PNG in memory with the preview's bounds on size and chunks (thumbnail.h).
// libspng reads nothing after the image data while it decodes, but judges what follows when asked
// for the chunks after it, which the preview never reads: the chunks after the image data's last
// are replaced by a sound end (IEND), so that libspng reads on only for the image data's CRCs.
// `whole`: the raw image put together by libspng; else the checksum of its scanlines.
inline ReferenceDecode libspng_decode(const unsigned char *data, std::size_t size, bool whole = true)
{
    ReferenceDecode result;
    const PngLayout layout = png_layout(data, size);
    // Beyond the preview's bounds the reader must refuse the file, whatever libspng says.
    if (layout.has_header
        && (std::uint64_t(layout.width) * layout.height > max_pixel_count || filtered_bytes(layout) > max_decoded_bytes)) {
        result.failure = QStringLiteral("beyond the preview's size bounds, not decoded");
        return result;
    }
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (layout.after_image_data > 0) {
        bytes.truncate(qsizetype(layout.after_image_data));
        bytes.append("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    if (!context) {
        result.failure = QStringLiteral("no memory for libspng");
        return result;
    }
    spng_set_png_buffer(context.get(), bytes.constData(), std::size_t(bytes.size()));
    spng_set_image_limits(context.get(), max_image_width, max_image_height);
    spng_set_chunk_limits(context.get(), max_chunk_bytes, max_kept_chunk_bytes);
    spng_ihdr header{};
    std::size_t image_bytes = 0;
    int error = spng_get_ihdr(context.get(), &header);
    if (error == 0)
        error = spng_decoded_image_size(context.get(), SPNG_FMT_RAW, &image_bytes);
    // The bounds above were judged on the header libspng reads.
    if (error == 0 && (header.width != layout.width || header.height != layout.height)) {
        result.failure = QStringLiteral("libspng read another header");
        return result;
    }
    const int channels = header.color_type == 2 ? 3 : header.color_type == 4 ? 2 : header.color_type == 6 ? 4 : 1;
    const int bits = channels * header.bit_depth;
    if (whole) {
        if (error == 0 && !result.image.allocate(header.width, header.height, bits))
            error = SPNG_EMEM;
        if (error == 0 && result.image.size() != image_bytes)
            error = SPNG_EINTERNAL;
        if (error == 0)
            error = spng_decode_image(context.get(), result.image.bytes.get(), image_bytes, SPNG_FMT_RAW, 0);
    } else {
        std::vector<unsigned char> scanline(error == 0 && header.height > 0 ? image_bytes / header.height : 0);
        if (error == 0)
            error = spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
        // Each scanline as stored, of its pass's width (libspng counts the passes from 0); the
        // last one comes with SPNG_EOI.
        for (int status = 0; error == 0 && status != SPNG_EOI;) {
            spng_row_info row{};
            error = spng_get_row_info(context.get(), &row);
            if (error != 0)
                break;
            status = spng_decode_scanline(context.get(), scanline.data(), scanline.size());
            if (status != 0 && status != SPNG_EOI)
                error = status;
            else
                result.digest.add(scanline.data(), pass_columns(header.width, header.interlace_method ? row.pass + 1 : 0), bits);
        }
    }
    if (error == 0)
        error = spng_decode_chunks(context.get());
    result.shown = error == 0;
    result.error = error;
    if (error != 0)
        result.failure = QString::fromUtf8(spng_strerror(error));
    return result;
}

// Every row of an image, one after the other, or none when the decode failed.
struct DecodedRows
{
    bool succeeded = false;
    std::vector<unsigned char> rows;
};

// libspng's raw image of these bytes, as libspng_decode() makes it, row after row.
inline DecodedRows libspng_rows(const unsigned char *data, std::size_t size)
{
    const ReferenceDecode reference = libspng_decode(data, size);
    DecodedRows result;
    result.succeeded = reference.shown;
    if (reference.shown)
        result.rows.assign(reference.image.bytes.get(), reference.image.bytes.get() + reference.image.size());
    return result;
}

// --- zlib, asked why libspng refused the image data

// zlib's refusals of a stream that ISA-L inflates to the same bytes: the reader, which inflates
// with ISA-L and takes its verdict, may show a file that libspng refuses for these alone.
// Found by inflating the same streams with both (zlib's inflate, ISA-L's isal_inflate with a zlib
// wrapper, asked for one byte more than zlib gave): hand_made_deflate.h's codes, dynamic headers of
// random code lengths, and zlib's own streams with bytes changed. ISA-L refuses over-full codes,
// a block without an end code, and every other refusal zlib made of those streams.
inline const QStringList zlib_refusals_isal_takes = {
    // An incomplete literal/length code, as hand_made_deflate.h's "incomplete literal/length code".
    QStringLiteral("invalid literal/lengths set"),
    // An incomplete distance code, a lone distance code longer than one bit among them
    // ("incomplete distance code of two 2-bit codes", "distance code of one 2-bit code").
    QStringLiteral("invalid distances set"),
    // An incomplete code-length code ("incomplete code-length code").
    QStringLiteral("invalid code lengths set"),
};

// zlib's look-ahead: asked for the last row, it goes on through the rest of the image data chunk
// it holds for as long as it need not write, and judges the block headers, the end of the stream
// and the Adler-32 it meets there, which the reader never needs.
inline const QString zlib_look_ahead = QStringLiteral("zlib refused the image data after the last row");

// Why zlib, fed the image data as libspng feeds it, refuses it: the reason is zlib's message, or
// zlib_look_ahead where it refused after the rows were all out; empty where zlib takes the rows.
// libspng fed from memory hands zlib one whole image data chunk at a time, and asks it for the
// filtered rows and no more; only the chunks of the first run of image data are read.
inline QString zlib_refusal(const unsigned char *data, std::size_t size)
{
    const PngLayout layout = png_layout(data, size);
    const std::uint64_t wanted = filtered_bytes(layout);
    if (!layout.has_header || wanted == 0 || wanted > max_decoded_bytes)
        return QStringLiteral("no image data to inflate");
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return QStringLiteral("no memory for zlib");
    // zlib writes into a window of its own; the rows themselves are not needed.
    std::vector<unsigned char> out(std::size_t(1) << 20);
    std::uint64_t left = wanted;
    QString why = QStringLiteral("the image data ends before the last row");
    for (const auto &[offset, length] : layout.image_data) {
        stream.next_in = const_cast<unsigned char *>(data + offset);
        stream.avail_in = length;
        int result = Z_OK;
        while (left > 0 && result == Z_OK) {
            const auto room = std::uint32_t(std::min<std::uint64_t>(left, out.size()));
            stream.next_out = out.data();
            stream.avail_out = room;
            result = inflate(&stream, Z_NO_FLUSH);
            left -= room - stream.avail_out;
            if (result == Z_BUF_ERROR && stream.avail_in == 0)
                break; // the next chunk, if any
        }
        if (result == Z_STREAM_END && left > 0) {
            why = QStringLiteral("the stream ends before the last row");
            break;
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            why = left == 0 ? zlib_look_ahead : stream.msg ? QString::fromUtf8(stream.msg) : QStringLiteral("zlib error %1").arg(result);
            break;
        }
        if (left == 0) {
            why.clear();
            break;
        }
    }
    inflateEnd(&stream);
    return why;
}

// What zlib says of the image data past the last row, inflated to its end or its first fault:
// its message where it refuses there, else empty. `ended`: the stream reached its end or a fault,
// rather than stopping short of both.
inline QString zlib_refusal_past_the_rows(const unsigned char *data, std::size_t size, bool *ended = nullptr)
{
    if (ended)
        *ended = false;
    const PngLayout layout = png_layout(data, size);
    const std::uint64_t wanted = filtered_bytes(layout);
    if (!layout.has_header || wanted == 0 || wanted > max_decoded_bytes)
        return QString();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return QString();
    std::vector<unsigned char> out(std::size_t(1) << 20);
    std::uint64_t made = 0;
    QString why;
    for (const auto &[offset, length] : layout.image_data) {
        stream.next_in = const_cast<unsigned char *>(data + offset);
        stream.avail_in = length;
        int result = Z_OK;
        while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0)) {
            stream.next_out = out.data();
            stream.avail_out = std::uint32_t(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            made += out.size() - stream.avail_out;
        }
        if (result == Z_STREAM_END) {
            if (ended)
                *ended = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            if (ended)
                *ended = true; // at a fault
            if (made >= wanted && stream.msg)
                why = QString::fromUtf8(stream.msg);
            break;
        }
    }
    inflateEnd(&stream);
    return why;
}

// --- The program's reader

// The reader's verdict and the raw image put together from the rows it handed over (or their
// checksum, in file order).
struct ReaderDecode
{
    bool shown = false;
    bool bound_reached = false;
    QString failure;
    // A row handed over out of its place: none but the next of its pass, a wrong width or size.
    QString misplaced;
    RawImage image;
    RowDigest digest;
};

// Reads the PNG open at `fd` (at its start, `size` bytes) with the program's reader, through the
// preview's input and its budget, as the thumbnail reads it. `whole`: the raw image is put
// together; else only the checksum of the rows is kept.
inline ReaderDecode reader_decode(int fd, std::uint64_t size, bool whole = true)
{
    ReaderDecode result;
    PreviewInput input(fd, size, QByteArray("reader.png"));
    PngFastReader reader(input);
    bool taken = reader.read_header();
    if (taken) {
        const PngFastHeader &header = reader.header();
        const int bits = header.channels * header.bit_depth;
        if (whole && !result.image.allocate(header.width, header.height, bits)) {
            result.misplaced = QStringLiteral("no memory for the image");
            return result;
        }
        // The next row expected: its pass and its index in the pass; past the last pass once all
        // are out.
        int pass = header.interlaced ? 1 : 0;
        const int last_pass = header.interlaced ? 7 : 0;
        std::uint32_t index = 0;
        const auto skip_absent_passes = [&] {
            while (pass <= last_pass && (pass_columns(header.width, pass) == 0 || index >= pass_lines(header.height, pass))) {
                ++pass;
                index = 0;
            }
        };
        skip_absent_passes();
        unsigned char *const image = result.image.bytes.get();
        taken = reader.read_rows([&](const unsigned char *row, const PngRowPlace &place) {
            if (!result.misplaced.isEmpty())
                return;
            const auto p = std::size_t(std::min(pass, 7));
            const bool expected = pass <= last_pass;
            const std::uint32_t y = expected ? adam7_y0[p] + index * adam7_dy[p] : 0;
            const std::uint32_t pixels = expected ? pass_columns(header.width, pass) : 0;
            if (!expected || place.pass != pass || place.y != y || place.first_column != adam7_x0[p]
                || place.column_step != adam7_dx[p] || place.pixels != pixels
                || place.bytes != (std::size_t(pixels) * std::size_t(bits) + 7) / 8) {
                result.misplaced = QStringLiteral("row handed over as pass %1, row %2, columns %3 + %4 n, %5 pixels, %6 bytes; "
                                                  "expected pass %7, row %8")
                                       .arg(place.pass).arg(place.y).arg(place.first_column).arg(place.column_step)
                                       .arg(place.pixels).arg(place.bytes).arg(pass).arg(y);
                return;
            }
            ++index;
            skip_absent_passes();
            if (!whole) {
                result.digest.add(row, pixels, bits);
                return;
            }
            unsigned char *line = image + std::size_t(y) * result.image.row_bytes;
            if (place.column_step == 1) {
                std::memcpy(line, row, place.bytes);
            } else if (bits >= 8) {
                const std::size_t pixel_bytes = std::size_t(bits) / 8;
                for (std::uint32_t i = 0; i < pixels; ++i)
                    std::memcpy(line + (place.first_column + std::size_t(i) * place.column_step) * pixel_bytes,
                                row + std::size_t(i) * pixel_bytes, pixel_bytes);
            } else {
                for (std::uint32_t i = 0; i < pixels; ++i) {
                    const std::size_t from = std::size_t(i) * std::size_t(bits);
                    const unsigned value = unsigned(row[from / 8] >> (8 - bits - from % 8)) & ((1u << bits) - 1);
                    const std::size_t to = (place.first_column + std::size_t(i) * place.column_step) * std::size_t(bits);
                    line[to / 8] = static_cast<unsigned char>(line[to / 8] | value << (8 - bits - to % 8));
                }
            }
        });
        if (taken && result.misplaced.isEmpty() && pass <= last_pass)
            result.misplaced = QStringLiteral("the image was shown without its rows from pass %1, row %2 of the pass on")
                                   .arg(pass).arg(index);
    }
    result.shown = taken;
    if (!taken) {
        result.bound_reached = reader.bound_reached();
        result.failure = reader.failure();
    }
    return result;
}

// The reader's verdict on a whole file: refused, or taken.
enum class FastVerdict { refused, taken };

// The reader's verdict on the file open at `fd`.
inline FastVerdict fast_reader_verdict(int fd)
{
    PngFastReader reader(fd);
    if (!reader.read_header())
        return FastVerdict::refused;
    return reader.read_rows([](const unsigned char *, const PngRowPlace &) {}) ? FastVerdict::taken : FastVerdict::refused;
}

// The same for the file at `path`; refused when it cannot be opened.
inline FastVerdict fast_reader_verdict(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FastVerdict::refused;
    const FastVerdict verdict = fast_reader_verdict(fd);
    ::close(fd);
    return verdict;
}

// --- The rules

// What the reader and libspng made of one file, and the rule the reader broke, if any.
struct DifferentialVerdict
{
    QString broken; // empty: every rule holds
    ReaderDecode reader;
    ReferenceDecode reference;
    QString zlib_reason; // where the reader shows what libspng refuses
};

// Holds the reader to libspng on the PNG open at `fd`, of `size` bytes at `data`:
// - where libspng shows the file, the reader shows the same raw image, or refuses it by one of
//   the preview's bounds, or where zlib itself cannot inflate the image data to its end: ISA-L
//   reads on past the last row in the call that makes it, and the reader trusts no byte of a
//   call that fails; and it wants the bits of a longest code at hand, which a stream cut right
//   after its last row lacks;
// - where the reader shows a file that libspng refuses, libspng refused the image data stream
//   (its other chunks being sound), and zlib says why: one of zlib_refusals_isal_takes, or its
//   look-ahead past the last row.
// Every row the reader hands over lies where its place says, each once, in file order.
// Images of more raw bytes than `whole_bytes` are compared by the checksums of their rows in file
// order, each pass's as it stores them.
inline DifferentialVerdict differential_verdict(int fd, const unsigned char *data, std::size_t size,
                                                std::size_t whole_bytes = whole_image_compare_bytes)
{
    DifferentialVerdict verdict;
    const bool whole = raw_image_bytes(png_layout(data, size)) <= whole_bytes;
    verdict.reader = reader_decode(fd, size, whole);
    if (!verdict.reader.misplaced.isEmpty()) {
        verdict.broken = QStringLiteral("the reader's rows are out of place: ") + verdict.reader.misplaced;
        return verdict;
    }
    // Whatever libspng makes of it, a refusal at a bound stands; and libspng need not decode a
    // file that size bounds the reader refused.
    if (!verdict.reader.shown && verdict.reader.bound_reached)
        return verdict;
    verdict.reference = libspng_decode(data, size, whole);
    if (verdict.reference.shown && !verdict.reader.shown) {
        bool ended = false;
        const QString past_the_rows = zlib_refusal_past_the_rows(data, size, &ended);
        if (past_the_rows.isEmpty() && ended)
            verdict.broken = QStringLiteral("the reader refuses what libspng shows: ")
                             + (verdict.reader.failure.isEmpty() ? QStringLiteral("(no reason given)") : verdict.reader.failure);
    } else if (verdict.reference.shown
               && (whole ? !same_pixels(verdict.reader.image, verdict.reference.image) : !(verdict.reader.digest == verdict.reference.digest))) {
        verdict.broken = QStringLiteral("the reader shows other pixels than libspng");
    } else if (!verdict.reference.shown && verdict.reader.shown) {
        const PngLayout layout = png_layout(data, size);
        verdict.zlib_reason = zlib_refusal(data, size);
        const bool named = zlib_refusals_isal_takes.contains(verdict.zlib_reason) || verdict.zlib_reason == zlib_look_ahead;
        if (verdict.reference.error != SPNG_EIDAT_STREAM || !layout.image_data_crcs_hold || !named)
            verdict.broken = QStringLiteral("the reader shows what libspng refuses (%1), and zlib's reason is %2")
                                 .arg(verdict.reference.failure,
                                      verdict.zlib_reason.isEmpty() ? QStringLiteral("none") : verdict.zlib_reason)
                             + (layout.image_data_crcs_hold ? QString() : QStringLiteral("; an image data chunk's CRC is wrong"));
    }
    return verdict;
}

// The same for bytes, read from a file in memory.
inline DifferentialVerdict differential_verdict(const unsigned char *data, std::size_t size,
                                                std::size_t whole_bytes = whole_image_compare_bytes)
{
    const int fd = memory_file("differential.png", data, size);
    if (fd < 0) {
        DifferentialVerdict verdict;
        verdict.broken = QStringLiteral("no file in memory");
        return verdict;
    }
    DifferentialVerdict verdict = differential_verdict(fd, data, size, whole_bytes);
    ::close(fd);
    return verdict;
}

inline DifferentialVerdict differential_verdict(const QByteArray &file, std::size_t whole_bytes = whole_image_compare_bytes)
{
    return differential_verdict(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()), whole_bytes);
}

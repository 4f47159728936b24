// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The program's PNG reader against libspng (png_reference_decode.h): for every file it shows what
// libspng shows, pixel for pixel, or refuses it at a preview bound; and it shows what libspng
// refuses only where zlib's reason is one that ISA-L, the reader's inflater, does not share.

#include "hand_made_deflate.h"
#include "png_fixtures.h"
#include "png_reference_decode.h"
#include "still_preview_clock.h"
#include "test_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

// The budgets these tests check stop their files, not the CPU time a loaded machine takes.
const StillPreviewClock still_preview_clock;

QByteArray big_endian(std::uint32_t value)
{
    QByteArray bytes;
    append_big_endian(bytes, value);
    return bytes;
}

// How a test image is written: everything an encoder may choose that the reader must follow.
struct Encoding
{
    int level = 6;              // 0: stored blocks only
    int strategy = Z_DEFAULT_STRATEGY;
    int idat_size = 8192;       // bytes of compressed data per IDAT chunk
    // The filter of every row; -1: each row the next of the five; -2: each two rows the next of
    // the five; -3: the same from the second row on, the first row alone. Rows are counted in
    // each pass.
    int filter = -1;
    QByteArray before_idat;     // chunks between IHDR and the first IDAT
    QByteArray after_idat;      // chunks between the last IDAT and IEND
    bool empty_idat = false;    // a zero-length IDAT chunk between every two
    bool interlaced = false;    // Adam7
};

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Appends `height` rows of `row_bytes` at `rows`, each after its filter byte, filtered as asked,
// for pixels of `pixel_bytes` (1 below 8 bits).
void append_filtered(QByteArray &filtered, const unsigned char *rows, std::size_t row_bytes, std::uint32_t height,
                     int pixel_bytes, int filter_rule)
{
    const std::vector<unsigned char> zero(row_bytes, 0);
    const auto left = std::size_t(pixel_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char *row = rows + std::size_t(y) * row_bytes;
        const unsigned char *above = y > 0 ? row - row_bytes : zero.data();
        const int filter = filter_rule >= 0    ? filter_rule
                           : filter_rule == -1 ? int(y % 5)
                           : filter_rule == -2 ? int(y / 2 % 5)
                                               : int((y + 1) / 2 % 5);
        filtered.append(char(filter));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int a = i >= left ? row[i - left] : 0;
            const int b = above[i];
            const int c = i >= left ? above[i - left] : 0;
            const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
            filtered.append(char(row[i] - predictor));
        }
    }
}

// The rows of one Adam7 pass (1 to 7; 0: the image not interlaced) taken out of the whole
// image's raw rows, packed as the pass stores them; none when the pass is absent.
std::vector<unsigned char> pass_rows(const std::vector<unsigned char> &pixels, std::uint32_t width, std::uint32_t height,
                                     int pixel_bits, std::size_t pass, std::uint32_t &pass_width, std::uint32_t &pass_height)
{
    pass_width = pass_columns(width, int(pass));
    pass_height = pass_lines(height, int(pass));
    if (pass_width == 0 || pass_height == 0)
        return {};
    const auto &pass_x0 = adam7_x0;
    const auto &pass_y0 = adam7_y0;
    const auto &pass_dx = adam7_dx;
    const auto &pass_dy = adam7_dy;
    const std::size_t row_bytes = (std::size_t(width) * std::size_t(pixel_bits) + 7) / 8;
    const std::size_t pass_row_bytes = (std::size_t(pass_width) * std::size_t(pixel_bits) + 7) / 8;
    std::vector<unsigned char> rows(pass_row_bytes * pass_height, 0);
    for (std::uint32_t j = 0; j < pass_height; ++j) {
        const unsigned char *from = pixels.data() + std::size_t(pass_y0[pass] + j * pass_dy[pass]) * row_bytes;
        unsigned char *to = rows.data() + std::size_t(j) * pass_row_bytes;
        for (std::uint32_t i = 0; i < pass_width; ++i) {
            const std::size_t x = pass_x0[pass] + std::size_t(i) * pass_dx[pass];
            if (pixel_bits >= 8) {
                const auto pixel_bytes = std::size_t(pixel_bits / 8);
                std::memcpy(to + i * pixel_bytes, from + x * pixel_bytes, pixel_bytes);
                continue;
            }
            const std::size_t bit = x * std::size_t(pixel_bits);
            const unsigned value = unsigned(from[bit / 8] >> (8 - pixel_bits - int(bit % 8))) & ((1u << pixel_bits) - 1);
            const std::size_t place = std::size_t(i) * std::size_t(pixel_bits);
            to[place / 8] = static_cast<unsigned char>(to[place / 8] | value << (8 - pixel_bits - int(place % 8)));
        }
    }
    return rows;
}

// A PNG of pixels of `channels` bytes (one below 8 bits, where pixels are packed) with
// noise-like content, the rows filtered as asked.
QByteArray encode_png(int width, int height, int colour_type, int channels, const Encoding &encoding,
                      std::vector<unsigned char> *raw = nullptr, std::uint8_t bit_depth = 8)
{
    const int pixel_bits = bit_depth < 8 ? bit_depth : channels * 8;
    const std::size_t row_bytes = (std::size_t(width) * std::size_t(pixel_bits) + 7) / 8;
    std::vector<unsigned char> pixels(row_bytes * std::size_t(height));
    std::mt19937 random(unsigned(width * 31 + height * 7 + colour_type));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        // Noise, smooth runs, and few distinct values, where Paeth's predictors often tie.
        pixels[i] = i % 5 == 0 ? (unsigned char)(random()) : i % 5 < 3 ? (unsigned char)(random() % 3) : (unsigned char)(i * 3 / 7);
    if (raw)
        *raw = pixels;

    QByteArray filtered;
    if (!encoding.interlaced) {
        append_filtered(filtered, pixels.data(), row_bytes, std::uint32_t(height), channels, encoding.filter);
    } else {
        for (std::size_t pass = 1; pass <= 7; ++pass) {
            std::uint32_t pass_width = 0;
            std::uint32_t pass_height = 0;
            const std::vector<unsigned char> rows
                = pass_rows(pixels, std::uint32_t(width), std::uint32_t(height), pixel_bits, pass, pass_width, pass_height);
            if (!rows.empty())
                append_filtered(filtered, rows.data(), rows.size() / pass_height, pass_height, channels, encoding.filter);
        }
    }

    z_stream stream{};
    deflateInit2(&stream, encoding.level, Z_DEFLATED, 15, 8, encoding.strategy);
    QByteArray compressed(int(deflateBound(&stream, uLong(filtered.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(filtered.data());
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    deflate(&stream, Z_FINISH);
    compressed.truncate(int(stream.total_out));
    deflateEnd(&stream);

    QByteArray header = big_endian(std::uint32_t(width)) + big_endian(std::uint32_t(height));
    header.append(char(bit_depth)).append(char(colour_type)).append(2, '\0').append(char(encoding.interlaced ? 1 : 0));
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file += png_chunk("IHDR", header) + encoding.before_idat;
    for (int offset = 0; offset < compressed.size(); offset += encoding.idat_size) {
        if (encoding.empty_idat && offset > 0)
            file += png_chunk("IDAT", QByteArray());
        file += png_chunk("IDAT", compressed.mid(offset, encoding.idat_size));
    }
    return file + encoding.after_idat + png_chunk("IEND", QByteArray());
}

// Where a failing file is kept, so that it can be decoded again by hand: the rule it broke and
// the file's path, for the test's message.
QString kept_for_reproduction(const QByteArray &file, const QString &broken)
{
    const QString name = QStringLiteral("png-differential-%1.png").arg(qChecksum(file), 4, 16, QLatin1Char('0'));
    QFile out(QDir::temp().filePath(name));
    const bool kept = out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
    return broken + (kept ? QStringLiteral(" (the file: %1)").arg(out.fileName()) : QStringLiteral(" (the file could not be kept)"));
}

// Holds the reader to libspng on `file` (png_reference_decode.h), into `verdict`; a broken rule
// fails the test, and the file is kept for a look.
#define CHECK_RULES(verdict, file)                                                                           \
    const DifferentialVerdict verdict = differential_verdict(file);                                          \
    QVERIFY2(verdict.broken.isEmpty(), qPrintable(kept_for_reproduction(file, verdict.broken)))

// The checksum of the rows of `pixels` as the file stores them, pass by pass when interlaced.
RowDigest written_rows(const std::vector<unsigned char> &pixels, int width, int height, int pixel_bits, bool interlaced)
{
    RowDigest digest;
    for (std::size_t pass = interlaced ? 1 : 0; pass <= (interlaced ? 7 : 0); ++pass) {
        std::uint32_t pass_width = 0;
        std::uint32_t pass_height = 0;
        const std::vector<unsigned char> rows
            = pass_rows(pixels, std::uint32_t(width), std::uint32_t(height), pixel_bits, pass, pass_width, pass_height);
        for (std::uint32_t y = 0; !rows.empty() && y < pass_height; ++y)
            digest.add(rows.data() + y * (rows.size() / pass_height), pass_width, pixel_bits);
    }
    return digest;
}

// `pixels`, the raw rows of a `width` × `height` image of `pixel_bits` a pixel, as a raw image.
RawImage raw_image_of(const std::vector<unsigned char> &pixels, int width, int height, int pixel_bits)
{
    RawImage image;
    if (image.allocate(std::uint32_t(width), std::uint32_t(height), pixel_bits) && image.size() == pixels.size())
        std::memcpy(image.bytes.get(), pixels.data(), pixels.size());
    return image;
}

std::uint32_t read_big_endian(const QByteArray &file, int offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | std::uint8_t(file[offset + i]);
    return value;
}

// `file` with the CRC of the chunk at `offset` made to match its content again.
QByteArray with_crc_restored(QByteArray file, int offset)
{
    const int length = int(read_big_endian(file, offset));
    return file.replace(offset + 8 + length, 4, big_endian(png_crc(file.mid(offset + 4, length + 4))));
}

// A good small RGB image, for the crafted damage below.
QByteArray good_png()
{
    Encoding encoding;
    encoding.idat_size = 100;
    return encode_png(13, 9, 2, 3, encoding);
}

// The offset of the first chunk of `type` in `file`: its length field.
int chunk_offset(const QByteArray &file, const char *type)
{
    return int(file.indexOf(QByteArray(type, 4))) - 4;
}

// --- The end of the image data, built byte by byte: zlib streams of stored blocks, so that every
// byte after the last row is placed by hand.

QByteArray bytes_of(const DeflateBits &bits)
{
    return QByteArray(reinterpret_cast<const char *>(bits.bytes().data()), qsizetype(bits.bytes().size()));
}

// A zlib header: deflate, a 32 KiB window, no dictionary.
const QByteArray zlib_head("\x78\x01", 2);

// A stored block holding `data` (at most 65535 bytes), or declaring `declared` bytes instead.
QByteArray stored_block(const QByteArray &data, bool final, int declared = -1)
{
    const int size = declared >= 0 ? declared : int(data.size());
    QByteArray block(1, final ? '\1' : '\0');
    block.append(char(size & 0xff)).append(char(size >> 8 & 0xff));
    block.append(char(~size & 0xff)).append(char(~size >> 8 & 0xff));
    return block + data;
}

// `data` in stored blocks of at most 65535 bytes, the last one final when asked.
QByteArray stored_blocks(const QByteArray &data, bool final)
{
    QByteArray blocks;
    qsizetype offset = 0;
    do {
        blocks += stored_block(data.mid(offset, 65535), final && offset + 65535 >= data.size());
        offset += 65535;
    } while (offset < data.size());
    return blocks;
}

QByteArray adler_of(const QByteArray &data)
{
    return big_endian(std::uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                            uInt(data.size()))));
}

// A grey 8-bit PNG of `size` whose image data chunks hold `idats` as given, then IEND.
QByteArray grey_png_of_chunks(QSize size, const QList<QByteArray> &idats, const QByteArray &after = png_chunk("IEND", QByteArray()))
{
    QByteArray file = png_signature_and_header(png_header(size, SPNG_COLOR_TYPE_GRAYSCALE, 8));
    for (const QByteArray &idat : idats)
        file += png_chunk("IDAT", idat);
    return file + after;
}

// `file` with the CRC of the `index`th image data chunk spoilt.
QByteArray with_idat_crc_spoilt(QByteArray file, int index)
{
    int offset = -1;
    for (int i = 0; i <= index; ++i)
        offset = int(file.indexOf("IDAT", offset + 1));
    const int end = offset + 4 + int(read_big_endian(file, offset - 4));
    file[end] = char(file[end] ^ 0x01);
    return file;
}

// A tail case: a file whose rows all decode, and whether libspng shows it.
struct TailCase
{
    const char *name;
    QByteArray file;
    bool shown;
};

// Rows of a grey image of `size`, filter 0, in a pattern that no two rows share.
QByteArray grey_rows(QSize size)
{
    QByteArray rows;
    for (int y = 0; y < size.height(); ++y) {
        rows.append('\0');
        for (int x = 0; x < size.width(); ++x)
            rows.append(char((x * 7 + y * 13) & 0xff));
    }
    return rows;
}

const QSize small_tail_image(8, 6);
// Its rows are more than zlib's window.
const QSize large_tail_image(300, 300);

std::vector<TailCase> tail_cases()
{
    const QByteArray rows = grey_rows(small_tail_image);
    const QByteArray adler = adler_of(rows);
    const QByteArray extra("extra", 5);
    const QByteArray junk("junk after the stream", 21);
    const QByteArray whole = zlib_head + stored_block(rows, true) + adler;
    const auto png = [](const QList<QByteArray> &idats, const QByteArray &after = png_chunk("IEND", QByteArray())) {
        return grey_png_of_chunks(small_tail_image, idats, after);
    };
    // A block of the reserved type 3 after the rows, final.
    const QByteArray bad_block("\x07", 1);
    QByteArray wrong_adler = adler;
    wrong_adler[3] = char(wrong_adler[3] ^ 0x01);
    const QByteArray head_and_rows = zlib_head + stored_block(rows, false);

    std::vector<TailCase> cases = {
        {"stream whole, in one IDAT", png({whole}), true},
        {"stream whole, each part in an IDAT of its own",
         png({zlib_head, stored_block(rows, true), adler}), true},
        // the rows are out, but the stream does not end
        {"no final block: the IDAT ends after the rows", png({head_and_rows}), true},
        {"no final block, an empty stored block after the rows", png({head_and_rows + stored_block({}, false)}), true},
        {"final block declaring more than the rows, cut after them",
         png({zlib_head + stored_block(rows, true, int(rows.size()) + 10)}), true},
        {"block declaring more than the rows, cut after them",
         png({zlib_head + stored_block(rows, false, int(rows.size()) + 10)}), true},
        // the final block ends with the rows; its checksum is missing or short
        {"Adler-32 missing", png({zlib_head + stored_block(rows, true)}), true},
        {"Adler-32 cut to two bytes", png({zlib_head + stored_block(rows, true) + adler.left(2)}), true},
        {"Adler-32 cut to two bytes, in an IDAT of its own",
         png({zlib_head + stored_block(rows, true), adler.left(2)}), true},
        // the checksum is wrong
        {"Adler-32 wrong", png({zlib_head + stored_block(rows, true) + wrong_adler}), false},
        {"Adler-32 wrong, in an IDAT of its own", png({zlib_head + stored_block(rows, true), wrong_adler}), true},
        // the stream goes on beyond the image
        {"final block goes on past the rows",
         png({zlib_head + stored_block(rows + extra, true) + adler_of(rows + extra)}), true},
        {"a block of more bytes after the rows",
         png({head_and_rows + stored_block(extra, true) + adler_of(rows + extra)}), true},
        {"a block of more bytes after the rows, in the next IDAT",
         png({head_and_rows, stored_block(extra, true) + adler_of(rows + extra)}), true},
        {"more bytes after the rows, Adler-32 of the rows alone",
         png({head_and_rows + stored_block(extra, true) + adler}), true},
        {"a block of reserved type after the rows", png({head_and_rows + bad_block}), false},
        {"a block of reserved type after the rows, in the next IDAT", png({head_and_rows, bad_block}), true},
        {"an empty final block and the Adler-32 in the next IDAT",
         png({head_and_rows, stored_block({}, true) + adler}), true},
        // bytes after the end of the stream
        {"bytes after the stream, same IDAT", png({whole + junk}), true},
        {"bytes after the stream, in the next IDAT", png({whole, junk}), true},
        {"an empty IDAT after the stream", png({whole, QByteArray()}), true},
        // a damaged IDAT after the rows are out
        {"bytes after the stream, in an IDAT with a bad CRC", with_idat_crc_spoilt(png({whole, junk}), 1), false},
        {"empty IDAT with a bad CRC after the stream", with_idat_crc_spoilt(png({whole, QByteArray()}), 1), false},
        {"Adler-32 in an IDAT with a bad CRC",
         with_idat_crc_spoilt(png({zlib_head + stored_block(rows, true), adler}), 1), false},
        {"final block and Adler-32 in an IDAT with a bad CRC",
         with_idat_crc_spoilt(png({head_and_rows, stored_block({}, true) + adler}), 1), false},
        {"IDAT with the last row and a bad CRC", with_idat_crc_spoilt(png({whole}), 0), false},
        // what follows the image data
        {"IEND missing", png({whole}, QByteArray()), true},
        {"tEXt with a bad CRC after the data",
         png({whole}, [] {
             QByteArray text = png_chunk("tEXt", QByteArray("Title\0x", 7));
             text[text.size() - 1] = char(text[text.size() - 1] ^ 0x01);
             return text + png_chunk("IEND", QByteArray());
         }()), true},
        {"a chunk type of digits after the data", png({whole}, png_chunk("1234", "x")), true},
        {"cut inside the last IDAT's CRC", png({whole}, QByteArray()).chopped(2), false},
    };

    // How far zlib looks: libspng fed from memory hands it the chunk that holds the last row
    // whole, and zlib goes on to its end for as long as it need not write. Empty stored blocks,
    // which zlib passes without writing, carry the damage far from the rows (a reader of a stream
    // 8192 bytes at a time would stop at 8 KiB).
    const auto empty_blocks = [](int count) {
        QByteArray blocks;
        for (int i = 0; i < count; ++i)
            blocks += stored_block({}, false);
        return blocks;
    };
    // The rows end at byte 61 of the chunk; the reserved block at 61 + 5 × count.
    cases.push_back({"a block of reserved type 8 KiB after the rows, in their chunk",
                     png({head_and_rows + empty_blocks(1626) + bad_block}), false});
    cases.push_back({"a block of reserved type 8 KiB and 5 bytes after the rows, in their chunk",
                     png({head_and_rows + empty_blocks(1627) + bad_block}), false});
    // The checksum ends at byte 8185 of the chunk, or starts at its byte 8191.
    cases.push_back({"a wrong Adler-32 8 KiB after the rows",
                     png({head_and_rows + empty_blocks(1623) + stored_block({}, true) + wrong_adler}), false});
    cases.push_back({"a wrong Adler-32 8 KiB and 6 bytes after the rows",
                     png({head_and_rows + empty_blocks(1625) + stored_block({}, true) + wrong_adler}), false});
    {
        // 1627 empty blocks before the rows end them at byte 8196 of the stream; a first chunk of
        // 4 or 5 bytes puts that at byte 8192 or 8191 of the second chunk.
        const QByteArray stream = zlib_head + empty_blocks(1627) + stored_block(rows, false) + bad_block;
        cases.push_back({"the rows end 8 KiB into the second chunk, a reserved block right after",
                         png({stream.left(4), stream.mid(4)}), false});
        cases.push_back({"the rows end a byte before 8 KiB into the second chunk, a reserved block right after",
                         png({stream.left(5), stream.mid(5)}), false});
    }
    // A stored block of bytes 8 KiB after the rows: zlib stops before it writes them.
    cases.push_back({"a stored block of bytes 8 KiB after the rows",
                     png({head_and_rows + empty_blocks(1626) + stored_block(extra, true) + adler_of(rows + extra)}), true});
    cases.push_back({"a stored block of bytes 8 KiB less 5 bytes after the rows",
                     png({head_and_rows + empty_blocks(1625) + stored_block(extra, true) + adler_of(rows + extra)}), true});
    // The first chunk holds 3000 bytes of the stream, the rows end at byte 561 of the second, the
    // reserved block lies at its byte 8191 or 8196: zlib reaches both.
    for (const int count : {1526, 1527}) {
        const QByteArray stream = zlib_head + empty_blocks(700) + stored_block(rows, false) + empty_blocks(count) + bad_block;
        cases.push_back({count == 1526 ? "a reserved block at byte 8191 of the second chunk"
                                       : "a reserved block at byte 8196 of the second chunk",
                         png({stream.left(3000), stream.mid(3000)}), false});
    }

    // What zlib reads of a coded block after the rows: the next symbol, and no further when it
    // is one to write.
    const auto fixed_block_after_rows = [&](const std::function<void(DeflateBits &)> &symbols) {
        DeflateBits bits;
        bits.put(1, 1);
        bits.put(1, 2);
        symbols(bits);
        bits.align();
        return png({head_and_rows + bytes_of(bits)});
    };
    const auto literal = [](DeflateBits &bits, int byte) { bits.put_code(std::uint32_t(0x30 + byte), 8); };
    const auto no_meaning_286 = [](DeflateBits &bits) { bits.put_code(0xc0 + 6, 8); };
    cases.push_back({"a literal/length symbol of no meaning right after the rows",
                     fixed_block_after_rows([&](DeflateBits &bits) { no_meaning_286(bits); }), false});
    {
        // Three empty fixed blocks (10 bits each), then a fixed block whose first symbol, 286, is
        // cut after 7 of its 8 bits by the end of the data, at a byte boundary: zlib waits for
        // the last bit.
        DeflateBits bits;
        for (int block = 0; block < 3; ++block) {
            bits.put(0, 1);
            bits.put(1, 2);
            bits.put_code(0, 7); // end of the block
        }
        bits.put(1, 1);
        bits.put(1, 2);
        bits.put_code((0xc0 + 6) >> 1, 7);
        cases.push_back({"a symbol of no meaning after the rows, cut by the end of the data",
                         png({head_and_rows + bytes_of(bits)}), true});
    }
    cases.push_back({"a literal after the rows, then a symbol of no meaning",
                     fixed_block_after_rows([&](DeflateBits &bits) {
                         literal(bits, 'A');
                         no_meaning_286(bits);
                     }), true});
    cases.push_back({"a copy after the rows, then a symbol of no meaning",
                     fixed_block_after_rows([&](DeflateBits &bits) {
                         bits.put_code(1, 7); // length 3
                         bits.put_code(0, 5); // distance 1
                         no_meaning_286(bits);
                     }), true});
    cases.push_back({"a stored block of bytes after the rows, then a block of reserved type",
                     png({head_and_rows + stored_block(extra, false) + bad_block}), true});
    cases.push_back({"a distance code of no meaning after the rows", fixed_block_after_rows([](DeflateBits &bits) {
                         bits.put_code(1, 7); // length 3
                         bits.put_code(30, 5);
                     }), false});
    cases.push_back({"a copy from farther back than the image after the rows",
                     fixed_block_after_rows([](DeflateBits &bits) {
                         bits.put_code(1, 7);
                         bits.put_code(29, 5);
                         bits.put(0x1fff, 13); // distance 32768
                     }), true});

    // A dynamic block's header cut by the end of the data: zlib reads as far as it can.
    const auto dynamic_header_after_rows = [&](std::uint32_t literal_count, std::uint32_t code_length_count,
                                               const std::vector<std::uint32_t> &code_length_lengths,
                                               const std::function<void(DeflateBits &)> &more = {}) {
        DeflateBits bits;
        bits.put(0, 1);
        bits.put(2, 2);
        bits.put(literal_count - 257, 5);
        bits.put(0, 5);
        bits.put(code_length_count - 4, 4);
        for (std::uint32_t length : code_length_lengths)
            bits.put(length, 3);
        if (more)
            more(bits);
        bits.align();
        return png({head_and_rows + bytes_of(bits)});
    };
    cases.push_back({"a dynamic header of 288 lengths after the rows, cut", dynamic_header_after_rows(288, 4, {}), false});
    cases.push_back({"a dynamic header with an incomplete code-length code after the rows, cut",
                     dynamic_header_after_rows(257, 4, {1, 2, 0, 0}), false});
    cases.push_back({"a dynamic header cut after its counts", dynamic_header_after_rows(257, 4, {}), true});
    // The code-length code gives 16 (repeat the last length) the code 110; the header's 32 bits
    // end with it, so that no padding follows.
    cases.push_back({"a repeat of no length in a header after the rows, cut before its count",
                     dynamic_header_after_rows(257, 4, {3, 3, 2, 1}, [](DeflateBits &bits) { bits.put_code(6, 3); }),
                     true});
    cases.push_back({"a repeat of no length in a header after the rows, with its count",
                     dynamic_header_after_rows(257, 4, {3, 3, 2, 1},
                                               [](DeflateBits &bits) {
                                                   bits.put_code(6, 3);
                                                   bits.put(0, 2);
                                               }),
                     false});
    {
        // A sound dynamic block of nothing but its end, final, 8 KiB after the rows.
        DynamicBlock only_end;
        only_end.literal_lengths = code_lengths(257, {{0, 1}, {256, 1}});
        only_end.distance_lengths = {0};
        DeflateBits bits;
        put_dynamic_block(bits, only_end, true);
        bits.align();
        cases.push_back({"a sound dynamic header 8 KiB after the rows",
                         png({head_and_rows + empty_blocks(1626) + bytes_of(bits) + adler}), true});
        cases.push_back({"a sound dynamic header 8 KiB less 100 bytes after the rows",
                         png({head_and_rows + empty_blocks(1606) + bytes_of(bits) + adler}), true});
    }
    // Huffman codes zlib refuses, in a stream that does not end: zlib reads the header before the
    // rows it codes, and the header of a block after them in the chunk it holds.
    {
        const std::vector<unsigned char> few = few_value_rows();
        const std::vector<std::uint8_t> complete = code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {256, 3}});
        const std::vector<std::uint8_t> incomplete = code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {256, 4}});
        const auto unended = [&](const std::vector<DynamicBlock> &blocks) {
            DeflateBits bits;
            bits.put(0x78, 8);
            bits.put(0x01, 8);
            for (const DynamicBlock &block : blocks)
                put_dynamic_block(bits, block, false);
            bits.align();
            return few_value_png(bits.bytes());
        };
        cases.push_back({"complete codes, no final block", unended({few_value_block(complete, {1, 1})}), true});
        cases.push_back({"an incomplete code, no final block", unended({few_value_block(incomplete, {1, 1})}), false});
        DynamicBlock only_end = few_value_block(code_lengths(257, {{256, 2}}), {0});
        only_end.literals.clear();
        cases.push_back({"an incomplete code in a block after the rows, no final block",
                         unended({few_value_block(complete, {1, 1}), only_end}), false});
    }

    // Found by fuzzing: a 31x3 grey image whose stream has a block of reserved type after its
    // rows, and whose file ends with the IDAT's data, before its CRC.
    cases.push_back({"a reserved block after the rows, the file cut before the IDAT's CRC",
                     QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAB8AAAADCAAAAABO0YsFAAAAJklEQVQI12P8z4AXMNbi4uLi4uLi4uLi"
                                            "REmuQv9gChoKAAAADUmuQv9ggg=="),
                     false});

    // The same at a size beyond zlib's window.
    const QByteArray large = grey_rows(large_tail_image);
    const QByteArray large_adler = adler_of(large);
    const auto large_png = [](const QList<QByteArray> &idats) { return grey_png_of_chunks(large_tail_image, idats); };
    const QByteArray large_extra(40000, 'x');
    QByteArray large_wrong_adler = large_adler;
    large_wrong_adler[0] = char(large_wrong_adler[0] ^ 0x01);
    cases.push_back({"large: stream whole", large_png({zlib_head + stored_blocks(large, true) + large_adler}), true});
    cases.push_back({"large: Adler-32 wrong", large_png({zlib_head + stored_blocks(large, true) + large_wrong_adler}), false});
    cases.push_back({"large: no final block", large_png({zlib_head + stored_blocks(large, false)}), true});
    cases.push_back({"large: 40000 bytes more after the rows, then a wrong Adler-32",
                     large_png({zlib_head + stored_blocks(large, false) + stored_blocks(large_extra, true) + large_wrong_adler}),
                     true});
    cases.push_back({"large: 40000 bytes more after the rows, then a reserved block",
                     large_png({zlib_head + stored_blocks(large, false) + stored_blocks(large_extra, false) + bad_block}),
                     true});
    // A header of fewer rows than the data holds: zlib stops at the first byte past them.
    const QByteArray good = good_png();
    cases.push_back({"image data beyond the last row", with_crc_restored(QByteArray(good).replace(20, 4, big_endian(8)), 8),
                     true});
    cases.push_back({"large: 40000 bytes after the stream",
                     large_png({zlib_head + stored_blocks(large, true) + large_adler + large_extra}), true});
    return cases;
}


// The PLTE chunk a palette image of this depth may carry whole: every index its pixels can hold.
QByteArray full_palette(int depth)
{
    QByteArray entries;
    for (int i = 0; i < (1 << depth); ++i)
        entries.append(char(i)).append(char(255 - i)).append(char(i * 7));
    return png_chunk("PLTE", entries);
}

// The image data chunks of `file`, one after the other.
std::vector<unsigned char> image_data_of(const QByteArray &file)
{
    const auto *data = reinterpret_cast<const unsigned char *>(file.constData());
    std::vector<unsigned char> stream;
    for (const auto &[offset, length] : png_layout(data, std::size_t(file.size())).image_data)
        stream.insert(stream.end(), data + offset, data + offset + length);
    return stream;
}

// ISA-L, as the reader runs it, inflates the image data of `file` to all its filtered rows.
bool isal_gives_the_rows(const QByteArray &file)
{
    std::vector<unsigned char> stream = image_data_of(file);
    const PngLayout layout = png_layout(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
    std::vector<unsigned char> rows(filtered_bytes(layout));
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = stream.data();
    state.avail_in = std::uint32_t(stream.size());
    state.next_out = rows.data();
    state.avail_out = std::uint32_t(rows.size());
    return isal_inflate(&state) == ISAL_DECOMP_OK && state.avail_out == 0;
}

// `file` with its image data cut to the shortest start of its stream from which zlib inflates
// every row, less `short_by` bytes, in one IDAT chunk; empty where the stream never gives them all.
QByteArray cut_after_the_last_row(const QByteArray &file, std::size_t short_by = 0)
{
    const auto *data = reinterpret_cast<const unsigned char *>(file.constData());
    const PngLayout layout = png_layout(data, std::size_t(file.size()));
    const std::vector<unsigned char> stream = image_data_of(file);
    const std::uint64_t wanted = filtered_bytes(layout);
    std::vector<unsigned char> rows(wanted);
    z_stream inflater{};
    inflateInit(&inflater);
    inflater.next_out = rows.data();
    inflater.avail_out = uInt(rows.size());
    std::size_t used = 0;
    // A byte at a time, so that zlib has no byte beyond the ones it needs.
    while (inflater.total_out < wanted && used < stream.size()) {
        inflater.next_in = const_cast<unsigned char *>(stream.data() + used);
        inflater.avail_in = 1;
        if (inflate(&inflater, Z_NO_FLUSH) < 0)
            break;
        used += 1 - inflater.avail_in;
    }
    const bool whole = inflater.total_out == wanted;
    inflateEnd(&inflater);
    if (!whole || layout.image_data.empty() || short_by > used)
        return {};
    const auto first = qsizetype(layout.image_data.front().first) - 8;
    return file.left(first)
           + png_chunk("IDAT", QByteArray(reinterpret_cast<const char *>(stream.data()), qsizetype(used - short_by)))
           + png_chunk("IEND", QByteArray());
}

} // namespace

class TestPngFastReader : public QObject
{
    Q_OBJECT

private slots:
    // Every layout, interlaced or not, as an encoder may write it: the reader shows the pixels as
    // written, and so does libspng.
    void shows_every_layout_as_written_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("colour_type");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("idat_size");
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("empty_idat");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("interlaced");
        const struct
        {
            const char *name;
            int colour_type;
            int channels; // bytes per pixel, 1 below 8 bits
            int depth;
        } layouts[] = {{"grey", 0, 1, 8},        {"grey+alpha", 4, 2, 8},     {"RGB", 2, 3, 8},
                       {"RGBA", 6, 4, 8},        {"RGB16", 2, 6, 16},         {"RGBA16", 6, 8, 16},
                       {"grey16", 0, 2, 16},     {"grey+alpha16", 4, 4, 16},  {"palette", 3, 1, 8},
                       {"1-bit grey", 0, 1, 1},  {"2-bit grey", 0, 1, 2},     {"4-bit grey", 0, 1, 4},
                       {"1-bit palette", 3, 1, 1}, {"2-bit palette", 3, 1, 2}, {"4-bit palette", 3, 1, 4}};
        for (const auto &layout : layouts) {
            const auto add_row = [&](const QByteArray &name) -> QTestData & {
                return QTest::newRow((QByteArray(layout.name) + ' ' + name).constData());
            };
            for (int width : {1, 2, 5, 33, 300}) {
                const QByteArray size = QByteArray::number(width) + 'x';
                for (int filter = -1; filter <= 4; ++filter)
                    add_row(size + "7 filter " + QByteArray::number(filter))
                        << width << 7 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                        << filter << false << layout.depth << false;
                // Rows filtered alike two by two are unfiltered together, and the last row alone.
                add_row(size + "12 filters two by two")
                    << width << 12 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                    << -2 << false << layout.depth << false;
                add_row(size + "12 filters two by two from the second row")
                    << width << 12 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                    << -3 << false << layout.depth << false;
            }
            add_row("stored blocks") << 120 << 700 << layout.colour_type << layout.channels << 0
                                     << int(Z_DEFAULT_STRATEGY) << 8192 << -1 << false << layout.depth << false;
            add_row("fixed Huffman codes") << 61 << 40 << layout.colour_type << layout.channels << 9 << int(Z_FIXED)
                                           << 8192 << -1 << false << layout.depth << false;
            add_row("one-byte IDAT chunks") << 17 << 11 << layout.colour_type << layout.channels << 6
                                            << int(Z_DEFAULT_STRATEGY) << 1 << -1 << false << layout.depth << false;
            add_row("empty IDAT chunks between") << 17 << 11 << layout.colour_type << layout.channels << 6
                                                 << int(Z_DEFAULT_STRATEGY) << 7 << -1 << true << layout.depth << false;
            // Taller than one batch of rows, in one IDAT chunk larger than the read buffer.
            add_row("1000x700 in one IDAT") << 1000 << 700 << layout.colour_type << layout.channels << 1
                                            << int(Z_DEFAULT_STRATEGY) << (1 << 30) << -1 << false << layout.depth << false;
            add_row("1001x700 filters two by two from the second row")
                << 1001 << 700 << layout.colour_type << layout.channels << 1 << int(Z_DEFAULT_STRATEGY) << (1 << 30)
                << -3 << false << layout.depth << false;
            // Adam7: passes without columns or rows below 5 × 5, passes of one column, odd sizes.
            for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(1, 2), QSize(3, 3), QSize(4, 5), QSize(5, 4),
                                     QSize(8, 8), QSize(9, 9), QSize(33, 17), QSize(300, 7)})
                add_row("Adam7 " + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()))
                    << size.width() << size.height() << layout.colour_type << layout.channels << 6
                    << int(Z_DEFAULT_STRATEGY) << 8192 << -1 << false << layout.depth << true;
            add_row("Adam7 33x17 filters two by two") << 33 << 17 << layout.colour_type << layout.channels << 6
                                                      << int(Z_DEFAULT_STRATEGY) << 8192 << -2 << false << layout.depth
                                                      << true;
            add_row("Adam7 one-byte IDAT chunks") << 17 << 11 << layout.colour_type << layout.channels << 6
                                                  << int(Z_DEFAULT_STRATEGY) << 1 << -1 << false << layout.depth << true;
            add_row("Adam7 1001x700 in one IDAT") << 1001 << 700 << layout.colour_type << layout.channels << 1
                                                  << int(Z_DEFAULT_STRATEGY) << (1 << 30) << -3 << false << layout.depth
                                                  << true;
        }
    }

    void shows_every_layout_as_written()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, colour_type);
        QFETCH(int, channels);
        QFETCH(int, level);
        QFETCH(int, strategy);
        QFETCH(int, idat_size);
        QFETCH(int, filter);
        QFETCH(bool, empty_idat);
        QFETCH(int, depth);
        QFETCH(bool, interlaced);
        Encoding encoding;
        encoding.level = level;
        encoding.strategy = strategy;
        encoding.idat_size = idat_size;
        encoding.filter = filter;
        encoding.empty_idat = empty_idat;
        encoding.interlaced = interlaced;
        if (colour_type == 3)
            encoding.before_idat = full_palette(depth);
        std::vector<unsigned char> pixels;
        const QByteArray file = encode_png(width, height, colour_type, channels, encoding, &pixels, std::uint8_t(depth));

        const int pixel_bits = depth < 8 ? depth : channels * 8;
        const RawImage written = raw_image_of(pixels, width, height, pixel_bits);
        // The reference reads the pixels as written, whole and row by row.
        const auto *data = reinterpret_cast<const unsigned char *>(file.constData());
        QVERIFY(same_pixels(libspng_decode(data, std::size_t(file.size())).image, written));
        QVERIFY(libspng_decode(data, std::size_t(file.size()), false).digest
                == written_rows(pixels, width, height, pixel_bits, interlaced));

        CHECK_RULES(verdict, file);
        QVERIFY(verdict.reader.shown);
        QVERIFY(same_pixels(verdict.reader.image, written));
        // The same compared row by row, as large images are.
        const DifferentialVerdict by_rows = differential_verdict(file, 0);
        QVERIFY2(by_rows.broken.isEmpty(), qPrintable(kept_for_reproduction(file, by_rows.broken)));
        QVERIFY(by_rows.reader.digest == written_rows(pixels, width, height, pixel_bits, interlaced));
    }

    // Chunks that change nothing for libspng change nothing here either.
    void passes_over_chunks_libspng_passes_over_data()
    {
        QTest::addColumn<QByteArray>("before_idat");
        QTest::addColumn<QByteArray>("after_idat");
        QTest::addRow("private chunk before the data") << png_chunk("prVt", "some bytes") << QByteArray();
        QTest::addRow("private chunk after the data") << QByteArray() << png_chunk("prVt", "some bytes");
        QTest::addRow("empty private chunks on both sides") << png_chunk("abCd", "") << png_chunk("abCd", "");
        // libspng does not check the CRC of a chunk it does not know.
        QByteArray damaged = png_chunk("prVt", "some bytes");
        damaged[10] = 'X';
        QTest::addRow("private chunk with a bad CRC before the data") << damaged << QByteArray();
        QTest::addRow("private chunk with a bad CRC after the data") << QByteArray() << damaged;
        QTest::addRow("private chunk larger than the read buffer")
            << png_chunk("prVt", QByteArray(300000, 'x')) << png_chunk("prVt", QByteArray(200000, 'y'));
        // What most real files carry. libspng drops such a chunk when it is bad, repeated or late,
        // and decodes on.
        const QByteArray time_of_day("\x07\xea\x03\x0f\x0c\x1e\x00", 7);
        const QByteArray chromaticities = big_endian(31270) + big_endian(32900) + big_endian(64000) + big_endian(33000)
                                          + big_endian(30000) + big_endian(60000) + big_endian(15000) + big_endian(6000);
        QTest::addRow("gAMA, cHRM, sRGB, pHYs and tIME")
            << png_chunk("gAMA", big_endian(45455)) + png_chunk("cHRM", chromaticities) + png_chunk("sRGB", QByteArray(1, '\0'))
                   + png_chunk("pHYs", big_endian(2835) + big_endian(2835) + QByteArray(1, '\1')) + png_chunk("tIME", time_of_day)
            << QByteArray();
        QTest::addRow("gAMA of 0") << png_chunk("gAMA", big_endian(0)) << QByteArray();
        QTest::addRow("sRGB intent 9 and pHYs unit 7")
            << png_chunk("sRGB", QByteArray(1, '\x09')) + png_chunk("pHYs", big_endian(0) + big_endian(0x80000000u) + QByteArray(1, '\7'))
            << QByteArray();
        QTest::addRow("tIME of month 13") << png_chunk("tIME", QByteArray("\x07\xea\x0d\x0f\x0c\x1e\x00", 7)) << QByteArray();
        QByteArray bad_gamma = png_chunk("gAMA", big_endian(45455));
        bad_gamma[bad_gamma.size() - 1] = char(bad_gamma[bad_gamma.size() - 1] ^ 0x01);
        QTest::addRow("gAMA with a bad CRC") << bad_gamma << QByteArray();
        QTest::addRow("gAMA twice, and sRGB and pHYs after the data")
            << png_chunk("gAMA", big_endian(45455)) + png_chunk("gAMA", big_endian(100000))
            << png_chunk("sRGB", QByteArray(1, '\0')) + png_chunk("pHYs", big_endian(1) + big_endian(1) + QByteArray(1, '\0'));
        // Chunks libspng reads and checks, that the preview does not use.
        QTest::addRow("gAMA of 3 bytes, not its size") << png_chunk("gAMA", QByteArray("\0\xb1\x8f", 3)) << QByteArray();
        QTest::addRow("bKGD, whose size depends on the colour type") << png_chunk("bKGD", QByteArray(6, '\0')) << QByteArray();
        QTest::addRow("tEXt before the data") << png_chunk("tEXt", QByteArray("Title\0x", 7)) << QByteArray();
        // libspng takes a chunk as ancillary by its first letter's case bit alone, whatever the
        // other bytes of its type.
        QTest::addRow("a chunk type with a digit before the data") << png_chunk("ab1d", "x") << QByteArray();
        QTest::addRow("a chunk type with an at sign before the data") << png_chunk("g@MA", "xyzw") << QByteArray();
        QTest::addRow("a chunk type with a space and a byte beyond ASCII before the data")
            << png_chunk("a b ", "x") + png_chunk("ab\xff" "d", "x") << QByteArray();
        // Beyond libspng's bound on a chunk it keeps: it drops the chunk.
        QTest::addRow("tEXt of 5 MiB before the data")
            << png_chunk("tEXt", QByteArray("Title\0", 6) + QByteArray(5 << 20, 'x')) << QByteArray();
    }

    void passes_over_chunks_libspng_passes_over()
    {
        QFETCH(QByteArray, before_idat);
        QFETCH(QByteArray, after_idat);
        Encoding encoding;
        encoding.before_idat = before_idat;
        encoding.after_idat = after_idat;
        std::vector<unsigned char> pixels;
        const QByteArray file = encode_png(9, 4, 6, 4, encoding, &pixels);
        CHECK_RULES(verdict, file);
        QVERIFY(verdict.reference.shown);
        QVERIFY(verdict.reader.shown);
        QVERIFY(same_pixels(verdict.reader.image, raw_image_of(pixels, 9, 4, 32)));
    }

    // Chunks before the image data as encoders should not write them (a palette and a transparent
    // colour, most of all): the reader gives libspng's verdict, shown or refused.
    void judges_the_chunks_before_the_data_as_libspng_does_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        const auto with_chunks = [](int colour_type, int channels, int depth, const QByteArray &chunks) {
            Encoding encoding;
            encoding.before_idat = chunks;
            return encode_png(8, 3, colour_type, channels, encoding, nullptr, std::uint8_t(depth));
        };
        const auto spoilt = [](QByteArray chunk) {
            chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x01);
            return chunk;
        };
        const QByteArray palette16 = png_chunk("PLTE", QByteArray(16 * 3, '\x40'));
        QTest::addRow("RGB with a suggested palette") << with_chunks(2, 3, 8, png_chunk("PLTE", QByteArray(3, '\x40'))) << true;
        QTest::addRow("RGBA with a suggested palette") << with_chunks(6, 4, 8, png_chunk("PLTE", QByteArray(9, '\x40'))) << true;
        QTest::addRow("grey with a palette") << with_chunks(0, 1, 8, png_chunk("PLTE", QByteArray(3, '\x40'))) << true;
        QTest::addRow("palette tRNS with a bad CRC")
            << with_chunks(3, 1, 4, palette16 + spoilt(png_chunk("tRNS", QByteArray(2, '\x10')))) << true;
        QTest::addRow("2-bit palette with tRNS")
            << with_chunks(3, 1, 2, png_chunk("PLTE", QByteArray(4 * 3, '\x40')) + png_chunk("tRNS", QByteArray(2, '\x10'))) << true;
        QTest::addRow("palette with a bad CRC") << with_chunks(3, 1, 4, spoilt(palette16)) << false;
        QTest::addRow("a second palette") << with_chunks(3, 1, 4, palette16 + palette16) << true;
        QTest::addRow("palette after tRNS")
            << with_chunks(3, 1, 4, png_chunk("tRNS", QByteArray(2, '\x10')) + palette16) << true;
        QTest::addRow("tRNS of more entries than the palette")
            << with_chunks(3, 1, 4, palette16 + png_chunk("tRNS", QByteArray(17, '\x10'))) << true;
        QTest::addRow("2-bit palette of 16 entries") << with_chunks(3, 1, 2, palette16) << false;
        QTest::addRow("1-bit palette of 3 entries") << with_chunks(3, 1, 1, png_chunk("PLTE", QByteArray(3 * 3, '\x40'))) << false;
        QTest::addRow("palette of 257 entries") << with_chunks(3, 1, 8, png_chunk("PLTE", QByteArray(257 * 3, '\x40'))) << false;
        QTest::addRow("palette of a length not a multiple of 3")
            << with_chunks(3, 1, 8, png_chunk("PLTE", QByteArray(7, '\x40'))) << false;
        QTest::addRow("palette image without a palette") << with_chunks(3, 1, 8, QByteArray()) << false;
        QTest::addRow("4-bit grey whose transparent value is beyond 4 bits")
            << with_chunks(0, 1, 4, png_chunk("tRNS", QByteArray("\x00\x10", 2))) << true;
        QTest::addRow("RGB with tRNS") << with_chunks(2, 3, 8, png_chunk("tRNS", QByteArray(6, '\0'))) << true;
        QTest::addRow("RGB tRNS of 4 bytes") << with_chunks(2, 3, 8, png_chunk("tRNS", QByteArray(4, '\0'))) << true;
        QTest::addRow("grey+alpha with tRNS") << with_chunks(4, 2, 8, png_chunk("tRNS", QByteArray(2, '\0'))) << true;
        QTest::addRow("two tRNS chunks")
            << with_chunks(0, 1, 8, png_chunk("tRNS", QByteArray(2, '\0')) + png_chunk("tRNS", QByteArray(2, '\0'))) << true;
        // libspng keeps the Exif data, and an empty one is more than it will keep.
        QTest::addRow("empty eXIf") << with_chunks(2, 3, 8, png_chunk("eXIf", QByteArray())) << false;
        QTest::addRow("eXIf of one byte") << with_chunks(2, 3, 8, png_chunk("eXIf", QByteArray(1, 'M'))) << true;
    }

    void judges_the_chunks_before_the_data_as_libspng_does()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        CHECK_RULES(verdict, file);
        QCOMPARE(verdict.reference.shown, shown);
        QCOMPARE(verdict.reader.shown, shown);
        QVERIFY(shown || !verdict.reader.bound_reached);
    }

    // Damage libspng refuses: the reader refuses it too, as damage, not at a bound, but where
    // zlib's refusal is one ISA-L does not make.
    void refuses_damaged_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray good = good_png();
        const int first_idat = chunk_offset(good, "IDAT");
        const int iend = chunk_offset(good, "IEND");
        const auto flipped = [&](int offset) {
            QByteArray file = good;
            file[offset] = char(file[offset] ^ 0x01);
            return file;
        };
        QTest::addRow("IHDR CRC") << flipped(29);
        QTest::addRow("IHDR width zero") << with_crc_restored(QByteArray(good).replace(16, 4, big_endian(0)), 8);
        QTest::addRow("signature") << flipped(1);
        QTest::addRow("first IDAT CRC") << flipped(first_idat + 8 + 100 + 3);
        QTest::addRow("last IDAT CRC") << flipped(iend - 1);
        QTest::addRow("zlib header check bits") << with_crc_restored(flipped(first_idat + 9), first_idat);
        const auto zlib_header = [&](unsigned method, unsigned flags) {
            flags += 31 - (method << 8 | flags) % 31;
            QByteArray file = good;
            file[first_idat + 8] = char(method);
            file[first_idat + 9] = char(flags);
            return with_crc_restored(file, first_idat);
        };
        QTest::addRow("zlib window of 64 KiB") << zlib_header(0x88, 0x00);
        QTest::addRow("zlib preset dictionary") << zlib_header(0x78, 0x20);
        QTest::addRow("zlib method 7") << zlib_header(0x77, 0x00);
        QTest::addRow("cut inside the image data") << good.left(first_idat + 50);
        QTest::addRow("unknown critical chunk before the data")
            << good.left(first_idat) + png_chunk("CRIT", "x") + good.mid(first_idat);
        QTest::addRow("unknown critical chunk of a type that is not letters")
            << good.left(first_idat) + png_chunk("G@1A", "x") + good.mid(first_idat);
        QTest::addRow("one row missing") << with_crc_restored(QByteArray(good).replace(20, 4, big_endian(10)), 8);
        QTest::addRow("filter type 5") << [&] {
            Encoding encoding;
            encoding.filter = 5;
            return encode_png(13, 9, 2, 3, encoding);
        }();
        QTest::addRow("Adam7 filter type 5") << [&] {
            Encoding encoding;
            encoding.filter = 5;
            encoding.interlaced = true;
            return encode_png(13, 9, 2, 3, encoding);
        }();
        QTest::addRow("Adam7, the last pass's last row missing") << [&] {
            Encoding encoding;
            encoding.interlaced = true;
            QByteArray file = encode_png(13, 9, 2, 3, encoding);
            return with_crc_restored(file.replace(20, 4, big_endian(10)), 8);
        }();
        QTest::addRow("interlace method 2") << with_crc_restored(QByteArray(good).replace(28, 1, "\x02"), 8);
        QTest::addRow("RGB of 4 bits") << with_crc_restored(QByteArray(good).replace(24, 1, "\x04"), 8);
    }

    void refuses_damaged_files()
    {
        QFETCH(QByteArray, file);
        CHECK_RULES(verdict, file);
        QVERIFY(!verdict.reference.shown);
        if (verdict.reader.shown)
            return; // zlib's reason was checked, and named
        QVERIFY(!verdict.reader.bound_reached);
        QVERIFY(!verdict.reader.failure.isEmpty());
    }

    // Images beyond the preview's bounds, whose data is sound as far as it goes: refused at a
    // bound, whatever libspng makes of them.
    void refuses_what_is_beyond_the_bounds_at_a_bound_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The header, and the first 64 bytes of zero rows in a stored block.
        const auto header_only = [](QSize size, std::uint8_t colour_type, bool interlaced) {
            return png_signature_and_header(png_header(size, colour_type, 8, interlaced))
                   + png_chunk("IDAT", zlib_head + stored_block(QByteArray(64, '\0'), false)) + png_chunk("IEND", QByteArray());
        };
        QTest::addRow("one pixel over the pixel count") << header_only(QSize(16384, 8193), SPNG_COLOR_TYPE_GRAYSCALE, false);
        QTest::addRow("wider than the width bound") << header_only(QSize((1 << 18) + 1, 1), SPNG_COLOR_TYPE_GRAYSCALE, false);
        QTest::addRow("taller than the height bound") << header_only(QSize(1, (1 << 23) + 1), SPNG_COLOR_TYPE_GRAYSCALE, false);
        QTest::addRow("interlaced, larger than a whole decode may be")
            << header_only(QSize(8192, 4096), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, true);
    }

    void refuses_what_is_beyond_the_bounds_at_a_bound()
    {
        QFETCH(QByteArray, file);
        CHECK_RULES(verdict, file);
        QVERIFY(!verdict.reader.shown);
        QVERIFY(verdict.reader.bound_reached);
    }

    // Once the image data has ended and its checksums hold, the picture stands: the reader does not
    // read what follows.
    void shows_the_image_whatever_follows_its_data_chunks_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray good = good_png();
        const int first_idat = chunk_offset(good, "IDAT");
        const int iend = chunk_offset(good, "IEND");
        QByteArray bad_end = good;
        bad_end[bad_end.size() - 1] = char(bad_end[bad_end.size() - 1] ^ 0x01);
        QTest::addRow("IEND CRC") << bad_end;
        QTest::addRow("cut before IEND") << good.left(iend);
        QTest::addRow("cut inside IEND") << good.left(good.size() - 2);
        QTest::addRow("unknown critical chunk") << good.left(iend) + png_chunk("CRIT", "x") + good.mid(iend);
        QTest::addRow("a chunk type with a digit") << good.left(iend) + png_chunk("ab1d", "x") + good.mid(iend);
        QTest::addRow("tEXt") << good.left(iend) + png_chunk("tEXt", QByteArray("Title\0x", 7)) + good.mid(iend);
        QTest::addRow("IDAT after other chunks") << good.left(iend) + png_chunk("prVt", "x") + good.mid(first_idat, 112)
                                                     + good.mid(iend);
    }

    void shows_the_image_whatever_follows_its_data_chunks()
    {
        QFETCH(QByteArray, file);
        std::vector<unsigned char> pixels;
        Encoding encoding;
        encoding.idat_size = 100;
        encode_png(13, 9, 2, 3, encoding, &pixels);
        CHECK_RULES(verdict, file);
        QVERIFY(verdict.reference.shown);
        QVERIFY(verdict.reader.shown);
        QVERIFY(same_pixels(verdict.reader.image, raw_image_of(pixels, 13, 9, 24)));
    }

    // zlib, and so libspng, refuses a block whose Huffman code is over-full, or incomplete beyond
    // the few cases it allows; ISA-L inflates the incomplete ones. The reader shows exactly what
    // libspng shows, and what it shows beyond that zlib refuses for a reason of the list.
    void judges_huffman_codes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        for (const HuffmanCodeCase &code_case : huffman_code_cases())
            QTest::addRow("%s", code_case.name) << code_case.file << code_case.shown;
    }

    void judges_huffman_codes()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        CHECK_RULES(verdict, file);
        QCOMPARE(verdict.reference.shown, shown);
        if (!verdict.reader.shown)
            return;
        // Every pixel as written, whoever else shows it.
        const std::vector<unsigned char> rows = few_value_rows();
        QCOMPARE(verdict.reader.image.width, 8u);
        QCOMPARE(verdict.reader.image.height, 6u);
        for (std::size_t y = 0; y < 6; ++y)
            QVERIFY(std::memcmp(verdict.reader.image.bytes.get() + y * 8, rows.data() + y * 9 + 1, 8) == 0);
    }

    // zlib keeps a window of 32 KiB whatever the stream's header declares, and so takes a copy
    // from farther back than the declared window, as long as it lies within the image: here
    // 300 bytes back under a window of 256, from the third row into the first.
    void takes_copies_from_beyond_the_declared_window()
    {
        const QSize size(149, 3);
        DeflateBits bits;
        bits.put(1, 1); // final
        bits.put(1, 2); // fixed codes
        const auto literal = [&](int value) {
            if (value < 144)
                bits.put_code(std::uint32_t(0x30 + value), 8);
            else
                bits.put_code(std::uint32_t(0x190 + value - 144), 9);
        };
        QByteArray rows;
        for (int y = 0; y < size.height(); ++y) {
            literal(0); // filter: none
            rows.append('\0');
            for (int x = 0; x < size.width(); ++x) {
                if (y == 2 && x < 3) {
                    if (x == 0) {
                        bits.put_code(1, 7); // length 3
                        bits.put_code(16, 5); // distances 257 to 384
                        bits.put(300 - 257, 7);
                    }
                    rows.append(rows.at(rows.size() - 300));
                    continue;
                }
                const int value = (x * 7 + y * 3) % 251;
                literal(value);
                rows.append(char(value));
            }
        }
        bits.put_code(0, 7); // end of the block
        bits.align();
        const QByteArray stream = QByteArray("\x08\x1d", 2) + bytes_of(bits) + adler_of(rows);
        const QByteArray file = grey_png_of_chunks(size, {stream});
        CHECK_RULES(verdict, file);
        QVERIFY(verdict.reference.shown);
        QVERIFY(verdict.reader.shown);
        // The copy's bytes are the first row's.
        for (int y = 0; y < size.height(); ++y)
            QVERIFY(std::memcmp(verdict.reader.image.bytes.get() + y * size.width(), rows.constData() + y * (size.width() + 1) + 1,
                                std::size_t(size.width())) == 0);
    }

    // The end of the image data: once every row has decoded, what follows them in the stream.
    // libspng, from memory, hands zlib each image data chunk whole: zlib judges what follows the
    // rows to the end of the chunk that holds the last of them, and nothing after.
    void judges_the_end_of_the_stream_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        for (const TailCase &tail : tail_cases())
            QTest::addRow("%s", tail.name) << tail.file << tail.shown;
    }

    void judges_the_end_of_the_stream()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        CHECK_RULES(verdict, file);
        QCOMPARE(verdict.reference.shown, shown);
    }

    // A stream that stops right after the bits of its last row, with no end of block and no
    // checksum: zlib gives every row, and so libspng shows it; ISA-L, which wants the bits of a
    // longest code at hand, may call it too short, and the reader then refuses it. One byte
    // shorter, the last row lacks bits that the reader must never make up.
    void shows_a_stream_that_stops_right_after_its_last_row_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        const struct
        {
            const char *name;
            int colour_type;
            int channels;
            int depth;
        } layouts[] = {{"grey", 0, 1, 8}, {"RGB", 2, 3, 8}, {"RGBA", 6, 4, 8}, {"grey+alpha16", 4, 4, 16}, {"RGB16", 2, 6, 16},
                       {"RGBA16", 6, 8, 16}};
        for (const auto &layout : layouts)
            for (const QSize size : {QSize(13, 3), QSize(32, 32), QSize(64, 8), QSize(100, 8), QSize(64, 32)})
                for (const int level : {1, 6, 9}) {
                    Encoding encoding;
                    encoding.level = level;
                    const QByteArray file = encode_png(size.width(), size.height(), layout.colour_type, layout.channels, encoding,
                                                       nullptr, std::uint8_t(layout.depth));
                    QTest::addRow("%s %dx%d level %d", layout.name, size.width(), size.height(), level)
                        << cut_after_the_last_row(file) << true;
                    QTest::addRow("%s %dx%d level %d, a byte short", layout.name, size.width(), size.height(), level)
                        << cut_after_the_last_row(file, 1) << false;
                }
    }

    // Found by fuzzing: ISA-L fills the last rows of this 32 x 32 grey image and only then says
    // that a copy reaches back before the stream's start, where zlib refuses the copy within the
    // rows. Rows made beside such a copy are not to be trusted: the reader refuses them too.
    void refuses_rows_made_beside_a_copy_from_before_the_start()
    {
        const QByteArray file = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAAAAABWESUoAAAABGdBTUEAAYagMeiWXwAAAEFJREFUeJxjZGAkABQIyLMMBQWMDwgp+PcfP2B5MBwUMMoRkGdk"
            "onlcDAYFI4yP8MpH/v/P+IfmcTEYFDDK4JVlZAQAUOWOHgakp1kAAACTAAAAAAAAAII=");
        CHECK_RULES(verdict, file);
        QVERIFY(!verdict.reference.shown);
        QVERIFY(!verdict.reader.shown);
    }

    void shows_a_stream_that_stops_right_after_its_last_row()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        QVERIFY(!file.isEmpty());
        CHECK_RULES(verdict, file);
        QCOMPARE(verdict.reference.shown, shown);
        QVERIFY(shown || !verdict.reader.shown);
    }

    // zlib fed as libspng feeds it refuses the image data exactly where libspng refuses it, so
    // that its reason is the one libspng met.
    void asks_zlib_as_libspng_does_data()
    {
        QTest::addColumn<QByteArray>("file");
        for (const TailCase &tail : tail_cases())
            QTest::addRow("%s", tail.name) << tail.file;
        for (const HuffmanCodeCase &code_case : huffman_code_cases())
            QTest::addRow("%s", code_case.name) << code_case.file;
    }

    void asks_zlib_as_libspng_does()
    {
        QFETCH(QByteArray, file);
        const ReferenceDecode reference = libspng_decode(reinterpret_cast<const unsigned char *>(file.constData()),
                                                         std::size_t(file.size()));
        const QString reason = zlib_refusal(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
        if (reference.error == SPNG_EIDAT_STREAM)
            QVERIFY2(!reason.isEmpty(), "libspng refused the image data, and zlib takes it");
        if (zlib_refusals_isal_takes.contains(reason) || reason == zlib_look_ahead)
            QVERIFY2(reference.error == SPNG_EIDAT_STREAM, qPrintable(reason + ", and libspng: " + reference.failure));
        if (reason.isEmpty())
            QVERIFY(reference.error != SPNG_EIDAT_STREAM);
    }

    // The list of zlib's refusals that the reader may pass over is the list of those ISA-L does not
    // make, over every hand-made stream: each zlib refusal of one that ISA-L inflates to every row
    // is on the list, and each entry of the list is met so.
    void names_the_refusals_isal_does_not_make()
    {
        std::vector<std::pair<const char *, QByteArray>> files;
        for (const HuffmanCodeCase &code_case : huffman_code_cases())
            files.emplace_back(code_case.name, code_case.file);
        for (const TailCase &tail : tail_cases())
            files.emplace_back(tail.name, tail.file);
        QStringList met;
        for (const auto &[name, file] : files) {
            const QString reason = zlib_refusal(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
            if (reason.isEmpty() || !isal_gives_the_rows(file))
                continue;
            QVERIFY2(zlib_refusals_isal_takes.contains(reason) || reason == zlib_look_ahead,
                     qPrintable(QString::fromUtf8(name) + ": " + reason));
            met.append(reason);
        }
        for (const QString &reason : zlib_refusals_isal_takes + QStringList{zlib_look_ahead})
            QVERIFY2(met.contains(reason), qPrintable(reason));
    }

    void matches_libspng_on_the_shared_suites_data()
    {
        QTest::addColumn<QString>("suite");
        QTest::addRow("pngsuite") << QStringLiteral("pngsuite");
        QTest::addRow("png-broken") << QStringLiteral("png-broken");
    }

    void matches_libspng_on_the_shared_suites()
    {
        QFETCH(QString, suite);
        const QDir directory(QStringLiteral(FILE_ASSIGNER_TESTDATA "/") + suite);
        if (!directory.exists())
            QSKIP("the shared test data is not there");
        const QStringList names = directory.entryList(QDir::Files);
        QVERIFY(!names.isEmpty());
        QStringList broken;
        for (const QString &name : names) {
            const QByteArray file = read_file(QFile::encodeName(directory.filePath(name)));
            const DifferentialVerdict verdict = differential_verdict(file);
            if (!verdict.broken.isEmpty()) {
                // Each one, as the test's message holds only the first few.
                qWarning("%s: %s", qPrintable(name), qPrintable(verdict.broken));
                broken.append(name);
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(QString::number(broken.size()) + " files: " + broken.join(QLatin1String(", "))));
    }
};

QTEST_GUILESS_MAIN(TestPngFastReader)
#include "test_png_fast_reader.moc"

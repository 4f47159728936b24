// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The fast PNG reader against the program's fallback, libspng as the program runs it: for every
// file it either declines or shows what the fallback shows, and it never succeeds where it fails.

#include "hand_made_deflate.h"
#include "png_fixtures.h"
#include "test_files.h"
#include "png_reference_decode.h"
#include "preview/contract/preview_input.h"
#include "still_preview_clock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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
    // the five; -3: the same from the second row on, the first row alone.
    int filter = -1;
    QByteArray before_idat;     // chunks between IHDR and the first IDAT
    QByteArray after_idat;      // chunks between the last IDAT and IEND
    bool empty_idat = false;    // a zero-length IDAT chunk between every two
};

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of pixels of `channels` bytes (one below 8 bits, where pixels are packed) with
// noise-like content, the rows filtered as asked.
QByteArray encode_png(int width, int height, int colour_type, int channels, const Encoding &encoding,
                      std::vector<unsigned char> *raw = nullptr, std::uint8_t bit_depth = 8)
{
    const std::size_t row_bytes = bit_depth < 8 ? (std::size_t(width) * bit_depth + 7) / 8
                                                : std::size_t(width) * std::size_t(channels);
    std::vector<unsigned char> pixels(row_bytes * std::size_t(height));
    std::mt19937 random(unsigned(width * 31 + height * 7 + colour_type));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        // Noise, smooth runs, and few distinct values, where Paeth's predictors often tie.
        pixels[i] = i % 5 == 0 ? (unsigned char)(random()) : i % 5 < 3 ? (unsigned char)(random() % 3) : (unsigned char)(i * 3 / 7);
    if (raw)
        *raw = pixels;

    QByteArray filtered;
    const std::vector<unsigned char> zero(row_bytes, 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = pixels.data() + std::size_t(y) * row_bytes;
        const unsigned char *above = y > 0 ? row - row_bytes : zero.data();
        const int filter = encoding.filter >= 0    ? encoding.filter
                           : encoding.filter == -1 ? y % 5
                           : encoding.filter == -2 ? y / 2 % 5
                                                   : (y + 1) / 2 % 5;
        filtered.append(char(filter));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int a = i >= std::size_t(channels) ? row[i - std::size_t(channels)] : 0;
            const int b = above[i];
            const int c = i >= std::size_t(channels) ? above[i - std::size_t(channels)] : 0;
            const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
            filtered.append(char(row[i] - predictor));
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
    header.append(char(bit_depth)).append(char(colour_type)).append(3, '\0');
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file += png_chunk("IHDR", header) + encoding.before_idat;
    for (int offset = 0; offset < compressed.size(); offset += encoding.idat_size) {
        if (encoding.empty_idat && offset > 0)
            file += png_chunk("IDAT", QByteArray());
        file += png_chunk("IDAT", compressed.mid(offset, encoding.idat_size));
    }
    return file + encoding.after_idat + png_chunk("IEND", QByteArray());
}

// libspng shows the file.
bool fallback_shows(const QByteArray &file)
{
    return libspng_rows(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())).succeeded;
}

DecodedRows fast_rows(const QByteArray &file)
{
    return fast_reader_rows(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
}

DecodedRows fallback_rows(const QByteArray &file)
{
    return libspng_rows(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
}

// Why the fast reader refuses a file after taking its header, or empty.
QString fast_failure(const QByteArray &file)
{
    const int fd = memory_file("fast.png", file.constData(), std::size_t(file.size()));
    if (fd < 0)
        return QStringLiteral("could not write the file");
    PreviewInput input(fd, std::uint64_t(file.size()), QByteArray("fast.png"));
    PngFastReader reader(input);
    const bool taken = reader.read_header() && reader.read_rows([](const unsigned char *, const PngRowPlace &) {});
    ::close(fd);
    return taken ? QString() : reader.failure();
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

[[maybe_unused]] QByteArray bytes_of(const DeflateBits &bits)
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
[[maybe_unused]] QByteArray stored_blocks(const QByteArray &data, bool final)
{
    QByteArray blocks;
    qsizetype offset = 0;
    do {
        blocks += stored_block(data.mid(offset, 65535), final && offset + 65535 >= data.size());
        offset += 65535;
    } while (offset < data.size());
    return blocks;
}

[[maybe_unused]] QByteArray adler_of(const QByteArray &data)
{
    return big_endian(std::uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                            uInt(data.size()))));
}

// A grey 8-bit PNG of `size` whose image data chunks hold `idats` as given, then IEND.
[[maybe_unused]] QByteArray grey_png_of_chunks(QSize size, const QList<QByteArray> &idats, const QByteArray &after = png_chunk("IEND", QByteArray()))
{
    QByteArray file = png_signature_and_header(png_header(size, SPNG_COLOR_TYPE_GRAYSCALE, 8));
    for (const QByteArray &idat : idats)
        file += png_chunk("IDAT", idat);
    return file + after;
}

// `file` with the CRC of the `index`th image data chunk spoilt.
[[maybe_unused]] QByteArray with_idat_crc_spoilt(QByteArray file, int index)
{
    int offset = -1;
    for (int i = 0; i <= index; ++i)
        offset = int(file.indexOf("IDAT", offset + 1));
    const int end = offset + 4 + int(read_big_endian(file, offset - 4));
    file[end] = char(file[end] ^ 0x01);
    return file;
}


// Rows of a grey image of `size`, filter 0, in a pattern that no two rows share.
[[maybe_unused]] QByteArray grey_rows(QSize size)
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
// Its rows are more than the fallback reads of a chunk at once.
const QSize large_tail_image(300, 300);


} // namespace

class TestPngFastReader : public QObject
{
    Q_OBJECT

private slots:
    void accepts_the_common_layouts_with_libspng_rows_data()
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
        const struct
        {
            const char *name;
            int colour_type;
            int channels; // bytes per pixel
            int depth;
        } layouts[] = {{"grey", 0, 1, 8},  {"grey+alpha", 4, 2, 8}, {"RGB", 2, 3, 8},
                       {"RGBA", 6, 4, 8},  {"RGB16", 2, 6, 16},     {"RGBA16", 6, 8, 16}};
        for (const auto &layout : layouts) {
            const auto add_row = [&](const QByteArray &name) -> QTestData & {
                return QTest::newRow((QByteArray(layout.name) + ' ' + name).constData());
            };
            for (int width : {1, 2, 5, 33, 300}) {
                const QByteArray size = QByteArray::number(width) + 'x';
                for (int filter = -1; filter <= 4; ++filter)
                    add_row(size + "7 filter " + QByteArray::number(filter))
                        << width << 7 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                        << filter << false << layout.depth;
                // Rows filtered alike two by two are unfiltered together, and the last row alone.
                add_row(size + "12 filters two by two")
                    << width << 12 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                    << -2 << false << layout.depth;
                add_row(size + "12 filters two by two from the second row")
                    << width << 12 << layout.colour_type << layout.channels << 6 << int(Z_DEFAULT_STRATEGY) << 8192
                    << -3 << false << layout.depth;
            }
            add_row("stored blocks") << 120 << 700 << layout.colour_type << layout.channels << 0
                                     << int(Z_DEFAULT_STRATEGY) << 8192 << -1 << false << layout.depth;
            add_row("fixed Huffman codes") << 61 << 40 << layout.colour_type << layout.channels << 9 << int(Z_FIXED)
                                           << 8192 << -1 << false << layout.depth;
            add_row("one-byte IDAT chunks") << 17 << 11 << layout.colour_type << layout.channels << 6
                                            << int(Z_DEFAULT_STRATEGY) << 1 << -1 << false << layout.depth;
            add_row("empty IDAT chunks between") << 17 << 11 << layout.colour_type << layout.channels << 6
                                                 << int(Z_DEFAULT_STRATEGY) << 7 << -1 << true << layout.depth;
            // Taller than one batch of rows, in one IDAT chunk larger than the read buffer.
            add_row("1000x700 in one IDAT") << 1000 << 700 << layout.colour_type << layout.channels << 1
                                            << int(Z_DEFAULT_STRATEGY) << (1 << 30) << -1 << false << layout.depth;
            add_row("1001x700 filters two by two from the second row")
                << 1001 << 700 << layout.colour_type << layout.channels << 1 << int(Z_DEFAULT_STRATEGY) << (1 << 30)
                << -3 << false << layout.depth;
        }
    }

    void accepts_the_common_layouts_with_libspng_rows()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, colour_type);
        QFETCH(int, channels);
        Encoding encoding;
        QFETCH(int, level);
        QFETCH(int, strategy);
        QFETCH(int, idat_size);
        QFETCH(int, filter);
        QFETCH(bool, empty_idat);
        QFETCH(int, depth);
        encoding.level = level;
        encoding.strategy = strategy;
        encoding.idat_size = idat_size;
        encoding.filter = filter;
        encoding.empty_idat = empty_idat;
        std::vector<unsigned char> pixels;
        const QByteArray file
            = encode_png(width, height, colour_type, channels, encoding, &pixels, std::uint8_t(depth));

        const DecodedRows fast = fast_rows(file);
        QVERIFY(fast.succeeded);
        QVERIFY(fast.rows == pixels);
        QVERIFY(fallback_shows(file));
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
        // Chunks libspng reads and checks, that the preview does not use: neither path reads them.
        QTest::addRow("gAMA of 3 bytes, not its size") << png_chunk("gAMA", QByteArray("\0\xb1\x8f", 3)) << QByteArray();
        QTest::addRow("bKGD, whose size depends on the colour type") << png_chunk("bKGD", QByteArray(6, '\0')) << QByteArray();
        QTest::addRow("tEXt before the data") << png_chunk("tEXt", QByteArray("Title\0x", 7)) << QByteArray();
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
        const DecodedRows fast = fast_rows(file);
        QVERIFY(fast.succeeded);
        QVERIFY(fast.rows == pixels);
        QVERIFY(fallback_shows(file));
    }

    // Layouts beyond 8-bit grey and colour, with their palette and transparent colour: handed
    // over as the file stores them, which is libspng's SPNG_FMT_RAW.
    void takes_the_other_layouts_as_stored_data()
    {
        QTest::addColumn<QByteArray>("file");
        Encoding plain;
        QTest::addRow("16-bit grey") << encode_png(8, 3, 0, 2, plain, nullptr, 16);
        QTest::addRow("16-bit RGBA") << encode_png(5, 4, 6, 8, plain, nullptr, 16);
        QTest::addRow("16-bit RGB") << encode_png(7, 3, 2, 6, plain, nullptr, 16);
        QTest::addRow("4-bit grey, odd width") << encode_png(3, 5, 0, 1, plain, nullptr, 4);
        QTest::addRow("palette") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("PLTE", QByteArray(256 * 3, '\x40'));
            return encode_png(8, 3, 3, 1, encoding);
        }();
        QTest::addRow("2-bit palette with tRNS") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("PLTE", QByteArray(4 * 3, '\x40')) + png_chunk("tRNS", QByteArray(2, '\x10'));
            return encode_png(9, 3, 3, 1, encoding, nullptr, 2);
        }();
        QTest::addRow("RGB with tRNS") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("tRNS", QByteArray(6, '\0'));
            return encode_png(8, 3, 2, 3, encoding);
        }();
    }

    void takes_the_other_layouts_as_stored()
    {
        QFETCH(QByteArray, file);
        const DecodedRows reference = fallback_rows(file);
        QVERIFY(reference.succeeded);
        const DecodedRows fast = fast_rows(file);
        QVERIFY(fast.succeeded);
        QVERIFY(fast.rows == reference.rows);
    }

    // Layouts and chunks the reader leaves to libspng, which decodes them: they are declined.
    void leaves_other_layouts_to_libspng_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addRow("RGB with a suggested palette") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("PLTE", QByteArray(3, '\x40'));
            return encode_png(8, 3, 2, 3, encoding);
        }();
        QTest::addRow("palette tRNS with a bad CRC") << [] {
            Encoding encoding;
            QByteArray transparency = png_chunk("tRNS", QByteArray(2, '\x10'));
            transparency[transparency.size() - 1] = char(transparency[transparency.size() - 1] ^ 0x01);
            encoding.before_idat = png_chunk("PLTE", QByteArray(4 * 3, '\x40')) + transparency;
            return encode_png(8, 3, 3, 1, encoding);
        }();
        QTest::addRow("4-bit grey whose transparent value is beyond 4 bits") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("tRNS", QByteArray("\x00\x10", 2));
            return encode_png(8, 3, 0, 1, encoding, nullptr, 4);
        }();
        QTest::addRow("interlaced") << [] {
            QTemporaryDir directory;
            const QByteArray path = QFile::encodeName(directory.filePath(QStringLiteral("adam7.png")));
            if (!write_png(path, png_header(QSize(9, 9), SPNG_COLOR_TYPE_TRUECOLOR, 8, true),
                           std::vector<unsigned char>(9 * 9 * 3, 0x5a)))
                return QByteArray();
            return read_file(path);
        }();
    }

    void leaves_other_layouts_to_libspng()
    {
        QFETCH(QByteArray, file);
        QVERIFY(fallback_shows(file));
        const DecodedRows rows = fast_rows(file);
        QVERIFY(rows.succeeded);
        QVERIFY(rows.rows == fallback_rows(file).rows);
    }

    // Damage libspng refuses: the reader declines, even after it handed over rows.
    void declines_damaged_files_data()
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
        QTest::addRow("one row missing") << with_crc_restored(QByteArray(good).replace(20, 4, big_endian(10)), 8);
        QTest::addRow("filter type 5") << [&] {
            Encoding encoding;
            encoding.filter = 5;
            return encode_png(13, 9, 2, 3, encoding);
        }();
        QTest::addRow("1-bit palette of 3 entries") << [] {
            Encoding encoding;
            encoding.before_idat = png_chunk("PLTE", QByteArray(3 * 3, '\x40'));
            return encode_png(8, 3, 3, 1, encoding, nullptr, 1);
        }();
        QTest::addRow("palette image without a palette") << encode_png(8, 3, 3, 1, Encoding());
    }

    void declines_damaged_files()
    {
        QFETCH(QByteArray, file);
        QVERIFY(!fallback_shows(file));
        QVERIFY(!fast_rows(file).succeeded);
    }

    // Once the image data has ended and its checksums hold, the picture stands: neither path
    // reads what follows.
    void shows_the_image_whatever_follows_its_data_data()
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

    void shows_the_image_whatever_follows_its_data()
    {
        QFETCH(QByteArray, file);
        std::vector<unsigned char> pixels;
        Encoding encoding;
        encoding.idat_size = 100;
        encode_png(13, 9, 2, 3, encoding, &pixels);
        for (const DecodedRows &decoded : {fast_rows(file), fallback_rows(file)}) {
            QVERIFY(decoded.succeeded);
            QVERIFY(decoded.rows == pixels);
        }
    }

    // Damage in the image data is a refusal on both paths, found by the fast reader as it goes.
    void both_paths_refuse_damaged_image_data_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        const QByteArray good = good_png();
        const int iend = chunk_offset(good, "IEND");
        QByteArray bad_crc = good;
        bad_crc[iend - 1] = char(bad_crc[iend - 1] ^ 0x01);
        QTest::addRow("last IDAT CRC") << bad_crc << QStringLiteral("plik jest uszkodzony (błędna suma kontrolna fragmentu)");
        Encoding encoding;
        encoding.filter = 5;
        QTest::addRow("filter type 5") << encode_png(13, 9, 2, 3, encoding) << QStringLiteral("plik jest uszkodzony (nieznany filtr wiersza obrazu)");
    }

    void both_paths_refuse_damaged_image_data()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QVERIFY(!fallback_rows(file).succeeded);
        QCOMPARE(fast_failure(file), expected);
    }

    // zlib, and so the fallback, refuses a block whose Huffman code is over-full, or incomplete
    // beyond the few cases it allows; ISA-L inflates what it can of them. The fast reader shows
    // exactly what the fallback shows.
};

QTEST_GUILESS_MAIN(TestPngFastReader)
#include "test_png_fast_reader.moc"

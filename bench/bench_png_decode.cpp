// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the PNG preview of each layout against the decode floor (libpng reading every row of the
// same file into one row buffer), beside the reader's bare decode (every row, nothing kept) and
// ISA-L's inflate of the same image data alone, already in memory. The rounds are interleaved, one
// run of each in turn, in one process, so that the machine's drift touches them alike; the table
// gives the median of 11 rounds and the ratios to the floor and to ISA-L alone.

#include "libpng_floor.h"
#include "photo_like_image.h"
#include "png_fixtures.h"
#include "preview/png/png_fast_reader.h"
#include "preview/png/png_thumbnail.h"
#include "test_files.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct TestImage
{
    std::string name;
    QSize size;
    std::uint8_t colour_type; // PNG's
    std::uint8_t depth;
    bool interlaced = false;
    QByteArray path;
    QByteArray image_data; // every IDAT chunk's data, one after the other
    std::size_t raw_bytes = 0; // what it inflates to
};

TestImage test_image(const char *name, QSize size, std::uint8_t colour_type, std::uint8_t depth, bool interlaced = false)
{
    TestImage image;
    image.name = name;
    image.size = size;
    image.colour_type = colour_type;
    image.depth = depth;
    image.interlaced = interlaced;
    return image;
}

int channels_of(std::uint8_t colour_type)
{
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colour_type];
}

// Writes a photo-like picture in the image's layout: its samples, or for a palette image an index
// of 3-3-2 bits of red, green and blue into the palette of those colours; 16-bit samples get
// noisy low bytes, as a camera's do.
bool write_image(const TestImage &target, unsigned seed)
{
    const int channels = channels_of(target.colour_type);
    const bool alpha = channels % 2 == 0;
    const QImage image = photo_like_image(target.size, 24, alpha, seed).convertToFormat(QImage::Format_RGBA8888);
    const std::size_t bytes = std::size_t(target.depth / 8);
    const std::size_t row_bytes = std::size_t(target.size.width()) * std::size_t(channels) * bytes;
    std::vector<unsigned char> rows(row_bytes * std::size_t(target.size.height()));
    for (int y = 0; y < target.size.height(); ++y) {
        const uchar *in = image.constScanLine(y);
        unsigned char *out = rows.data() + std::size_t(y) * row_bytes;
        for (int x = 0; x < target.size.width(); ++x) {
            const uchar *pixel = in + 4 * x;
            unsigned samples[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
            if (target.colour_type == 3)
                samples[0] = (pixel[0] & 0xe0u) | (pixel[1] & 0xe0u) >> 3 | pixel[2] >> 6;
            else if (channels <= 2)
                samples[1] = pixel[3], samples[0] = pixel[1];
            for (int c = 0; c < channels; ++c) {
                if (bytes == 2) {
                    // The resampler takes host order; write_png() stores it big-endian.
                    const auto wide = std::uint16_t(samples[c] << 8 | ((samples[c] * 31u + unsigned(x) * 7u + unsigned(y) * 13u) & 0xffu));
                    std::memcpy(out, &wide, 2);
                } else {
                    *out = std::uint8_t(samples[c]);
                }
                out += bytes;
            }
        }
    }
    QByteArray palette;
    if (target.colour_type == 3)
        for (int i = 0; i < 256; ++i)
            palette.append(char(i & 0xe0)).append(char((i << 3) & 0xe0)).append(char((i << 6) & 0xc0));
    return write_png(target.path, png_header(target.size, target.colour_type, target.depth, target.interlaced), rows, palette);
}

// The image data of the file at `path`, and the bytes it inflates to.
bool read_image_data(TestImage &image)
{
    const QByteArray file = read_file(image.path);
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const auto length = qsizetype(std::uint8_t(file[at]) << 24 | std::uint8_t(file[at + 1]) << 16 | std::uint8_t(file[at + 2]) << 8
                                      | std::uint8_t(file[at + 3]));
        if (file.mid(at + 4, 4) == "IDAT")
            image.image_data += file.mid(at + 8, length);
        at += 12 + length;
    }
    image.raw_bytes = png_raw_image_bytes(std::uint32_t(image.size.width()), std::uint32_t(image.size.height()), image.colour_type,
                                          image.depth, image.interlaced);
    return !image.image_data.isEmpty();
}

volatile unsigned row_sink;

// The reader's whole decode, every row handed over and dropped.
bool decode_rows(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool decoded = false;
    {
        PngFastReader reader(fd);
        // The first byte of every row, so that no row goes unread.
        unsigned sum = 0;
        decoded = reader.read_header() && reader.read_rows([&](const unsigned char *row, const PngRowPlace &) { sum += row[0]; });
        row_sink = sum;
    }
    ::close(fd);
    return decoded;
}

// ISA-L's inflate of the image data alone, into one buffer of its size.
bool inflate_alone(const TestImage &image, std::vector<unsigned char> &out)
{
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB;
    state->next_in = reinterpret_cast<std::uint8_t *>(const_cast<char *>(image.image_data.constData()));
    state->avail_in = std::uint32_t(image.image_data.size());
    state->next_out = out.data();
    state->avail_out = std::uint32_t(out.size());
    return isal_inflate(state.get()) == ISAL_DECOMP_OK && state->avail_out == 0;
}

double milliseconds(const std::function<bool()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    std::vector<TestImage> images = {
        test_image("RGB 6000x4000", QSize(6000, 4000), 2, 8),
        test_image("RGBA 3000x3000", QSize(3000, 3000), 6, 8),
        test_image("grey 2000x2000", QSize(2000, 2000), 0, 8),
        test_image("grey+alpha 2000x2000", QSize(2000, 2000), 4, 8),
        test_image("RGB 1000x1000 cover", QSize(1000, 1000), 2, 8),
        test_image("palette 2000x2000", QSize(2000, 2000), 3, 8),
        test_image("RGB16 2000x2000", QSize(2000, 2000), 2, 16),
        test_image("RGBA Adam7 3000x3000", QSize(3000, 3000), 6, 8, true),
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        TestImage &image = images[i];
        image.path = QFile::encodeName(directory.filePath(QStringLiteral("image%1.png").arg(i)));
        if (!write_image(image, unsigned(i) + 1) || !read_image_data(image) || !decode_rows(image.path)
            || png_thumbnail(image.path).image.isNull()) {
            std::fprintf(stderr, "could not write or read back %s\n", image.name.c_str());
            return 1;
        }
    }

    constexpr int rounds = 11;
    struct Times
    {
        std::vector<double> floor, inflate, rows, preview;
    };
    std::vector<Times> times(images.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            const TestImage &image = images[i];
            std::vector<unsigned char> out(image.raw_bytes);
            times[i].floor.push_back(milliseconds([&] { return decode_floor(image.path); }));
            times[i].inflate.push_back(milliseconds([&] { return inflate_alone(image, out); }));
            times[i].rows.push_back(milliseconds([&] { return decode_rows(image.path); }));
            times[i].preview.push_back(milliseconds([&] { return !png_thumbnail(image.path).image.isNull(); }));
        }
    }

    std::printf("median of %d interleaved rounds, milliseconds\n%-22s %9s %9s %9s %9s %9s %9s %9s\n", rounds, "image", "floor",
                "ISA-L", "rows", "preview", "ISA/fl", "prev/fl", "prev/ISA");
    for (std::size_t i = 0; i < images.size(); ++i) {
        const double floor = median(times[i].floor);
        const double inflate = median(times[i].inflate);
        const double preview = median(times[i].preview);
        std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %8.2fx %8.2fx %8.2fx\n", images[i].name.c_str(), floor, inflate,
                    median(times[i].rows), preview, inflate / floor, preview / floor, preview / inflate);
    }
    return 0;
}

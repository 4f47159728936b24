// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the fast PNG reader's full decode (every row, nothing kept) against the decode floor:
// libpng reading every row of the same file into one row buffer. Prints both with their ratio.

#include "libpng_floor.h"
#include "median_table.h"
#include "photo_like_image.h"
#include "preview/png/png_fast_reader.h"
#include "png_fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct TestImage
{
    std::string name;
    int width;
    int height;
    int colour_type; // libpng's
    QByteArray path;
};

int channels_of(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Writes a photo-like picture in the given 8-bit layout.
bool write_image(const TestImage &target, unsigned seed)
{
    const bool alpha = channels_of(target.colour_type) % 2 == 0;
    const QImage image = photo_like_image(QSize(target.width, target.height), 24, alpha, seed);
    const int channels = channels_of(target.colour_type);
    const int source_channels = alpha ? 4 : 3;
    const std::size_t row_bytes = std::size_t(target.width) * std::size_t(channels);
    std::vector<png_byte> rows(row_bytes * std::size_t(target.height));
    for (int y = 0; y < target.height; ++y) {
        const uchar *in = image.constScanLine(y);
        for (int x = 0; x < target.width; ++x) {
            const uchar *pixel = in + x * source_channels;
            png_byte *out = rows.data() + std::size_t(y) * row_bytes + std::size_t(x) * std::size_t(channels);
            if (channels <= 2) {
                out[0] = pixel[1];
                if (channels == 2)
                    out[1] = pixel[3];
            } else {
                for (int c = 0; c < channels; ++c)
                    out[c] = pixel[c];
            }
        }
    }
    return write_png(target.path, png_header(QSize(target.width, target.height), std::uint8_t(target.colour_type), 8),
                     rows);
}

// The fast reader's whole decode, every row handed over and dropped.
bool decode_fast(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool decoded = false;
    {
        PngFastReader reader(fd);
        std::size_t rows = 0;
        decoded = reader.read_header() && reader.read_rows([&](const unsigned char *row) {
            benchmark::DoNotOptimize(row);
            ++rows;
        }) && rows == reader.header().height;
    }
    ::close(fd);
    return decoded;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    std::vector<TestImage> images = {
        {"RGB 6000x4000", 6000, 4000, PNG_COLOR_TYPE_RGB, {}},
        {"RGBA 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, {}},
        {"grey 2000x2000", 2000, 2000, PNG_COLOR_TYPE_GRAY, {}},
        {"grey+alpha 2000x2000", 2000, 2000, PNG_COLOR_TYPE_GRAY_ALPHA, {}},
        {"grey 1000x1000", 1000, 1000, PNG_COLOR_TYPE_GRAY, {}},
        {"RGB 1000x1000 cover", 1000, 1000, PNG_COLOR_TYPE_RGB, {}},
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        TestImage &image = images[i];
        image.path = QFile::encodeName(directory.filePath(QStringLiteral("image%1.png").arg(i)));
        if (!write_image(image, unsigned(i) + 1) || !decode_fast(image.path)) {
            std::fprintf(stderr, "could not write or read back %s\n", image.name.c_str());
            return 1;
        }
    }

    for (const TestImage &image : images) {
        register_median("floor/" + image.name, [&image] { return decode_floor(image.path); }, "libpng failed");
        register_median("fast/" + image.name, [&image] { return decode_fast(image.path); }, "the fast reader declined");
    }
    MedianTable reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-22s %12s %12s %7s\n", "image", "floor (ms)", "fast (ms)", "ratio");
    for (const TestImage &image : images) {
        const double floor = reporter.median_ms["floor/" + image.name];
        const double fast = reporter.median_ms["fast/" + image.name];
        std::printf("%-22s %12.1f %12.1f %6.2fx\n", image.name.c_str(), floor, fast, floor > 0 ? fast / floor : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}

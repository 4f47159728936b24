// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the way from a PNG file name to a displayable thumbnail against the decode floor: libpng
// reading every row of the same file into one row buffer and keeping nothing. Prints both side
// by side with their ratio, and the peak memory the thumbnail took, measured in a child process.

#include "child_peak_memory.h"
#include "photo_like_image.h"
#include "png_thumbnail.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>
#include <vector>


namespace {

struct TestImage
{
    std::string name;
    int width;
    int height;
    int colour_type; // libpng's
    int bit_depth;
    bool interlaced;
    QByteArray path;
};

// Writes `image` (photo-like RGB(A) 8-bit) in the requested PNG layout with libpng.
bool write_png(const TestImage &target, const QImage &image)
{
    FILE *file = std::fopen(target.path.constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(target.width), png_uint_32(target.height), target.bit_depth, target.colour_type,
                 target.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (target.colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i)
            palette[size_t(i)] = png_color{png_byte(i & 0xe0), png_byte((i << 3) & 0xe0), png_byte((i << 6) & 0xc0)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_write_info(png, info);
    if (target.bit_depth == 16)
        png_set_swap(png);

    const int source_channels = image.format() == QImage::Format_RGBA8888 ? 4 : 3;
    const int channels = target.colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : target.colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t row_bytes = size_t(target.width) * size_t(channels) * size_t(target.bit_depth / 8);
    std::vector<png_byte> rows(row_bytes * size_t(target.height));
    for (int y = 0; y < target.height; ++y) {
        const uchar *in = image.constScanLine(y);
        png_byte *out = rows.data() + size_t(y) * row_bytes;
        for (int x = 0; x < target.width; ++x) {
            const uchar *pixel = in + x * source_channels;
            if (target.colour_type == PNG_COLOR_TYPE_PALETTE) {
                out[x] = png_byte((pixel[0] & 0xe0) | ((pixel[1] & 0xe0) >> 3) | (pixel[2] >> 6));
            } else if (target.bit_depth == 16) {
                auto *wide = reinterpret_cast<std::uint16_t *>(out) + x * channels;
                for (int c = 0; c < channels; ++c)
                    wide[c] = std::uint16_t(pixel[c] * 257 + ((x * 7 + y * 13 + c) & 0xff));
            } else {
                for (int c = 0; c < channels; ++c)
                    out[x * channels + c] = pixel[c];
            }
        }
    }
    std::vector<png_bytep> row_pointers(size_t(target.height));
    for (int y = 0; y < target.height; ++y)
        row_pointers[size_t(y)] = rows.data() + size_t(y) * row_bytes;
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The decode floor: every row decoded into one buffer, nothing kept, no transformation.
bool decode_floor(const QByteArray &path)
{
    FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Keeps the median real time of every benchmark, by name, for the closing table.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> median_ms;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    std::vector<TestImage> images = {
        {"RGBA 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}},
        {"RGB 6000x4000", 6000, 4000, PNG_COLOR_TYPE_RGB, 8, false, {}},
        {"RGB 1000x1000", 1000, 1000, PNG_COLOR_TYPE_RGB, 8, false, {}},
        {"palette 2000x2000", 2000, 2000, PNG_COLOR_TYPE_PALETTE, 8, false, {}},
        {"RGB16 2000x2000", 2000, 2000, PNG_COLOR_TYPE_RGB, 16, false, {}},
        {"Adam7 RGB 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB, 8, true, {}},
    };
    for (size_t i = 0; i < images.size(); ++i) {
        TestImage &image = images[i];
        image.path = QFile::encodeName(directory.filePath(QStringLiteral("image%1.png").arg(i)));
        const bool alpha = image.colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
        if (!write_png(image, photo_like_image(QSize(image.width, image.height), 24, alpha, unsigned(i) + 1))) {
            std::fprintf(stderr, "could not write %s\n", image.name.c_str());
            return 1;
        }
    }

    for (const TestImage &image : images) {
        benchmark::RegisterBenchmark(("floor/" + image.name).c_str(), [&image](benchmark::State &state) {
            for (auto _ : state)
                if (!decode_floor(image.path))
                    state.SkipWithError("libpng failed");
        })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
        benchmark::RegisterBenchmark(("thumbnail/" + image.name).c_str(), [&image](benchmark::State &state) {
            for (auto _ : state) {
                Thumbnail thumbnail = png_thumbnail(image.path);
                if (thumbnail.image.isNull())
                    state.SkipWithError("no thumbnail");
                benchmark::DoNotOptimize(thumbnail.image);
            }
        })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-22s %12s %14s %7s %16s\n", "image", "floor (ms)", "thumbnail (ms)", "ratio", "thumbnail peak");
    for (const TestImage &image : images) {
        const double floor = reporter.median_ms["floor/" + image.name];
        const double thumbnail = reporter.median_ms["thumbnail/" + image.name];
        const long peak = run_in_child([&] { return !png_thumbnail(image.path).image.isNull(); }).growth_kib;
        std::printf("%-22s %12.1f %14.1f %6.2fx %13.1f MB\n", image.name.c_str(), floor, thumbnail,
                    floor > 0 ? thumbnail / floor : 0.0, peak / 1024.0);
    }
    benchmark::Shutdown();
    return 0;
}

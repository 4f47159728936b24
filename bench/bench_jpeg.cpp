// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the way from a 4000 × 3000 JPEG's file name to a displayable thumbnail against
// libjpeg-turbo's own full decode of the same file: every row at full size into one row buffer,
// nothing kept.

#include "image_thumbnail.h"
#include "photo_like_image.h"

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

const QByteArray &photo_jpeg()
{
    static QTemporaryDir directory;
    static const QByteArray path = [] {
        const QByteArray file = QFile::encodeName(directory.path()) + "/photo.png";
        if (!photo_like_image(QSize(4000, 3000), 20).save(QFile::decodeName(file), "JPEG", 90))
            return QByteArray();
        return file;
    }();
    return path;
}

bool full_decode(const QByteArray &path)
{
    FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(std::size_t(info.output_width) * std::size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

void jpeg_thumbnail_4000x3000(benchmark::State &state)
{
    const QByteArray &path = photo_jpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(image_thumbnail(path).image.isNull());
}
BENCHMARK(jpeg_thumbnail_4000x3000)->Unit(benchmark::kMillisecond);

void libjpeg_full_decode_4000x3000(benchmark::State &state)
{
    const QByteArray &path = photo_jpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(full_decode(path));
}
BENCHMARK(libjpeg_full_decode_4000x3000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

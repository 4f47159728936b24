// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the way from a 4000 × 3000 JPEG's file name to a displayable thumbnail against
// libjpeg-turbo's own full decode of the same file: every row at full size into one row buffer,
// nothing kept. The same decode reduced to 1/8 in the inverse DCT, the thumbnail's own
// reduction for this file, is the floor the thumbnail stands on: every coefficient is still
// Huffman-decoded. Prints the medians of five runs side by side with their ratio, and the peak
// memory each took, measured in a child process. `--benchmark_min_time=2s` steadies the medians
// on a busy machine.

#include "child_peak_memory.h"
#include "median_table.h"
#include "photo_like_image.h"
#include "preview/image_thumbnail.h"

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

QByteArray write_photo_jpeg(const QTemporaryDir &directory)
{
    const QByteArray file = QFile::encodeName(directory.path()) + "/photo.png";
    if (!photo_like_image(QSize(4000, 3000), 20).save(QFile::decodeName(file), "JPEG", 90))
        return QByteArray();
    return file;
}

bool decode(const QByteArray &path, unsigned int denominator)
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
    info.scale_denom = denominator;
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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir directory;
    const QByteArray path = write_photo_jpeg(directory);
    if (path.isEmpty()) {
        std::fprintf(stderr, "could not write the 4000 x 3000 JPEG\n");
        return 1;
    }
    const auto thumbnail = [&] { return !image_thumbnail(path).image.isNull(); };
    const auto full = [&] { return decode(path, 1); };
    register_median("jpeg_thumbnail_4000x3000", thumbnail, "no thumbnail");
    register_median("libjpeg_full_decode_4000x3000", full, "the full decode failed");
    register_median("libjpeg_eighth_decode_4000x3000", [&] { return decode(path, 8); }, "the 1/8 decode failed");

    MedianTable reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Real time and the CPU time of the process: on a busy machine the second is the steadier.
    const double floor = reporter.median_ms["libjpeg_full_decode_4000x3000"];
    const double shown = reporter.median_ms["jpeg_thumbnail_4000x3000"];
    const double floor_cpu = reporter.median_cpu_ms["libjpeg_full_decode_4000x3000"];
    const double shown_cpu = reporter.median_cpu_ms["jpeg_thumbnail_4000x3000"];
    const double eighth = reporter.median_ms["libjpeg_eighth_decode_4000x3000"];
    const double eighth_cpu = reporter.median_cpu_ms["libjpeg_eighth_decode_4000x3000"];
    std::printf("\n%-20s %10s %10s %7s %10s %10s %7s %12s %12s\n", "image", "full ms", "thumb ms", "ratio", "full cpu",
                "thumb cpu", "ratio", "full peak", "thumb peak");
    std::printf("%-20s %10.1f %10.1f %6.2fx %10.1f %10.1f %6.2fx %9.1f MB %9.1f MB\n", "JPEG 4000x3000 q90", floor, shown,
                floor > 0 ? shown / floor : 0.0, floor_cpu, shown_cpu, floor_cpu > 0 ? shown_cpu / floor_cpu : 0.0,
                run_in_child(full).growth_kib / 1024.0, run_in_child(thumbnail).growth_kib / 1024.0);
    std::printf("libjpeg-turbo's own 1/8 decode: %.1f ms, %.2fx the full decode; cpu %.1f ms, %.2fx\n", eighth,
                floor > 0 ? eighth / floor : 0.0, eighth_cpu, floor_cpu > 0 ? eighth_cpu / floor_cpu : 0.0);
    benchmark::Shutdown();
    return 0;
}

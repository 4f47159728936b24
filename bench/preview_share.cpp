// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Which decoder serves real files, and what their previews cost against the libpng floor.
//
//   find / -xdev \( -name '*.png' -o -name '*.jpg' \) -type f | build/bench/preview_share
//   build/bench/preview_share [--files] [--runs N] FILE...
//   build/bench/preview_share --imagemagick-photo
//
// Each file goes through the preview as the window shows it (image_thumbnail) and is counted
// by the decoder that made its thumbnail, or as a failure: over all files and over those larger
// than the thumbnail (more than 250 px on a side), where the decoder's speed is felt. A PNG's
// preview is timed against libpng's decode of the same file, each the fastest of a few runs of
// the process's CPU time (all its threads), the file read once beforehand so that both find it
// cached. The PNGs a slower path served are listed by layout and by the ancillary chunks before
// their image data. `--files` adds a line per file.
//
// `--imagemagick-photo` measures the one preview of a large photo that ImageMagick wrote (its
// tEXt and bKGD chunks included) against libpng's decode of it, in CPU of all threads, the
// median of five runs.

#include "libpng_floor.h"
#include "photo_like_image.h"
#include "preview/contract/thumbnail.h"
#include "preview/image_thumbnail.h"
#include "test_files.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

double cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The CPU time `run` takes, in milliseconds.
template<typename Run>
double cpu_time_of(Run &&run)
{
    const double start = cpu_ms();
    run();
    return cpu_ms() - start;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QByteArray read_start(const QByteArray &path, qint64 bytes)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

bool is_png(const QByteArray &start)
{
    return start.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

std::uint32_t big_endian(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The largest file libpng's decode is timed on.
constexpr qint64 max_floor_file_bytes = qint64(1) << 30;

// The size in a PNG's header, from the file's first 24 bytes.
QSize png_size(const QByteArray &start)
{
    if (start.size() < 24 || start.mid(12, 4) != "IHDR")
        return QSize();
    return QSize(int(std::min<std::uint32_t>(big_endian(start.constData() + 16), 0x7fffffff)),
                 int(std::min<std::uint32_t>(big_endian(start.constData() + 20), 0x7fffffff)));
}

// A PNG's layout as its header gives it ("RGBA 8", "palette 4 Adam7"), and the ancillary chunks
// before its image data, each type once.
struct PngLayout
{
    std::string layout;
    std::vector<std::string> chunks;
};

PngLayout png_layout(const QByteArray &path)
{
    PngLayout found;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(8))
        return found;
    for (int count = 0; count < 4096; ++count) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            break;
        const std::uint32_t length = big_endian(head.constData());
        const std::string type = head.mid(4, 4).toStdString();
        if (type == "IHDR" && length == 13) {
            const QByteArray data = file.read(13);
            if (data.size() != 13)
                break;
            static const std::map<int, std::string> colour_types
                = {{0, "grey"}, {2, "RGB"}, {3, "palette"}, {4, "grey+alpha"}, {6, "RGBA"}};
            const auto colour = colour_types.find(data[9]);
            found.layout = (colour == colour_types.end() ? "colour type " + std::to_string(int(data[9])) : colour->second) + " "
                           + std::to_string(int(data[8])) + (data[12] ? " Adam7" : "");
            file.seek(file.pos() + 4);
            continue;
        }
        if (type == "IDAT" || type == "IEND")
            break;
        if (std::islower(static_cast<unsigned char>(type[0])) && std::find(found.chunks.begin(), found.chunks.end(), type) == found.chunks.end())
            found.chunks.push_back(type);
        else if (type == "PLTE" || type == "tRNS")
            if (std::find(found.chunks.begin(), found.chunks.end(), type) == found.chunks.end())
                found.chunks.push_back(type);
        if (!file.seek(file.pos() + qint64(length) + 4))
            break;
    }
    return found;
}

const char *path_name(ThumbnailPath path)
{
    switch (path) {
    case ThumbnailPath::png_fast:
        return "fast PNG";
    case ThumbnailPath::jpeg:
        return "JPEG";
    case ThumbnailPath::qt:
        return "Qt";
    case ThumbnailPath::none:
        break;
    }
    return "failure";
}

// The row a thumbnail is counted in: its decoder, for a JPEG with its scale.
std::string served_by(const Thumbnail &thumbnail)
{
    if (thumbnail.path == ThumbnailPath::jpeg)
        return "JPEG 1/" + std::to_string(thumbnail.jpeg_scale);
    return path_name(thumbnail.path);
}

struct Count
{
    int all = 0;
    int large = 0;
};

struct Ratios
{
    std::vector<double> ratios;
    double preview_ms = 0;
    double floor_ms = 0;

    void add(double preview, double floor)
    {
        ratios.push_back(preview / std::max(floor, 1e-6));
        preview_ms += preview;
        floor_ms += floor;
    }
};

void print_ratios(const char *name, const Ratios &all, const Ratios &large)
{
    const auto total = [](const Ratios &r) { return r.floor_ms > 0 ? r.preview_ms / r.floor_ms : 0.0; };
    std::printf("%-10s %7zu %7.2fx %7.2fx %9.0f   %7zu %7.2fx %7.2fx %9.0f\n", name, all.ratios.size(), median(all.ratios),
                total(all), all.preview_ms, large.ratios.size(), median(large.ratios), total(large), large.preview_ms);
}

int share_of_files(const std::vector<QByteArray> &paths, bool per_file, int runs)
{
    std::map<std::string, Count> counts;
    std::map<std::string, Ratios> ratios_all;
    std::map<std::string, Ratios> ratios_large;
    std::map<std::string, int> slow_layouts;
    std::map<std::string, int> slow_chunks;
    std::map<std::string, int> failures;
    int png_large = 0;
    int png_large_fast = 0;
    int slow_large = 0;

    for (const QByteArray &path : paths) {
        const QByteArray start = read_start(path, 24);
        const bool png = is_png(start);
        // A PNG's size is read from its header alone: Qt's reader walks every chunk before the
        // image data, and a sparse file of terabytes would keep it reading for hours.
        const QSize size = png ? png_size(start) : QImageReader(QFile::decodeName(path)).size();
        const bool large = size.width() > 250 || size.height() > 250;
        // The first run reads the file into the cache; it is not counted. libpng has no bounds
        // of its own: it is set loose only on a file the preview accepted, and of a size a real
        // picture has, since a sparse file of terabytes would keep it reading for hours.
        Thumbnail thumbnail = image_thumbnail(path);
        const bool floored
            = png && !thumbnail.image.isNull() && QFileInfo(QFile::decodeName(path)).size() <= max_floor_file_bytes;
        double preview = 0;
        double floor = 0;
        for (int run = 0; run < runs; ++run) {
            const double preview_run = cpu_time_of([&] { thumbnail = image_thumbnail(path); });
            preview = run == 0 ? preview_run : std::min(preview, preview_run);
            if (floored) {
                // libpng refuses some files the preview takes (over a million rows): no floor then.
                bool decoded = false;
                const double floor_run = cpu_time_of([&] { decoded = decode_floor(path); });
                floor = !decoded ? -1.0 : run == 0 ? floor_run : std::min(floor, floor_run);
            }
        }
        const std::string row = served_by(thumbnail);
        ++counts[row].all;
        counts[row].large += large;
        if (thumbnail.image.isNull())
            ++failures[thumbnail.failure.left(60).toStdString()];
        const bool timed = floored && floor > 0;
        if (timed) {
            ratios_all[row].add(preview, floor);
            ratios_all["all PNG"].add(preview, floor);
            if (large) {
                ratios_large[row].add(preview, floor);
                ratios_large["all PNG"].add(preview, floor);
            }
        }
        if (png && large) {
            ++png_large;
            png_large_fast += thumbnail.path == ThumbnailPath::png_fast;
            if (thumbnail.path != ThumbnailPath::png_fast) {
                ++slow_large;
                const PngLayout layout = png_layout(path);
                ++slow_layouts[layout.layout];
                for (const std::string &chunk : layout.chunks)
                    ++slow_chunks[chunk];
            }
        }
        if (per_file)
            std::printf("%-12s %5dx%-5d %9.3f %9.3f %6.2fx  %s%s%s\n", row.c_str(), size.width(), size.height(), preview, floor,
                        timed ? preview / floor : 0.0, path.constData(), thumbnail.image.isNull() ? "  " : "",
                        thumbnail.failure.toLocal8Bit().constData());
    }

    const int total = int(paths.size());
    int total_large = 0;
    for (const auto &[row, count] : counts)
        total_large += count.large;
    std::printf("\n%d files, %d larger than 250 px on a side\n\n%-12s %7s %7s   %9s %7s\n", total, total_large, "served by",
                "files", "share", "> 250 px", "share");
    // The decoders in the order the preview tries them, failures last.
    std::vector<std::string> rows = {"fast PNG", "JPEG 1/1", "JPEG 1/2", "JPEG 1/4", "JPEG 1/8", "Qt", "failure"};
    for (const auto &[row, count] : counts)
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.insert(rows.end() - 1, row);
    for (const std::string &row : rows) {
        const Count count = counts[row];
        std::printf("%-12s %7d %6.1f%%   %9d %6.1f%%\n", row.c_str(), count.all, 100.0 * count.all / std::max(total, 1), count.large,
                    100.0 * count.large / std::max(total_large, 1));
    }
    std::printf("\nPNGs larger than 250 px on the fast path: %d of %d (%.1f%%)\n", png_large_fast, png_large,
                100.0 * png_large_fast / std::max(png_large, 1));

    std::printf("\nPNG previews against the libpng floor (CPU, fastest of %d runs each)\n"
                "%-10s %7s %8s %8s %9s   %7s %8s %8s %9s\n",
                runs, "", "files", "median", "total", "ms", "> 250", "median", "total", "ms");
    for (const char *row : {"fast PNG", "all PNG"})
        print_ratios(row, ratios_all[row], ratios_large[row]);

    if (slow_large > 0) {
        std::printf("\nthe %d PNGs larger than 250 px that the fast path did not serve\n%-24s %7s\n", slow_large, "layout", "files");
        for (const auto &[layout, files] : slow_layouts)
            std::printf("%-24s %7d\n", layout.c_str(), files);
        std::printf("%-24s %7s\n", "chunk before the data", "files");
        for (const auto &[chunk, files] : slow_chunks)
            std::printf("%-24s %7d\n", chunk.c_str(), files);
    }
    if (!failures.empty()) {
        std::printf("\nfailures\n");
        for (const auto &[text, files] : failures)
            std::printf("%7d  %s\n", files, text.c_str());
    }
    return 0;
}

// A photo of `size` as ImageMagick writes it, into `directory`; empty when it could not be.
QByteArray imagemagick_photo(const QTemporaryDir &directory, QSize size, bool alpha)
{
    const QString source = directory.filePath(QStringLiteral("source.ppm"));
    const QString written = directory.filePath(QStringLiteral("photo%1x%2.png").arg(size.width()).arg(size.height()));
    // PPM carries no alpha: a photo with alpha goes through Qt's PNG, which ImageMagick rewrites.
    const QString input = alpha ? directory.filePath(QStringLiteral("source.png")) : source;
    if (imagemagick_convert().isEmpty() || !photo_like_image(size, 24, alpha).save(input, alpha ? "PNG" : "PPM")
        || !run_imagemagick({input, written}))
        return QByteArray();
    return QFile::encodeName(written);
}

int imagemagick_case()
{
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    std::printf("%-22s %-30s %-9s %10s %10s %7s\n", "ImageMagick photo", "chunks before the data", "served by", "preview ms",
                "floor ms", "ratio");
    struct Case
    {
        QSize size;
        bool alpha;
        const char *name;
    };
    for (const Case &photo : {Case{QSize(6000, 4000), false, "RGB 6000x4000"}, Case{QSize(3000, 3000), true, "RGBA 3000x3000"}}) {
        const QByteArray path = imagemagick_photo(directory, photo.size, photo.alpha);
        if (path.isEmpty()) {
            std::fprintf(stderr, "ImageMagick's convert could not write the photo (Debian package imagemagick)\n");
            return 1;
        }
        const PngLayout layout = png_layout(path);
        std::string chunks;
        for (const std::string &chunk : layout.chunks)
            chunks += (chunks.empty() ? "" : " ") + chunk;
        decode_floor(path);
        Thumbnail thumbnail;
        std::vector<double> previews;
        std::vector<double> floors;
        for (int run = 0; run < 5; ++run) {
            previews.push_back(cpu_time_of([&] { thumbnail = image_thumbnail(path); }));
            floors.push_back(cpu_time_of([&] { decode_floor(path); }));
        }
        if (thumbnail.image.isNull()) {
            std::fprintf(stderr, "no preview: %s\n", qPrintable(thumbnail.failure));
            return 1;
        }
        std::printf("%-22s %-30s %-9s %10.1f %10.1f %6.2fx\n", (layout.layout + " " + std::to_string(photo.size.width()) + "x"
                                                                + std::to_string(photo.size.height())).c_str(),
                    chunks.c_str(), served_by(thumbnail).c_str(), median(previews), median(floors), median(previews) / median(floors));
    }
    std::printf("(CPU of all threads, median of 5 runs each; the target is at most 0.7x)\n");
    return 0;
}

// Qt's warnings on broken files would bury the table.
void stay_silent(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(stay_silent);
    bool per_file = false;
    int runs = 3;
    std::vector<QByteArray> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) {
            per_file = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--imagemagick-photo") == 0) {
            return imagemagick_case();
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    if (paths.empty())
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                paths.emplace_back(line.data(), qsizetype(line.size()));
    return share_of_files(paths, per_file, runs);
}

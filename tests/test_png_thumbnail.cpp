// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "child_peak_memory.h"
#include "fixture_directory.h"
#include "hand_made_deflate.h"
#include "image_difference.h"
#include "photo_like_image.h"
#include "png_fixtures.h"
#include "png_reference_decode.h"
#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail_size.h"
#include "preview/png/png_fast_reader.h"
#include "preview/png/png_row_work.h"
#include "preview/png/png_thumbnail.h"
#include "still_preview_clock.h"
#include "test_files.h"
#include "under_asan.h"

#include <fcntl.h>
#include <zlib.h>

#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QTest>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The budgets these tests check stop their files, not the CPU time a loaded machine takes.
const StillPreviewClock still_preview_clock;

const QString testdata = QStringLiteral(FILE_ASSIGNER_TESTDATA);

QByteArray save(const FixtureDirectory &directory, const QByteArray &name, const QImage &image)
{
    const QByteArray path = directory / name;
    if (!image.save(QFile::decodeName(path), "PNG"))
        qFatal("could not write a fixture image");
    return path;
}

// The first `bytes` bytes of a file, as a new file.
QByteArray cut(const FixtureDirectory &directory, const QByteArray &name, const QByteArray &from, qsizetype bytes)
{
    QFile source(QFile::decodeName(from));
    if (!source.open(QIODevice::ReadOnly))
        qFatal("could not read a fixture");
    const QByteArray path = directory / name;
    make_file(path, source.read(bytes));
    return path;
}

// The signature and header of a 1x1 image of the given colour type and depth.
QByteArray one_pixel_header(std::uint8_t colour_type, std::uint8_t depth)
{
    return png_signature_and_header(png_header(QSize(1, 1), colour_type, depth));
}

// A 1x1 grey image of value 0x80: its signature and header, and its image data.
const QByteArray one_grey_pixel = one_pixel_header(SPNG_COLOR_TYPE_GRAYSCALE, 8);
const QByteArray one_grey_pixel_data = png_chunk("IDAT", QByteArray("\x78\x01\x63\x68\x00\x00\x00\x82\x00\x81", 10));
// The same grey, 0x8080, in 16 bits.
const QByteArray one_grey16_pixel = one_pixel_header(SPNG_COLOR_TYPE_GRAYSCALE, 16);
// The 8-bit grey pixel interlaced, which holds the same image data.
const QByteArray one_interlaced_grey_pixel
    = png_signature_and_header(png_header(QSize(1, 1), SPNG_COLOR_TYPE_GRAYSCALE, 8, true));
const QByteArray one_grey16_pixel_data = png_chunk("IDAT", QByteArray("\x78\x9c\x63\x68\x68\x00\x00\x01\x83\x01\x01", 11));
const QByteArray png_end = png_chunk("IEND", {});

// The image data of 1x1 images: an opaque red RGB pixel, palette entry 0, grey 0x80 at alpha
// 0xff in 8 and in 16 bits.
const QByteArray one_rgb_pixel_data = png_chunk("IDAT", QByteArray("\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00", 12));
const QByteArray one_palette_pixel_data = png_chunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10));
const QByteArray one_grey_alpha_pixel_data = png_chunk("IDAT", QByteArray("\x78\x9c\x63\x68\xf8\x0f\x00\x02\x02\x01\x80", 11));
const QByteArray one_grey_alpha16_pixel_data
    = png_chunk("IDAT", QByteArray("\x78\x9c\x63\x68\x68\xf8\xff\x1f\x00\x06\x82\x02\xff", 13));

// The bytes of an RGB(A) PNG file as written, or with a suggested palette (PLTE) right after the
// header, which the preview checks but does not use.
QByteArray for_path(const QByteArray &bytes, bool fast)
{
    if (fast)
        return bytes;
    const qsizetype header_end = 8 + 12 + 13;
    return bytes.left(header_end) + png_chunk("PLTE", QByteArray("\x10\x20\x30", 3)) + bytes.mid(header_end);
}

} // namespace

class TestPngThumbnail : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void size_rule_data();
    void size_rule();
    void follows_the_screen_scale();

    // These check the resampler's pixels; test_png_thumbnail_portable runs them alone over its
    // portable loops (FILE_ASSIGNER_RESAMPLER_TESTS in tests/CMakeLists.txt names them).
    void matches_imagemagick_lanczos_data();
    void matches_imagemagick_lanczos();
    void fine_detail_is_filtered_not_aliased_data();
    void fine_detail_is_filtered_not_aliased();
    void transparent_pixels_lend_no_colour_data();
    void transparent_pixels_lend_no_colour();
    void ringing_keeps_colours_within_their_alpha();
    void flat_colour_in_every_sample_layout_data();
    void flat_colour_in_every_sample_layout();
    void palette_and_one_bit_images_take_the_nearest_pixel_data();
    void palette_and_one_bit_images_take_the_nearest_pixel();

    void plain_and_other_layouts_give_the_same_thumbnail_data();
    void plain_and_other_layouts_give_the_same_thumbnail();
    void plain_and_interlaced_agree_on_every_layout_data();
    void plain_and_interlaced_agree_on_every_layout();
    void chunks_the_thumbnail_does_not_use_keep_the_fast_path_data();
    void chunks_the_thumbnail_does_not_use_keep_the_fast_path();
    void whatever_follows_the_image_data_is_never_read_data();
    void whatever_follows_the_image_data_is_never_read();
    void damage_in_the_image_data_gives_one_verdict_data();
    void damage_in_the_image_data_gives_one_verdict();
    void transparency_counts_only_where_it_belongs_data();
    void transparency_counts_only_where_it_belongs();
    void header_and_palette_get_libspngs_verdict_data();
    void header_and_palette_get_libspngs_verdict();
    void the_reader_tells_a_bound_from_damage_data();
    void the_reader_tells_a_bound_from_damage();

    void failures_data();
    void failures();
    void only_regular_files_are_opened_data();
    void only_regular_files_are_opened();
    void a_named_pipe_is_never_opened();
    void deflate_blocks_bound_the_work_data();
    void deflate_blocks_bound_the_work();
    void chunk_layout_bounds_the_work_data();
    void chunk_layout_bounds_the_work();
    void bound_edge_images_under_an_address_space_limit_data();
    void bound_edge_images_under_an_address_space_limit();

    void conformance_suite();
    void memory_stays_small_data();
    void memory_stays_small();

private:
    std::unique_ptr<FixtureDirectory> files_;
};

void TestPngThumbnail::init()
{
    // The program never prints: any warning Qt gives fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    files_ = std::make_unique<FixtureDirectory>();
    QVERIFY(files_->is_valid());
}

void TestPngThumbnail::size_rule_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("box");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("wide: the width becomes 250") << QSize(1000, 500) << 250 << QSize(250, 125);
    QTest::newRow("tall: the height becomes 250") << QSize(500, 1000) << 250 << QSize(125, 250);
    QTest::newRow("83.3 rounds down") << QSize(300, 100) << 250 << QSize(250, 83);
    QTest::newRow("just taller than the box") << QSize(250, 300) << 250 << QSize(208, 250);
    QTest::newRow("a sliver keeps one row") << QSize(10000, 1) << 250 << QSize(250, 1);
    QTest::newRow("a thin column keeps one column") << QSize(1, 10000) << 250 << QSize(1, 250);
    QTest::newRow("small: never enlarged") << QSize(100, 80) << 250 << QSize(100, 80);
    QTest::newRow("exactly the box") << QSize(250, 250) << 250 << QSize(250, 250);
    QTest::newRow("one side at the box, the other below") << QSize(250, 10) << 250 << QSize(250, 10);
    QTest::newRow("square: the height limits") << QSize(251, 251) << 250 << QSize(250, 250);
    QTest::newRow("166.7 rounds up") << QSize(6000, 4000) << 250 << QSize(250, 167);
    // 100.5 is equally near 100 and 101 as numbers, but 250/101 is nearer the ratio 1000/402.
    QTest::newRow("the ratio decides, not the number") << QSize(1000, 402) << 250 << QSize(250, 101);
    // 200.5: 200/250 and 201/250 are equally near 401/500, so the lower wins.
    QTest::newRow("a tie takes the lower") << QSize(401, 500) << 250 << QSize(200, 250);
    QTest::newRow("a doubled box") << QSize(1000, 500) << 500 << QSize(500, 250);
    QTest::newRow("a doubled box never enlarges") << QSize(400, 300) << 500 << QSize(400, 300);
}

void TestPngThumbnail::size_rule()
{
    QFETCH(QSize, image);
    QFETCH(int, box);
    QFETCH(QSize, expected);
    QCOMPARE(thumbnail_size(image, box), expected);
}

void TestPngThumbnail::follows_the_screen_scale()
{
    const QByteArray path = save(*files_, "wide.png", photo_like_image(QSize(1000, 500), 0));

    const Thumbnail normal = png_thumbnail(path);
    const Thumbnail doubled = png_thumbnail(path, 2.0);

    QCOMPARE(normal.image.size(), QSize(250, 125));
    QCOMPARE(normal.image.devicePixelRatio(), 1.0);
    QCOMPARE(doubled.image.size(), QSize(500, 250));
    QCOMPARE(doubled.image.devicePixelRatio(), 2.0);
    QCOMPARE(doubled.image.deviceIndependentSize(), QSizeF(250, 125));

    // Never enlarged: an image smaller than the box takes its own size on any screen, and one
    // between the box and twice the box keeps all of its pixels.
    const Thumbnail small = png_thumbnail(save(*files_, "small.png", photo_like_image(QSize(100, 80), 0)), 2.0);
    QCOMPARE(small.image.size(), QSize(100, 80));
    QCOMPARE(small.image.deviceIndependentSize(), QSizeF(100, 80));
    const Thumbnail between = png_thumbnail(save(*files_, "between.png", photo_like_image(QSize(300, 100), 0)), 2.0);
    QCOMPARE(between.image.size(), QSize(300, 100));
    QCOMPARE(between.image.deviceIndependentSize().toSize(), QSize(250, 83));
}

void TestPngThumbnail::matches_imagemagick_lanczos_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("noise");
    QTest::addColumn<bool>("with_alpha");
    QTest::addColumn<QSize>("target");

    QTest::newRow("4x down, smooth") << QSize(1000, 700) << 0 << false << QSize(250, 175);
    QTest::newRow("tall, smooth") << QSize(700, 1000) << 0 << false << QSize(175, 250);
    QTest::newRow("a little down, smooth") << QSize(400, 300) << 0 << false << QSize(250, 188);
    // Far enough down that blocks of source pixels are averaged before the filter runs.
    QTest::newRow("12x down, box pre-reduced, grainy") << QSize(3000, 2000) << 6 << false << QSize(250, 167);
    QTest::newRow("RGBA, 12x down, box pre-reduced") << QSize(2000, 3000) << 40 << true << QSize(167, 250);
    QTest::newRow("7.6x down, partial last blocks") << QSize(1901, 1203) << 40 << false << QSize(250, 158);
}

void TestPngThumbnail::matches_imagemagick_lanczos()
{
    QFETCH(QSize, size);
    QFETCH(int, noise);
    QFETCH(bool, with_alpha);
    QFETCH(QSize, target);
    if (imagemagick_convert().isEmpty())
        QSKIP("ImageMagick's convert is not installed (Debian package imagemagick)");

    const QByteArray path = save(*files_, "photo.png", photo_like_image(size, noise, with_alpha));
    const QImage reference = imagemagick_lanczos(QFile::decodeName(path), target, files_->path() + QStringLiteral("/reference.png"));
    QCOMPARE(reference.size(), target);

    const Thumbnail thumbnail = png_thumbnail(path);
    QCOMPARE(thumbnail.failure, QString());
    QCOMPARE(thumbnail.image.size(), target);
    const Difference off = difference(thumbnail.image, reference);
    QVERIFY2(off.mean <= 1.0, qPrintable(QStringLiteral("mean difference %1").arg(off.mean)));
    QVERIFY2(off.largest <= 3, qPrintable(QStringLiteral("largest difference %1").arg(off.largest)));
}

void TestPngThumbnail::fine_detail_is_filtered_not_aliased_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("vertical_stripes");
    QTest::addColumn<QSize>("target");

    QTest::newRow("1-pixel columns, 4x down") << QSize(1000, 1000) << true << QSize(250, 250);
    QTest::newRow("1-pixel rows, 4x down") << QSize(1000, 1000) << false << QSize(250, 250);
    QTest::newRow("1-pixel columns, 5x down") << QSize(1250, 600) << true << QSize(250, 120);
    QTest::newRow("1-pixel rows, 12x down") << QSize(600, 3000) << false << QSize(50, 250);
}

// Black and white lines one pixel apart are far above what a thumbnail can show: a low-pass
// filter turns them into flat middle grey, while point sampling or an unwidened kernel shows
// black, white or beats.
void TestPngThumbnail::fine_detail_is_filtered_not_aliased()
{
    QFETCH(QSize, size);
    QFETCH(bool, vertical_stripes);
    QFETCH(QSize, target);
    QImage stripes(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            stripes.scanLine(y)[x] = ((vertical_stripes ? x : y) % 2) ? 255 : 0;
    const QByteArray path = save(*files_, "stripes.png", stripes);

    const QImage thumbnail = png_thumbnail(path).image;

    QCOMPARE(thumbnail.size(), target);
    // The kernel reaches 3 output pixels; nearer the border it is cut off and the weights of
    // black and white lines no longer balance.
    const int margin = 3;
    for (int y = vertical_stripes ? 0 : margin; y < thumbnail.height() - (vertical_stripes ? 0 : margin); ++y)
        for (int x = vertical_stripes ? margin : 0; x < thumbnail.width() - (vertical_stripes ? margin : 0); ++x)
            QVERIFY2(std::abs(qGray(thumbnail.pixel(x, y)) - 128) <= 3,
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(qGray(thumbnail.pixel(x, y)))));
}

void TestPngThumbnail::transparent_pixels_lend_no_colour_data()
{
    QTest::addColumn<int>("side");

    QTest::newRow("4x down, filtered directly") << 1000;
    QTest::newRow("12x down, box pre-reduced") << 3000;
}

// An opaque red square on a ground of fully transparent *white*: a transparent pixel's colour
// must weigh nothing, so the square's soft edge stays pure red. Filtered without premultiplying,
// the white would bleed in; on a transparent black ground the fault would hide.
void TestPngThumbnail::transparent_pixels_lend_no_colour()
{
    QFETCH(int, side);
    const QSize size(side, side);
    // The edges fall in the middle of a thumbnail pixel, which comes out half transparent.
    const int low = side * 3 / 10 + side / 500;
    const int high = side * 7 / 10 + side / 500;
    std::vector<unsigned char> pixels(size_t(side) * size_t(side) * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool inside = x >= low && x < high && y >= low && y < high;
            unsigned char *pixel = pixels.data() + (size_t(y) * size_t(side) + size_t(x)) * 4;
            pixel[0] = 255;
            pixel[1] = pixel[2] = inside ? 0 : 255;
            pixel[3] = inside ? 255 : 0;
        }
    }
    const QByteArray path = *files_ / "square.png";
    QVERIFY(write_png(path, png_header(size, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), pixels));

    const QImage thumbnail = png_thumbnail(path).image;

    QCOMPARE(thumbnail.size(), QSize(250, 250));
    QVERIFY(thumbnail.hasAlphaChannel());
    const QImage straight_colours = thumbnail.convertToFormat(QImage::Format_ARGB32);
    int edge_pixels = 0;
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 250; ++x) {
            const QRgb straight = straight_colours.pixel(x, y);
            if (qAlpha(straight) < 32)
                continue;
            if (qAlpha(straight) < 224)
                ++edge_pixels;
            QVERIFY2(qRed(straight) >= 240 && qGreen(straight) <= 8 && qBlue(straight) <= 8,
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(straight, 8, 16)));
        }
    }
    QVERIFY(edge_pixels > 0);
    QCOMPARE(qAlpha(straight_colours.pixel(10, 10)), 0);
    QCOMPARE(straight_colours.pixel(125, 125), qRgba(255, 0, 0, 255));
}

// Translucent white beside opaque black: the filter's ringing lifts the white side's colour and
// lowers its alpha, so unclipped it would give premultiplied pixels brighter than their alpha
// allows, which Qt draws as garbage.
void TestPngThumbnail::ringing_keeps_colours_within_their_alpha()
{
    const QSize size(1000, 100);
    std::vector<unsigned char> pixels(size_t(size.width()) * size_t(size.height()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            unsigned char *pixel = pixels.data() + (size_t(y) * size_t(size.width()) + size_t(x)) * 4;
            const bool white = x >= size.width() / 2;
            pixel[0] = pixel[1] = pixel[2] = white ? 255 : 0;
            pixel[3] = white ? 128 : 255;
        }
    }
    const QByteArray path = *files_ / "edge.png";
    QVERIFY(write_png(path, png_header(size, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), pixels));

    const QImage thumbnail = png_thumbnail(path).image;

    QCOMPARE(thumbnail.size(), QSize(250, 25));
    QCOMPARE(thumbnail.format(), QImage::Format_ARGB32_Premultiplied);
    // Far from the edge each side keeps its own colour.
    QCOMPARE(thumbnail.pixel(10, 12), qRgba(0, 0, 0, 255));
    QCOMPARE(thumbnail.pixel(240, 12), qRgba(128, 128, 128, 128));
    int lifted = 0;
    for (int y = 0; y < thumbnail.height(); ++y) {
        for (int x = 0; x < thumbnail.width(); ++x) {
            const QRgb pixel = thumbnail.pixel(x, y);
            QVERIFY2(qRed(pixel) <= qAlpha(pixel) && qGreen(pixel) <= qAlpha(pixel) && qBlue(pixel) <= qAlpha(pixel),
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(pixel, 8, 16)));
            lifted += qRed(pixel) == qAlpha(pixel) && qAlpha(pixel) < 128;
        }
    }
    // The ringing did reach the clip, or this image would not show the fault.
    QVERIFY(lifted > 0);
}

void TestPngThumbnail::flat_colour_in_every_sample_layout_data()
{
    QTest::addColumn<int>("colour_type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("expected"); // premultiplied

    struct Layout
    {
        const char *name;
        int colour_type;
        int depth;
        QList<int> samples;
        QRgb expected;
    };
    // 16-bit samples whose two bytes differ, so that bytes taken in the wrong order show.
    const Layout layouts[] = {
        {"16-bit RGB", SPNG_COLOR_TYPE_TRUECOLOR, 16, {0xC0FF, 0x4000, 0x80FF}, qRgb(192, 64, 128)},
        {"16-bit RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, {0xC0FF, 0x4000, 0x80FF, 0xC000}, qRgba(144, 48, 96, 191)},
        {"8-bit RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {210, 30, 90, 128}, qRgba(105, 15, 45, 128)},
        {"16-bit grey", SPNG_COLOR_TYPE_GRAYSCALE, 16, {0xC0FF}, qRgb(192, 192, 192)},
        {"8-bit grey + alpha", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {200, 100}, qRgba(78, 78, 78, 100)},
        {"16-bit grey + alpha", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16, {0xC0FF, 0x4000}, qRgba(48, 48, 48, 64)},
    };
    for (const Layout &layout : layouts) {
        QTest::addRow("%s, 2.4x down", layout.name)
            << layout.colour_type << layout.depth << layout.samples << QSize(600, 300) << layout.expected;
        QTest::addRow("%s, 9.6x down, box pre-reduced", layout.name)
            << layout.colour_type << layout.depth << layout.samples << QSize(2400, 1200) << layout.expected;
    }
}

// One colour all over survives any normalised filter unchanged, so every pixel must be that
// colour, premultiplied and scaled to 8 bits.
void TestPngThumbnail::flat_colour_in_every_sample_layout()
{
    QFETCH(int, colour_type);
    QFETCH(int, depth);
    QFETCH(QList<int>, samples);
    QFETCH(QSize, size);
    QFETCH(QRgb, expected);
    std::vector<unsigned char> pixel;
    for (int sample : samples) {
        if (depth == 16) {
            const std::uint16_t wide = std::uint16_t(sample);
            const auto *bytes = reinterpret_cast<const unsigned char *>(&wide);
            pixel.insert(pixel.end(), bytes, bytes + 2);
        } else {
            pixel.push_back(static_cast<unsigned char>(sample));
        }
    }
    std::vector<unsigned char> pixels;
    pixels.reserve(pixel.size() * size_t(size.width()) * size_t(size.height()));
    for (int i = 0; i < size.width() * size.height(); ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    const QByteArray path = *files_ / "flat.png";
    QVERIFY(write_png(path, png_header(size, std::uint8_t(colour_type), std::uint8_t(depth)), pixels));

    const QImage thumbnail = png_thumbnail(path).image;

    QCOMPARE(thumbnail.size(), QSize(250, 125));
    for (int y = 0; y < thumbnail.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(thumbnail.constScanLine(y));
        for (int x = 0; x < thumbnail.width(); ++x) {
            const QRgb got = line[x];
            const bool near = std::abs(qRed(got) - qRed(expected)) <= 1 && std::abs(qGreen(got) - qGreen(expected)) <= 1
                              && std::abs(qBlue(got) - qBlue(expected)) <= 1 && std::abs(qAlpha(got) - qAlpha(expected)) <= 1;
            QVERIFY2(near, qPrintable(QStringLiteral("(%1, %2) is %3, not %4").arg(x).arg(y).arg(got, 8, 16).arg(expected, 8, 16)));
        }
    }
}

void TestPngThumbnail::palette_and_one_bit_images_take_the_nearest_pixel_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("factor");
    QTest::addColumn<QRgb>("expected");

    // Shrunk by `factor`, the nearest pixel to each output pixel's centre lies at x % factor ==
    // factor / 2 and the same for y. Only pixels marked on both axes take the expected colour;
    // any other phase, on either axis, takes another, and any filter would mix them.
    QTest::newRow("8-bit palette, 2x") << QStringLiteral("palette8") << 2 << qRgb(255, 255, 0);
    QTest::newRow("8-bit palette, 3x") << QStringLiteral("palette8") << 3 << qRgb(255, 255, 0);
    QTest::newRow("8-bit palette, 4x") << QStringLiteral("palette8") << 4 << qRgb(255, 255, 0);
    QTest::newRow("1-bit palette, 3x") << QStringLiteral("palette1") << 3 << qRgb(255, 255, 0);
    QTest::newRow("1-bit grey, 2x") << QStringLiteral("grey1") << 2 << qRgb(255, 255, 255);
    QTest::newRow("1-bit grey, interlaced, 4x") << QStringLiteral("grey1-interlaced") << 4 << qRgb(255, 255, 255);
}

void TestPngThumbnail::palette_and_one_bit_images_take_the_nearest_pixel()
{
    QFETCH(QString, kind);
    QFETCH(int, factor);
    QFETCH(QRgb, expected);
    const QSize size(250 * factor, 250 * factor);
    const auto marked = [&](int at) { return at % factor == factor / 2; };
    QByteArray path = *files_ / "board.png";
    if (kind == QLatin1String("palette8")) {
        // Marked on x only, on y only, on both, on neither: four colours.
        QImage board(size, QImage::Format_Indexed8);
        board.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 0)});
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                board.setPixel(x, y, uint(marked(x)) + 2 * uint(marked(y)));
        path = save(*files_, "board.png", board);
    } else if (kind == QLatin1String("palette1")) {
        QImage board(size, QImage::Format_Mono);
        board.setColorTable({qRgb(0, 0, 255), qRgb(255, 255, 0)});
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                board.setPixel(x, y, uint(marked(x) && marked(y)));
        path = save(*files_, "board.png", board);
    } else {
        // Grey 1-bit, white where marked on both axes.
        const int row_bytes = (size.width() + 7) / 8;
        std::vector<unsigned char> rows(size_t(row_bytes) * size_t(size.height()), 0);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (marked(x) && marked(y))
                    rows[size_t(y * row_bytes + x / 8)] |= uchar(0x80 >> (x % 8));
        QVERIFY(write_png(path, png_header(size, SPNG_COLOR_TYPE_GRAYSCALE, 1, kind.endsWith(QLatin1String("interlaced"))), rows));
    }

    const QImage thumbnail = png_thumbnail(path).image;

    QCOMPARE(thumbnail.size(), QSize(250, 250));
    for (int y = 0; y < thumbnail.height(); ++y)
        for (int x = 0; x < thumbnail.width(); ++x)
            QVERIFY2(thumbnail.pixel(x, y) == expected,
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(thumbnail.pixel(x, y), 8, 16)));
}

namespace {

// A photo-like 8-bit image in the given colour type's samples, written by libspng's encoder.
QByteArray write_photo(const FixtureDirectory &directory, const QByteArray &name, QSize size, int colour_type,
                       bool interlaced = false)
{
    const int channels[7] = {1, 0, 3, 0, 2, 0, 4};
    const int count = channels[colour_type];
    const QImage photo = photo_like_image(size, 20, true, 3).convertToFormat(QImage::Format_RGBA8888);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < size.height(); ++y) {
        const uchar *line = photo.constScanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const uchar *pixel = line + 4 * x;
            if (count <= 2)
                pixels.push_back(pixel[1]);
            else
                pixels.insert(pixels.end(), pixel, pixel + 3);
            if (count % 2 == 0)
                pixels.push_back(pixel[3]);
        }
    }
    const QByteArray path = directory / name;
    return write_png(path, png_header(size, std::uint8_t(colour_type), 8, interlaced), pixels) ? path : QByteArray();
}

// The files at `fast_path` and `other_path` hold the same picture in two layouts (plain, and
// interlaced or with chunks the preview does not use), and their thumbnails are the same to the
// last bit. Gives the first one.
Thumbnail verify_same_thumbnail(const QByteArray &fast_path, const QByteArray &other_path, double scale = 1.0)
{
    const Thumbnail fast = png_thumbnail(fast_path, scale);
    const Thumbnail fallback = png_thumbnail(other_path, scale);
    [&] {
        QCOMPARE(fast_reader_verdict(fast_path), FastVerdict::taken);
        QCOMPARE(fast_reader_verdict(other_path), FastVerdict::taken);
        QCOMPARE(fast.failure, QString());
        QCOMPARE(fallback.failure, QString());
        QVERIFY(!fast.image.isNull());
        QCOMPARE(fast.image.size(), fallback.image.size());
        QCOMPARE(fast.image.format(), fallback.image.format());
        QCOMPARE(fast.image.devicePixelRatio(), fallback.image.devicePixelRatio());
        QVERIFY(fast.image == fallback.image);
    }();
    return fast;
}

} // namespace

void TestPngThumbnail::plain_and_other_layouts_give_the_same_thumbnail_data()
{
    QTest::addColumn<int>("colour_type");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("interlaced"); // else with a suggested palette (PLTE)
    QTest::newRow("grey, interlaced") << int(SPNG_COLOR_TYPE_GRAYSCALE) << QSize(700, 500) << 1.0 << true;
    QTest::newRow("grey+alpha, interlaced") << int(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) << QSize(500, 700) << 1.0 << true;
    QTest::newRow("RGB") << int(SPNG_COLOR_TYPE_TRUECOLOR) << QSize(1000, 300) << 1.0 << false;
    QTest::newRow("RGB, interlaced") << int(SPNG_COLOR_TYPE_TRUECOLOR) << QSize(1000, 300) << 1.0 << true;
    QTest::newRow("RGBA") << int(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) << QSize(640, 480) << 1.0 << false;
    QTest::newRow("RGB on a screen scaled by 1.5") << int(SPNG_COLOR_TYPE_TRUECOLOR) << QSize(900, 600) << 1.5 << false;
    QTest::newRow("RGBA smaller than the box") << int(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) << QSize(120, 90) << 1.0 << false;
}

// The same image, once plain and once interlaced, or with a suggested palette that the preview
// does not use: the thumbnails are the same to the last bit.
void TestPngThumbnail::plain_and_other_layouts_give_the_same_thumbnail()
{
    QFETCH(int, colour_type);
    QFETCH(QSize, size);
    QFETCH(double, scale);
    QFETCH(bool, interlaced);
    const QByteArray fast_path = write_photo(*files_, "fast.png", size, colour_type);
    QVERIFY(!fast_path.isEmpty());
    QByteArray other_path = *files_ / "other.png";
    if (interlaced)
        other_path = write_photo(*files_, "other.png", size, colour_type, true);
    else
        make_file(other_path, for_path(read_file(fast_path), false));
    QVERIFY(!other_path.isEmpty());
    verify_same_thumbnail(fast_path, other_path, scale);
}

namespace {

// A layout beyond 8-bit grey and colour, as the fast reader takes it.
struct Layout
{
    std::uint8_t colour_type;
    std::uint8_t depth;
    bool transparency;
    int palette_entries; // palette images only; the indices go two beyond them
};

// An image of `layout` with soft gradients, hard edges and, where there is a transparent colour,
// blocks of it and of colours one bit off it; 16-bit samples differ in both bytes. Packed as the
// PNG stores it, 16-bit samples in host order. `palette` and `transparency` are what the file
// carries with it.
std::vector<unsigned char> layout_pixels(const Layout &layout, QSize size, QByteArray &palette, spng_trns &transparency)
{
    const int channels_of[7] = {1, 0, 3, 1, 2, 0, 4};
    const int channels = channels_of[layout.colour_type];
    const int depth = layout.depth;
    const std::uint32_t most = depth == 16 ? 0xffffu : (1u << depth) - 1;
    const std::size_t row_bytes = (std::size_t(size.width()) * std::size_t(channels) * std::size_t(depth) + 7) / 8;
    std::vector<unsigned char> pixels(row_bytes * std::size_t(size.height()), 0);
    transparency = spng_trns{};
    // A 16-bit key reads differently with its bytes swapped.
    const std::uint32_t key[3] = {most / 3 + (depth == 16 ? 0x500 : 0), most / 2, most};
    transparency.gray = std::uint16_t(key[0]);
    transparency.red = std::uint16_t(key[0]);
    transparency.green = std::uint16_t(key[1]);
    transparency.blue = std::uint16_t(key[2]);
    palette.clear();
    for (int i = 0; i < layout.palette_entries; ++i)
        palette.append(char(i * 37)).append(char(255 - i * 11)).append(char(i * i));
    transparency.n_type3_entries = std::uint32_t(std::min(layout.palette_entries, 3));
    for (std::uint32_t i = 0; i < transparency.n_type3_entries; ++i)
        transparency.type3_alpha[i] = std::uint8_t(i * 100);
    for (int y = 0; y < size.height(); ++y) {
        unsigned char *row = pixels.data() + std::size_t(y) * row_bytes;
        for (int x = 0; x < size.width(); ++x) {
            const bool keyed = layout.transparency && (x / 7 + y / 5) % 4 == 0;
            // Near misses: the key but for one sample, one bit off in its low or high byte.
            const bool near_miss = layout.transparency && (x / 7 + y / 5) % 4 == 2;
            const int missed = x % std::min(channels, 3);
            const std::uint32_t miss = depth == 16 && y % 2 == 1 ? 0x100 : 1;
            const bool edge = (x / 40 + y / 30) % 2 == 0;
            for (int c = 0; c < channels; ++c) {
                std::uint32_t value = 0;
                if (layout.colour_type == SPNG_COLOR_TYPE_INDEXED)
                    value = std::uint32_t(x / 3 + y / 4 + (edge ? 7 : 0)) % std::uint32_t(layout.palette_entries + 2);
                else if (keyed && c < 3)
                    value = key[c];
                else if (near_miss && c < 3)
                    value = c == missed ? key[c] ^ miss : key[c];
                else
                    value = (std::uint32_t(x * 613 + y * 409 + c * 9001) * (most / 255 + 1) / 4 + (edge ? most / 2 : 0)) % (most + 1);
                const std::size_t sample = std::size_t(x) * std::size_t(channels) + std::size_t(c);
                if (depth == 16) {
                    const auto wide = std::uint16_t(value);
                    std::memcpy(row + 2 * sample, &wide, 2);
                } else if (depth == 8) {
                    row[sample] = std::uint8_t(value);
                } else {
                    const std::size_t bit = sample * std::size_t(depth);
                    row[bit / 8] = std::uint8_t(row[bit / 8] | value << (8 - depth - int(bit % 8)));
                }
            }
        }
    }
    return pixels;
}

} // namespace

// Every layout beyond 8-bit grey and colour, once plain and once interlaced: the thumbnails are
// the same to the last bit.
void TestPngThumbnail::plain_and_interlaced_agree_on_every_layout_data()
{
    QTest::addColumn<int>("colour_type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("transparency");
    QTest::addColumn<int>("palette_entries");
    QTest::addColumn<QSize>("size");
    const QSize size(613, 411);
    for (int depth : {1, 2, 4, 8, 16})
        for (bool transparency : {false, true})
            QTest::addRow("grey %d-bit%s", depth, transparency ? " + tRNS" : "")
                << int(SPNG_COLOR_TYPE_GRAYSCALE) << depth << transparency << 0 << size;
    QTest::newRow("grey 2-bit + tRNS, three pixels in the last byte")
        << int(SPNG_COLOR_TYPE_GRAYSCALE) << 2 << true << 0 << QSize(611, 45);
    for (bool transparency : {false, true})
        QTest::addRow("RGB 8-bit%s", transparency ? " + tRNS" : "") << int(SPNG_COLOR_TYPE_TRUECOLOR) << 8 << transparency
                                                                     << 0 << size;
    for (bool transparency : {false, true})
        QTest::addRow("RGB 16-bit%s", transparency ? " + tRNS" : "") << int(SPNG_COLOR_TYPE_TRUECOLOR) << 16 << transparency
                                                                      << 0 << size;
    // Just wider than the vector loops take, which leave the last pixels to a pixel loop.
    QTest::newRow("grey 16-bit + tRNS, 9 wide") << int(SPNG_COLOR_TYPE_GRAYSCALE) << 16 << true << 0 << QSize(9, 45);
    QTest::newRow("RGB 16-bit + tRNS, 3 wide") << int(SPNG_COLOR_TYPE_TRUECOLOR) << 16 << true << 0 << QSize(3, 45);
    QTest::newRow("grey+alpha 16-bit") << int(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) << 16 << false << 0 << size;
    QTest::newRow("RGBA 16-bit") << int(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) << 16 << false << 0 << size;
    QTest::newRow("RGBA 16-bit, smaller than the box") << int(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) << 16 << false << 0
                                                       << QSize(97, 61);
    for (int depth : {1, 2, 4, 8})
        for (bool transparency : {false, true})
            QTest::addRow("palette %d-bit%s", depth, transparency ? " + tRNS" : "")
                << int(SPNG_COLOR_TYPE_INDEXED) << depth << transparency << std::max(1, (1 << depth) - 2) << size;
    QTest::newRow("palette 8-bit, 256 entries") << int(SPNG_COLOR_TYPE_INDEXED) << 8 << true << 256 << size;
    QTest::newRow("palette 4-bit, taller than wide") << int(SPNG_COLOR_TYPE_INDEXED) << 4 << true << 14 << QSize(211, 1003);
}

void TestPngThumbnail::plain_and_interlaced_agree_on_every_layout()
{
    QFETCH(int, colour_type);
    QFETCH(int, depth);
    QFETCH(bool, transparency);
    QFETCH(int, palette_entries);
    QFETCH(QSize, size);
    const Layout layout{std::uint8_t(colour_type), std::uint8_t(depth), transparency, palette_entries};
    QByteArray palette;
    spng_trns key{};
    const std::vector<unsigned char> pixels = layout_pixels(layout, size, palette, key);
    const QByteArray fast_path = *files_ / "fast.png";
    const QByteArray other_path = *files_ / "other.png";
    for (bool interlace : {false, true})
        QVERIFY(write_png(interlace ? other_path : fast_path, png_header(size, layout.colour_type, layout.depth, interlace),
                          pixels, palette, transparency ? &key : nullptr));
    const Thumbnail fast = verify_same_thumbnail(fast_path, other_path);
    if (QTest::currentTestFailed())
        return;
    if (transparency) {
        // The transparent colour (or the palette's first, clear entry) made some pixels clear.
        const QImage argb = fast.image.convertToFormat(QImage::Format_ARGB32);
        bool some_clear = false;
        for (int y = 0; y < argb.height() && !some_clear; ++y)
            for (int x = 0; x < argb.width() && !some_clear; ++x)
                some_clear = qAlpha(argb.pixel(x, y)) < 255;
        QVERIFY(some_clear);
    }
}

// The chunks the thumbnail does not use, wherever an encoder writes them: the reader passes over
// them, and gives the same thumbnail for the same file interlaced.
void TestPngThumbnail::chunks_the_thumbnail_does_not_use_keep_the_fast_path_data()
{
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<bool>("after_palette"); // else right after the header
    const QByteArray profile = QByteArray("sRGB\0\0", 6) + QByteArray::fromHex("789c030000000001");
    const QByteArray exif = QByteArray("MM\0\x2a\0\0\0\x08\0\0", 10);
    const QByteArray stamp("\x07\xea\x0c\x0f\x0e\x1e\x00", 7);
    QByteArray chromaticities;
    for (std::uint32_t value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        append_big_endian(chromaticities, value);
    const struct
    {
        const char *name;
        QByteArray chunk;
    } chunks[] = {
        {"tEXt", png_chunk("tEXt", QByteArray("Software\0ImageMagick", 20))},
        {"zTXt", png_chunk("zTXt", QByteArray("Comment\0\0", 9) + QByteArray::fromHex("789c4b040000620062"))},
        {"iTXt", png_chunk("iTXt", QByteArray("Title\0\0\0pl\0Tytu\xc5\x82\0Zdj\xc4\x99" "cie", 26))},
        {"iCCP", png_chunk("iCCP", profile)},
        {"sBIT", png_chunk("sBIT", QByteArray("\x05\x06\x05", 3))},
        {"bKGD", png_chunk("bKGD", QByteArray("\x00\xff\x00\xff\x00\xff", 6))},
        {"bKGD of a palette index", png_chunk("bKGD", QByteArray(1, '\x02'))},
        {"eXIf", png_chunk("eXIf", exif)},
        {"hIST", png_chunk("hIST", QByteArray(8, '\x01'))},
        {"sPLT", png_chunk("sPLT", QByteArray("most\0\x08\x10\x20\x30\xff\x00\x05", 12))},
        {"pHYs", png_chunk("pHYs", QByteArray("\0\0\x0b\x13\0\0\x0b\x13\x01", 9))},
        {"tIME", png_chunk("tIME", stamp)},
        {"gAMA", png_chunk("gAMA", QByteArray("\0\0\xb1\x8f", 4))},
        {"cHRM", png_chunk("cHRM", chromaticities)},
        {"sRGB", png_chunk("sRGB", QByteArray(1, '\0'))},
        {"an unknown ancillary chunk", png_chunk("vpAg", QByteArray(9, '\x01'))},
        {"an sBIT of the wrong size", png_chunk("sBIT", QByteArray(7, '\x08'))},
    };
    QByteArray all;
    for (const auto &chunk : chunks) {
        QTest::addRow("%s", chunk.name) << chunk.chunk << false;
        QTest::addRow("%s, in a palette image", chunk.name) << chunk.chunk << true;
        all += chunk.chunk;
    }
    QTest::newRow("all of them, twice") << all + all << false;
}

void TestPngThumbnail::chunks_the_thumbnail_does_not_use_keep_the_fast_path()
{
    QFETCH(QByteArray, chunks);
    QFETCH(bool, after_palette);
    const Layout layout = after_palette ? Layout{SPNG_COLOR_TYPE_INDEXED, 8, true, 20}
                                        : Layout{SPNG_COLOR_TYPE_TRUECOLOR, 8, false, 0};
    const QSize size(400, 300);
    QByteArray palette;
    spng_trns key{};
    const std::vector<unsigned char> pixels = layout_pixels(layout, size, palette, key);
    const QByteArray fast_path = *files_ / "fast.png";
    const QByteArray other_path = *files_ / "other.png";
    for (bool interlace : {false, true}) {
        const QByteArray path = interlace ? other_path : fast_path;
        QVERIFY(write_png(path, png_header(size, layout.colour_type, 8, interlace), pixels, palette,
                          layout.transparency ? &key : nullptr));
        QByteArray bytes = read_file(path);
        const qsizetype at = after_palette ? bytes.indexOf("tRNS") - 4 : 8 + 12 + 13;
        QVERIFY(at > 0);
        make_file(path, bytes.left(at) + chunks + bytes.mid(at));
    }
    verify_same_thumbnail(fast_path, other_path);
}

void TestPngThumbnail::whatever_follows_the_image_data_is_never_read_data()
{
    QTest::addColumn<QString>("trailer");
    QTest::addColumn<bool>("fast");
    for (bool fast : {true, false}) {
        const char *path = fast ? "plain" : "with a suggested palette";
        QTest::addRow("a tEXt chunk, %s", path) << QStringLiteral("text") << fast;
        QTest::addRow("a damaged IEND CRC, %s", path) << QStringLiteral("end crc") << fast;
        QTest::addRow("IEND cut off, %s", path) << QStringLiteral("no end") << fast;
        QTest::addRow("an unknown critical chunk, %s", path) << QStringLiteral("critical") << fast;
        QTest::addRow("a chunk of 2 GiB with a digit in its type, %s", path) << QStringLiteral("huge digit") << fast;
    }
}

// Once the image data has decoded and its checksums hold, the picture is shown whatever follows:
// the reader stops there, so a file that is damaged only after its image data is not refused.
void TestPngThumbnail::whatever_follows_the_image_data_is_never_read()
{
    QFETCH(QString, trailer);
    QFETCH(bool, fast);
    const QByteArray good = write_photo(*files_, "good.png", QSize(400, 300), SPNG_COLOR_TYPE_TRUECOLOR);
    QVERIFY(!good.isEmpty());
    QByteArray bytes = for_path(read_file(good), fast);
    const Thumbnail expected = png_thumbnail(good);
    QVERIFY(!expected.image.isNull());
    const qsizetype end = bytes.size() - 12;
    QCOMPARE(bytes.mid(end + 4, 4), QByteArray("IEND"));
    const QByteArray path = *files_ / "trailer.png";
    if (trailer == QLatin1String("huge digit")) {
        SparsePngFile file(path);
        file.append(bytes.left(end));
        file.append_hole_chunk("ju1K", 0x7fffffffu);
        file.append(png_end);
        QVERIFY(file.finish());
    } else {
        if (trailer == QLatin1String("text"))
            bytes.insert(end, png_chunk("tEXt", QByteArray("Title\0Side A", 12)));
        else if (trailer == QLatin1String("critical"))
            bytes.insert(end, png_chunk("CRIT", QByteArray("x")));
        else if (trailer == QLatin1String("end crc"))
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
        else
            bytes.chop(12);
        make_file(path, bytes);
    }
    QCOMPARE(fast_reader_verdict(path), FastVerdict::taken);

    const Thumbnail thumbnail = png_thumbnail(path);

    QCOMPARE(thumbnail.failure, QString());
    QVERIFY(thumbnail.image == expected.image);
}

void TestPngThumbnail::damage_in_the_image_data_gives_one_verdict_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("expected");
    for (bool fast : {true, false}) {
        const char *path = fast ? "plain" : "with a suggested palette";
        QTest::addRow("CRC of the last IDAT chunk, %s", path) << QStringLiteral("crc") << fast << QStringLiteral("plik jest uszkodzony (błędna suma kontrolna fragmentu)");
        QTest::addRow("cut inside the image data, %s", path) << QStringLiteral("cut") << fast << QStringLiteral("plik jest uszkodzony (urywa się przed końcem obrazu)");
    }
}

// The reader finds damage in the image data as it goes, after rows were resampled: it refuses the
// file, which is read once.
void TestPngThumbnail::damage_in_the_image_data_gives_one_verdict()
{
    QFETCH(QString, damage);
    QFETCH(bool, fast);
    QFETCH(QString, expected);
    const QByteArray good = write_photo(*files_, "good.png", QSize(400, 300), SPNG_COLOR_TYPE_TRUECOLOR);
    QVERIFY(!good.isEmpty());
    QByteArray bytes = for_path(read_file(good), fast);
    if (damage == QLatin1String("crc")) {
        // The last chunk before IEND is the last IDAT; its CRC ends right before IEND's length.
        const qsizetype crc_end = bytes.lastIndexOf("IEND") - 4;
        QCOMPARE(bytes.mid(bytes.lastIndexOf("IDAT"), 4), QByteArray("IDAT"));
        bytes[crc_end - 1] = char(bytes[crc_end - 1] ^ 0x01);
    } else {
        bytes.chop(12 + 4 + 100);
    }
    const QByteArray path = *files_ / "damaged.png";
    make_file(path, bytes);
    QCOMPARE(fast_reader_verdict(path), FastVerdict::refused);

    const long long read_before = proc_self_value("/proc/self/io", "rchar");
    const Thumbnail thumbnail = png_thumbnail(path);
    const long long read = proc_self_value("/proc/self/io", "rchar") - read_before;

    QVERIFY(thumbnail.image.isNull());
    QCOMPARE(thumbnail.failure, expected);
    // Read once; the count takes in the reading of /proc/self/io itself.
    QVERIFY(bytes.size() > 4 * qsizetype(PreviewInput::buffer_bytes));
    QVERIFY2(read_before >= 0 && read <= bytes.size() + 1024,
             qPrintable(QStringLiteral("read %1 bytes of %2").arg(read).arg(bytes.size())));
}

namespace {

// `file` with its header marked interlaced: a 1x1 image's data is the same either way.
QByteArray interlaced(QByteArray file)
{
    const qsizetype header = 8;
    file[header + 8 + 12] = '\1';
    return file.left(header) + png_chunk("IHDR", file.mid(header + 8, 13)) + file.mid(header + 8 + 13 + 4);
}

} // namespace

void TestPngThumbnail::transparency_counts_only_where_it_belongs_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fast"); // else interlaced
    QTest::addColumn<QString>("expected"); // empty: shown
    QTest::addColumn<QRgb>("pixel");

    const QByteArray grey = one_grey_pixel;
    const QByteArray grey16 = one_grey16_pixel;
    const QByteArray grey_alpha = one_pixel_header(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8);
    const QByteArray grey_alpha16 = one_pixel_header(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16);
    const QByteArray palette = one_pixel_header(SPNG_COLOR_TYPE_INDEXED, 8);
    const QByteArray rgb = one_pixel_header(SPNG_COLOR_TYPE_TRUECOLOR, 8);
    const QByteArray two_colours = png_chunk("PLTE", QByteArray("\x10\x20\x30\x40\x50\x60", 6));
    const QByteArray grey_key = png_chunk("tRNS", QByteArray("\x80\x80", 2));
    const QRgb grey_pixel = qRgb(0x80, 0x80, 0x80);
    const QRgb first_colour = qRgb(0x10, 0x20, 0x30);
    const auto row = [](const char *name, const QByteArray &file, const QString &expected, QRgb pixel) {
        QTest::newRow(name) << file << true << expected << pixel;
        QTest::addRow("%s, interlaced", name) << interlaced(file) << false << expected << pixel;
    };

    // Anywhere else, or of another size, it is passed over.
    row("grey: tRNS of 6 bytes", grey + png_chunk("tRNS", QByteArray(6, '\x80')) + one_grey_pixel_data + png_end, QString(),
        grey_pixel);
    row("grey16: tRNS of 6 bytes", grey16 + png_chunk("tRNS", QByteArray(6, '\x80')) + one_grey16_pixel_data + png_end,
        QString(), grey_pixel);
    row("RGB: tRNS of 2 bytes", rgb + png_chunk("tRNS", QByteArray(2, '\0')) + one_rgb_pixel_data + png_end, QString(),
        qRgb(255, 0, 0));
    row("grey+alpha: any tRNS", grey_alpha + grey_key + one_grey_alpha_pixel_data + png_end, QString(), grey_pixel);
    row("grey+alpha16: any tRNS", grey_alpha16 + grey_key + one_grey_alpha16_pixel_data + png_end, QString(), grey_pixel);
    row("grey16: a second tRNS", grey16 + png_chunk("tRNS", QByteArray("\x80\x81", 2)) + grey_key + one_grey16_pixel_data + png_end,
        QString(), grey_pixel);
    row("grey16: a tRNS of the wrong size, then one of the right size",
        grey16 + png_chunk("tRNS", QByteArray(3, '\0')) + grey_key + one_grey16_pixel_data + png_end, QString(), qRgba(0, 0, 0, 0));
    row("palette: tRNS before PLTE",
        palette + png_chunk("tRNS", QByteArray(1, '\0')) + two_colours + one_palette_pixel_data + png_end, QString(), first_colour);
    row("palette: more alphas than colours",
        palette + two_colours + png_chunk("tRNS", QByteArray(3, '\0')) + one_palette_pixel_data + png_end, QString(),
        first_colour);
    row("palette: more alphas than the last palette's colours",
        palette + png_chunk("PLTE", QByteArray(9, '\x10')) + two_colours + png_chunk("tRNS", QByteArray(3, '\0'))
            + one_palette_pixel_data + png_end,
        QString(), first_colour);
    row("palette: an empty tRNS", palette + two_colours + png_chunk("tRNS", QByteArray()) + one_palette_pixel_data + png_end,
        QString(), first_colour);
    // Where it belongs, it is applied.
    row("grey16: the transparent grey", grey16 + grey_key + one_grey16_pixel_data + png_end, QString(), qRgba(0, 0, 0, 0));
    row("grey16: another grey than the transparent one",
        grey16 + png_chunk("tRNS", QByteArray("\x80\x81", 2)) + one_grey16_pixel_data + png_end, QString(), grey_pixel);
    row("grey: the transparent grey", grey + png_chunk("tRNS", QByteArray("\x00\x80", 2)) + one_grey_pixel_data + png_end,
        QString(), qRgba(0, 0, 0, 0));
    row("RGB: the transparent colour",
        rgb + png_chunk("tRNS", QByteArray("\x00\xff\x00\x00\x00\x00", 6)) + one_rgb_pixel_data + png_end, QString(),
        qRgba(0, 0, 0, 0));
    row("RGB: another colour than the transparent one",
        rgb + png_chunk("tRNS", QByteArray("\x00\xff\x00\x00\x00\x01", 6)) + one_rgb_pixel_data + png_end, QString(),
        qRgb(255, 0, 0));
    row("palette: a transparent first colour",
        palette + two_colours + png_chunk("tRNS", QByteArray(1, '\0')) + one_palette_pixel_data + png_end, QString(),
        qRgba(0, 0, 0, 0));
    row("palette: a half transparent first colour",
        palette + two_colours + png_chunk("tRNS", QByteArray(1, '\x80')) + one_palette_pixel_data + png_end, QString(),
        qPremultiply(qRgba(0x10, 0x20, 0x30, 0x80)));
    row("palette: an index beyond the palette is opaque black",
        palette + png_chunk("PLTE", QByteArray("\x10\x20\x30", 3)) + png_chunk("IDAT", QByteArray("\x78\x9c\x63\x60\x04\x00\x00\x03\x00\x02", 10))
            + png_end,
        QString(), qRgb(0, 0, 0));
    row("grey: tRNS after the image data, never read",
        grey + one_grey_pixel_data + png_chunk("tRNS", QByteArray(6, '\0')) + png_end, QString(), grey_pixel);
    row("grey+alpha: tRNS after the image data, never read", grey_alpha + one_grey_alpha_pixel_data + grey_key + png_end,
        QString(), grey_pixel);
}

// A transparency chunk is read only where it belongs and at its legal size, the first such one;
// any other is passed over, interlaced or not, as libspng, the reference, passes over it.
void TestPngThumbnail::transparency_counts_only_where_it_belongs()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QFETCH(QRgb, pixel);
    QCOMPARE(libspng_rows(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())).succeeded,
             expected.isEmpty());
    const QByteArray path = *files_ / "transparency.png";
    make_file(path, file);
    QCOMPARE(fast_reader_verdict(path), expected.isEmpty() ? FastVerdict::taken : FastVerdict::refused);

    const Thumbnail thumbnail = png_thumbnail(path);

    QCOMPARE(thumbnail.failure, expected);
    if (expected.isEmpty()) {
        QCOMPARE(thumbnail.image.size(), QSize(1, 1));
        QCOMPARE(thumbnail.image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0), pixel);
    }
}

namespace {

// An 8 x 6 image of the given layout, its rows unfiltered, with `chunks` between the header and
// the image data; `fields` replaces the header's 13 bytes where given. Each row starts with the
// sample 0x5a.
QByteArray small_png(std::uint8_t colour_type, std::uint8_t depth, const QByteArray &chunks, QByteArray fields = {})
{
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int row_bytes = (8 * channels[colour_type] * depth + 7) / 8;
    QByteArray raw;
    for (int y = 0; y < 6; ++y) {
        raw.append('\0');
        for (int i = 0; i < row_bytes; ++i)
            raw.append(char(i == 0 ? 0x5a : colour_type == 3 && depth == 8 ? (i + y) % 3 : i * 37 + y * 11));
    }
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray compressed(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(compressed.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
    compressed.truncate(int(size));
    if (fields.isEmpty()) {
        append_big_endian(fields, 8);
        append_big_endian(fields, 6);
        fields.append(char(depth)).append(char(colour_type)).append(3, '\0');
    }
    return png_signature + png_chunk("IHDR", fields) + chunks + png_chunk("IDAT", compressed) + png_end;
}

// `chunk` with its CRC spoilt.
QByteArray with_bad_crc(QByteArray chunk)
{
    chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x01);
    return chunk;
}

// The header's fields of an 8 x 6 image.
QByteArray header_fields(std::uint8_t depth, std::uint8_t colour_type, std::uint8_t compression = 0, std::uint8_t filter = 0,
                         std::uint8_t interlace = 0, std::uint32_t width = 8)
{
    QByteArray fields;
    append_big_endian(fields, width);
    append_big_endian(fields, 6);
    fields.append(char(depth)).append(char(colour_type)).append(char(compression)).append(char(filter)).append(char(interlace));
    return fields;
}

} // namespace

void TestPngThumbnail::header_and_palette_get_libspngs_verdict_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("same_as"); // the file whose thumbnail it shows; empty: refused
    QTest::addColumn<QString>("expected"); // the failure

    const QByteArray palette = png_chunk("PLTE", QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
    const QByteArray other_palette = png_chunk("PLTE", QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9));
    const QByteArray alphas = png_chunk("tRNS", QByteArray("\x10\x80", 2));
    const QByteArray rgb_key = png_chunk("tRNS", QByteArray(6, '\0'));
    const auto samples = [](std::initializer_list<std::uint16_t> values) {
        QByteArray bytes;
        for (std::uint16_t value : values)
            bytes.append(char(value >> 8)).append(char(value));
        return png_chunk("tRNS", bytes);
    };
    const auto grey_key = [&](std::uint16_t key) { return samples({key}); };
    const auto rgb_keys = [&](std::uint16_t red, std::uint16_t green, std::uint16_t blue) { return samples({red, green, blue}); };
    const QString bad_palette = QStringLiteral("plik jest uszkodzony (błędna paleta kolorów)");
    const QString bad_crc = QStringLiteral("plik jest uszkodzony (błędna suma kontrolna fragmentu)");
    const QString misplaced = QStringLiteral("plik jest uszkodzony (paleta kolorów w złym miejscu)");
    const auto shown = [](const char *name, const QByteArray &file, const QByteArray &same_as) {
        QTest::newRow(name) << file << same_as << QString();
    };
    const auto refused = [](const char *name, const QByteArray &file, const QString &why) {
        QTest::newRow(name) << file << QByteArray() << why;
    };

    shown("RGB with a suggested palette, unused", small_png(2, 8, palette), small_png(2, 8, {}));
    shown("RGBA with a suggested palette, unused", small_png(6, 8, palette), small_png(6, 8, {}));
    shown("grey with a palette, unused", small_png(0, 8, palette), small_png(0, 8, {}));
    shown("RGB with two suggested palettes", small_png(2, 8, palette + other_palette), small_png(2, 8, {}));
    shown("RGB with a palette of more colours than 1 bit indexes", small_png(2, 8, png_chunk("PLTE", QByteArray(200 * 3, '\x40'))),
          small_png(2, 8, {}));
    refused("RGB: a palette after the transparent colour", small_png(2, 8, rgb_key + palette), misplaced);
    refused("RGB: a palette after a transparent colour with a bad CRC", small_png(2, 8, with_bad_crc(rgb_key) + palette),
            misplaced);
    refused("RGB: a palette of 257 colours", small_png(2, 8, png_chunk("PLTE", QByteArray(257 * 3, '\x40'))), bad_palette);
    refused("RGB: an empty palette", small_png(2, 8, png_chunk("PLTE", {})), bad_palette);
    refused("RGB: a palette of 4 bytes", small_png(2, 8, png_chunk("PLTE", QByteArray(4, '\x40'))), bad_palette);
    refused("RGB: a palette with a bad CRC", small_png(2, 8, with_bad_crc(palette)), bad_crc);
    shown("palette: of two palettes the last one counts", small_png(3, 8, palette + other_palette), small_png(3, 8, other_palette));
    refused("palette: more colours than 1 bit indexes", small_png(3, 1, palette), bad_palette);
    refused("palette: a palette after the alphas", small_png(3, 8, palette + alphas + palette), misplaced);
    refused("palette: none", small_png(3, 8, {}), QStringLiteral("plik jest uszkodzony (brak palety kolorów)"));
    refused("palette: a palette with a bad CRC", small_png(3, 8, with_bad_crc(palette)), bad_crc);
    shown("palette: alphas with a bad CRC are dropped", small_png(3, 8, palette + with_bad_crc(alphas)), small_png(3, 8, palette));
    shown("grey: a transparent grey with a bad CRC is dropped", small_png(0, 8, with_bad_crc(grey_key(0x5a))), small_png(0, 8, {}));
    shown("grey: a transparent grey beyond 8 bits counts by its low bits", small_png(0, 8, grey_key(0x15a)),
          small_png(0, 8, grey_key(0x5a)));
    shown("grey 4-bit: a transparent grey beyond 4 bits counts by its low bits", small_png(0, 4, grey_key(0x35)),
          small_png(0, 4, grey_key(0x5)));
    shown("RGB: a transparent colour beyond 8 bits counts by its low bits", small_png(2, 8, rgb_keys(0x15a, 0x25, 0x380)),
          small_png(2, 8, rgb_keys(0x5a, 0x25, 0x80)));
    const auto typed_chunk = [](const char (&type)[5]) {
        const QByteArray typed = QByteArray(type, 4) + QByteArray("xyz", 3);
        QByteArray chunk;
        append_big_endian(chunk, 3);
        chunk += typed;
        append_big_endian(chunk, png_crc(typed));
        return chunk;
    };
    shown("a chunk to pass over whose type is not letters", small_png(2, 8, typed_chunk("j\x95\x01K")), small_png(2, 8, {}));
    refused("a critical chunk whose type is not letters", small_png(2, 8, typed_chunk("J\x95\x01K")),
            QStringLiteral("plik używa nieobsługiwanego rozszerzenia formatu PNG"));
    QByteArray header_crc = small_png(2, 8, {});
    header_crc[8 + 8 + 13] = char(header_crc[8 + 8 + 13] ^ 0x01);
    refused("a header with a bad CRC", header_crc, bad_crc);
    refused("compression method 1", small_png(2, 8, {}, header_fields(8, 2, 1)),
            QStringLiteral("plik jest uszkodzony (nieznana metoda kompresji)"));
    refused("filter method 1", small_png(2, 8, {}, header_fields(8, 2, 0, 1)),
            QStringLiteral("plik jest uszkodzony (nieznana metoda filtrowania)"));
    refused("interlace method 2", small_png(2, 8, {}, header_fields(8, 2, 0, 0, 2)),
            QStringLiteral("plik jest uszkodzony (nieznany sposób przeplotu)"));
    refused("width 0", small_png(2, 8, {}, header_fields(8, 2, 0, 0, 0, 0)),
            QStringLiteral("plik jest uszkodzony (błędna szerokość obrazu)"));
    refused("colour type 5", small_png(2, 8, {}, header_fields(8, 5)), QStringLiteral("plik jest uszkodzony (nieznany rodzaj kolorów)"));
    refused("RGB of 4 bits", small_png(2, 8, {}, header_fields(4, 2)),
            QStringLiteral("plik jest uszkodzony (błędna liczba bitów na kolor)"));
    refused("the file ends before the image data", small_png(2, 8, {}).left(8 + 25),
            QStringLiteral("plik jest uszkodzony (urywa się przed końcem obrazu)"));
}

// What comes before the image data is judged as libspng, the reference decoder, judges it: the
// same files are shown, a chunk it accepts and ignores changes nothing in the picture, and the
// others are refused in the program's own words.
void TestPngThumbnail::header_and_palette_get_libspngs_verdict()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, same_as);
    QFETCH(QString, expected);
    QCOMPARE(libspng_rows(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size())).succeeded,
             expected.isEmpty());
    const QByteArray path = *files_ / "picture.png";
    const QByteArray reference_path = *files_ / "reference.png";
    make_file(path, file);

    const Thumbnail thumbnail = png_thumbnail(path);

    QCOMPARE(thumbnail.failure, expected);
    if (expected.isEmpty()) {
        make_file(reference_path, same_as);
        const Thumbnail reference = png_thumbnail(reference_path);
        QVERIFY(!reference.image.isNull());
        QVERIFY(thumbnail.image == reference.image);
    }
}

void TestPngThumbnail::the_reader_tells_a_bound_from_damage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint64>("work_budget");
    QTest::addColumn<bool>("bound");

    const auto header_only = [](QSize size, std::uint8_t colour_type, std::uint8_t depth, bool interlaced = false) {
        return png_signature_and_header(png_header(size, colour_type, depth, interlaced)) + png_end;
    };
    const quint64 all = max_preview_work;
    QTest::newRow("more pixels than the bound") << header_only(QSize(20000, 10000), 2, 8) << all << true;
    QTest::newRow("wider than the bound") << header_only(QSize(int(max_image_width) + 1, 1), 0, 8) << all << true;
    QTest::newRow("more decoded bytes than the bound") << header_only(QSize(262144, 256), 6, 16) << all << true;
    QTest::newRow("interlaced, beyond the whole-decode bound") << header_only(QSize(8192, 4097), 6, 8, true) << all << true;
    QTest::newRow("interlaced palette beyond the whole-decode size: no bound, refused for its missing palette") << header_only(QSize(8192, 4097), 3, 8, true) << all << false;
    QTest::newRow("more work than the budget") << small_png(2, 8, {}) << quint64(100) << true;
    QByteArray chunks = png_signature + png_chunk("IHDR", header_fields(8, 2));
    for (std::uint64_t i = 0; i < max_chunk_count; ++i)
        chunks += png_chunk("teXt", {});
    QTest::newRow("more chunks than the bound") << chunks << all << true;
    QTest::newRow("a bad CRC") << with_bad_crc(small_png(2, 8, {}).chopped(12)) + png_end << all << false;
    QTest::newRow("a bad header field") << small_png(2, 8, {}, header_fields(8, 2, 1)) << all << false;
    QTest::newRow("a bad palette") << small_png(3, 8, {}) << all << false;
    QByteArray stream = small_png(2, 8, {});
    stream[8 + 25 + 8 + 2] = char(0xff); // the first block's header: a block type that does not exist
    QTest::newRow("a damaged stream") << stream << all << false;
    QTest::newRow("cut short") << small_png(2, 8, {}).left(8 + 25 + 20) << all << false;
    QTest::newRow("not a PNG") << QByteArray("GIF89a") << all << false;
}

// A refusal says whether one of the preview's own bounds stopped the file, or damage: a file that
// is sound but too large for the preview is not held to be damaged.
void TestPngThumbnail::the_reader_tells_a_bound_from_damage()
{
    QFETCH(QByteArray, file);
    QFETCH(quint64, work_budget);
    QFETCH(bool, bound);
    const int fd = memory_file("bound.png", file.constData(), std::size_t(file.size()));
    QVERIFY(fd >= 0);
    PreviewInput input(fd, std::uint64_t(file.size()), QByteArray("bound.png"));
    input.set_work_budget(work_budget);
    PngFastReader reader(input);

    const bool taken = reader.read_header() && reader.read_rows([](const unsigned char *, const PngRowPlace &) {});
    ::close(fd);

    QVERIFY(!taken);
    QVERIFY(!reader.failure().isEmpty());
    QCOMPARE(reader.bound_reached(), bound);
}

void TestPngThumbnail::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "%1" stands for the path

    QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("[Errno 2] No such file or directory: '%1'");
    QTest::newRow("a directory named *.png") << QStringLiteral("directory") << QStringLiteral("[Errno 21] Is a directory: '%1'");
    QTest::newRow("no permission") << QStringLiteral("unreadable") << QStringLiteral("[Errno 13] Permission denied: '%1'");
    QTest::newRow("text, not an image") << QStringLiteral("text") << QStringLiteral("to nie jest obraz PNG");
    QTest::newRow("a few words of text") << QStringLiteral("short text") << QStringLiteral("to nie jest obraz PNG");
    QTest::newRow("an empty file") << QStringLiteral("empty") << QStringLiteral("to nie jest obraz PNG");
    QTest::newRow("only the signature") << QStringLiteral("signature") << QStringLiteral("plik jest uszkodzony (urywa się przed końcem obrazu)");
    QTest::newRow("cut in the image data") << QStringLiteral("truncated") << QStringLiteral("plik jest uszkodzony (urywa się przed końcem obrazu)");
    QTest::newRow("more pixels than the bound")
        << QStringLiteral("huge") << QStringLiteral("obraz 20000 × 10000 pikseli jest za duży do podglądu");
    QTest::newRow("more rows than the bound")
        << QStringLiteral("too tall") << QStringLiteral("obraz 1 × 8388609 pikseli jest za wysoki do podglądu");
    // 256 rows of a filter byte and 262144 RGBA16 pixels.
    QTest::newRow("more decoded bytes than the bound")
        << QStringLiteral("too many bytes")
        << QStringLiteral("obraz 262144 × 256 pikseli jest za duży do podglądu");
}

void TestPngThumbnail::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QByteArray path = *files_ / "picture.png";
    const QByteArray good = save(*files_, "good.png", photo_like_image(QSize(300, 200), 30));
    if (kind == QLatin1String("directory")) {
        make_directory(path);
    } else if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        make_file(path, "\x89PNG\r\n\x1a\n");
        QCOMPARE(::chmod(path.constData(), 0), 0);
    } else if (kind == QLatin1String("text")) {
        make_file(path, "These are the notes for the album.\n");
    } else if (kind == QLatin1String("short text")) {
        make_file(path, "side A\n");
    } else if (kind == QLatin1String("signature")) {
        make_file(path, "\x89PNG\r\n\x1a\n");
    } else if (kind == QLatin1String("empty")) {
        make_file(path);
    } else if (kind == QLatin1String("truncated")) {
        cut(*files_, "picture.png", good, QFileInfo(QFile::decodeName(good)).size() / 2);
    } else if (kind == QLatin1String("huge")) {
        // Only the header of a 20000 x 10000 RGB image: the bound is checked before the data.
        make_file(path, png_signature_and_header(png_header(QSize(20000, 10000), SPNG_COLOR_TYPE_TRUECOLOR, 8)));
    } else if (kind == QLatin1String("too tall")) {
        make_file(path, png_signature_and_header(png_header(QSize(1, 8388609), SPNG_COLOR_TYPE_GRAYSCALE, 8)));
    } else if (kind == QLatin1String("too many bytes")) {
        make_file(path, png_signature_and_header(png_header(QSize(262144, 256), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16)));
    }

    const Thumbnail thumbnail = png_thumbnail(path);

    QVERIFY(thumbnail.image.isNull());
    QCOMPARE(thumbnail.failure, expected.contains(QLatin1String("%1")) ? expected.arg(QFile::decodeName(path)) : expected);
}

void TestPngThumbnail::only_regular_files_are_opened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "%1" stands for the path

    QTest::newRow("a named pipe") << QStringLiteral("fifo") << QStringLiteral("to nie jest zwykły plik, lecz potok nazwany: '%1'");
    QTest::newRow("a socket") << QStringLiteral("socket") << QStringLiteral("to nie jest zwykły plik, lecz gniazdo: '%1'");
    QTest::newRow("a link to a device") << QStringLiteral("device link")
                                        << QStringLiteral("to nie jest zwykły plik, lecz urządzenie znakowe: '%1'");
    QTest::newRow("a link to a directory") << QStringLiteral("directory link") << QStringLiteral("[Errno 21] Is a directory: '%1'");
    QTest::newRow("a dangling link") << QStringLiteral("dangling link") << QStringLiteral("[Errno 2] No such file or directory: '%1'");
    QTest::newRow("a link to an image") << QStringLiteral("image link") << QString();
}

void TestPngThumbnail::only_regular_files_are_opened()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QByteArray path = *files_ / "picture.png";
    const QByteArray image = save(*files_, "image.png", photo_like_image(QSize(40, 30), 0));
    int listener = -1;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("socket")) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    } else {
        const QByteArray target = kind == QLatin1String("device link")      ? QByteArray("/dev/null")
                                  : kind == QLatin1String("directory link") ? files_->path().toUtf8()
                                  : kind == QLatin1String("image link")     ? image
                                                                            : *files_ / "nothing.png";
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);
    }

    const Thumbnail thumbnail = png_thumbnail(path);
    if (listener >= 0)
        ::close(listener);

    QCOMPARE(thumbnail.failure, expected.isEmpty() ? expected : expected.arg(QFile::decodeName(path)));
    QCOMPARE(thumbnail.image.isNull(), !expected.isEmpty());
}

// Opening a FIFO wakes a writer that waits for a reader; the preview must not even open it.
void TestPngThumbnail::a_named_pipe_is_never_opened()
{
    const QByteArray path = *files_ / "pipe.png";
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, path.constData(), IN_OPEN) >= 0);
    const auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event *>(events + at)->len)
                ++count;
        return count;
    };

    const Thumbnail thumbnail = png_thumbnail(path);
    const int opens_by_preview = opens();
    // The watch sees an open: the test's own.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    ::close(reader);
    const int opens_by_test = opens();
    ::close(watch);

    QVERIFY(thumbnail.image.isNull());
    QCOMPARE(opens_by_preview, 0);
    QCOMPARE(opens_by_test, 1);
}

// Empty deflate blocks cost the inflater far more than their few bits, and zlib streams of
// nothing else fit within the bound on the image data: every byte of the stream is charged to the
// preview's budget, beside the rows, and a stream longer than any encoder writes for the bytes it
// has made is charged as filler, so that the same picture costs more behind a flood of them.
void TestPngThumbnail::deflate_blocks_bound_the_work_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<EmptyBlock>("kind");
    QTest::addColumn<quint64>("blocks");

    // Few enough that the flood shows well within the CPU-time backstop too, which stops a preview
    // after a second: the reader spends some 0.45 to 2.5 us on an empty fixed block here, the
    // more on a loaded machine.
    QTest::newRow("80,000 empty dynamic blocks") << QSize(1600, 1600) << EmptyBlock::dynamic << quint64(80000);
    QTest::newRow("100,000 empty fixed blocks") << QSize(2800, 2800) << EmptyBlock::fixed << quint64(100000);
}

void TestPngThumbnail::deflate_blocks_bound_the_work()
{
    QFETCH(QSize, size);
    QFETCH(EmptyBlock, kind);
    QFETCH(quint64, blocks);
    const QByteArray plain = block_flood_png(size, kind, 0);
    const QByteArray flood = block_flood_png(size, kind, blocks);
    const auto preview = [&](const QByteArray &bytes, std::uint64_t budget, std::uint64_t *work = nullptr) {
        const int fd = memory_file("flood.png", bytes.constData(), std::size_t(bytes.size()));
        PreviewInput input(fd, std::uint64_t(bytes.size()), QByteArray("flood.png"));
        input.set_work_budget(budget);
        const Thumbnail thumbnail = png_thumbnail(input);
        if (work)
            *work = input.work_done();
        ::close(fd);
        return thumbnail;
    };
    std::uint64_t plain_work = 0;
    QVERIFY(!preview(plain, max_preview_work, &plain_work).image.isNull());
    // The flood's bytes at an eighth of a unit each, a quarter of that to spare.
    const std::uint64_t budget = plain_work + std::uint64_t(flood.size() - plain.size()) / 32;

    const Thumbnail shown = preview(plain, budget);
    const Thumbnail refused = preview(flood, budget);

    QCOMPARE(shown.image.size(), QSize(250, 250));
    QCOMPARE(shown.image.pixel(125, 125), qRgb(0, 0, 0));
    QVERIFY(refused.image.isNull());
    QCOMPARE(refused.failure, QStringLiteral("wczytanie obrazu trwałoby za długo"));
    // Within the preview's own budget the flood shows the picture.
    QVERIFY(preview(flood, max_preview_work).image == shown.image);

    // Behind a picture whose rows are just enough for the file to hold the flood, some 45 KiB
    // of it beyond what any encoder writes for those rows are charged as filler, far above the
    // stream's other bytes.
    const std::uint64_t flood_bytes = std::uint64_t(flood.size() - plain.size());
    const int height = int((flood_bytes - (std::uint64_t(48) << 10)) * 8 / 9 / 257 + 1);
    const QByteArray small_plain = block_flood_png(QSize(256, height), kind, 0);
    const QByteArray small_flood = block_flood_png(QSize(256, height), kind, blocks);
    std::uint64_t small_plain_work = 0;
    std::uint64_t small_flood_work = 0;
    QVERIFY(!preview(small_plain, max_preview_work, &small_plain_work).image.isNull());
    const Thumbnail small_shown = preview(small_flood, max_preview_work, &small_flood_work);
    QVERIFY2(!small_shown.image.isNull(), qPrintable(small_shown.failure));
    const std::uint64_t filler = std::uint64_t(small_flood.size()) - png_stream_allowance(std::uint64_t(257) * std::uint64_t(height));
    QVERIFY(filler > (std::uint64_t(40) << 10));
    QVERIFY2(small_flood_work - small_plain_work >= (filler - 1024) * png_filler_byte_work,
             qPrintable(QStringLiteral("%1 units for %2 bytes of filler").arg(small_flood_work - small_plain_work).arg(filler)));
}

void TestPngThumbnail::chunk_layout_bounds_the_work_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fast"); // a 1x1 grey image, else the same interlaced
    QTest::addColumn<QString>("expected"); // empty: a 1x1 thumbnail of grey 0x80
    QTest::addColumn<qint64>("max_read"); // bytes

    const qint64 little = 1 << 20;
    for (bool fast : {true, false}) {
        const char *path = fast ? "plain" : "interlaced";
        QTest::addRow("an unknown chunk of 2 GiB before the image data, %s", path) << QStringLiteral("huge before") << fast
                                                                                 << QString() << little;
        QTest::addRow("an unknown chunk of 2 GiB after the image data, %s", path) << QStringLiteral("huge after") << fast
                                                                                << QString() << little;
        QTest::addRow("two unknown chunks of 2 GiB, %s", path) << QStringLiteral("two huge") << fast << QString() << little;
        // A decoder that checks every chunk's CRC would read such chunks whole.
        QTest::addRow("a tRNS of 2 GiB, %s", path) << QStringLiteral("huge tRNS") << fast << QString() << little;
        QTest::addRow("a chunk of 2 GiB with a digit in its type, %s", path)
            << QStringLiteral("huge digit") << fast << QString() << little;
        QTest::addRow("a chunk of 2 GiB with a digit in its type after the image data, %s", path)
            << QStringLiteral("huge digit after") << fast << QString() << little;
        QTest::addRow("image data of 2 GiB for one pixel, %s", path)
            << QStringLiteral("huge image data") << fast << QStringLiteral("plik ma więcej danych obrazu, niż obraz tej wielkości może zawierać")
            << little;
        // Twelve bytes a chunk.
        QTest::addRow("as many chunks as allowed, %s", path) << QStringLiteral("most chunks") << fast << QString()
                                                            << (qint64(13) << 20);
        QTest::addRow("one chunk too many, %s", path) << QStringLiteral("too many chunks") << fast
                                                     << QStringLiteral("plik ma za dużo fragmentów, by pokazać podgląd") << (qint64(13) << 20);
        // Each is skipped with a seek, and a page is read behind it.
        QTest::addRow("as many seeks as allowed, %s", path) << QStringLiteral("most seeks") << fast << QString()
                                                           << qint64(4096) * 4096 + little;
        QTest::addRow("one seek too many, %s", path) << QStringLiteral("too many seeks") << fast
                                                    << QStringLiteral("plik ma za dużo dodatkowych danych, by szybko pokazać podgląd")
                                                    << qint64(4096) * 4096 + little;
    }
}

void TestPngThumbnail::chunk_layout_bounds_the_work()
{
    QFETCH(QString, kind);
    QFETCH(bool, fast);
    QFETCH(QString, expected);
    QFETCH(qint64, max_read);
    const QByteArray path = *files_ / "picture.png";
    {
        SparsePngFile file(path);
        file.append(fast ? one_grey_pixel : one_interlaced_grey_pixel);
        if (kind == QLatin1String("huge before") || kind == QLatin1String("two huge"))
            file.append_hole_chunk("juNK", 0x7fffffffu);
        if (kind == QLatin1String("huge tRNS"))
            file.append_hole_chunk("tRNS", 0x7fffffffu);
        if (kind == QLatin1String("huge digit"))
            file.append_hole_chunk("ju1K", 0x7fffffffu);
        if (kind == QLatin1String("most seeks") || kind == QLatin1String("too many seeks")) {
            // 8 TiB of holes.
            for (std::uint64_t i = 0; i < max_seek_count + (kind == QLatin1String("too many seeks")); ++i)
                file.append_hole_chunk("juNK", 0x7fffffffu);
        }
        if (kind == QLatin1String("most chunks") || kind == QLatin1String("too many chunks")) {
            // With the header, the image data and the end.
            const qsizetype count = qsizetype(max_chunk_count) - 3 + (kind == QLatin1String("too many chunks"));
            file.append(png_chunk("teXt", {}).repeated(count));
        }
        if (kind == QLatin1String("huge image data"))
            file.append_hole_chunk("IDAT", 0x7fffffffu);
        else
            file.append(one_grey_pixel_data);
        if (kind == QLatin1String("huge after") || kind == QLatin1String("two huge"))
            file.append_hole_chunk("juNK", 0x7fffffffu);
        if (kind == QLatin1String("huge digit after"))
            file.append_hole_chunk("ju1K", 0x7fffffffu);
        file.append(png_end);
        QVERIFY(file.finish());
    }
    if (expected.isEmpty())
        QCOMPARE(fast_reader_verdict(path), FastVerdict::taken);

    const long long read_before = proc_self_value("/proc/self/io", "rchar");
    const Thumbnail thumbnail = png_thumbnail(path);
    const long long read = proc_self_value("/proc/self/io", "rchar") - read_before;

    QCOMPARE(thumbnail.failure, expected);
    if (expected.isEmpty()) {
        QCOMPARE(thumbnail.image.size(), QSize(1, 1));
        QCOMPARE(thumbnail.image.pixel(0, 0), qRgb(0x80, 0x80, 0x80));
    }
    QVERIFY2(read_before >= 0 && read <= max_read, qPrintable(QStringLiteral("read %1 bytes").arg(read)));
}

void TestPngThumbnail::bound_edge_images_under_an_address_space_limit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colour_type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<int>("max_growth_mib");
    QTest::addColumn<QSize>("expected");

    const int tallest = int(max_image_height);
    const int widest = int(max_image_width);
    // Both thumbnails keep one pixel across: 250 / 2^23 and 255 / 2^10 round to no pixel at all.
    const QSize tall(1, 250);
    const QSize wide(250, 1);
    QTest::newRow("tall grey") << 1 << tallest << int(SPNG_COLOR_TYPE_GRAYSCALE) << 8 << false << 8 << tall;
    QTest::newRow("tall palette") << 1 << tallest << int(SPNG_COLOR_TYPE_INDEXED) << 8 << false << 8 << tall;
    QTest::newRow("tall grey16") << 1 << tallest << int(SPNG_COLOR_TYPE_GRAYSCALE) << 16 << false << 8 << tall;
    // Filtered interlaced images are decoded whole first: a byte a pixel.
    QTest::newRow("tall grey, interlaced") << 1 << tallest << int(SPNG_COLOR_TYPE_GRAYSCALE) << 8 << true << 16 << tall;
    QTest::newRow("tall 1-bit, interlaced") << 1 << tallest << int(SPNG_COLOR_TYPE_GRAYSCALE) << 1 << true << 8 << tall;
    // 255 rows of RGBA16 at the greatest width are the most decoded bytes allowed; the
    // resampler holds a few rows of four floats a pixel.
    QTest::newRow("wide RGBA16") << widest << 255 << int(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) << 16 << false << 16 << wide;
    QTest::newRow("wide 1-bit") << widest << 512 << int(SPNG_COLOR_TYPE_GRAYSCALE) << 1 << false << 8 << wide;
    QTest::newRow("wide palette") << widest << 512 << int(SPNG_COLOR_TYPE_INDEXED) << 8 << false << 8 << wide;
}

// The largest images of every shape that the bounds let through are shown by a process that
// may not take more than a few hundred megabytes of address space, and their memory stays
// small: nothing grows with the image's height or its decoded size.
void TestPngThumbnail::bound_edge_images_under_an_address_space_limit()
{
#ifdef FILE_ASSIGNER_UNDER_ASAN
    QSKIP("AddressSanitizer reserves terabytes of address space, so no address-space limit can be set under it");
#endif
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colour_type);
    QFETCH(int, depth);
    QFETCH(bool, interlaced);
    QFETCH(int, max_growth_mib);
    QFETCH(QSize, expected);
    const QByteArray path = *files_ / "edge.png";
    const spng_ihdr header = png_header(QSize(width, height), std::uint8_t(colour_type), std::uint8_t(depth), interlaced);
    // Zeros: the first palette colour, or black.
    QVERIFY(write_png_rows(path, header, [](std::uint32_t, unsigned char *) {},
                           colour_type == SPNG_COLOR_TYPE_INDEXED ? QByteArray("\x20\x40\x60", 3) : QByteArray()));
    const long long address_space_kib = proc_self_value("/proc/self/status", "VmSize");
    QVERIFY(address_space_kib > 0);

    const auto under_the_limit = [&] {
        const rlim_t limit = rlim_t(address_space_kib + 384 * 1024) * 1024;
        const rlimit address_space{limit, limit};
        if (::setrlimit(RLIMIT_AS, &address_space) != 0)
            return false;
        const Thumbnail thumbnail = png_thumbnail(path);
        return !thumbnail.image.isNull() && thumbnail.image.size() == expected;
    };

    verify_child_peak_memory(under_the_limit, true, max_growth_mib * 1024);
}

namespace {

// Writes the image of the PNG file `from` again, interlaced, with its palette and transparency
// chunk: the same picture, which the reader takes pass by pass.
bool write_interlaced_copy(const QByteArray &from, const QByteArray &to)
{
    const QByteArray bytes = read_file(from);
    spng_ctx *context = spng_ctx_new(0);
    spng_set_png_buffer(context, bytes.constData(), std::size_t(bytes.size()));
    spng_ihdr header{};
    std::size_t size = 0;
    bool ok = spng_get_ihdr(context, &header) == SPNG_OK && spng_decoded_image_size(context, SPNG_FMT_PNG, &size) == SPNG_OK;
    std::vector<unsigned char> pixels(ok ? size : 0);
    ok = ok && spng_decode_image(context, pixels.data(), size, SPNG_FMT_PNG, 0) == SPNG_OK;
    QByteArray palette;
    spng_plte plte{};
    if (ok && spng_get_plte(context, &plte) == SPNG_OK)
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            palette.append(char(plte.entries[i].red)).append(char(plte.entries[i].green)).append(char(plte.entries[i].blue));
    spng_trns transparency{};
    const bool transparent = ok && spng_get_trns(context, &transparency) == SPNG_OK;
    spng_ctx_free(context);
    header.interlace_method = SPNG_INTERLACE_ADAM7;
    return ok && write_png(to, header, pixels, palette, transparent ? &transparency : nullptr);
}

} // namespace

// Every valid image of the PNG conformance suite shows, with the pixels Qt's own reader gets
// (its images fit the box, so nothing is resampled); every deliberately broken one (x*) fails.
void TestPngThumbnail::conformance_suite()
{
    const QDir suite(testdata + QStringLiteral("/pngsuite"));
    if (!suite.exists())
        QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(suite.path())));
    const QStringList names = suite.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QVERIFY(names.size() > 150);
    // Qt 6.4's reader applies the transparent colour (tRNS) of these 16-bit RGB images to only
    // some of the pixels that have it.
    const QStringList qt_misreads_transparency = {QStringLiteral("tbbn2c16.png"), QStringLiteral("tbgn2c16.png")};
    QStringList served_fast;
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(suite.filePath(name));
        const Thumbnail thumbnail = png_thumbnail(path);
        if (fast_reader_verdict(path) == FastVerdict::taken) {
            served_fast.append(name);
            // The same picture interlaced gives the same thumbnail to the last bit.
            const QByteArray copy = *files_ / "interlaced.png";
            QVERIFY2(write_interlaced_copy(path, copy), qPrintable(name));
            QVERIFY2(fast_reader_verdict(copy) == FastVerdict::taken, qPrintable(name));
            const Thumbnail fallback = png_thumbnail(copy);
            QVERIFY2(thumbnail.image == fallback.image && !thumbnail.image.isNull(), qPrintable(name));
        }
        if (name.startsWith(QLatin1Char('x'))) {
            QVERIFY2(thumbnail.image.isNull(), qPrintable(name));
            QVERIFY2(!thumbnail.failure.isEmpty(), qPrintable(name));
            continue;
        }
        QVERIFY2(!thumbnail.image.isNull(), qPrintable(name + QStringLiteral(": ") + thumbnail.failure));
        QImageReader reader(suite.filePath(name));
        reader.setAutoTransform(false);
        const QImage expected = reader.read();
        QVERIFY2(!expected.isNull(), qPrintable(name));
        QCOMPARE(thumbnail.image.size(), expected.size());
        if (qt_misreads_transparency.contains(name)) {
            // Every white pixel is the transparent colour; these rows start with white.
            QCOMPARE(thumbnail.image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0), 0u);
            continue;
        }
        const Difference off = difference(thumbnail.image, expected);
        QVERIFY2(off.largest <= 1, qPrintable(name + QStringLiteral(": off by %1").arg(off.largest)));
    }
    // The common layouts were compared with their interlaced copies.
    for (const char *common : {"basn0g08.png", "basn2c08.png", "basn4a08.png", "basn6a08.png", "basn0g01.png", "basn0g02.png",
                               "basn0g04.png", "basn0g16.png", "basn2c16.png", "basn4a16.png", "basn6a16.png", "basn3p01.png",
                               "basn3p02.png", "basn3p04.png", "basn3p08.png", "tbbn0g04.png", "tbrn2c08.png", "tbbn3p08.png",
                               "tbwn0g16.png", "tbgn2c16.png", "ccwn2c08.png", "ctzn0g04.png", "cs3n2c16.png"})
        QVERIFY2(served_fast.contains(QLatin1String(common)), common);
}

void TestPngThumbnail::memory_stays_small_data()
{
    QTest::addColumn<QString>("file"); // in testdata/png-broken, or "<generated>"
    QTest::addColumn<bool>("shown");

    const QDir broken(testdata + QStringLiteral("/png-broken"));
    // A real photo-sized image, decoded whole, would take 48 MB.
    QTest::newRow("a 4000 x 3000 RGBA photo") << QStringLiteral("<generated>") << true;
    if (!broken.exists())
        return;
    // All are refused: the bad checksums, an empty eXIf chunk, the chunks that claim a gigabyte,
    // the bombs.
    for (const QString &name : broken.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << broken.filePath(name) << false;
}

void TestPngThumbnail::memory_stays_small()
{
    QFETCH(QString, file);
    QFETCH(bool, shown);
    if (!QDir(testdata + QStringLiteral("/png-broken")).exists() && file != QLatin1String("<generated>"))
        QSKIP("no test data");
    QByteArray path = QFile::encodeName(file);
    if (file == QLatin1String("<generated>"))
        path = save(*files_, "photo.png", photo_like_image(QSize(4000, 3000), 20, true));

    verify_child_peak_memory([&] { return !png_thumbnail(path).image.isNull(); }, shown, 12 * 1024);
}

QTEST_MAIN(TestPngThumbnail)
#include "test_png_thumbnail.moc"

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/regular_file.h"
#include "child_peak_memory.h"
#include "fixture_directory.h"
#include "gif_fixtures.h"
#include "image_difference.h"
#include "jpeg_fixtures.h"
#include "photo_like_image.h"
#include "png_fixtures.h"
#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail_target.h"
#include "preview/image_thumbnail.h"
#include "preview/jpeg_thumbnail.h"
#include "preview/qt_image_thumbnail.h"
#include "still_preview_clock.h"
#include "test_files.h"
#include "under_asan.h"
#include "webp_fixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include <cstdio>
#include <optional>
#include <vector>

#include <jpeglib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The budgets these tests check stop their files, not the CPU time a loaded machine takes.
const StillPreviewClock still_preview_clock;

// The file format of a table row's format: its last word ("progressive jpeg" is a JPEG).
QString file_format(const QString &format)
{
    return format.section(QLatin1Char(' '), -1);
}

QString extension(const QString &format)
{
    return file_format(format) == QLatin1String("jpeg") ? QStringLiteral("jpg") : file_format(format);
}

// Writes `image` as `format` to `path` (named for its format, as ImageMagick likes it), with Qt
// where Qt can write the format and ImageMagick otherwise.
bool write_image(const QImage &image, const QString &format, const QString &path, const QString &directory)
{
    static const QStringList by_qt = {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("grey jpeg"),
                                      QStringLiteral("progressive jpeg"), QStringLiteral("bmp"), QStringLiteral("ico")};
    if (by_qt.contains(format)) {
        QImageWriter writer(path, file_format(format).toLatin1());
        writer.setQuality(95);
        writer.setProgressiveScanWrite(format == QLatin1String("progressive jpeg"));
        return writer.write(format == QLatin1String("grey jpeg") ? image.convertToFormat(QImage::Format_Grayscale8) : image);
    }
    // GIF, lossless WebP and CMYK JPEG from a PNG that Qt writes.
    const QString png = directory + QStringLiteral("/source.png");
    if (!image.save(png, "PNG"))
        return false;
    QStringList arguments = {png};
    if (format == QLatin1String("webp"))
        arguments << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
    if (format == QLatin1String("cmyk jpeg"))
        arguments << QStringLiteral("-colorspace") << QStringLiteral("CMYK") << QStringLiteral("-quality") << QStringLiteral("95");
    arguments << path;
    return run_imagemagick(arguments);
}

// A checkerboard of 1-pixel cells, (x + y) odd in the second colour.
QImage checkerboard(QSize size, QRgb first, QRgb second)
{
    QImage board(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? second : first);
    return board;
}

// Rewrites the size in a JPEG's frame header (SOF0 or SOF2), leaving the data as it was.
QByteArray with_jpeg_size(QByteArray jpeg, int width, int height)
{
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        if (uchar(jpeg[i]) == 0xff && (uchar(jpeg[i + 1]) == 0xc0 || uchar(jpeg[i + 1]) == 0xc2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width);
            return jpeg;
        }
    }
    return QByteArray();
}

// The offset of the `n`th (from 1) start-of-scan marker in `jpeg`, or -1.
qsizetype start_of_scan(const QByteArray &jpeg, int n)
{
    for (qsizetype at = 2; at + 1 < jpeg.size(); ++at)
        if (uchar(jpeg[at]) == 0xff && uchar(jpeg[at + 1]) == 0xda && --n == 0)
            return at;
    return -1;
}

// A smooth grey progressive JPEG of `size` whose second scan (the first AC coefficient) comes
// `copies` times. libjpeg decodes each copy again, with a warning; a hostile file is made so in
// a moment, where an encoder would take seconds for as many distinct scans.
QByteArray many_scan_jpeg(QSize size, int copies, bool arithmetic)
{
    JpegLayout layout{size, JCS_GRAYSCALE, JCS_GRAYSCALE};
    layout.scans = 2;
    layout.arithmetic = arithmetic;
    const QByteArray jpeg = encode_jpeg(layout, [&](int y, JSAMPLE *row) {
        for (int x = 0; x < size.width(); ++x)
            row[x] = JSAMPLE((x / 16 + y / 16) & 0xff);
    });
    const qsizetype second = start_of_scan(jpeg, 2);
    if (second < 0)
        return QByteArray();
    // Up to its end marker.
    const QByteArray scan = jpeg.mid(second, jpeg.size() - 2 - second);
    return jpeg.left(second) + scan.repeated(copies) + jpeg.right(2);
}

// The size libjpeg's inverse DCT produced for the JPEG at `path` on a screen of `scale`, or an
// invalid size.
QSize jpeg_decoded_size(const QByteArray &path, double scale = 1.0)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return QSize();
    PreviewInput input(fd, std::uint64_t(status.st_size), path);
    QSize decoded;
    jpeg_thumbnail(input, scale, &decoded);
    ::close(fd);
    return decoded;
}

// A JPEG of `image` (RGB) in `layout`'s size and storage.
QByteArray jpeg_of(const QImage &image, JpegLayout layout)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    layout.size = rgb.size();
    return encode_jpeg(layout, [&](int y, JSAMPLE *row) { std::memcpy(row, rgb.constScanLine(y), std::size_t(rgb.width()) * 3); });
}

// An icon whose one directory entry says `entry` (0 for 256) and holds `png`.
QByteArray icon_holding(const QByteArray &png, int entry_width, int entry_height)
{
    QByteArray icon("\0\0\1\0\1\0", 6);
    icon.append(char(entry_width)).append(char(entry_height)).append('\0').append('\0');
    icon.append("\1\0\x20\0", 4);
    for (std::uint32_t value : {std::uint32_t(png.size()), std::uint32_t(22)})
        for (int i = 0; i < 4; ++i)
            icon.append(char(value >> (8 * i)));
    return icon + png;
}

} // namespace

Q_DECLARE_METATYPE(ThumbnailPath)

class TestImageFormats : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void each_format_named_png_data();
    void each_format_named_png();
    void follows_the_screen_scale_data();
    void follows_the_screen_scale();
    void qt_reduction_leaves_the_margin_data();
    void qt_reduction_leaves_the_margin();
    void failures_data();
    void failures();
    void jpeg_memory_stays_flat();
    void cmyk_colours_data();
    void cmyk_colours();
    void cut_jpeg_as_djpeg_shows_it_data();
    void cut_jpeg_as_djpeg_shows_it();
    void picture_size_not_the_header_data();
    void picture_size_not_the_header();
    void gif_frame_held_once();
    void held_beside_the_frame_data();
    void held_beside_the_frame();
    void qt_reads_are_work_data();
    void qt_reads_are_work();
    void cpu_time_stops_a_decode_data();
    void cpu_time_stops_a_decode();
    void tells_the_decoder_data();
    void tells_the_decoder();

private:
    std::unique_ptr<FixtureDirectory> files_;
};

void TestImageFormats::init()
{
    // The program never prints: any warning Qt gives fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    files_ = std::make_unique<FixtureDirectory>();
    QVERIFY(files_->is_valid());
}

void TestImageFormats::each_format_named_png_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("with_alpha");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QSize>("decoded"); // the size libjpeg's inverse DCT gives, for a JPEG

    QTest::newRow("PNG") << QStringLiteral("png") << QSize(1000, 700) << false << QSize(250, 175) << QSize();
    // libjpeg reduces by 1/8, 1/4 or 1/2, rounding a side up: the smallest that still holds twice
    // the thumbnail, counted at its exact size, on each side.
    QTest::newRow("JPEG, 1/8 holds exactly twice the 250 x 187.5 thumbnail")
        << QStringLiteral("jpeg") << QSize(4000, 3000) << false << QSize(250, 188) << QSize(500, 375);
    QTest::newRow("JPEG, 1/8 one pixel short of twice across, decoded at 1/4")
        << QStringLiteral("jpeg") << QSize(3992, 400) << false << QSize(250, 25) << QSize(998, 100);
    QTest::newRow("JPEG, 1/8 short of twice the 250 x 25.04 thumbnail down, decoded at 1/4")
        << QStringLiteral("jpeg") << QSize(3993, 400) << false << QSize(250, 25) << QSize(999, 100);
    QTest::newRow("JPEG, tall, 1/8 holds twice the 18.75 x 250 thumbnail")
        << QStringLiteral("jpeg") << QSize(300, 4000) << false << QSize(19, 250) << QSize(38, 500);
    QTest::newRow("JPEG, 24x down, decoded at 1/8") << QStringLiteral("jpeg") << QSize(6000, 480) << false << QSize(250, 20) << QSize(750, 60);
    QTest::newRow("JPEG, 12x down, decoded at 1/4") << QStringLiteral("jpeg") << QSize(3000, 2000) << false << QSize(250, 167) << QSize(750, 500);
    QTest::newRow("JPEG, tall, decoded at 1/4") << QStringLiteral("jpeg") << QSize(1500, 3000) << false << QSize(125, 250) << QSize(375, 750);
    QTest::newRow("JPEG, 1/2 holds exactly twice the 250 x 175 thumbnail")
        << QStringLiteral("jpeg") << QSize(1000, 700) << false << QSize(250, 175) << QSize(500, 350);
    QTest::newRow("JPEG, 1/2 one pixel short of twice, decoded whole")
        << QStringLiteral("jpeg") << QSize(998, 700) << false << QSize(250, 175) << QSize(998, 700);
    QTest::newRow("JPEG, small: never enlarged") << QStringLiteral("jpeg") << QSize(120, 90) << false << QSize(120, 90) << QSize(120, 90);
    QTest::newRow("JPEG, grey, decoded at 1/2") << QStringLiteral("grey jpeg") << QSize(1000, 1000) << false << QSize(250, 250) << QSize(500, 500);
    QTest::newRow("JPEG, progressive, decoded at 1/4")
        << QStringLiteral("progressive jpeg") << QSize(2000, 1000) << false << QSize(250, 125) << QSize(500, 250);
    QTest::newRow("JPEG, CMYK, decoded whole") << QStringLiteral("cmyk jpeg") << QSize(800, 600) << false << QSize(250, 188) << QSize(800, 600);
    QTest::newRow("BMP") << QStringLiteral("bmp") << QSize(700, 1000) << false << QSize(175, 250) << QSize();
    QTest::newRow("ICO, with transparency") << QStringLiteral("ico") << QSize(256, 200) << true << QSize(250, 195) << QSize();
    QTest::newRow("WebP, lossless, with transparency") << QStringLiteral("webp") << QSize(1000, 700) << true << QSize(250, 175) << QSize();
    // A GIF holds a palette: the nearest pixels of a 2x smaller board are all the first colour,
    // where any filter would mix in the second.
    QTest::newRow("GIF: the nearest pixel") << QStringLiteral("gif") << QSize(500, 300) << false << QSize(250, 150) << QSize();
}

void TestImageFormats::each_format_named_png()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(bool, with_alpha);
    QFETCH(QSize, expected);
    QFETCH(QSize, decoded);
    if (imagemagick_convert().isEmpty())
        QSKIP("ImageMagick's convert is not installed (Debian package imagemagick)");
    if (format == QLatin1String("webp") && !QImageReader::supportedImageFormats().contains("webp"))
        QSKIP("Qt's WebP plugin is not installed (Debian package qt6-image-formats-plugins)");

    const QImage image = format == QLatin1String("gif") ? checkerboard(size, qRgb(255, 0, 0), qRgb(0, 0, 255))
                                                        : photo_like_image(size, 0, with_alpha);
    // ImageMagick reads the file under its format's name, the program under a PNG's.
    const QString named_for_format = files_->path() + QStringLiteral("/cover.") + extension(format);
    QVERIFY(write_image(image, format, named_for_format, files_->path()));
    const QByteArray path = *files_ / "cover.png";
    QVERIFY(named_for_format == QFile::decodeName(path) || QFile::copy(named_for_format, QFile::decodeName(path)));

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.failure, QString());
    QCOMPARE(thumbnail.image.size(), expected);
    if (decoded.isValid())
        QCOMPARE(jpeg_decoded_size(path), decoded);
    if (format == QLatin1String("gif")) {
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                QVERIFY2(thumbnail.image.pixel(x, y) == qRgb(255, 0, 0),
                         qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(thumbnail.image.pixel(x, y), 8, 16)));
        return;
    }
    const QImage reference = imagemagick_lanczos(named_for_format, expected, files_->path() + QStringLiteral("/reference.png"));
    QCOMPARE(reference.size(), expected);
    const Difference off = difference(thumbnail.image, reference);
    QVERIFY2(off.mean <= 1.0, qPrintable(QStringLiteral("mean difference %1").arg(off.mean)));
    QVERIFY2(off.largest <= 3, qPrintable(QStringLiteral("largest difference %1").arg(off.largest)));
}

void TestImageFormats::follows_the_screen_scale_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("decoded"); // the size libjpeg's inverse DCT gives, for a JPEG

    // Twice the 500 x 250 pixels the thumbnail takes on the screen: at 1/2, where twice the 250 x
    // 125 it takes on an unscaled screen would be 1/4.
    QTest::newRow("JPEG, decoded at 1/2") << QStringLiteral("jpeg") << QSize(2000, 1000) << QSize(1000, 500);
    QTest::newRow("BMP") << QStringLiteral("bmp") << QSize(1000, 500) << QSize();
}

void TestImageFormats::follows_the_screen_scale()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QSize, decoded);
    const QString path = files_->path() + QStringLiteral("/wide.png");
    QVERIFY(write_image(photo_like_image(size, 0), format, path, files_->path()));

    const Thumbnail doubled = image_thumbnail(QFile::encodeName(path), 2.0);

    QCOMPARE(doubled.image.size(), QSize(500, 250));
    QCOMPARE(doubled.image.devicePixelRatio(), 2.0);
    if (decoded.isValid())
        QCOMPARE(jpeg_decoded_size(QFile::encodeName(path), 2.0), decoded);
}

// The size a Qt reader that can shrink while it decodes is asked for: as the JPEG rows above, no
// less than twice the thumbnail on each side, and never more than the picture.
void TestImageFormats::qt_reduction_leaves_the_margin_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("decoded");

    QTest::newRow("exactly twice the thumbnail") << QSize(2000, 1000) << QSize(250, 125) << QSize(500, 250);
    QTest::newRow("tall, exactly twice") << QSize(1000, 3000) << QSize(125, 375) << QSize(250, 750);
    QTest::newRow("the other side rounds up") << QSize(3000, 1000) << QSize(250, 83) << QSize(500, 167);
    QTest::newRow("under twice the thumbnail: decoded whole") << QSize(450, 300) << QSize(250, 167) << QSize(450, 300);
    QTest::newRow("small: decoded whole") << QSize(100, 80) << QSize(100, 80) << QSize(100, 80);
}

void TestImageFormats::qt_reduction_leaves_the_margin()
{
    QFETCH(QSize, image);
    QFETCH(QSize, target);
    QFETCH(QSize, decoded);
    QCOMPARE(reduced_decode_size(image, target), decoded);
}

void TestImageFormats::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "%1" stands for the path

    QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("[Errno 2] No such file or directory: '%1'");
    QTest::newRow("a directory named *.png") << QStringLiteral("directory") << QStringLiteral("[Errno 21] Is a directory: '%1'");
    QTest::newRow("text, not an image") << QStringLiteral("text") << QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP");
    QTest::newRow("an empty file") << QStringLiteral("empty") << QStringLiteral("plik jest pusty");
    // Qt reads these, but they are recognised by a few letters that a text may start with too.
    QTest::newRow("XPM, a format not taken") << QStringLiteral("xpm") << QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP");
    QTest::newRow("PBM, a format not taken") << QStringLiteral("pbm") << QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP");
    QTest::newRow("JPEG cut in its data") << QStringLiteral("truncated jpeg") << QStringLiteral("plik JPEG urywa się przed końcem obrazu");
    QTest::newRow("JPEG cut in its header") << QStringLiteral("jpeg start") << QStringLiteral("plik JPEG urywa się przed końcem obrazu");
    QTest::newRow("JPEG bomb: a header of 65000 x 65000")
        << QStringLiteral("jpeg bomb") << QStringLiteral("obraz 65000 × 65000 pikseli jest za duży do podglądu");
    QTest::newRow("progressive JPEG whose coefficients outgrow the bound")
        << QStringLiteral("progressive jpeg bomb")
        << QStringLiteral("obraz progresywny 11000 × 11000 pikseli jest za duży, by wczytać go w całości do podglądu");
    // 4:2:0: 746 x 820 blocks of luma (745 x 819, padded to whole MCUs), 373 x 410 of each chroma,
    // 128 bytes each: 117450240 bytes, 9728 beyond the bound, which the blocks without their
    // padding would be within.
    QTest::newRow("progressive JPEG whose coefficients outgrow the bound by the MCUs' padding")
        << QStringLiteral("progressive jpeg just over")
        << QStringLiteral("obraz progresywny 5960 × 6552 pikseli jest za duży, by wczytać go w całości do podglądu");
    // Each scan costs its blocks: 4096^2 grey is 262144 blocks, and the budget ends at the 256th
    // scan (the 171st arithmetic-coded one).
    QTest::newRow("progressive JPEG of 320 scans over the work budget")
        << QStringLiteral("many scans") << QStringLiteral("wczytanie obrazu trwałoby za długo");
    QTest::newRow("arithmetic-coded JPEG of 320 scans over the work budget")
        << QStringLiteral("many arithmetic scans") << QStringLiteral("wczytanie obrazu trwałoby za długo");
    QTest::newRow("BMP bomb: a header of 30000 x 30000") << QStringLiteral("bmp bomb") << QStringLiteral("plik jest uszkodzony lub za duży do podglądu");
    QTest::newRow("BMP header of 12000 x 12000: more pixels than the bound")
        << QStringLiteral("bmp over pixels") << QStringLiteral("obraz 12000 × 12000 pikseli jest za duży do podglądu");
    QTest::newRow("BMP within the pixel bound, decoded whole over the memory bound")
        << QStringLiteral("bmp over allocation")
        << QStringLiteral("obraz 10000 × 10000 pikseli jest za duży, by wczytać go w całości do podglądu");
    // Its row sums alone would grow with the width.
    QTest::newRow("BMP header of 2^25 x 1: wider than the bound")
        << QStringLiteral("bmp too wide") << QStringLiteral("obraz 33554432 × 1 pikseli jest za szeroki do podglądu");
    // Qt allocates the GIF's screen, which its reader does not report beforehand: the frame is
    // 10 x 10, the screen 6000 x 6000 (144 MB), refused from the file's header.
    QTest::newRow("GIF screen over the whole-decode bound")
        << QStringLiteral("gif screen") << QStringLiteral("obraz 6000 × 6000 pikseli jest za duży, by wczytać go w całości do podglądu");
    // What comes before the first frame is read through, and is small in a real file.
    QTest::newRow("GIF behind 2 MiB of comments")
        << QStringLiteral("gif comments") << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
    // Bounded by the picture inside, before Qt decodes it.
    QTest::newRow("icon entry says 16x16, its PNG is 20000x20000")
        << QStringLiteral("icon over pixels") << QStringLiteral("obraz 20000 × 20000 pikseli jest za duży do podglądu");
    // Qt holds the PNG's 40 MB as it decodes its 100 MB of pixels.
    QTest::newRow("icon whose PNG and its pixels outgrow the whole-decode bound")
        << QStringLiteral("icon over allocation") << QStringLiteral("obraz 5000 × 5000 pikseli jest za duży, by wczytać go w całości do podglądu");
    // Read, not passed over: libjpeg scans them for the next marker. The budget that stops each is
    // checked below.
    QTest::newRow("JPEG with 16 MiB of zeros after its first segment")
        << QStringLiteral("jpeg zeros in header") << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
    QTest::newRow("progressive JPEG with 16 MiB of zeros after its first scan")
        << QStringLiteral("jpeg zeros between scans") << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
}

void TestImageFormats::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QByteArray path = *files_ / "picture.png";
    const QString good_jpeg = files_->path() + QStringLiteral("/good.jpg");
    QVERIFY(write_image(photo_like_image(QSize(300, 200), 30), QStringLiteral("jpeg"), good_jpeg, files_->path()));
    const QString good_bmp = files_->path() + QStringLiteral("/good.bmp");
    QVERIFY(write_image(photo_like_image(QSize(300, 200), 30), QStringLiteral("bmp"), good_bmp, files_->path()));
    const QByteArray jpeg = read_file(QFile::encodeName(good_jpeg));
    QByteArray bmp = read_file(QFile::encodeName(good_bmp));
    const auto with_bmp_size = [&](qint32 width, qint32 height) {
        for (int i = 0; i < 4; ++i) {
            bmp[18 + i] = char(width >> (8 * i));
            bmp[22 + i] = char(height >> (8 * i));
        }
        return bmp;
    };
    if (kind == QLatin1String("directory")) {
        make_directory(path);
    } else if (kind == QLatin1String("text")) {
        make_file(path, "These are the notes for the album.\n");
    } else if (kind == QLatin1String("empty")) {
        make_file(path);
    } else if (kind == QLatin1String("xpm")) {
        make_file(path, "/* XPM */\nstatic char *a[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n");
    } else if (kind == QLatin1String("pbm")) {
        make_file(path, "P1\n2 2\n0 1\n1 0\n");
    } else if (kind == QLatin1String("truncated jpeg")) {
        make_file(path, jpeg.left(jpeg.size() / 2));
    } else if (kind == QLatin1String("jpeg start")) {
        make_file(path, jpeg.left(20));
    } else if (kind == QLatin1String("jpeg bomb")) {
        make_file(path, with_jpeg_size(jpeg, 65000, 65000));
    } else if (kind == QLatin1String("progressive jpeg bomb")) {
        const QString progressive = files_->path() + QStringLiteral("/progressive.jpg");
        QVERIFY(write_image(photo_like_image(QSize(64, 64), 0), QStringLiteral("progressive jpeg"), progressive, files_->path()));
        make_file(path, with_jpeg_size(read_file(QFile::encodeName(progressive)), 11000, 11000));
    } else if (kind == QLatin1String("progressive jpeg just over")) {
        const QString progressive = files_->path() + QStringLiteral("/progressive.jpg");
        QVERIFY(write_image(photo_like_image(QSize(64, 64), 0), QStringLiteral("progressive jpeg"), progressive, files_->path()));
        make_file(path, with_jpeg_size(read_file(QFile::encodeName(progressive)), 5960, 6552));
    } else if (kind == QLatin1String("many scans")) {
        make_file(path, many_scan_jpeg(QSize(4096, 4096), 319, false));
    } else if (kind == QLatin1String("many arithmetic scans")) {
        make_file(path, many_scan_jpeg(QSize(4096, 4096), 319, true));
    } else if (kind == QLatin1String("bmp bomb")) {
        make_file(path, with_bmp_size(30000, 30000));
    } else if (kind == QLatin1String("bmp over allocation")) {
        // 100 million pixels are within the pixel bound, but Qt would allocate 400 MB for them.
        make_file(path, with_bmp_size(10000, 10000));
    } else if (kind == QLatin1String("bmp over pixels")) {
        make_file(path, with_bmp_size(12000, 12000));
    } else if (kind == QLatin1String("bmp too wide")) {
        make_file(path, with_bmp_size(1 << 25, 1));
    } else if (kind == QLatin1String("icon over pixels")) {
        make_file(path, icon_holding(png_signature_and_header(png_header(QSize(20000, 20000), SPNG_COLOR_TYPE_TRUECOLOR, 8))
                                         + png_chunk("IEND", {}),
                                     16, 16));
    } else if (kind == QLatin1String("icon over allocation")) {
        QByteArray icon = icon_holding(png_signature_and_header(png_header(QSize(5000, 5000), SPNG_COLOR_TYPE_TRUECOLOR, 8)), 16, 16);
        const std::uint32_t png_bytes = 40000000;
        for (int i = 0; i < 4; ++i)
            icon[14 + i] = char(png_bytes >> (8 * i));
        make_file(path, icon);
        QVERIFY(QFile::resize(QFile::decodeName(path), 22 + png_bytes));
    } else if (kind == QLatin1String("gif screen")) {
        QVERIFY(write_gif(path, 10, 10, 6000, 6000));
    } else if (kind == QLatin1String("gif comments")) {
        make_file(path, gif_with_first_frame(QSize(10, 10), QRect(0, 0, 10, 10), 0, std::uint64_t(2) << 20));
    } else if (kind == QLatin1String("jpeg zeros in header") || kind == QLatin1String("jpeg zeros between scans")) {
        const QString progressive = files_->path() + QStringLiteral("/progressive.jpg");
        QVERIFY(write_image(photo_like_image(QSize(300, 200), 30), QStringLiteral("progressive jpeg"), progressive, files_->path()));
        const QByteArray file_bytes = kind == QLatin1String("jpeg zeros in header") ? jpeg : read_file(QFile::encodeName(progressive));
        const qsizetype at = kind == QLatin1String("jpeg zeros in header") ? 20 : start_of_scan(file_bytes, 2);
        // A hole: 16 MiB of zeros that take no room on the disk.
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(file_bytes.left(at)) == at);
        QVERIFY(file.seek(at + (qint64(16) << 20)));
        QVERIFY(file.write(file_bytes.mid(at)) > 0);
    }

    const Thumbnail thumbnail = image_thumbnail(path);

    QVERIFY(thumbnail.image.isNull());
    QCOMPARE(thumbnail.failure, expected.contains(QLatin1String("%1")) ? expected.arg(QFile::decodeName(path)) : expected);

    // The zeros are stopped by the budget of their place in the file: 1 MiB before the first
    // scan, and after it 1 KiB more for each of the 950 + 2 x 247 blocks of a 300 x 200 4:2:0
    // image. The read that would pass it is refused whole, so less than a buffer short of it.
    const std::uint64_t budget = kind == QLatin1String("jpeg zeros in header")       ? 1048576
                                 : kind == QLatin1String("jpeg zeros between scans") ? 2527232
                                                                                     : 0;
    if (budget != 0) {
        const RegularFile file(path);
        PreviewInput input(file.fd(), file.size(), path);
        QCOMPARE(jpeg_thumbnail(input, 1.0).failure, thumbnail.failure);
        QVERIFY2(input.bytes_read() <= budget && input.bytes_read() + PreviewInput::buffer_bytes > budget,
                 qPrintable(QString::number(input.bytes_read())));
    }
}

// A photo-sized JPEG decoded whole would take 36 MB; streamed, only the rows of the filter's
// window are held.
void TestImageFormats::jpeg_memory_stays_flat()
{
    const QString path = files_->path() + QStringLiteral("/photo.png");
    QVERIFY(write_image(photo_like_image(QSize(4000, 3000), 20), QStringLiteral("jpeg"), path, files_->path()));

    verify_child_peak_memory([&] { return !image_thumbnail(QFile::encodeName(path)).image.isNull(); }, true, 12 * 1024);
}

void TestImageFormats::cmyk_colours_data()
{
    QTest::addColumn<int>("stored"); // J_COLOR_SPACE
    QTest::addColumn<bool>("adobe_marker");

    // Without Adobe's marker the samples are the inks themselves.
    QTest::newRow("CMYK, no Adobe marker: plain inks") << int(JCS_CMYK) << false;
    // With it they are inverted, as Photoshop (and ImageMagick) write them.
    QTest::newRow("CMYK, Adobe marker: inverted inks") << int(JCS_CMYK) << true;
    QTest::newRow("YCCK (always Adobe's): inverted inks") << int(JCS_YCCK) << true;
}

// Four flat bands of known inks, each shown in its own colour: cyan; half magenta; a quarter of
// black; a brown of three inks.
void TestImageFormats::cmyk_colours()
{
    QFETCH(int, stored);
    QFETCH(bool, adobe_marker);
    const unsigned char inks[4][4] = {{255, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 0, 64}, {51, 102, 153, 0}};
    const QRgb expected[4] = {qRgb(0, 255, 255), qRgb(255, 127, 255), qRgb(191, 191, 191), qRgb(204, 153, 102)};
    JpegLayout layout{QSize(400, 100), JCS_CMYK, J_COLOR_SPACE(stored)};
    layout.adobe_marker = adobe_marker;
    layout.quality = 100;
    const QByteArray path = *files_ / "inks.png";
    make_file(path, encode_jpeg(layout, [&](int, JSAMPLE *row) {
        for (int x = 0; x < 400; ++x)
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = JSAMPLE(adobe_marker ? 255 - inks[x / 100][c] : inks[x / 100][c]);
    }));

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.failure, QString());
    QCOMPARE(thumbnail.image.size(), QSize(250, 63));
    for (int band = 0; band < 4; ++band) {
        // The band's middle: 50, 150, 250 and 350 of 400.
        const QRgb got = thumbnail.image.pixel(31 + 62 * band + (band + 1) / 2, 31);
        const int off = std::max({std::abs(qRed(got) - qRed(expected[band])), std::abs(qGreen(got) - qGreen(expected[band])),
                                  std::abs(qBlue(got) - qBlue(expected[band]))});
        QVERIFY2(off <= 3, qPrintable(QStringLiteral("band %1 is %2, not %3").arg(band).arg(got, 8, 16).arg(expected[band], 8, 16)));
    }
}

void TestImageFormats::cut_jpeg_as_djpeg_shows_it_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("cut_scan"); // cut before this scan's start; 0: within the last scan
    QTest::addColumn<int>("cut_bytes"); // or this many bytes off the end

    QTest::newRow("baseline lacking only its end marker") << false << -1 << 2;
    QTest::newRow("progressive lacking only its end marker") << true << -1 << 2;
    QTest::newRow("progressive cut after its third scan") << true << 4 << 0;
    QTest::newRow("progressive cut within its last scan") << true << 0 << 0;
}

// djpeg shows what a cut file's complete scans hold (and a scan cut short as far as it goes):
// the thumbnail is ImageMagick's Lanczos of djpeg's picture.
void TestImageFormats::cut_jpeg_as_djpeg_shows_it()
{
    QFETCH(bool, progressive);
    QFETCH(int, cut_scan);
    QFETCH(int, cut_bytes);
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        QSKIP("djpeg is not installed (Debian package libjpeg-turbo-progs)");
    if (imagemagick_convert().isEmpty())
        QSKIP("ImageMagick's convert is not installed (Debian package imagemagick)");
    JpegLayout layout;
    layout.progressive = progressive;
    const QByteArray jpeg = jpeg_of(photo_like_image(QSize(600, 400), 10), layout);
    qsizetype length = jpeg.size() - cut_bytes;
    if (cut_scan > 0)
        length = start_of_scan(jpeg, cut_scan);
    if (cut_scan == 0) {
        const qsizetype last = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
        length = (last + jpeg.size()) / 2;
    }
    QVERIFY(length > 0);
    const QByteArray path = *files_ / "cut.png";
    make_file(path, jpeg.left(length));
    const QString shown = files_->path() + QStringLiteral("/shown.ppm");
    QProcess::execute(djpeg, {QStringLiteral("-outfile"), shown, QFile::decodeName(path)});
    QVERIFY2(QFile::exists(shown), "djpeg wrote nothing");

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.failure, QString());
    QCOMPARE(thumbnail.image.size(), QSize(250, 167));
    const QImage reference = imagemagick_lanczos(shown, QSize(250, 167), files_->path() + QStringLiteral("/reference.png"));
    QCOMPARE(reference.size(), QSize(250, 167));
    const Difference off = difference(thumbnail.image, reference);
    QVERIFY2(off.mean <= 1.0, qPrintable(QStringLiteral("mean difference %1").arg(off.mean)));
    QVERIFY2(off.largest <= 3, qPrintable(QStringLiteral("largest difference %1").arg(off.largest)));
}

void TestImageFormats::picture_size_not_the_header_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("entry"); // the side the icon's entry says (0 for 256)
    QTest::addColumn<QSize>("expected");

    QTest::newRow("icon entry says 256x256, its PNG is 1000x300") << QSize(1000, 300) << 0 << QSize(250, 75);
    QTest::newRow("icon entry says 16x16, its PNG is 300x1000") << QSize(300, 1000) << 16 << QSize(75, 250);
}

// The thumbnail keeps the proportions of the picture the decoder produces, not those a
// directory entry claims.
void TestImageFormats::picture_size_not_the_header()
{
    QFETCH(QSize, picture);
    QFETCH(int, entry);
    QFETCH(QSize, expected);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(photo_like_image(picture, 0).save(&buffer, "PNG"));
    const QByteArray path = *files_ / "icon.png";
    make_file(path, icon_holding(png, entry, entry));

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.failure, QString());
    QCOMPARE(thumbnail.image.size(), expected);
}

// A 4000 x 4000 GIF decodes to a 64 MB frame: shrinking it may not copy it once more.
void TestImageFormats::gif_frame_held_once()
{
    const QByteArray path = *files_ / "frame.png";
    QVERIFY(write_gif(path, 4000, 4000));

    verify_child_peak_memory([&] { return !image_thumbnail(path).image.isNull(); }, true, 80 * 1024);
}

void TestImageFormats::held_beside_the_frame_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("failure"); // empty: shown

    // 112 MiB (117440512 bytes) for what the decode holds: 5418^2 pixels of 4 bytes fit once,
    // 3800^2 twice, 3100^2 three times. Each file is a few dozen bytes.
    const QString over = QStringLiteral("obraz %1 × %1 pikseli jest za duży, by wczytać go w całości do podglądu");
    QTest::newRow("GIF 5418^2, no disposal: the screen alone")
        << gif_with_first_frame(QSize(5418, 5418), QRect(0, 0, 5418, 5418), 0) << QString();
    // Qt keeps a copy of what the frame covers, to restore it.
    QTest::newRow("GIF 5418^2, its first frame restores the previous")
        << gif_with_first_frame(QSize(5418, 5418), QRect(0, 0, 5418, 5418), 3) << over.arg(5418);
    QTest::newRow("GIF 3800^2, its first frame restores the previous")
        << gif_with_first_frame(QSize(3800, 3800), QRect(0, 0, 3800, 3800), 3) << QString();
    // The copy is clipped to the screen: a frame that lies mostly beyond it costs its 68^2 pixels
    // on it, which the 21616 bytes left beside the screen hold.
    QTest::newRow("GIF 5418^2, a restoring frame mostly beyond the screen")
        << gif_with_first_frame(QSize(5418, 5418), QRect(5350, 5350, 5000, 5000), 3) << QString();
    // A frame of no pixels may give way to another of any size.
    QTest::newRow("GIF 5418^2, an empty first frame")
        << gif_with_first_frame(QSize(5418, 5418), QRect(0, 0, 0, 0), 0) << over.arg(5418);
    // libwebp decodes a lossless picture into pixels of its own before Qt's frame gets them.
    QTest::newRow("lossless WebP of 28 bytes, 5418^2") << webp_lossless(QSize(5418, 5418)) << over.arg(5418);
    QTest::newRow("lossless WebP of 28 bytes, 3800^2") << webp_lossless(QSize(3800, 3800)) << QString();
    // Qt composes each frame onto a canvas of its own.
    QTest::newRow("animated WebP 3800^2, a lossless frame of the canvas")
        << webp_animation(QSize(3800, 3800), QSize(3800, 3800)) << over.arg(3800);
    QTest::newRow("animated WebP 3100^2, a lossless frame of the canvas")
        << webp_animation(QSize(3100, 3100), QSize(3100, 3100)) << QString();
}

// What Qt's readers keep beside the frame counts against the whole-decode bound with it: a file
// within the bound grows the program by less, and one beyond it is refused before Qt allocates.
void TestImageFormats::held_beside_the_frame()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, failure);
    if (file.startsWith("RIFF") && !QImageReader::supportedImageFormats().contains("webp"))
        QSKIP("Qt's WebP plugin is not installed (Debian package qt6-image-formats-plugins)");
    const QByteArray path = *files_ / "cover.png";
    make_file(path, file);

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.failure, failure);
    QCOMPARE(thumbnail.image.isNull(), !failure.isEmpty());
#ifdef FILE_ASSIGNER_UNDER_ASAN
    // Its shadow and its quarantine of freed memory grow the child by more than the decode holds
    // at once, most of all at the bound.
    QSKIP("AddressSanitizer's own memory would be measured with the decode's");
#endif
    verify_child_peak_memory([&] { return !image_thumbnail(path).image.isNull(); }, failure.isEmpty(),
                             long(max_whole_decode_bytes >> 10));
}

void TestImageFormats::qt_reads_are_work_data()
{
    QTest::addColumn<quint64>("data_after_end");
    QTest::addColumn<bool>("refused");

    QTest::newRow("a 100 x 100 GIF") << quint64(0) << false;
    // Qt's reader reads through data after the end code to the data's terminator, as it reads
    // through comments: a few nanoseconds a byte.
    QTest::newRow("the same with 4 MiB of data after its end") << (quint64(4) << 20) << true;
}

// What Qt's reader reads costs work, whatever it makes of it: in a budget of 2^25 units, 4 MiB
// of it do not fit.
void TestImageFormats::qt_reads_are_work()
{
    QFETCH(quint64, data_after_end);
    QFETCH(bool, refused);
    const QByteArray path = *files_ / "cover.png";
    make_file(path, gif_with_first_frame(QSize(100, 100), QRect(0, 0, 100, 100), 0, 0, data_after_end));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    QVERIFY(fd >= 0 && ::fstat(fd, &status) == 0);
    PreviewInput input(fd, std::uint64_t(status.st_size), path);
    input.set_work_budget(std::uint64_t(1) << 25);

    const std::optional<Thumbnail> thumbnail = qt_image_thumbnail(input, 1.0);
    ::close(fd);

    QVERIFY(thumbnail.has_value());
    QCOMPARE(thumbnail->failure, refused ? QStringLiteral("wczytanie obrazu trwałoby za długo") : QString());
    QCOMPARE(thumbnail->image.isNull(), refused);
    if (!refused)
        QCOMPARE(thumbnail->image.size(), QSize(100, 100));
}

void TestImageFormats::cpu_time_stops_a_decode_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<qint64>("elapsed_ms"); // the thread's CPU time once the input is made
    QTest::addColumn<bool>("stopped");

    for (const char *format : {"jpeg", "bmp", "gif"}) {
        const qint64 limit_ms = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(max_preview_cpu_time).count()
                                       / instrumented_slowdown);
        QTest::addRow("%s, all the CPU time exactly: shown", format) << QString::fromLatin1(format) << limit_ms << false;
        QTest::addRow("%s, a millisecond over: stopped", format) << QString::fromLatin1(format) << limit_ms + 1 << true;
    }
}

// A decoder stops where its thread's CPU time runs out, however little of its work budget it
// has spent: the clock here jumps as soon as the input is made.
void TestImageFormats::cpu_time_stops_a_decode()
{
    QFETCH(QString, format);
    QFETCH(qint64, elapsed_ms);
    QFETCH(bool, stopped);
    const QByteArray path = *files_ / "cover.png";
    if (format == QLatin1String("gif"))
        QVERIFY(write_gif(path, 1500, 1000));
    else
        QVERIFY(write_image(photo_like_image(QSize(1500, 1000), 10), format, QFile::decodeName(path), files_->path()));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    QVERIFY(fd >= 0 && ::fstat(fd, &status) == 0);
    std::chrono::nanoseconds now(0);
    PreviewInput input(fd, std::uint64_t(status.st_size), path, [&now] { return now; });
    now = std::chrono::milliseconds(elapsed_ms) * instrumented_slowdown;

    const Thumbnail thumbnail = format == QLatin1String("jpeg") ? jpeg_thumbnail(input, 1.0) : *qt_image_thumbnail(input, 1.0);
    ::close(fd);

    if (stopped) {
        QVERIFY(thumbnail.image.isNull());
        QCOMPARE(thumbnail.failure, QStringLiteral("podgląd trwałby zbyt długo"));
    } else {
        QCOMPARE(thumbnail.failure, QString());
        QCOMPARE(thumbnail.image.size(), QSize(250, 167));
    }
}

void TestImageFormats::tells_the_decoder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<ThumbnailPath>("expected");
    QTest::addColumn<unsigned int>("jpeg_scale");

    QTest::newRow("PNG, 8-bit RGB: the fast reader") << QStringLiteral("png") << QSize(600, 400) << ThumbnailPath::png_fast << 0u;
    QTest::newRow("PNG, interlaced: the fast reader") << QStringLiteral("interlaced png") << QSize(600, 400) << ThumbnailPath::png_fast << 0u;
    // Sizes at which the inverse DCT's scale is the same whether it leaves two or three times
    // the thumbnail.
    QTest::newRow("JPEG, small: decoded whole") << QStringLiteral("jpeg") << QSize(120, 90) << ThumbnailPath::jpeg << 1u;
    QTest::newRow("JPEG, 6.4x down: decoded at 1/2") << QStringLiteral("jpeg") << QSize(1600, 1200) << ThumbnailPath::jpeg << 2u;
    QTest::newRow("JPEG, 24x down: decoded at 1/8") << QStringLiteral("jpeg") << QSize(6000, 480) << ThumbnailPath::jpeg << 8u;
    QTest::newRow("GIF: Qt") << QStringLiteral("gif") << QSize(300, 200) << ThumbnailPath::qt << 0u;
    QTest::newRow("no picture: none") << QStringLiteral("text") << QSize() << ThumbnailPath::none << 0u;
}

// A benchmark counts the decoders that serve real files by what the thumbnail says.
void TestImageFormats::tells_the_decoder()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(ThumbnailPath, expected);
    QFETCH(unsigned int, jpeg_scale);
    const QByteArray path = *files_ / "cover.png";
    const auto grey_rows = [&](std::uint32_t y, unsigned char *row) {
        for (int x = 0; x < size.width() * 3; ++x)
            row[x] = static_cast<unsigned char>(x + int(y));
    };
    if (kind == QLatin1String("png") || kind == QLatin1String("interlaced png")) {
        QVERIFY(write_png_rows(path, png_header(size, SPNG_COLOR_TYPE_TRUECOLOR, 8, kind.startsWith(QLatin1String("interlaced"))), grey_rows));
    } else if (kind == QLatin1String("jpeg")) {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(encode_jpeg(JpegLayout{size}, [&](int y, JSAMPLE *row) { grey_rows(std::uint32_t(y), row); })) > 0);
    } else if (kind == QLatin1String("gif")) {
        QVERIFY(write_gif(path, std::uint16_t(size.width()), std::uint16_t(size.height())));
    } else {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture\n") > 0);
    }

    const Thumbnail thumbnail = image_thumbnail(path);

    QCOMPARE(thumbnail.image.isNull(), expected == ThumbnailPath::none);
    QCOMPARE(thumbnail.path, expected);
    QCOMPARE(thumbnail.jpeg_scale, jpeg_scale);
}

QTEST_MAIN(TestImageFormats)
#include "test_image_formats.moc"

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "child_peak_memory.h"
#include "fixture_directory.h"
#include "image_difference.h"
#include "image_thumbnail.h"
#include "jpeg_fixtures.h"
#include "photo_like_image.h"

#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

bool has_convert()
{
    return !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
}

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
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("convert")), arguments) == 0;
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

QByteArray read_file(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

// A smooth grey JPEG of `size` in `scans` progressive scans.
QByteArray many_scan_jpeg(QSize size, int scans, bool arithmetic)
{
    JpegLayout layout{size, JCS_GRAYSCALE, JCS_GRAYSCALE};
    layout.scans = scans;
    layout.arithmetic = arithmetic;
    return encode_jpeg(layout, [&](int y, JSAMPLE *row) {
        for (int x = 0; x < size.width(); ++x)
            row[x] = JSAMPLE((x / 16 + y / 16) & 0xff);
    });
}

} // namespace

class TestImageFormats : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void each_format_named_png_data();
    void each_format_named_png();
    void follows_the_screen_scale_data();
    void follows_the_screen_scale();
    void failures_data();
    void failures();
    void jpeg_memory_stays_flat();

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

    QTest::newRow("PNG") << QStringLiteral("png") << QSize(1000, 700) << false << QSize(250, 175);
    QTest::newRow("JPEG, 4x down, decoded whole") << QStringLiteral("jpeg") << QSize(1000, 700) << false << QSize(250, 175);
    QTest::newRow("JPEG, 12x down, decoded at 1/2") << QStringLiteral("jpeg") << QSize(3000, 2000) << false << QSize(250, 167);
    QTest::newRow("JPEG, 24x down, decoded at 1/8") << QStringLiteral("jpeg") << QSize(6000, 480) << false << QSize(250, 20);
    QTest::newRow("JPEG, tall, decoded at 1/4") << QStringLiteral("jpeg") << QSize(1500, 3000) << false << QSize(125, 250);
    QTest::newRow("JPEG, small: never enlarged") << QStringLiteral("jpeg") << QSize(120, 90) << false << QSize(120, 90);
    QTest::newRow("JPEG, grey") << QStringLiteral("grey jpeg") << QSize(1000, 1000) << false << QSize(250, 250);
    QTest::newRow("JPEG, progressive") << QStringLiteral("progressive jpeg") << QSize(2000, 1000) << false << QSize(250, 125);
    QTest::newRow("JPEG, CMYK") << QStringLiteral("cmyk jpeg") << QSize(800, 600) << false << QSize(250, 188);
    QTest::newRow("BMP") << QStringLiteral("bmp") << QSize(700, 1000) << false << QSize(175, 250);
    QTest::newRow("ICO, with transparency") << QStringLiteral("ico") << QSize(256, 200) << true << QSize(250, 195);
    QTest::newRow("WebP, lossless, with transparency") << QStringLiteral("webp") << QSize(1000, 700) << true << QSize(250, 175);
    // A GIF holds a palette: the nearest pixels of a 2x smaller board are all the first colour,
    // where any filter would mix in the second.
    QTest::newRow("GIF: the nearest pixel") << QStringLiteral("gif") << QSize(500, 300) << false << QSize(250, 150);
}

void TestImageFormats::each_format_named_png()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(bool, with_alpha);
    QFETCH(QSize, expected);
    if (!has_convert())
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

    QTest::newRow("JPEG") << QStringLiteral("jpeg");
    QTest::newRow("BMP") << QStringLiteral("bmp");
}

void TestImageFormats::follows_the_screen_scale()
{
    QFETCH(QString, format);
    const QString path = files_->path() + QStringLiteral("/wide.png");
    QVERIFY(write_image(photo_like_image(QSize(1000, 500), 0), format, path, files_->path()));

    const Thumbnail doubled = image_thumbnail(QFile::encodeName(path), 2.0);

    QCOMPARE(doubled.image.size(), QSize(500, 250));
    QCOMPARE(doubled.image.devicePixelRatio(), 2.0);
}

void TestImageFormats::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "%1" stands for the path

    QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("[Errno 2] No such file or directory: '%1'");
    QTest::newRow("a directory named *.png") << QStringLiteral("directory") << QStringLiteral("[Errno 21] Is a directory: '%1'");
    QTest::newRow("text, not an image") << QStringLiteral("text") << QStringLiteral("invalid signature");
    QTest::newRow("an empty file") << QStringLiteral("empty") << QStringLiteral("invalid signature");
    // Qt reads these, but they are recognised by a few letters that a text may start with too.
    QTest::newRow("XPM, a format not taken") << QStringLiteral("xpm") << QStringLiteral("invalid signature");
    QTest::newRow("PBM, a format not taken") << QStringLiteral("pbm") << QStringLiteral("invalid signature");
    QTest::newRow("JPEG cut in its data") << QStringLiteral("truncated jpeg") << QStringLiteral("Premature end of input file");
    QTest::newRow("JPEG cut in its header") << QStringLiteral("jpeg start") << QStringLiteral("Premature end of input file");
    QTest::newRow("JPEG bomb: a header of 65000 x 65000")
        << QStringLiteral("jpeg bomb") << QStringLiteral("image of 65000x65000 = 4225000000 pixels exceeds the limit of 134217728 pixels");
    QTest::newRow("progressive JPEG whose coefficients outgrow the bound")
        << QStringLiteral("progressive jpeg bomb")
        // 4:2:0: 1376 x 1376 blocks of luma, 688 x 688 of each chroma, 128 bytes each.
        << QStringLiteral("progressive image of 11000x11000 pixels needs 363528192 bytes, more than the limit of 134217728 bytes");
    // Each scan costs its blocks: 4096^2 grey is 262144 blocks, and the budget ends at the 128th.
    QTest::newRow("progressive JPEG of 160 scans over the work budget")
        << QStringLiteral("many scans") << QStringLiteral("image needs more decoding work than the limit of 1073741824 samples");
    QTest::newRow("arithmetic-coded JPEG of 160 scans over the work budget")
        << QStringLiteral("many arithmetic scans") << QStringLiteral("image needs more decoding work than the limit of 1073741824 samples");
    QTest::newRow("BMP bomb: a header of 30000 x 30000") << QStringLiteral("bmp bomb") << QStringLiteral("Unable to read image data");
    QTest::newRow("BMP header of 12000 x 12000: more pixels than the bound")
        << QStringLiteral("bmp over pixels") << QStringLiteral("image of 12000x12000 = 144000000 pixels exceeds the limit of 134217728 pixels");
    QTest::newRow("BMP within the pixel bound, decoded whole over the memory bound")
        << QStringLiteral("bmp over allocation")
        << QStringLiteral("image of 10000x10000 pixels needs 400000000 bytes, more than the limit of 134217728 bytes");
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
    } else if (kind == QLatin1String("many scans")) {
        make_file(path, many_scan_jpeg(QSize(4096, 4096), 160, false));
    } else if (kind == QLatin1String("many arithmetic scans")) {
        make_file(path, many_scan_jpeg(QSize(4096, 4096), 160, true));
    } else if (kind == QLatin1String("bmp bomb")) {
        make_file(path, with_bmp_size(30000, 30000));
    } else if (kind == QLatin1String("bmp over allocation")) {
        // 100 million pixels are within the pixel bound, but Qt would allocate 400 MB for them.
        make_file(path, with_bmp_size(10000, 10000));
    } else if (kind == QLatin1String("bmp over pixels")) {
        make_file(path, with_bmp_size(12000, 12000));
    }

    const Thumbnail thumbnail = image_thumbnail(path);

    QVERIFY(thumbnail.image.isNull());
    QCOMPARE(thumbnail.failure, expected.contains(QLatin1String("%1")) ? expected.arg(QFile::decodeName(path)) : expected);
}

// A photo-sized JPEG decoded whole would take 36 MB; streamed, only the rows of the filter's
// window are held.
void TestImageFormats::jpeg_memory_stays_flat()
{
    const QString path = files_->path() + QStringLiteral("/photo.png");
    QVERIFY(write_image(photo_like_image(QSize(4000, 3000), 20), QStringLiteral("jpeg"), path, files_->path()));

    const ChildRun run = run_in_child([&] { return !image_thumbnail(QFile::encodeName(path)).image.isNull(); });

    QVERIFY2(run.growth_kib >= 0, "the child did not report");
    QVERIFY(run.succeeded);
    QVERIFY2(run.growth_kib < 12 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(run.growth_kib)));
}

QTEST_MAIN(TestImageFormats)
#include "test_image_formats.moc"

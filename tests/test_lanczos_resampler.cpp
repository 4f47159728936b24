// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// A picture no larger than the thumbnail is shown as it is: every pixel of the thumbnail is the
// source pixel at its place, in every sample layout, whichever build of the loops runs.

#include "preview/resample/lanczos_resampler.h"

#include <QTest>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A noisy opaque picture: neighbouring samples differ a lot, so a filter that let any of them
// into a pixel, or a row or column taken from beside its place, would show.
unsigned sample_at(int x, int y, int c, int bits)
{
    const unsigned mixed = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(c) * 97u;
    return bits == 16 ? (mixed >> 7) & 0xffffu : (mixed >> 11) & 0xffu;
}

} // namespace

class TestLanczosResampler : public QObject
{
    Q_OBJECT

private slots:
    void own_size_is_shown_pixel_for_pixel_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QSize>("size");
        QTest::newRow("grey 8-bit") << 1 << 8 << QSize(37, 23);
        QTest::newRow("grey+alpha 8-bit") << 2 << 8 << QSize(37, 23);
        QTest::newRow("RGB 8-bit") << 3 << 8 << QSize(37, 23);
        QTest::newRow("RGBA 8-bit") << 4 << 8 << QSize(37, 23);
        QTest::newRow("RGB 16-bit") << 3 << 16 << QSize(37, 23);
        QTest::newRow("RGBA 16-bit") << 4 << 16 << QSize(37, 23);
        QTest::newRow("one pixel") << 3 << 8 << QSize(1, 1);
        QTest::newRow("one column") << 3 << 8 << QSize(1, 250);
        QTest::newRow("the largest thumbnail") << 4 << 8 << QSize(250, 250);
    }

    void own_size_is_shown_pixel_for_pixel()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(QSize, size);
        const bool alpha = channels % 2 == 0;
        LanczosResampler resampler(size, size, LanczosResampler::Channels(channels), bits);
        const std::size_t bytes = std::size_t(bits / 8);
        std::vector<unsigned char> row(std::size_t(size.width()) * std::size_t(channels) * bytes);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                for (int c = 0; c < channels; ++c) {
                    // Alpha opaque: premultiplying leaves the colours as they are.
                    const unsigned value = alpha && c == channels - 1 ? (bits == 16 ? 0xffffu : 0xffu) : sample_at(x, y, c, bits);
                    const std::size_t at = (std::size_t(x) * std::size_t(channels) + std::size_t(c)) * bytes;
                    if (bits == 16) {
                        const auto wide = std::uint16_t(value);
                        std::memcpy(&row[at], &wide, 2);
                    } else {
                        row[at] = std::uint8_t(value);
                    }
                }
            }
            resampler.add_row(row.data());
        }
        const QImage image = resampler.take_image();
        QCOMPARE(image.size(), size);
        // A 16-bit sample shows as the nearest of the 256 levels: (v * 255 + 32767) / 65535.
        const auto shown = [bits](unsigned value) { return bits == 16 ? (value * 255 + 32767) / 65535 : value; };
        for (int y = 0; y < size.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const bool grey = channels <= 2;
                const QRgb expected = qRgb(int(shown(sample_at(x, y, 0, bits))), int(shown(sample_at(x, y, grey ? 0 : 1, bits))),
                                           int(shown(sample_at(x, y, grey ? 0 : 2, bits))));
                if (line[x] != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2 is %3, not %4")
                                         .arg(x).arg(y).arg(line[x], 8, 16, QLatin1Char('0')).arg(expected, 8, 16, QLatin1Char('0'))));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLanczosResampler)
#include "test_lanczos_resampler.moc"

// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The filter taps a thread keeps for the next preview are always the taps of the sizes asked for.

#include "preview/resample/lanczos_kernel.h"

#include <QTest>

#include <vector>

namespace {

struct TapsAsked
{
    int input_size;
    double input_extent;
    int output_size;
};

bool same_taps(const LanczosTaps &a, const LanczosTaps &b)
{
    return a.first == b.first && a.count == b.count && a.stride == b.stride && a.weights == b.weights
           && a.lane_weights == b.lane_weights;
}

} // namespace

class TestLanczosKernel : public QObject
{
    Q_OBJECT

private slots:
    // Each request differs from the one before in one size only, and the first comes again after
    // more requests than are kept: a kept set of taps that answered for other sizes would differ.
    void shared_taps_are_those_of_their_sizes()
    {
        const std::vector<TapsAsked> asked = {
            {1000, 1000.0, 250}, {1000, 1000.0, 375}, {1000, 999.5, 375}, {1001, 999.5, 375},
            {1000, 1000.0, 250}, {750, 750.0, 250},   {751, 750.0, 250},  {751, 750.25, 250},
            {1000, 1000.0, 375}, {1000, 1000.0, 250},
        };
        for (const TapsAsked &taps : asked) {
            const auto shared = shared_lanczos_taps(taps.input_size, taps.input_extent, taps.output_size);
            QVERIFY(shared);
            QVERIFY2(same_taps(*shared, lanczos_taps(taps.input_size, taps.input_extent, taps.output_size)),
                     qPrintable(QStringLiteral("%1 over %2 to %3").arg(taps.input_size).arg(taps.input_extent).arg(taps.output_size)));
        }
    }

    void the_same_sizes_share_one_set_of_taps()
    {
        const auto first = shared_lanczos_taps(3000, 3000.0, 250);
        QCOMPARE(shared_lanczos_taps(3000, 3000.0, 250).get(), first.get());
    }
};

QTEST_GUILESS_MAIN(TestLanczosKernel)
#include "test_lanczos_kernel.moc"

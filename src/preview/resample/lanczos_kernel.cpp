// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/resample/lanczos_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

// The Lanczos-3 kernel: 1 at the centre and 0 from a distance of 3 outward, where the weight's
// formula would otherwise run on.
double lanczos3(double x)
{
    // The formula's 0/0 at the centre is its limit, 1.
    if (x == 0.0)
        return 1.0;
    if (std::abs(x) >= 3.0)
        return 0.0;
    const double pi_x = std::numbers::pi * x;
    return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

} // namespace

int LanczosTaps::widest() const
{
    // With no output pixels the widest is taken as 1, so the stride still rounds up to one whole
    // group.
    return count.empty() ? 1 : *std::max_element(count.begin(), count.end());
}

LanczosTaps lanczos_taps(int input_size, double input_extent, int output_size)
{
    // Shrinking 400 pixel widths to 100 gives scale 4, widening 4 and support 12 input pixels on
    // each side. Enlarging keeps widening at 1, the plain 3-pixel kernel.
    const double scale = input_extent / output_size;
    const double widening = std::max(scale, 1.0);
    const double support = 3.0 * widening;
    // Room for the widest window the support could cover; trimmed below to the widest that came
    // out, which is often a group narrower (24 taps at 4x down, not 25).
    const int room = int(std::ceil(2.0 * support)) + 1;
    LanczosTaps taps;
    taps.first.resize(std::size_t(output_size));
    taps.count.resize(std::size_t(output_size));
    std::vector<double> weights(std::size_t(output_size) * std::size_t(room), 0.0);
    for (int i = 0; i < output_size; ++i) {
        // Output pixel 0 at scale 4 is centred at input position 2.0. With support 12, start is
        // int(-9.5), clamped to 0, and stop is int(14.5) = 14.
        const double centre = (i + 0.5) * scale;
        const int start = std::min(std::max(int(centre - support + 0.5), 0), input_size - 1);
        // Every output reads at least one pixel, and never more than its row of `room` weights
        // holds.
        int stop = std::clamp(std::min(int(centre + support + 0.5), input_size), start + 1, start + room);
        double *row = weights.data() + std::size_t(i) * std::size_t(room);
        double total = 0.0;
        for (int j = start; j < stop; ++j)
            total += row[j - start] = lanczos3((j + 0.5 - centre) / widening);
        // Weights summing to zero would divide by zero, so the pixel at `start` is taken alone.
        if (total == 0.0) {
            row[0] = total = 1.0;
            stop = start + 1;
        }
        for (int j = start; j < stop; ++j)
            row[j - start] /= total;
        taps.first[std::size_t(i)] = start;
        taps.count[std::size_t(i)] = stop - start;
    }
    // A widest window of 24 taps keeps a stride of 24, while 25 taps would give 32. Weights past
    // each pixel's count stay zero.
    taps.stride = round_up(taps.widest(), LanczosTaps::group);
    taps.weights.assign(std::size_t(output_size) * std::size_t(taps.stride), 0.0f);
    for (int i = 0; i < output_size; ++i)
        for (int t = 0; t < taps.count[std::size_t(i)]; ++t)
            taps.weights[std::size_t(i) * std::size_t(taps.stride) + std::size_t(t)] =
                float(weights[std::size_t(i) * std::size_t(room) + std::size_t(t)]);
    taps.lane_weights.resize(taps.weights.size() * LanczosTaps::lanes);
    for (std::size_t k = 0; k < taps.weights.size(); ++k)
        std::fill_n(taps.lane_weights.begin() + std::ptrdiff_t(k * LanczosTaps::lanes), LanczosTaps::lanes,
                    taps.weights[k]);
    return taps;
}

std::shared_ptr<const LanczosTaps> shared_lanczos_taps(int input_size, double input_extent, int output_size)
{
    struct Kept
    {
        int input_size = 0;
        double input_extent = 0.0;
        int output_size = 0;
        std::shared_ptr<const LanczosTaps> taps;
    };
    // Four entries per thread, so no locking is needed. Entries match only on exactly equal
    // arguments, the extent included.
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t oldest = 0;
    for (const Kept &entry : kept)
        if (entry.taps && entry.input_size == input_size && entry.input_extent == input_extent
            && entry.output_size == output_size)
            return entry.taps;
    auto taps = std::make_shared<const LanczosTaps>(lanczos_taps(input_size, input_extent, output_size));
    // The oldest entry is replaced even if it was just hit: a hit does not renew an entry.
    kept[oldest] = Kept{input_size, input_extent, output_size, taps};
    oldest = (oldest + 1) % kept.size();
    return taps;
}

#include "imaging/PatchBound.hpp"

#include "base/SplitMix64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace corvane;

namespace {

constexpr float kNoStop = std::numeric_limits<float>::infinity();

// The patch distance as the filler defines it, in double: rows from the top,
// pixels from the left, (dR² + dG²) + dB².
double exactDistance(const std::vector<float>& a, const std::vector<float>& b, std::int64_t stride, std::int64_t span,
                     std::int64_t rows) {
    double sum = 0;
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < span; ++x)
            for (std::int64_t c = 0; c < 3; ++c) {
                const double d = double(a[static_cast<std::size_t>(y * stride + x * 4 + c)]) - b[static_cast<std::size_t>(y * stride + x * 4 + c)];
                sum += d * d;
            }
    return sum;
}

std::vector<std::uint16_t> inSteps(const std::vector<float>& colours) {
    std::vector<std::uint16_t> out(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) out[i] = patchbound::toSteps(colours[i]);
    return out;
}

} // namespace

// The bound must never exceed the distance (beyond the search's margin), or
// the search would rule out a match that should have won; and it should be
// close, or it rules out nothing.
TEST(PatchBound, StaysBelowTheDistanceForEverySizeAndCloseToIt) {
    const std::int64_t stride = 9 * 4;  // rows of 8 pixels and one more, as in a level
    SplitMix64 rng{42};
    for (int trial = 0; trial < 4000; ++trial) {
        const std::int64_t span = 1 + trial % 7, rows = 1 + (trial / 7) % 7;
        const float spread = trial % 3 == 0 ? 0.003f : trial % 3 == 1 ? 0.05f : 1.0f;
        std::vector<float> a(static_cast<std::size_t>(stride * 8)), b(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = rng.unitFloat();
            b[i] = std::clamp(a[i] + (rng.unitFloat() - 0.5f) * spread, 0.0f, 1.0f);
            if (i % 4 == 3) a[i] = 1.0f, b[i] = 0.0f;  // the fourth value (source flags) never counts
        }
        const std::vector<std::uint16_t> qa = inSteps(a), qb = inSteps(b);
        const double exact = exactDistance(a, b, stride, span, rows);
        const double bound = double(patchbound::kernel()(qa.data(), qb.data(), stride, span, rows, kNoStop)) *
                             double(patchbound::kStepUnit);
        ASSERT_LE(bound * (1.0 - 1e-4), exact) << "trial " << trial;
        if (spread == 1.0f) {
            EXPECT_GT(bound, 0.9 * exact) << "trial " << trial;
        }
    }
}

TEST(PatchBound, StopsOnceTheSumReachesTheStop) {
    const std::int64_t stride = 9 * 4;
    std::vector<float> white(static_cast<std::size_t>(stride * 8), 1.0f), black(white.size(), 0.0f);
    const std::vector<std::uint16_t> qa = inSteps(white), qb = inSteps(black);
    // Every row adds 21 squares of 16382 steps; a stop below one row ends after the first.
    const float row = 21.0f * 16382.0f * 16382.0f;
    EXPECT_FLOAT_EQ(patchbound::kernel()(qa.data(), qb.data(), stride, 7, 7, row / 2), row);
    EXPECT_FLOAT_EQ(patchbound::kernel()(qa.data(), qb.data(), stride, 7, 7, kNoStop), 7 * row);
    // Equal colours: nothing to add, whatever the rounding.
    EXPECT_EQ(patchbound::kernel()(qa.data(), qa.data(), stride, 7, 7, kNoStop), 0.0f);
}

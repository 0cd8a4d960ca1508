/*
 * Checks finiteQuantile, which picks a quantile from the finite values that a list of indices
 * selects, against answers that are easy to verify. Small hand-written cases pin down the rank
 * rule and the edge cases. Large pseudo-random sets are then compared with a plain selection on a
 * filtered copy, with two different thread arguments. Comparisons are exact, since the result has
 * to be one of the input floats and not an interpolation.
 */
#include "imaging/FiniteQuantile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace corvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What sorting the finite values would put at the quantile's position.
std::optional<float> bySorting(const std::vector<float>& values, const std::vector<std::int32_t>& indices, double fraction) {
    std::vector<float> finite;
    for (std::int32_t i : indices)
        if (std::isfinite(values[static_cast<std::size_t>(i)])) finite.push_back(values[static_cast<std::size_t>(i)]);
    // Has to come before the rank is worked out: with no elements, size() - 1 would wrap round to
    // a huge index.
    if (finite.empty()) return std::nullopt;
    // Four values at 0.75 give floor(3.0) = 3, the largest; three values at 1.0 give 3, which the
    // min pulls back to index 2.
    const std::size_t at = std::min(finite.size() - 1, static_cast<std::size_t>(std::floor(fraction * double(finite.size()))));
    std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(at), finite.end());
    return finite[at];
}

std::vector<std::int32_t> all(std::size_t n) {
    std::vector<std::int32_t> indices(n);
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

TEST(FiniteQuantile, PicksWhatASortWouldPick) {
    struct Case {
        const char* name;
        std::vector<float> values;
        double fraction;
        std::optional<float> expected;
    };
    // The rank counts finite values only: the infinities case keeps 1, 2 and 3, and floor(0.5 * 3)
    // = 1 picks 2.
    const std::vector<Case> cases = {
        {"nothing", {}, 0.75, std::nullopt},
        {"only infinite and NaN", {kInf, -kInf, kNaN}, 0.75, std::nullopt},
        {"one value", {0.25f}, 0.75, 0.25f},
        {"upper quartile of four", {4, 1, 3, 2}, 0.75, 4.0f},
        {"infinities left out", {kInf, 1, kNaN, 2, 3, kInf}, 0.5, 2.0f},
        {"negatives and zeros", {-2, 0.0f, -0.5f, 3, -0.0f}, 0.25, -0.5f},
        {"neighbouring floats", {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)}, 0.5, 1.0f},
        {"fraction 1 takes the largest", {5, 9, 7}, 1.0, 9.0f},
    };
    for (const Case& c : cases) {
        const auto indices = all(c.values.size());
        EXPECT_EQ(finiteQuantile(c.values.data(), indices.data(), indices.size(), c.fraction), c.expected) << c.name;
    }
}

TEST(FiniteQuantile, MatchesNthElementOnLargeSetsWithAnyThreadCount) {
    // The fixed seed repeats the same sets on every run, so a failing round can be reproduced.
    std::mt19937 random(99);
    for (int round = 0; round < 12; ++round) {
        // Spread-out values, values packed into a few floats, and many repeats:
        // the cases where one counting pass alone cannot tell them apart.
        const std::size_t n = 1000 + random() % 200000;
        std::vector<float> values(n);
        for (float& v : values) {
            switch (round % 3) {
            case 0: v = std::ldexp(float(random() % 100000) / 100000.0f, int(random() % 40) - 20); break;
            // Floats near 0.0024 lie about 2.3e-10 apart, so these 64 steps collapse into roughly
            // 28 adjacent values.
            case 1: v = 0.0024f + float(random() % 64) * 1e-10f; break;
            default: v = float(random() % 3); break;
            }
            if (random() % 50 == 0) v = kInf;
        }
        // Every other index, as the filler reads only its targets.
        std::vector<std::int32_t> indices;
        // The start alternates between 0 and 1, so over the twelve rounds each kind of value meets
        // both offsets twice.
        for (std::size_t i = round % 2; i < n; i += 2) indices.push_back(static_cast<std::int32_t>(i));
        const double fraction = 0.75;
        const auto expected = bySorting(values, indices, fraction);
        EXPECT_EQ(finiteQuantile(values.data(), indices.data(), indices.size(), fraction, 1), expected) << round;
        EXPECT_EQ(finiteQuantile(values.data(), indices.data(), indices.size(), fraction, 0), expected) << round;
    }
}

} // namespace
} // namespace corvane

/*
 * Pins the generator to known outputs for one seed and checks the ranges of the draws built on it,
 * including bounds of 0.
 */
#include "base/SplitMix64.hpp"

#include <gtest/gtest.h>

using namespace corvane;

TEST(SplitMix64, FollowsThePublishedSequence) {
    SplitMix64 rng{1234567};
    EXPECT_EQ(rng.next(), 6457827717110365317ULL);
    EXPECT_EQ(rng.next(), 3203168211198807973ULL);
    EXPECT_EQ(rng.next(), 9817491932198370423ULL);
}

TEST(SplitMix64, DrawsStayInTheirRanges) {
    SplitMix64 rng{42};
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(rng.index(0), 0u);
        EXPECT_LT(rng.index(7), 7u);
        std::int64_t o = rng.offset(3);
        EXPECT_GE(o, -3);
        EXPECT_LE(o, 3);
        EXPECT_EQ(rng.offset(0), 0);
        float u = rng.unitFloat();
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
    // The float is the top 24 bits of the next value.
    SplitMix64 a{9}, b{9};
    // 16777216 is 2^24, so the largest result is 16777215 / 16777216, which a float holds exactly,
    // below 1.
    EXPECT_EQ(a.unitFloat(), static_cast<float>(b.next() >> 40) / 16777216.0f);
}

/*
 * Checks that sorting gradient stops is stable and leaves their positions as they were.
 */
#include "vector/GradientStops.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Red serves as a label that tells stops with equal positions apart.
GradientStop stop(float r, float position) { return GradientStop{ColorValue{r, 0, 0, 1}, position}; }

TEST(GradientStops, SortsByPositionKeepingTheOrderOfEqualOnes) {
    std::vector<GradientStop> stops = {stop(0.1f, 0.5f), stop(0.2f, 0.0f), stop(0.3f, 0.5f), stop(0.4f, -1.0f),
                                       stop(0.5f, 2.0f), stop(0.6f, 0.5f)};
    sortGradientStops(stops);
    // The three stops at 0.5 keep their input order 0.1, 0.3, 0.6, which an unstable sort would
    // not guarantee.
    const float expectedRed[] = {0.4f, 0.2f, 0.1f, 0.3f, 0.6f, 0.5f};
    ASSERT_EQ(stops.size(), 6u);
    for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(stops[i].color.r, expectedRed[i]) << i;
    EXPECT_EQ(stops[0].position, -1.0f);  // positions are not clamped
    EXPECT_EQ(stops[5].position, 2.0f);

    std::vector<GradientStop> none;
    sortGradientStops(none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace corvane

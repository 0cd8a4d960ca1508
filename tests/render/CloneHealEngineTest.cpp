/*
 * Checks the average colour that regionAverageColor gives for an image: opaque, partly
 * transparent, cropped, and without bounds. Pictures are built from 8-bit pixels, while the
 * averages come back as four numbers from 0 to 1 in an optional that stays empty when there is
 * nothing to average over.
 */
#include "render/CloneHealEngine.hpp"

#include "render/EnhanceTestImages.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CloneHealEngineTest, AverageOfARegion) {
    CloneHealEngine engine;
    auto red = engine.regionAverageColor(test::solidPicture(8, 6, {255, 0, 0, 255}));
    ASSERT_TRUE(red);
    EXPECT_NEAR((*red)[0], 1, 1e-4);
    EXPECT_NEAR((*red)[1], 0, 1e-4);
    EXPECT_NEAR((*red)[2], 0, 1e-4);
    EXPECT_NEAR((*red)[3], 1, 1e-4);

    // Half of the pixels transparent: half the alpha.
    Image half = test::pictureOf(4, 4, [](int x, int) -> std::array<std::uint8_t, 4> {
        return x < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    auto halfAverage = engine.regionAverageColor(half);
    ASSERT_TRUE(halfAverage);
    EXPECT_NEAR((*halfAverage)[3], 0.5, 1e-4);

    // A region cropped out of a larger picture is measured alone.
    Image twoTone = test::pictureOf(10, 10, [](int x, int) -> std::array<std::uint8_t, 4> {
        // Columns 0 to 4 are green and 5 to 9 blue, so a measurement that strayed past the crop
        // would raise the blue value above 0.
        return x < 5 ? std::array<std::uint8_t, 4>{0, 255, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    });
    auto green = engine.regionAverageColor(twoTone.cropped(Rect{0, 0, 5, 10}));
    ASSERT_TRUE(green);
    EXPECT_NEAR((*green)[1], 1, 1e-4);
    EXPECT_NEAR((*green)[2], 0, 1e-4);
}

TEST(CloneHealEngineTest, NoAverageWithoutABoundedRegion) {
    CloneHealEngine engine;
    EXPECT_FALSE(engine.regionAverageColor(Image{}));
    EXPECT_FALSE(engine.regionAverageColor(constantColor(ColorValue{1, 0, 0, 1})));
}

} // namespace
} // namespace corvane

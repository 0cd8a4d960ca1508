#include "render/SafeArea.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

struct SafeAreaCase {
    double w, h;
    SafeArea expected;
};

TEST(SafeAreaTest, InsetsFollowTheAspectRatio) {
    const SafeAreaCase cases[] = {
        {1080, 1920, {64.8, 268.8, 950.4, 1267.2}},  // story: the tall row
        {1080, 1350, {54, 81, 972, 1161}},           // portrait post
        {1080, 1080, {54, 54, 972, 972}},            // square
        {650, 1000, {32.5, 60, 585, 860}},           // exactly 0.65 belongs to the middle row
        {950, 1000, {47.5, 50, 855, 900}},           // exactly 0.95 belongs to the wide row
        {1920, 1080, {96, 54, 1728, 972}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        SafeArea s = safeAreaRect(c.w, c.h);
        EXPECT_DOUBLE_EQ(s.x, c.expected.x);
        EXPECT_DOUBLE_EQ(s.y, c.expected.y);
        EXPECT_DOUBLE_EQ(s.width, c.expected.width);
        EXPECT_DOUBLE_EQ(s.height, c.expected.height);
    }
}

TEST(SafeAreaTest, DegenerateCanvasesGiveNoInsetsAndNoNegativeSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(safeAreaRect(0, 500), (SafeArea{0, 0, 0, 500}));
    EXPECT_EQ(safeAreaRect(-20, 500), (SafeArea{0, 0, 0, 500}));
    EXPECT_EQ(safeAreaRect(300, -1), (SafeArea{0, 0, 300, 0}));
    EXPECT_EQ(safeAreaRect(nan, 100), (SafeArea{0, 0, 0, 100}));
    SafeArea unbounded = safeAreaRect(inf, 100);
    EXPECT_EQ(unbounded.width, 0);  // inf - inf is not a number, which becomes 0
}

} // namespace
} // namespace corvane

/*
 * Checks the conversion from double to float: values past the float range become infinity of the
 * same sign, those within it equal the float literal, and NaN stays NaN.
 */
#include "base/Numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(NumericTest, NarrowingBeyondTheFloatRangeGivesSignedInfinity) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct {
        double value;
        float narrowed;
    } cases[] = {{1e39, inf}, {-1e39, -inf}, {1e300, inf}, {0.1, 0.1f}, {3e38, 3e38f}, {-2.5, -2.5f}};
    for (auto& c : cases) EXPECT_EQ(narrowedToFloat(c.value), c.narrowed) << c.value;
    EXPECT_TRUE(std::isnan(narrowedToFloat(std::nan(""))));
}

} // namespace
} // namespace corvane

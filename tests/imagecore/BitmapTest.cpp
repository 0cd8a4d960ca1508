#include "base/McpToolError.hpp"
#include "imagecore/Bitmap.hpp"
#include "model/SizeLimits.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace corvane {
namespace {

TEST(BitmapTest, RefusesNegativeAndOverLimitSizesBeforeAllocating) {
    struct Case {
        int width, height;
    } refused[] = {
        {-1, 4}, {4, -1}, {-1, -1},
        {INT_MIN, INT_MIN},  // multiplies to a small positive number when wrapped
        {static_cast<int>(maxBitmapSide) + 1, 1},
        {1, static_cast<int>(maxBitmapSide) + 1},
        {20000, 20000},  // each side fits, the area does not
        {INT_MAX, INT_MAX},
    };
    for (const Case& c : refused) {
        try {
            Bitmap bitmap(c.width, c.height);
            ADD_FAILURE() << c.width << "x" << c.height << " was allocated";
        } catch (const McpToolError& e) {
            EXPECT_NE(e.message().find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos)
                << e.message();
            EXPECT_NE(e.message().find("at most 32767 px a side and 268 MP"), std::string::npos) << e.message();
        }
    }
}

TEST(BitmapTest, EmptyAndLongThinBitmapsAreMade) {
    const Bitmap none(0, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.pixels.empty());
    // A long line of text may be wider than any canvas.
    const Bitmap strip(static_cast<int>(maxBitmapSide), 1);
    EXPECT_EQ(strip.pixels.size(), static_cast<std::size_t>(maxBitmapSide) * 4);
    const Bitmap small(3, 2);
    EXPECT_EQ(small.pixels.size(), 24u);
}

} // namespace
} // namespace corvane

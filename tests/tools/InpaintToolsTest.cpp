// The size checks of inpaint_layer on sizes no decoder hands over, and the
// padding clamp on values the reply cannot show.
#include "tools/InpaintTools.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(InpaintSizeChecks, PixelBudgetAllowsExactlyThreeHundredMegapixels) {
    EXPECT_FALSE(inpaint::pixelBudgetRefusal(300'000'000).has_value());
    EXPECT_EQ(inpaint::pixelBudgetRefusal(20000LL * 16000).value_or(""),
              "this layer's pixels are ~320 MP — over the 300 MP budget; downscale first");
}

TEST(InpaintSizeChecks, MemoryNeedIsRefusedOverSixTenthsOfWhatTheProcessMayUse) {
    // 100 MP needs 4 GB for the picture alone.
    const double need = inpaint::fillMemoryNeed(100'000'000, 0);
    EXPECT_DOUBLE_EQ(need, 4e9);
    EXPECT_GT(inpaint::fillMemoryNeed(100'000'000, 1'000'000), need);
    EXPECT_FALSE(inpaint::memoryRefusal(need, 8'000'000'000ULL).has_value());
    EXPECT_EQ(inpaint::memoryRefusal(need, 4'000'000'000ULL).value_or(""),
              "this layer's pixels need ~4.0 GB to fill — over the 2.4 GB this machine allows; downscale first");
    // Unknown memory: the fill is tried.
    EXPECT_FALSE(inpaint::memoryRefusal(need, 0).has_value());
}

TEST(InpaintSizeChecks, PaddingIsClampedBeforeItIsTruncated) {
    struct Case {
        std::optional<double> value;
        std::int64_t padding;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 6}, {-3, 0}, {2.9, 2}, {64.9, 64}, {100, 64}, {1e300, 64}, {-1e300, 0}})
        EXPECT_EQ(inpaint::clampedPadding(c.value), c.padding) << c.value.value_or(-1);
}

} // namespace
} // namespace corvane

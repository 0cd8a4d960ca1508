#include "render/ExportVariant.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace corvane {
namespace {

// Each column x holds the value x (mod 256) in red, each row y in green.
Bitmap coordinates(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 0, p[3] = 255;
        }
    return b;
}

TEST(AspectFillResize, WideSourceKeepsItsMiddle) {
    const Bitmap src = coordinates(1000, 500);
    const Bitmap out = aspectFillResize(src, 500, 500);
    ASSERT_EQ(out.width, 500);
    ASSERT_EQ(out.height, 500);
    // Scale 1: the crop starts at column 250.
    EXPECT_EQ(out.at(0, 0)[0], 250 % 256);
    EXPECT_EQ(out.at(10, 7)[0], 260 % 256);
    EXPECT_EQ(out.at(10, 7)[1], 7);
}

TEST(AspectFillResize, UpscaleCutsTheMiddleBand) {
    Bitmap src(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            std::uint8_t* p = src.at(x, y);
            const std::uint8_t v = y < 50 ? 0 : 255;  // dark top half, light bottom half
            p[0] = p[1] = p[2] = v, p[3] = 255;
        }
    const Bitmap out = aspectFillResize(src, 200, 50);
    ASSERT_EQ(out.width, 200);
    ASSERT_EQ(out.height, 50);
    // The 200 × 200 scaled picture loses 75 rows at the top and bottom: its
    // band of rows 75...124 is dark over its first half, light over its second.
    EXPECT_LT(out.at(100, 5)[0], 10);
    EXPECT_GT(out.at(100, 44)[0], 245);
}

TEST(AspectFillResize, NonPositiveSizesReturnTheInput) {
    const Bitmap src = coordinates(30, 20);
    for (auto [w, h] : {std::pair{0.0, 10.0}, std::pair{10.0, -1.0}}) {
        const Bitmap out = aspectFillResize(src, w, h);
        EXPECT_EQ(out.width, 30);
        EXPECT_EQ(out.pixels, src.pixels);
    }
    EXPECT_TRUE(aspectFillResize(Bitmap(), 10, 10).empty());
}

TEST(AspectFillResize, TransparentEdgesStayPremultiplied) {
    Bitmap src(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) {
            std::uint8_t* p = src.at(x, y);
            p[0] = 255, p[3] = 255;
        }
    const Bitmap out = aspectFillResize(src, 97, 97);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) ASSERT_LE(out.pixels[i], out.pixels[i + 3]);
}

TEST(ExportVariant, IdentityIsTheId) {
    const ExportVariant a{"a", "One", 100, 100, ExportFormat::png, "_1"};
    const ExportVariant a2{"a", "Other", 300, 50, ExportFormat::jpeg, "_2"};
    const ExportVariant b{"b", "One", 100, 100, ExportFormat::png, "_1"};
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    std::unordered_set<ExportVariant> set{a, a2, b};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace corvane

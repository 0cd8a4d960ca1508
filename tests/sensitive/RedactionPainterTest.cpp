/*
 * Paints over regions of small synthetic pictures with solid, pixelate and blur styles and checks
 * the result pixel by pixel. Each test turns a bitmap into an image, hands it to the painter with
 * a list of boxes, and renders the result back to straight-alpha bytes for comparison with the
 * source. The checks cover what is painted, what must stay untouched outside the boxes, and which
 * boxes are reported as painted or skipped. Box positions count from the top left, and helper
 * ranges leave out their right and bottom ends.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "sensitive/RedactionPainter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane {
namespace {

// A picture whose every pixel differs from its neighbours: red follows x,
// green follows y, so a moved or kept pixel is easy to tell.
Bitmap ramp(int width, int height, std::uint8_t alpha = 255) {
    Bitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out.at(x, y);
            // The values wrap at 256, but as 7 and 5 are odd, a column or row value repeats only
            // after 256 steps.
            p[0] = static_cast<std::uint8_t>((x * 7) % 256), p[1] = static_cast<std::uint8_t>((y * 5) % 256), p[2] = 90, p[3] = alpha;
        }
    return out;
}

// Renders the whole extent, so for these images, which start at 0,0, a pixel keeps the coordinates
// it had in the source bitmap.
Bitmap pixels(const Image& image) {
    return RenderContext().render(image, RenderContext::integralExtent(image), AlphaMode::straight);
}

// Returned as ints, so that one comparison covers all four channels and a failure prints numbers
// rather than characters.
std::array<int, 4> at(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The loop follows the size of a, so b must be at least as large.
bool sameOutside(const Bitmap& a, const Bitmap& b, int x0, int y0, int x1, int y1) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
            if (at(a, x, y) != at(b, x, y)) return false;
        }
    return true;
}

// Lengths of the runs of equal pixels along one row, from x0 to x1.
std::vector<int> runs(const Bitmap& b, int y, int x0, int x1) {
    // Starts at 1 for the pixel at x0 itself, so x1 must lie beyond x0; the lengths then add up to
    // x1 - x0.
    std::vector<int> out{1};
    for (int x = x0 + 1; x < x1; ++x) {
        if (at(b, x, y) == at(b, x - 1, y))
            ++out.back();
        else
            out.push_back(1);
    }
    return out;
}

TEST(RedactionPainter, SolidFillIsOpaqueAndLeavesTheRestAlone) {
    const Bitmap source = ramp(60, 40);
    const Image image = imageFromBitmap(source, AlphaMode::straight);
    // The colour has an alpha of 0.2, yet the patch must come out at 255: a see-through fill would
    // leave the covered content readable.
    RedactionResult result = redactRegions(image, {{10, 5, 20, 10}}, RedactionStyle::solid(ColorValue{1, 0, 0, 0.2f}));
    ASSERT_EQ(result.painted.size(), 1u);
    EXPECT_TRUE(result.skipped.empty());
    const Bitmap out = pixels(result.image);
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x) ASSERT_EQ(at(out, x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;
    EXPECT_TRUE(sameOutside(out, source, 10, 5, 30, 15));
}

TEST(RedactionPainter, RegionsAreClippedSnappedOrSkippedAndReportedAsGiven) {
    const Bitmap source = ramp(50, 50);
    const Image image = imageFromBitmap(source, AlphaMode::straight);
    // Spans 40..60 by -5..5, of which only 40..50 by 0..5 lies in the picture.
    const PixelBox halfOutside{40, -5, 20, 10};
    const PixelBox outside{100, 100, 10, 10};
    const PixelBox zeroWide{5, 5, 0, 10};
    const PixelBox thin{20.2, 20, 0.3, 5};
    const PixelBox negative{10, 40, -5, -5};  // covers 5..10 x 35..40
    const PixelBox notFinite{std::nan(""), 0, 5, 5};
    RedactionResult result = redactRegions(image, {halfOutside, outside, zeroWide, thin, negative, notFinite},
                                           RedactionStyle::solid(ColorValue{0, 0, 0, 1}));
    // The boxes come back in the order given and with their original numbers, not the clipped or
    // snapped ones, so a caller can match them to its input.
    EXPECT_EQ(result.painted, (std::vector<PixelBox>{halfOutside, thin, negative}));
    // Only the count and the first entry are checked, because NaN is not equal to itself and a
    // field-by-field comparison of notFinite would fail.
    ASSERT_EQ(result.skipped.size(), 3u);
    EXPECT_EQ(result.skipped[0], outside);
    const Bitmap out = pixels(result.image);
    const std::array<int, 4> black{0, 0, 0, 255};
    EXPECT_EQ(at(out, 45, 0), black);
    EXPECT_EQ(at(out, 45, 4), black);
    EXPECT_NE(at(out, 45, 5), black);
    EXPECT_EQ(at(out, 20, 22), black);  // widened to the whole pixel 20
    EXPECT_NE(at(out, 21, 22), black);
    EXPECT_EQ(at(out, 5, 35), black);
    EXPECT_EQ(at(out, 9, 39), black);
    EXPECT_NE(at(out, 10, 39), black);

    RedactionResult none = redactRegions(image, {}, RedactionStyle::solid(ColorValue{0, 0, 0, 1}));
    // With no regions the very same image comes back, not an equal copy.
    EXPECT_TRUE(none.image.isSameAs(image));
    EXPECT_TRUE(none.painted.empty() && none.skipped.empty());
    RedactionResult infinite = redactRegions(constantColor(ColorValue{1, 1, 1, 1}), {{0, 0, 5, 5}}, RedactionStyle::pixelate(10));
    EXPECT_EQ(infinite.skipped.size(), 1u);
}

TEST(RedactionPainter, EffectiveStrengthFollowsTheTargetSize) {
    // The strength asked for is raised to a quarter of the shorter side, and to 4 at the least: 40
    // / 4 = 10 here, while 12 / 4 = 3 becomes 4 on the next line. A higher request, such as 30, is
    // kept, and NaN counts as no request.
    EXPECT_EQ(effectiveRedactionStrength(2, 200, 40), 10);
    EXPECT_EQ(effectiveRedactionStrength(2, 12, 12), 4);
    EXPECT_EQ(effectiveRedactionStrength(30, 200, 40), 30);
    // A huge strength is capped at the longer side: the patch is one flat colour either way.
    EXPECT_EQ(effectiveRedactionStrength(1e9f, 200, 40), 200);
    EXPECT_EQ(effectiveRedactionStrength(std::nanf(""), 200, 40), 10);
}

TEST(RedactionPainter, PixelateCellsAreAnchoredAtTheTargetsCorner) {
    const Bitmap source = ramp(240, 60);
    const Image image = imageFromBitmap(source, AlphaMode::straight);
    const Bitmap out = pixels(redactRegions(image, {{20, 10, 200, 40}}, RedactionStyle::pixelate(2)).image);
    // Cells of 10 (a quarter of 40), centred on the corner: half a cell, then whole ones.
    std::vector<int> row = runs(out, 30, 20, 220);
    ASSERT_GE(row.size(), 3u);
    EXPECT_EQ(row[0], 5);
    // The last run is left out because the region's right edge cuts it: 200 - 5 = 195 holds 19
    // cells of 10 and a rest of 5.
    for (std::size_t i = 1; i + 1 < row.size(); ++i) EXPECT_EQ(row[i], 10) << i;
    EXPECT_TRUE(sameOutside(out, source, 20, 10, 220, 50));

    const Bitmap coarse = pixels(redactRegions(image, {{20, 10, 200, 40}}, RedactionStyle::pixelate(30)).image);
    std::vector<int> wide = runs(coarse, 30, 20, 220);
    ASSERT_GE(wide.size(), 3u);
    // Index 1 is the first whole cell; the one before it is the half cell at the corner.
    EXPECT_EQ(wide[1], 30);
}

TEST(RedactionPainter, BlurUsesOnlyTheTargetsPixelsAndKeepsTransparency) {
    // Left half opaque white, right half transparent; the region straddles both.
    Bitmap source(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = source.at(x, y);
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    const Image image = imageFromBitmap(source, AlphaMode::straight);
    // The region spans x 10..30 and the white ends at 20, so a blur of 8 mixes both halves. Alpha
    // must still be the source's: full at 15 and zero at 25.
    const Bitmap out = pixels(redactRegions(image, {{10, 0, 20, 20}}, RedactionStyle::blur(8)).image);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(at(out, 25, y)[3], 0);
        EXPECT_EQ(at(out, 15, y)[3], 255);
    }
    // A target that is all white stays all white up to its edges: nothing
    // from outside it (the transparent half) is blurred in, and its edges do
    // not fade.
    const Bitmap inside = pixels(redactRegions(image, {{0, 0, 20, 20}}, RedactionStyle::blur(8)).image);
    for (int x : {0, 10, 19}) EXPECT_EQ(at(inside, x, 10), (std::array<int, 4>{255, 255, 255, 255})) << x;
}

TEST(RedactionPainter, OverlapShowsTheSecondPatchOfTheUntouchedSource) {
    const Bitmap source = ramp(80, 40);
    const Image image = imageFromBitmap(source, AlphaMode::straight);
    const PixelBox first{0, 0, 50, 40}, second{30, 0, 50, 40};
    const Bitmap both = pixels(redactRegions(image, {first, second}, RedactionStyle::pixelate(20)).image);
    // The second box painted by itself gives the expected pixels. If its patch were made from the
    // already painted picture, the cells in the overlap, x 30 to 49, would average the first patch
    // and differ.
    const Bitmap alone = pixels(redactRegions(image, {second}, RedactionStyle::pixelate(20)).image);
    for (int x = 30; x < 80; ++x) ASSERT_EQ(at(both, x, 20), at(alone, x, 20)) << x;
}

TEST(RedactionPainter, ThousandsOfRegionsFinish) {
    const Image image = imageFromBitmap(ramp(1000, 500), AlphaMode::straight);
    std::vector<PixelBox> regions;
    // 100 boxes in each of 50 rows, 10 apart and 8 wide, so none overlap. The last one starts at
    // 990,490 and covers up to 997,497, which holds the pixel checked below.
    for (int i = 0; i < 5000; ++i) regions.push_back({static_cast<double>(i % 100) * 10, static_cast<double>(i / 100) * 10, 8, 8});
    RedactionResult result = redactRegions(image, regions, RedactionStyle::solid(ColorValue{0, 0, 0, 1}));
    EXPECT_EQ(result.painted.size(), 5000u);
    EXPECT_EQ(at(pixels(result.image), 995, 495), (std::array<int, 4>{0, 0, 0, 255}));
}

} // namespace
} // namespace corvane

/*
 * Checks how DrawingEngine turns brush strokes into a bitmap by stamping dabs along their points,
 * and how it caches the last rendering. Strokes are built with one helper and drawn in black, so
 * alpha alone tells where ink lies and how dense it is. The caching tests compare one engine's
 * reused result with a new engine's full redraw, and ask hasCache what was kept.
 */
#include "render/DrawingEngine.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::alphaAt;

// Points are x, y and pressure. The id is the same for all strokes made here, so it can't tell two
// of them apart.
BrushStroke stroke(BrushType type, float size, std::vector<StrokePoint> points, float opacity = 1, float hardness = 0) {
    BrushStroke s;
    s.id = "8E0F6E5C-2D7B-4E3A-9C1B-000000000001";
    s.points = std::move(points);
    s.color = ColorValue{0, 0, 0, 1};
    s.brushType = type;
    s.brushSize = size;
    s.opacity = opacity;
    s.hardness = hardness;
    return s;
}

TEST(DrawingEngine, DabSpacingAndCount) {
    EXPECT_EQ(DrawingEngine::dabSpacing(8), 2);
    EXPECT_EQ(DrawingEngine::dabSpacing(2), 1);  // not 0.5
    // 10 / 2 gives 5 steps and 6 dabs, both ends included; 0.5 / 2 rounds up to one step and 2
    // dabs. A length that is infinite or needs too many dabs gives 0.
    EXPECT_EQ(DrawingEngine::dabCount(10, 8), 6);
    EXPECT_EQ(DrawingEngine::dabCount(0.5, 8), 2);
    EXPECT_EQ(DrawingEngine::dabCount(std::numeric_limits<double>::infinity(), 8), 0);
    EXPECT_EQ(DrawingEngine::dabCount(1e12, 8), 0);
}

TEST(DrawingEngine, NoSizeGivesNothingAndKeepsTheCache) {
    DrawingEngine engine;
    const std::vector<BrushStroke> strokes = {stroke(BrushType::pencil, 4, {{10, 10, 1}})};
    EXPECT_FALSE(engine.renderStrokes(strokes, 0, 100));
    EXPECT_FALSE(engine.hasCache());
    ASSERT_TRUE(engine.renderStrokes(strokes, 100, 100));
    // A refused size must not disturb the rendering kept from the call before.
    EXPECT_FALSE(engine.renderStrokes(strokes, 100, -1));
    EXPECT_TRUE(engine.hasCache());
}

TEST(DrawingEngine, PointsAreFrameLocalFromTheTopLeft) {
    DrawingEngine engine;
    // Brush 20 at pressure 0.5: one dab of radius 5 around (10, 10).
    const Bitmap b = *engine.renderStrokes({stroke(BrushType::pencil, 20, {{10, 10, 0.5f}})}, 100, 100);
    const test::InkBounds ink = test::inkBounds(b, 128);
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.right, 14);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.bottom, 14);
}

TEST(DrawingEngine, OverlappingPencilDabsBuildUpOpacity) {
    DrawingEngine engine;
    // A 4-pixel segment with brush 8: three dabs at x = 10, 12, 14 cover pixel (12, 10).
    const Bitmap b = *engine.renderStrokes({stroke(BrushType::pencil, 8, {{10, 10, 1}, {14, 10, 1}}, 0.5f)}, 30, 30);
    // Each dab lets half of what is below through: 1 - 0.5 x 0.5 x 0.5 = 0.875.
    EXPECT_NEAR(alphaAt(b, 12, 10), 0.875 * 255, 1.0);
}

TEST(DrawingEngine, EraserClearsWhateverItsOpacity) {
    DrawingEngine engine;
    const BrushStroke ink = stroke(BrushType::pencil, 10, {{0, 20, 1}, {40, 20, 1}});
    const BrushStroke erase = stroke(BrushType::eraser, 10, {{20, 0, 1}, {20, 40, 1}}, 0.1f);
    const Bitmap b = *engine.renderStrokes({ink, erase}, 40, 40);
    EXPECT_EQ(alphaAt(b, 20, 20), 0);
    EXPECT_EQ(alphaAt(b, 5, 20), 255);
}

TEST(DrawingEngine, HardnessMovesTheSoftEdge) {
    auto alphaNearRim = [](float hardness) {
        DrawingEngine engine;
        const Bitmap b = *engine.renderStrokes({stroke(BrushType::round, 40, {{20, 20, 1}}, 1, hardness)}, 40, 40);
        EXPECT_GT(alphaAt(b, 20, 20), 240);  // full colour at the centre
        return static_cast<int>(alphaAt(b, 35, 20));  // 0.75 of the radius out
    };
    const int soft = alphaNearRim(0), middle = alphaNearRim(0.5f), hard = alphaNearRim(1);
    // At 0.75 of the radius a quarter is left: 0.25 x 255 is about 64.
    EXPECT_NEAR(soft, 64, 10);  // linear fade from the centre
    EXPECT_GT(middle, soft + 20);
    EXPECT_EQ(hard, 255);
}

TEST(DrawingEngine, GrowingTheLastStrokeDrawsTheSameAsAFreshRender) {
    std::vector<BrushStroke> strokes = {stroke(BrushType::pencil, 6, {{5, 5, 1}, {30, 8, 0.5f}}),
                                        stroke(BrushType::round, 8, {{10, 40, 1}, {20, 45, 1}}, 0.7f, 0.3f)};
    DrawingEngine incremental;
    ASSERT_TRUE(incremental.renderStrokes(strokes, 60, 60));
    // The added points extend a stroke the engine has already drawn, at changed pressures, so the
    // dabs have to carry on exactly where they stopped.
    strokes.back().points.push_back({30, 30, 0.8f});
    strokes.back().points.push_back({45, 20, 1});
    strokes.back().points.push_back({55, 50, 0.6f});
    const Bitmap grown = *incremental.renderStrokes(strokes, 60, 60);
    DrawingEngine fresh;
    EXPECT_EQ(grown.pixels, fresh.renderStrokes(strokes, 60, 60)->pixels);
    // The same request again is served from the cache, unchanged.
    EXPECT_EQ(incremental.renderStrokes(strokes, 60, 60)->pixels, grown.pixels);
    // A different size redraws in full.
    EXPECT_EQ(incremental.renderStrokes(strokes, 60, 60.5)->pixels, grown.pixels);
}

TEST(DrawingEngine, VeryLargeRenderingsAreNotKept) {
    DrawingEngine engine;
    const std::vector<BrushStroke> strokes = {stroke(BrushType::pencil, 4, {{10, 10, 1}})};
    ASSERT_TRUE(engine.renderStrokes(strokes, 100, 100));
    EXPECT_TRUE(engine.hasCache());
    // 20 million pixels at 4 bytes come to 80 MB. The small rendering from before isn't kept
    // either.
    auto big = engine.renderStrokes(strokes, 5000, 4000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 5000);
    EXPECT_FALSE(engine.hasCache());
}

} // namespace
} // namespace corvane

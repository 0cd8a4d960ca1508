/*
 * Checks the two perspective warps, correct and transform, at two levels: the operation name,
 * parameters and extent they build, and the pixels that come out. Corners go in as top-left,
 * top-right, bottom-left, bottom-right with y running down, while extents and sampled pixels use y
 * running up, so most expectations contain a flip by the image height. The two-colour
 * quadrantPicture makes a mirrored or misplaced result show up as the wrong colour.
 */
#include "render/PerspectiveEngine.hpp"

#include "imagecore/ImageOp.hpp"
#include "render/EnhanceTestImages.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using test::pictureOf;
using test::pixelAt;

// Red in the top-left quadrant, blue elsewhere.
Image quadrantPicture(int w, int h) {
    return pictureOf(w, h, [&](int x, int y) -> std::array<std::uint8_t, 4> {
        if (x < w / 2 && y < h / 2) return {255, 0, 0, 255};
        return {0, 0, 255, 255};
    });
}

TEST(PerspectiveEngineTest, CornersReachTheWarpInTheYUpSpace) {
    EXPECT_EQ(PerspectiveEngine::toWorkingSpace({10, 20}, 300), (Point{10, 280}));
    Image image = quadrantPicture(400, 300);
    Image corrected = PerspectiveEngine{}.correct(image, {{10, 20}, {390, 20}, {0, 300}, {400, 300}});
    EXPECT_EQ(corrected.op().name(), "CIPerspectiveCorrection");
    // The flip subtracts y from the image height of 300: top-left (10, 20) becomes (10, 280), and
    // bottom-right (400, 300) lands on y 0.
    EXPECT_EQ(corrected.op().parameter("inputTopLeft"), nlohmann::ordered_json::array({10.0, 280.0}));
    EXPECT_EQ(corrected.op().parameter("inputBottomRight"), nlohmann::ordered_json::array({400.0, 0.0}));
}

TEST(PerspectiveEngineTest, TransformLeavesAnOriginAnchoredRectangleAlone) {
    Image image = quadrantPicture(400, 300);
    PerspectiveEngine engine;
    // Smaller than the image, but anchored at the origin: no warp.
    EXPECT_TRUE(engine.transform(image, {{0, 0}, {200, 0}, {0, 100}, {200, 100}}).isSameAs(image));
    Image warped = engine.transform(image, {{10, 0}, {200, 0}, {0, 100}, {200, 100}});
    EXPECT_FALSE(warped.isSameAs(image));
    EXPECT_EQ(warped.op().name(), "CIPerspectiveTransform");
    // With an image 300 high, the corners' y values 0 and 100 turn into 300 and 200.
    EXPECT_EQ(warped.extent(), (Rect{0, 200, 200, 300}));  // the points' bounding box, y up
}

TEST(PerspectiveEngineTest, TransformMovesTheImageOntoTheCorners) {
    Image image = quadrantPicture(100, 100);
    // The 100 pixel picture shrinks to half size with its top-left at (10, 10), so top-down (20,
    // 20) shows source pixels near (20, 20), which are red, and (50, 50) shows those near (80,
    // 80), which are blue.
    Image warped = PerspectiveEngine{}.transform(image, {{10, 10}, {60, 10}, {10, 60}, {60, 60}});
    // Top-down (x, y) is working-space pixel (x, 99 - y).
    EXPECT_EQ(pixelAt(warped, 20, 99 - 20), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(warped, 50, 99 - 50), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(warped, 5, 99 - 5)[3], 0);  // outside the quadrilateral
}

TEST(PerspectiveEngineTest, CorrectionOfTheOwnCornersIsTheImage) {
    Image image = quadrantPicture(40, 30);
    Image corrected = PerspectiveEngine{}.correct(image, {{0, 0}, {40, 0}, {0, 30}, {40, 30}});
    EXPECT_EQ(corrected.extent(), (Rect{0, 0, 40, 30}));
    // The last two probes sit diagonally across the centre: (19, 15) is the innermost red pixel
    // and (20, 14) is blue, so even a one pixel shift towards either would change a colour.
    for (auto [x, y] : {std::pair{2, 28}, std::pair{30, 5}, std::pair{19, 15}, std::pair{20, 14}})
        EXPECT_EQ(pixelAt(corrected, x, y), pixelAt(image, x, y)) << x << ", " << y;
}

TEST(PerspectiveEngineTest, CorrectionTakesTheLongerOfOppositeEdges) {
    Image image = quadrantPicture(400, 300);
    // A keystoned quadrilateral: top edge 200, bottom 400, slanted sides of sqrt(100^2 + 300^2).
    Image corrected = PerspectiveEngine{}.correct(image, {{100, 0}, {300, 0}, {0, 300}, {400, 300}});
    EXPECT_DOUBLE_EQ(corrected.extent().width(), 400);
    EXPECT_NEAR(corrected.extent().height(), std::hypot(100.0, 300.0), 1e-9);
}

} // namespace
} // namespace corvane

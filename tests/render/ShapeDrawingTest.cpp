#include "render/DesignEngine.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using test::alphaAt;

const ColorValue red{1, 0, 0, 1};
const ColorValue blue{0, 0, 1, 1};

ShapeContent filled(ShapeType type, std::int64_t sides = 0) {
    ShapeContent s;
    s.shapeType = type;
    s.fillColor = red;
    s.sides = sides;
    return s;
}

TEST(ShapeDrawing, FrameIsTruncatedAndTooSmallFramesDrawNothing) {
    DesignEngine engine;
    EXPECT_FALSE(engine.drawShapeLayer(filled(ShapeType::rectangle), 0.9, 20));
    EXPECT_FALSE(engine.drawShapeLayer(filled(ShapeType::rectangle), 20, -1));
    EXPECT_FALSE(engine.drawShapeLayer(filled(ShapeType::rectangle), std::nan(""), 20));
    auto image = engine.drawShapeLayer(filled(ShapeType::custom), 10.9, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(image->height, 20);
    EXPECT_EQ(alphaAt(*image, 9, 0), 255);  // the 10.9-wide outline covers the last pixel
}

TEST(ShapeDrawing, RectangleStrokeRunsFromOneToFortyNine) {
    ShapeContent s;
    s.shapeType = ShapeType::rectangle;
    s.strokeColor = blue;
    s.strokeWidth = 2;
    const Bitmap b = *DesignEngine().drawShapeLayer(s, 100, 50);
    // One pixel of line on each side of the outline at x = 1, 99 and y = 1, 49.
    for (int x : {0, 1, 98, 99}) EXPECT_EQ(alphaAt(b, x, 25), 255) << x;
    for (int x : {2, 50, 97}) EXPECT_EQ(alphaAt(b, x, 25), 0) << x;
    for (int y : {0, 1, 48, 49}) EXPECT_EQ(alphaAt(b, 50, y), 255) << y;
    EXPECT_EQ(alphaAt(b, 50, 2), 0);
    EXPECT_EQ(b.at(0, 25)[2], 255);
}

// Where the outline sits: a fill reaches the frame's edge, a stroke lies wholly
// inside the frame with its full width, and the fill starts right after it.
TEST(ShapeDrawing, OutlinesAreInsetByHalfTheStroke) {
    struct Case {
        const char* name;
        ShapeType type;
        float strokeWidth;
        float strokeAlpha;
        double w, h;
        int x, y;
        int red, blue;  // expected channels at (x, y), top-down; -1 for "don't care"
    };
    const Case cases[] = {
        {"unstroked fill reaches the top-left pixel", ShapeType::rectangle, 0, 1, 200, 200, 0, 0, 0, 255},
        {"unstroked fill reaches the bottom-right pixel", ShapeType::rectangle, 0, 1, 200, 200, 199, 199, 0, 255},
        {"transparent stroke does not inset", ShapeType::rectangle, 10, 0, 100, 100, 0, 50, 0, 255},
        {"stroke of 10 covers the frame edge", ShapeType::rectangle, 10, 1, 100, 100, 0, 50, 255, 0},
        {"stroke of 10 is 10 pixels wide", ShapeType::rectangle, 10, 1, 100, 100, 9, 50, 255, 0},
        {"fill starts right after the stroke", ShapeType::rectangle, 10, 1, 100, 100, 10, 50, 0, 255},
        {"stroke of 10 on the right edge", ShapeType::rectangle, 10, 1, 100, 100, 90, 50, 255, 0},
        {"stroke of 10 on the bottom edge", ShapeType::rectangle, 10, 1, 100, 100, 50, 99, 255, 0},
        {"ellipse fill touches the left midpoint", ShapeType::ellipse, 0, 1, 100, 60, 0, 30, 0, -1},
        {"ellipse fill touches the right midpoint", ShapeType::ellipse, 0, 1, 100, 60, 99, 30, 0, -1},
        {"ellipse fill touches the top midpoint", ShapeType::ellipse, 0, 1, 100, 60, 50, 0, 0, -1},
        {"ellipse stroke touches the bottom midpoint", ShapeType::ellipse, 8, 1, 100, 60, 50, 59, 255, 0},
        {"ellipse fill starts inside its stroke", ShapeType::ellipse, 8, 1, 100, 60, 50, 50, 0, 255},
    };
    DesignEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeContent s;
        s.shapeType = c.type;
        s.fillColor = blue;
        s.strokeColor = ColorValue{1, 0, 0, c.strokeAlpha};
        s.strokeWidth = c.strokeWidth;
        const Bitmap b = *engine.drawShapeLayer(s, c.w, c.h);
        const auto px = b.at(c.x, c.y);
        // A curve only grazes its tangent pixel.
        EXPECT_GE(px[3], c.type == ShapeType::ellipse ? 200 : 255);
        if (c.red >= 0) {
            EXPECT_NEAR(px[0], c.red, 2);
        }
        if (c.blue >= 0) {
            EXPECT_NEAR(px[2], c.blue, 2);
        }
    }
}

TEST(ShapeDrawing, PolygonAndStarOutlinesStayInsideTheFrameByHalfTheStroke) {
    DesignEngine engine;
    for (ShapeType type : {ShapeType::polygon, ShapeType::star}) {
        ShapeContent s = filled(type, 5);
        s.strokeWidth = 6;
        const VectorPath outline = engine.shapeOutline(s, 100, 80);
        double minY = 1e9, maxY = -1e9, minX = 1e9, maxX = -1e9;
        for (const auto& e : outline.elements()) {
            double x = 0, y = 0;
            if (const auto* m = std::get_if<PathData::MoveTo>(&e)) {
                x = m->x, y = m->y;
            } else if (const auto* l = std::get_if<PathData::LineTo>(&e)) {
                x = l->x, y = l->y;
            } else {
                continue;
            }
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        // The first point lies straight below the centre on the inscribed
        // circle of the frame shrunk by half the stroke: radius 40 - 3.
        EXPECT_NEAR(minY, 40 - 37, 1e-9);
        EXPECT_LE(maxY, 77);
        EXPECT_GE(minX, 13);
        EXPECT_LE(maxX, 87);
        // Without a stroke the outline touches the frame.
        const auto first = engine.shapeOutline(filled(type, 5), 100, 80).elements().front();
        EXPECT_NEAR(std::get<PathData::MoveTo>(first).y, 0, 1e-9);
    }
}

TEST(ShapeDrawing, PolygonsAndStarsStartStraightBelowTheCentre) {
    DesignEngine engine;
    // A triangle stands on a vertex at the bottom middle with a flat edge on top.
    const Bitmap tri = *engine.drawShapeLayer(filled(ShapeType::polygon, 3), 100, 100);
    EXPECT_GT(alphaAt(tri, 50, 96), 128);
    EXPECT_EQ(alphaAt(tri, 20, 90), 0);
    EXPECT_GT(alphaAt(tri, 30, 28), 128);
    EXPECT_GT(alphaAt(tri, 70, 28), 128);
    EXPECT_EQ(alphaAt(tri, 50, 10), 0);
    for (std::int64_t sides : {0, 1, 2}) EXPECT_EQ(engine.drawShapeLayer(filled(ShapeType::polygon, sides), 100, 100)->pixels, tri.pixels);

    // A five-pointed star points down: a point at the bottom, a notch at the top.
    const Bitmap star = *engine.drawShapeLayer(filled(ShapeType::star, 5), 100, 100);
    EXPECT_GT(alphaAt(star, 50, 94), 128);
    EXPECT_EQ(alphaAt(star, 50, 8), 0);

    const VectorPath eight = engine.shapeOutline(filled(ShapeType::star, 8), 100, 100);
    EXPECT_EQ(eight.elements().size(), 16u + 1u);  // 16 vertices and the close
}

TEST(ShapeDrawing, ArrowFillsOnlyItsHeadAndALineFillsNothing) {
    DesignEngine engine;
    const Bitmap arrow = *engine.drawShapeLayer(filled(ShapeType::arrow), 100, 40);
    EXPECT_EQ(alphaAt(arrow, 40, 20), 0);   // the shaft has no area
    EXPECT_GT(alphaAt(arrow, 90, 20), 128);  // inside the head
    EXPECT_TRUE(test::inkBounds(*engine.drawShapeLayer(filled(ShapeType::line), 100, 40)).empty());
}

TEST(ShapeDrawing, DashesAndDotsAlongALine) {
    ShapeContent line;
    line.shapeType = ShapeType::line;
    line.strokeColor = blue;
    line.strokeWidth = 2;
    line.strokeStyle = StrokeStyle::dashed;
    DesignEngine engine;
    const Bitmap dashed = *engine.drawShapeLayer(line, 40, 10);
    // 6 on, 4 off, from the left end.
    for (int x : {0, 5, 10, 15, 20}) EXPECT_EQ(alphaAt(dashed, x, 5), 255) << x;
    for (int x : {6, 9, 16, 19}) EXPECT_EQ(alphaAt(dashed, x, 5), 0) << x;

    line.strokeStyle = StrokeStyle::dotted;
    const Bitmap dotted = *engine.drawShapeLayer(line, 40, 10);
    for (int x : {0, 1, 6, 7}) EXPECT_EQ(alphaAt(dotted, x, 5), 255) << x;
    for (int x : {2, 5, 8}) EXPECT_EQ(alphaAt(dotted, x, 5), 0) << x;

    line.strokeStyle = StrokeStyle::dashed;
    line.strokeWidth = 0;
    EXPECT_TRUE(test::inkBounds(*engine.drawShapeLayer(line, 40, 10)).empty());
}

TEST(ShapeDrawing, GradientsRunCounterClockwiseFromRightward) {
    ShapeContent s = filled(ShapeType::custom);
    s.fillGradient = GradientFill{GradientType::linear, {{blue, 1}, {red, 0}}, 90};  // unsorted on purpose
    DesignEngine engine;
    const Bitmap up = *engine.drawShapeLayer(s, 100, 100);
    // The gradient spans the frame's diagonal, so the bottom edge of a square
    // sits 15 % along it: mostly the first stop (red), the top mostly blue.
    EXPECT_NEAR(up.at(50, 99)[0], 217, 3);
    EXPECT_NEAR(up.at(50, 0)[2], 217, 3);

    s.fillGradient->angle = 45;
    const Bitmap diagonal = *engine.drawShapeLayer(s, 100, 100);
    EXPECT_GT(diagonal.at(0, 99)[0], 250);
    EXPECT_GT(diagonal.at(99, 0)[2], 250);
    EXPECT_NEAR(diagonal.at(50, 50)[0], 128, 3);

    s.fillGradient->angle = 0;
    const Bitmap across = *engine.drawShapeLayer(s, 100, 100);
    EXPECT_NEAR(across.at(0, 50)[0], 217, 3);
    EXPECT_NEAR(across.at(99, 50)[2], 217, 3);

    s.fillGradient = GradientFill{GradientType::radial, {{red, 0}, {blue, 1}}, 0};
    const Bitmap radial = *engine.drawShapeLayer(s, 100, 100);
    EXPECT_GT(radial.at(50, 50)[0], 240);
    EXPECT_GT(radial.at(0, 0)[2], 250);  // the last colour continues past the radius

    s.fillGradient = GradientFill{GradientType::linear, {{blue, 0}}, 0};
    EXPECT_TRUE(test::inkBounds(*engine.drawShapeLayer(s, 100, 100)).empty());  // fillColor is not used
}

TEST(ShapeDrawing, CustomOutlines) {
    DesignEngine engine;
    ShapeContent s = filled(ShapeType::custom);
    s.svgPathData = "M 0 0 L 100 0 L 100 100 Z";
    const Bitmap svg = *engine.drawShapeLayer(s, 100, 50);
    EXPECT_EQ(alphaAt(svg, 90, 5), 255);  // upper-right half
    EXPECT_EQ(alphaAt(svg, 10, 45), 0);

    s.svgPathData = "M 0 0 L 100";  // does not parse: the whole frame
    EXPECT_EQ(test::inkBounds(*engine.drawShapeLayer(s, 100, 50)).width(), 100);
    s.svgPathData.reset();
    EXPECT_EQ(test::inkBounds(*engine.drawShapeLayer(s, 100, 50)).height(), 50);

    PathData square;
    square.elements = {PathData::MoveTo{0, 0}, PathData::LineTo{10, 0}, PathData::LineTo{10, 10},
                       PathData::LineTo{0, 10}, PathData::CloseSubpath{}};
    s.customPath = square;
    s.svgPathData = "M 0 0 L 100 0 L 100 100 Z";  // customPath wins
    const test::InkBounds ink = test::inkBounds(*engine.drawShapeLayer(s, 100, 50));
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 9);
    EXPECT_EQ(ink.top, 40);
    EXPECT_EQ(ink.bottom, 49);
}

TEST(ShapeDrawing, HugeCornerRadiusAndSideCountsStayBounded) {
    DesignEngine engine;
    ShapeContent rounded = filled(ShapeType::rectangle);
    rounded.cornerRadius = 1e6;
    const Bitmap pill = *engine.drawShapeLayer(rounded, 100, 40);
    EXPECT_EQ(alphaAt(pill, 1, 1), 0);
    EXPECT_EQ(alphaAt(pill, 50, 20), 255);
    EXPECT_TRUE(engine.drawShapeLayer(filled(ShapeType::star, std::int64_t{1} << 62), 50, 50));
}

} // namespace
} // namespace corvane

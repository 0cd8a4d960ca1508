/*
 * Checks the way from a bitmap to SVG text. Picture paints dark shapes on white, traceBitmap turns
 * them into coloured paths, and tracedSvgDocument writes such paths as a document. Smaller tests
 * call the steps between directly: settings, contour simplification, number text and mean colour.
 * Contours use coordinates from 0 to 1 with y pointing up, while path data uses pixels with y
 * pointing down, so heights are flipped between the two.
 */
#include "vector/BitmapTracer.hpp"
#include "vector/TracedSvgWriter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// An opaque white RGBA canvas, four bytes per pixel, with rows stored top to bottom and no
// padding. The set method does not check its coordinates.
struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;
    Picture(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width * height * 4), 255) {}
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    // Hands over px.data() and not a copy, so the Picture must stay alive while the image is in
    // use.
    TracerImage image() const {
        return {px.data(), px.size(), w, h, static_cast<std::size_t>(w) * 4, 32};
    }
};

TEST(BitmapTracer, SettingsMapToContrastAndEpsilon) {
    // Settings are clamped to 0 to 1, then contrast is 1 + 2 * value and epsilon is 0.01 * value.
    // For 0.25 that gives 1.5 and 0.0025, and 7 counts as 1.
    const struct {
        float value;
        double contrast;
        double epsilon;
    } cases[] = {{-1, 1, 0}, {0, 1, 0}, {0.25f, 1.5, 0.0025}, {0.5f, 2, 0.005}, {1, 3, 0.01}, {7, 3, 0.01}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(BitmapTracer(c.value, 0).contrastAdjustment(), c.contrast) << c.value;
        EXPECT_DOUBLE_EQ(BitmapTracer(0, c.value).polygonEpsilon(), c.epsilon) << c.value;
    }
}

TEST(BitmapTracer, RegionsKeepTheirHolesAndTheirOwnColour) {
    // A dark ring on white: one path, the outline and the hole as two
    // subpaths, coloured by the ring's pixels rather than the hole's.
    Picture ring(40, 40);
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) {
            const bool hole = x >= 12 && x < 28 && y >= 12 && y < 28;
            if (!hole) ring.set(x, y, 20, 20, 20);
        }
    auto paths = BitmapTracer(0.5f, 1.0f).traceBitmap(ring.image());
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 1u);
    const std::string& d = (*paths)[0].pathData;
    // Corners are the outermost dark pixels, so a ring painted from 5 up to but not including 35
    // ends at 34. Just the start of the hole is pinned; the counts below cover the rest.
    EXPECT_THAT(d, ::testing::StartsWith("M5,5 L5,34 L34,34 L34,5 Z M"));
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2) << d;
    EXPECT_EQ(std::count(d.begin(), d.end(), 'Z'), 2) << d;
    // Hex 14 is 20, the painted grey. White pixels from the hole would have made it lighter.
    EXPECT_EQ(tracedColorText((*paths)[0].color), "#141414");

    // A filled square: one closed subpath.
    Picture square(20, 20);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) square.set(x, y, 0, 0, 0);
    paths = BitmapTracer(0.5f, 1.0f).traceBitmap(square.image());
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 1u);
    EXPECT_EQ((*paths)[0].pathData, "M4,4 L4,11 L11,11 L11,4 Z");
    EXPECT_EQ(tracedColorText((*paths)[0].color), "#000000");
}

TEST(BitmapTracer, ZeroToleranceKeepsEveryPoint) {
    Picture p(10, 10);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) p.set(x, y, 0, 0, 0);
    const auto paths = BitmapTracer(0.5f, 0).traceBitmap(p.image());
    ASSERT_TRUE(paths);
    // The 3 x 3 block has eight border pixels and all of them stay, including the middle of each
    // side, which a tolerance above zero would remove as lying on a straight line.
    EXPECT_EQ((*paths)[0].pathData, "M2,2 L2,3 L2,4 L3,4 L4,4 L4,3 L4,2 L3,2 Z");
}

TEST(BitmapTracer, NothingDarkGivesNoList) {
    Picture p(20, 20);
    EXPECT_FALSE(BitmapTracer(0.5f, 1).traceBitmap(p.image()));
    // A lone dark pixel has a one-point outline: unusable.
    p.set(3, 3, 0, 0, 0);
    EXPECT_FALSE(BitmapTracer(0.5f, 1).traceBitmap(p.image()));
}

TEST(BitmapTracer, OutlinesThatSimplifyToTwoPointsAreDropped) {
    const BitmapTracer tracer(0, 1);
    // Three nearly collinear points: the simplified ring keeps two.
    const TracerContour thin{{{0.1, 0.5}, {0.5, 0.5001}, {0.9, 0.5}}, {}};
    EXPECT_EQ(tracer.contourPathData(thin, 100, 100), "");
    // Two points enclose no area, so they are dropped even with no simplification.
    const TracerContour two{{{0.1, 0.5}, {0.9, 0.5}}, {}};
    EXPECT_EQ(BitmapTracer(0, 0).contourPathData(two, 100, 100), "");
    const TracerContour triangle{{{0.1, 0.1}, {0.5, 0.9}, {0.9, 0.1}}, {}};
    // On a 10 x 20 image the point 0.1, 0.1 becomes x = 0.1 * 10 = 1 and y = (1 - 0.1) * 20 = 18.
    EXPECT_EQ(BitmapTracer(0, 0).contourPathData(triangle, 10, 20), "M1,18 L5,2 L9,18 Z");
}

TEST(BitmapTracer, CoordinateText) {
    const struct {
        double value;
        // Whole values below a million print without a decimal, others with one. 7.96 rounds to
        // 8.0 and keeps its decimal because the value itself is not whole.
        const char* text;
    } cases[] = {{12, "12"}, {0, "0"}, {-3, "-3"}, {12.25, "12.2"}, {7.96, "8.0"}, {1e6, "1000000.0"}, {999999, "999999"}};
    for (const auto& c : cases) EXPECT_EQ(tracerCoordinateText(c.value), c.text) << c.value;
}

TEST(BitmapTracer, ColourIsTheMeanOfTheRegion) {
    // The left half of the square is (0, 0, 100), the right (0, 0, 50).
    Picture p(10, 10);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) p.set(x, y, 0, 0, x < 5 ? 100 : 50);
    // With y flipped these corners are pixels 2 to 7 both ways, exactly the painted square. Three
    // columns of 100 and three of 50 average to 75.
    const TracerContour c{{{0.2, 0.8}, {0.2, 0.3}, {0.7, 0.3}, {0.7, 0.8}}, {}};
    const ColorValue color = BitmapTracer(0, 0).contourColor(p.image(), c);
    EXPECT_NEAR(color.b * 255, 75, 0.01);
    EXPECT_FLOAT_EQ(color.r, 0);
    EXPECT_FLOAT_EQ(color.a, 1);
    // A contour with no points has no pixels to average and still gives a usable colour.
    EXPECT_FLOAT_EQ(BitmapTracer(0, 0).contourColor(p.image(), TracerContour{}).r, 0);
}

TEST(TracedSvgWriter, ColourText) {
    const struct {
        ColorValue color;
        // Channels are cut, not rounded: 0.5 * 255 = 127.5 gives 7F. Values outside 0 to 1 are
        // clamped, NaN becomes FF, and alpha has no part in the text.
        const char* text;
    } cases[] = {{{1.0f, 0.5f, 0.0f, 1}, "#FF7F00"},
                 {{0.999f, 0, 0, 1}, "#FE0000"},
                 {{-0.2f, 2.0f, NAN, 0}, "#00FFFF"}};
    for (const auto& c : cases) EXPECT_EQ(tracedColorText(c.color), c.text);
}

TEST(TracedSvgWriter, DocumentLines) {
    EXPECT_EQ(tracedSvgDocument(300, 20, std::nullopt),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"20\" viewBox=\"0 0 300 20\">\n"
              "</svg>\n");
    // The alpha of 0.3 does not reach the output. The evenodd rule is what leaves a hole open when
    // outline and hole share one path.
    const std::vector<BitmapTracer::TracedPath> paths{{"M0,0 L1,1 L0,1 Z", {1.0f, 0.5f, 0.0f, 0.3f}}};
    EXPECT_THAT(tracedSvgDocument(2, 2, paths),
                ::testing::HasSubstr(">\n  <path d=\"M0,0 L1,1 L0,1 Z\" fill=\"#FF7F00\" fill-rule=\"evenodd\"/>\n</svg>\n"));
}

} // namespace
} // namespace corvane

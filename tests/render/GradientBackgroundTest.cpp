/*
 * The tests draw gradient backgrounds, round the corners of pictures and build the framed
 * screenshot that combines the two. Most of them render and read single pixels at places where the
 * geometry predicts the colour. The framed picture is checked by its extent and by the numbers in
 * its graph description. Pictures that need no work are expected back as the very same image, not
 * as an equal copy.
 */
#include "render/GradientBackground.hpp"

#include "render/EnhanceTestImages.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::pixelAt;

const ColorValue kRed{1, 0, 0, 1};
const ColorValue kBlue{0, 0, 1, 1};
// Red at 0 and blue at 1 let the red and blue channels show how far along the gradient a pixel
// lies.
const std::vector<GradientStop> kRedToBlue{{kRed, 0}, {kBlue, 1}};

void expectNear(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)], tolerance) << "channel " << c;
}

TEST(GradientBackgroundTest, TooFewStopsGiveTheFallbackColour) {
    const Rect rect{0, 0, 30, 20};
    // No stops and a single stop take the same path. The expected bytes are the fallback times
    // 255: 0.3 gives 76.5, rounded to 77, and 0.35 gives 89.25, rounded to 89.
    for (const auto& stops : {std::vector<GradientStop>{}, std::vector<GradientStop>{{kRed, 0.5f}}}) {
        Image image = makeGradientBackground(GradientType::linear, stops, 0, rect);
        EXPECT_EQ(image.extent(), rect);
        expectNear(pixelAt(image, 15, 10), {77, 77, 89, 255}, 1);  // 0.3, 0.3, 0.35
    }
}

TEST(GradientBackgroundTest, LinearAngleTurnsCounterClockwise) {
    const Rect rect{0, 0, 64, 64};
    struct Case {
        float angle;
        // Working space has y pointing up, so (32, 0) is at the bottom edge and 90 degrees runs
        // from there to the top.
        std::pair<int, int> start, end;  // working-space pixels near position 0 and 1
    };
    const Case cases[] = {
        {0, {0, 32}, {63, 32}},     // left to right
        {90, {32, 0}, {32, 63}},    // bottom to top
        {135, {63, 0}, {0, 63}},    // lower right to upper left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Image image = makeGradientBackground(GradientType::linear, kRedToBlue, c.angle, rect);
        auto start = pixelAt(image, c.start.first, c.start.second);
        auto end = pixelAt(image, c.end.first, c.end.second);
        // The limits are loose because the sampled pixels lie near the ends of the gradient, not
        // exactly on them.
        EXPECT_GT(start[0], 200);
        EXPECT_LT(start[2], 100);
        EXPECT_GT(end[2], 200);
        EXPECT_LT(end[0], 100);
    }
}

TEST(GradientBackgroundTest, StopsAreSortedBeforeDrawing) {
    const Rect rect{0, 0, 64, 16};
    // The same two stops in reverse order must give identical pixels, so callers need not sort
    // them.
    Image given = makeGradientBackground(GradientType::linear, {{kBlue, 1}, {kRed, 0}}, 0, rect);
    Image sorted = makeGradientBackground(GradientType::linear, kRedToBlue, 0, rect);
    for (int x : {0, 20, 40, 63}) EXPECT_EQ(pixelAt(given, x, 8), pixelAt(sorted, x, 8));
}

TEST(GradientBackgroundTest, RadialReachesItsLastColourAtHalfTheLongerSide) {
    // The radius is half of 200, so 100 pixels around the centre (100, 50). A corner pixel is
    // about 111 pixels away and lies past the last stop.
    Image image = makeGradientBackground(GradientType::radial, kRedToBlue, 0, Rect{0, 0, 200, 100});
    EXPECT_EQ(image.extent(), (Rect{0, 0, 200, 100}));
    auto centre = pixelAt(image, 100, 50);
    EXPECT_GT(centre[0], 240);
    // The corners lie beyond 100 pixels: the last colour, exactly.
    EXPECT_EQ(pixelAt(image, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(image, 199, 99), (std::array<int, 4>{0, 0, 255, 255}));
    // Half way out (50 pixels) it is still a mix.
    auto halfway = pixelAt(image, 150, 50);
    EXPECT_GT(halfway[0], 60);
    EXPECT_GT(halfway[2], 60);
}

TEST(GradientBackgroundTest, RoundCornersCutsOnlyTheCorners) {
    Image square = test::solidPicture(40, 40, {0, 128, 0, 255});
    // A radius of zero or less returns the input image itself.
    EXPECT_TRUE(roundCorners(square, 0).isSameAs(square));
    EXPECT_TRUE(roundCorners(square, -3).isSameAs(square));

    Image rounded = roundCorners(square, 10);
    EXPECT_EQ(rounded.extent(), square.extent());
    // With radius 10 the lower left arc is centred on (10, 10). The centre of pixel (1, 1) is
    // about 12.0 away and is cut; that of pixel (5, 5), tested next, is about 6.4 away and stays.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{0, 39}, std::pair{39, 39}, std::pair{1, 1}})
        EXPECT_EQ(pixelAt(rounded, x, y)[3], 0) << x << ", " << y;
    for (auto [x, y] : {std::pair{20, 20}, std::pair{0, 20}, std::pair{20, 39}, std::pair{5, 5}})
        EXPECT_EQ(pixelAt(rounded, x, y), (std::array<int, 4>{0, 128, 0, 255})) << x << ", " << y;
    // The rim is anti-aliased: some pixel on the arc is partly covered.
    int alpha = pixelAt(rounded, 2, 3)[3];  // its centre lies 9.9 pixels from the arc's centre
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 255);

    Image unbounded = constantColor(ColorValue{1, 1, 1, 1});
    // An image without bounds has no corners to round, so it comes back unchanged.
    EXPECT_TRUE(roundCorners(unbounded, 10).isSameAs(unbounded));
}


TEST(BeautifyImage, CanvasCornersAndShadowScaleWithTheScreenshot) {
    BeautifyStyle style;
    style.backgroundGradient = GradientFill{GradientType::linear, kRedToBlue, 135};
    // Padding is a fraction of each side and is added at both ends: 500 wide becomes 500 * 1.3 =
    // 650, and 400 high becomes 520.
    style.padding = 0.15;
    style.cornerRadius = 12;
    style.shadowRadius = 20;
    style.shadowOpacity = 0.3f;
    style.shadowOffset = {0, 8};
    struct Case {
        // The scale follows the longer side: 3000 / 1440 is about 2.083, which turns radius 12
        // into 25 and shadow radius 20 into 41.67. The table holds "41.66" because the check
        // searches for the leading digits of the unrounded number.
        double w, h;
        Rect extent;
        const char* cornerRadius;
        const char* blur;
    };
    // k = 1 up to 1440 pixels on the longer side, then in proportion: 3000 gives 25 and 41.67.
    for (const Case& c : std::vector<Case>{{500, 400, Rect::fromXYWH(0, 0, 650, 520), "12", "20"},
                                           {1000, 600, Rect::fromXYWH(0, 0, 1300, 780), "12", "20"},
                                           {3000, 2000, Rect::fromXYWH(0, 0, 3900, 2600), "25", "41.66"}}) {
        Image shot = constantColor(ColorValue{1, 1, 1, 1}).cropped(Rect::fromXYWH(0, 0, c.w, c.h));
        Image out = beautifyImage(shot, style);
        EXPECT_EQ(out.extent(), c.extent) << c.w;
        const std::string graph = out.describe();
        EXPECT_NE(graph.find(std::string("\"inputRadius\":") + c.cornerRadius), std::string::npos) << graph;
        EXPECT_NE(graph.find(c.blur), std::string::npos) << graph;
    }
    Image empty = constantColor(kRed).cropped(Rect::fromXYWH(0, 0, 0, 10));
    // A picture of zero height has no area to frame and is returned as it came.
    EXPECT_TRUE(beautifyImage(empty, style).isSameAs(empty));
}

} // namespace
} // namespace corvane

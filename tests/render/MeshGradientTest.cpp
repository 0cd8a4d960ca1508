/*
 * Pins the mesh gradient to fixed numbers, from the seeded generator through the placed glows to
 * the finished pixels. The stages are checked separately, so a failure points to the stage that
 * changed. Other tests cover repeatability, windows cut from a wide mesh, and sizes that are
 * refused. A change to the generator, or to the order in which numbers are drawn from it, shifts
 * the expected values.
 */
#include "render/MeshGradient.hpp"

#include "base/SplitMix64.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

// Four different colours, so a glow that takes the wrong one is noticed.
const std::vector<ColorValue> defaults = {
    {0.06f, 0.09f, 0.16f, 1}, {0.08f, 0.78f, 0.56f, 1}, {0.15f, 0.49f, 0.98f, 1}, {0.49f, 0.23f, 0.93f, 1}};

TEST(MeshGradientTest, GlowsFollowTheSeededGenerator) {
    SplitMix64 generator{1};
    EXPECT_EQ(generator.next(), 0x910A2DEC89025CC1ULL);
    // Starts again because next() has advanced the state. The double comes from the same first
    // number: 0x910A2DEC89025CC1 divided by 2^64 is about 0.5666.
    generator = SplitMix64{1};
    EXPECT_DOUBLE_EQ(generator.unitDouble(), 0.5665615751722809);

    struct Expected {
        double x, y, r;
    };
    const Expected soft[] = {{179.253, 322.633, 1266.841},
                             {903.578, 184.442, 1154.463},
                             {983.409, 1154.974, 896.675},
                             {270.604, 1075.942, 1069.427}};
    const std::vector<MeshGlow> glows = meshGlows(defaults, 1, false, 1080, 1350);
    ASSERT_EQ(glows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(glows[i].centerX, soft[i].x, 1e-3);
        EXPECT_NEAR(glows[i].centerY, soft[i].y, 1e-3);
        EXPECT_NEAR(glows[i].radius, soft[i].r, 1e-3);
        EXPECT_EQ(glows[i].color, defaults[i]);
    }
    // The same seed with the vibrant flag moves the first glow's centre slightly and shrinks its
    // radius from about 1267 to 800.
    const std::vector<MeshGlow> vibrant = meshGlows(defaults, 1, true, 1080, 1350);
    ASSERT_EQ(vibrant.size(), 4u);
    EXPECT_NEAR(vibrant[0].centerX, 187.879, 1e-3);
    EXPECT_NEAR(vibrant[0].centerY, 362.450, 1e-3);
    EXPECT_NEAR(vibrant[0].radius, 800.213, 1e-3);
}

TEST(MeshGradientTest, GlowCountFollowsTheColours) {
    const std::vector<ColorValue> ten(10, ColorValue{1, 0, 0, 1});
    struct Case {
        std::size_t colours, glows;
    };
    // One glow per colour, held between 2 and 8: a single colour still gives two glows, and ten
    // give eight. An empty list gives none.
    for (const Case c : {Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{8, 8}, Case{10, 8}}) {
        const std::vector<ColorValue> colours(ten.begin(), ten.begin() + static_cast<std::ptrdiff_t>(c.colours));
        EXPECT_EQ(meshGlows(colours, 7, false, 100, 100).size(), c.glows) << c.colours << " colours";
    }
    EXPECT_TRUE(meshGlows({}, 7, false, 100, 100).empty());
    // Seed 0 takes the generator of seed 1.
    const auto zero = meshGlows(defaults, 0, false, 300, 200), one = meshGlows(defaults, 1, false, 300, 200);
    ASSERT_EQ(zero.size(), one.size());
    for (std::size_t i = 0; i < zero.size(); ++i) EXPECT_EQ(zero[i].centerX, one[i].centerX);
}

TEST(MeshGradientTest, DefaultMeshPixels) {
    const std::optional<Bitmap> mesh = meshGradientImage(defaults, 1, false, 1080, 1350);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->width, 1080);
    ASSERT_EQ(mesh->height, 1350);
    struct Probe {
        int x, y;
        int r, g, b;
    };
    // Glow centres count y from the bottom, bitmap rows from the top: the last glow's y of 1075.9
    // is row 1350 - 1075.9 = 274. Its colour 0.49, 0.23, 0.93 becomes 125, 59, 237.
    const Probe probes[] = {
        {270, 274, 125, 59, 237},   // the centre of the last glow shows its own colour
        {540, 675, 79, 82, 190},
        {0, 0, 86, 46, 167},
        {1079, 1349, 19, 160, 120},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
        const std::uint8_t* px = mesh->at(p.x, p.y);
        EXPECT_LE(std::abs(px[0] - p.r), 3) << int(px[0]);
        EXPECT_LE(std::abs(px[1] - p.g), 3) << int(px[1]);
        EXPECT_LE(std::abs(px[2] - p.b), 3) << int(px[2]);
        EXPECT_EQ(px[3], 255);
    }
}

TEST(MeshGradientTest, EqualInputsGiveEqualBytes) {
    const auto a = meshGradientImage(defaults, 9, true, 640, 480), b = meshGradientImage(defaults, 9, true, 640, 480);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
    const auto zero = meshGradientImage(defaults, 0, false, 320, 200), one = meshGradientImage(defaults, 1, false, 320, 200);
    ASSERT_TRUE(zero && one);
    EXPECT_EQ(zero->pixels, one->pixels);
    // A different seed has to change the picture; otherwise the equalities above would also hold
    // for code that ignores the seed.
    const auto other = meshGradientImage(defaults, 2, false, 320, 200);
    ASSERT_TRUE(other);
    EXPECT_NE(other->pixels, one->pixels);
}

TEST(MeshGradientTest, WindowIsTheSliceOfTheWholeMesh) {
    const auto whole = meshGradientImage(defaults, 5, false, 3000, 700);
    ASSERT_TRUE(whole);
    // 1001 starts the window off the whole mesh's groups of four columns.
    for (std::int64_t x : {0, 1000, 1001, 1999}) {
        SCOPED_TRACE(x);
        // The window is 1000 columns wide, except at 1999, where 1000 - 999 leaves a single
        // column.
        const auto window = meshGradientWindow(defaults, 5, false, 3000, 700, x, 1000 - (x == 1999 ? 999 : 0));
        ASSERT_TRUE(window);
        ASSERT_EQ(window->height, 700);
        // Compared byte for byte, four bytes per pixel: windows drawn side by side must join
        // without a visible seam.
        for (int y = 0; y < window->height; ++y)
            ASSERT_EQ(std::memcmp(window->row(y), whole->at(static_cast<int>(x), y),
                                  static_cast<std::size_t>(window->width) * 4),
                      0)
                << "row " << y;
    }
    // Only the window is bounded: a strip far wider than any canvas is fine.
    EXPECT_TRUE(meshGradientWindow(defaults, 5, false, 200000, 700, 150000, 1080));
    EXPECT_FALSE(meshGradientWindow(defaults, 5, false, 200000, 700, 0, 16385));
    EXPECT_FALSE(meshGradientWindow(defaults, 5, false, 0.4, 700, 0, 10));
}

TEST(MeshGradientTest, RefusesWhatCannotBeDrawn) {
    EXPECT_FALSE(meshGradientImage({}, 1, false, 100, 100));
    EXPECT_FALSE(meshGradientImage(defaults, 1, false, 0.4, 100));
    EXPECT_FALSE(meshGradientImage(defaults, 1, false, 16385, 10));
    // Each side is below the refused 16385, but together they make 100,010,000 pixels, so the area
    // is limited as well.
    EXPECT_FALSE(meshGradientImage(defaults, 1, false, 10001, 10000));
    EXPECT_FALSE(meshGradientImage(defaults, 1, false, 1e300, 1e300));
    // A side of 0.5 still gives a picture while 0.4 above does not, in line with rounding to 1 and
    // 0 pixels.
    EXPECT_TRUE(meshGradientImage(defaults, 1, false, 0.5, 0.5));
}

} // namespace
} // namespace corvane

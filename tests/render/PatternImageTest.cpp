#include "render/PatternImage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

const ColorValue red{1, 0, 0, 1};

struct Probe {
    int x, y;  // top-down pixels
    bool drawn;
};

struct PatternCase {
    const char* what;
    PatternKind kind;
    double width, height, lineWidth;
    std::vector<Probe> probes;
};

// Drawn: mostly covered in the pattern's own red; clear: untouched.
void expectProbe(const Bitmap& bitmap, const Probe& probe) {
    SCOPED_TRACE(testing::Message() << "pixel (" << probe.x << ", " << probe.y << ")");
    const std::uint8_t* p = bitmap.at(probe.x, probe.y);
    if (probe.drawn) {
        EXPECT_GT(p[3], 128);
        EXPECT_EQ(p[0], p[3]);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
    } else {
        EXPECT_EQ(p[3], 0);
    }
}

// Positions count from the bottom-left corner; every probe pair below has
// one pixel that a pattern drawn from the top would get wrong.
TEST(PatternImageTest, PatternsAreMeasuredFromTheBottomLeft) {
    const PatternCase cases[] = {
        {"grid", PatternKind::grid, 96, 110, 2,
         {{47, 30, true}, {48, 30, true}, {24, 61, true}, {24, 62, true}, {24, 13, true}, {24, 14, true},
          {24, 47, false}, {24, 95, false}, {95, 30, true}, {0, 30, true}}},
        {"dots", PatternKind::dots, 96, 110, 10, {{24, 86, true}, {72, 38, true}, {24, 20, false}, {48, 86, false}}},
        {"stripes", PatternKind::stripes, 100, 100, 4, {{10, 85, true}, {10, 14, false}}},
        {"waves", PatternKind::waves, 96, 110, 4, {{12, 73, true}, {12, 36, false}}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Bitmap> bitmap = patternImage(c.kind, c.width, c.height, 48, c.lineWidth, red);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width, static_cast<int>(c.width));
        EXPECT_EQ(bitmap->height, static_cast<int>(c.height));
        for (const Probe& probe : c.probes) expectProbe(*bitmap, probe);
    }
}

TEST(PatternImageTest, DefaultDotsStartHalfASpacingFromTheBottomLeftCorner) {
    const std::optional<Bitmap> bitmap = patternImage(PatternKind::dots, 96, 110, 48, 1, red);
    ASSERT_TRUE(bitmap);
    // The dot centred at (24, 24) from the bottom-left touches the four
    // pixels around it, rows 85 and 86 from the top.
    for (int x : {23, 24})
        for (int y : {85, 86}) EXPECT_GT(bitmap->at(x, y)[3], 0) << x << ", " << y;
    EXPECT_EQ(bitmap->at(24, 24)[3], 0);
}

TEST(PatternImageTest, ExclusionIsClearedInTopDownPixels) {
    // A frame at (50, 50) and the canvas rectangle (100, 100, 200, 50): the
    // bitmap's pixels 50 to 250 across and 50 to 100 down are cleared.
    const std::optional<Bitmap> bitmap =
        patternImage(PatternKind::grid, 300, 200, 2, 2, red, PatternExclusion{50, 50, 200, 50});
    ASSERT_TRUE(bitmap);
    for (const Probe& probe : {Probe{50, 50, false}, Probe{249, 99, false}, Probe{150, 75, false},
                               Probe{49, 75, true}, Probe{250, 75, true}, Probe{150, 49, true}, Probe{150, 100, true}})
        expectProbe(*bitmap, probe);
}

TEST(PatternImageTest, SizesRoundToWholePixels) {
    const std::optional<Bitmap> bitmap = patternImage(PatternKind::grid, 99.6, 50, 48, 1, red);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 100);
    EXPECT_EQ(bitmap->height, 50);
    EXPECT_TRUE(patternImage(PatternKind::grid, 0.5, 0.5, 48, 1, red));  // halves round up to one pixel
    EXPECT_TRUE(patternImage(PatternKind::grid, 100, 100, 0.51, 1, red));
}

// Any line width past the layer's size draws what one that just covers it
// draws: the huge values cost no more than a normal pattern.
TEST(PatternImageTest, OversizedLinesAndDotsDrawWhatCoveringOnesDraw) {
    struct Case {
        const char* what;
        PatternKind kind;
        double spacing, covering;
    };
    const Case cases[] = {
        // dots of radius 60 every 48 px already overlap into a sheet over 300 x 200
        {"dots", PatternKind::dots, 48, 60},
        {"grid", PatternKind::grid, 48, 1000},
        {"stripes", PatternKind::stripes, 48, 1000},
        {"stripes far apart", PatternKind::stripes, 1e29, 1000},
    };
    for (const Case& c : cases) {
        for (double huge : {1e16, 1e29, std::numeric_limits<double>::max()}) {
            SCOPED_TRACE(testing::Message() << c.what << " at line width " << huge);
            const std::optional<Bitmap> big = patternImage(c.kind, 300, 200, c.spacing, huge, red);
            const std::optional<Bitmap> covering = patternImage(c.kind, 300, 200, c.spacing, c.covering, red);
            ASSERT_TRUE(big && covering);
            EXPECT_EQ(big->pixels, covering->pixels);
        }
    }
    // Dots that wide are one sheet; a wave that wide covers its run on its
    // own (its butt ends leave wedges at the sides, as every row's would).
    const std::optional<Bitmap> sheet = patternImage(PatternKind::dots, 300, 200, 48, 1e29, red);
    const std::optional<Bitmap> wave = patternImage(PatternKind::waves, 302, 200, 48, 1e29, red);
    ASSERT_TRUE(sheet && wave);
    for (std::size_t i = 0; i < sheet->pixels.size(); i += 4) ASSERT_EQ(sheet->pixels[i + 3], 255) << "byte " << i;
    for (int y = 0; y < 200; ++y)
        for (int x = 60; x < 290; ++x) ASSERT_EQ(wave->at(x, y)[3], 255) << x << "," << y;
}

TEST(PatternImageTest, RefusesWhatCannotBeDrawn) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        PatternKind kind;
        double width, height, spacing, lineWidth;
    };
    const Case cases[] = {
        {"a frame 0.4 wide", PatternKind::grid, 0.4, 100, 48, 1},
        {"spacing 0.5", PatternKind::grid, 100, 100, 0.5, 1},
        {"line width 0", PatternKind::grid, 100, 100, 48, 0},
        {"negative line width", PatternKind::stripes, 100, 100, 48, -1},
        {"a side past 16384", PatternKind::grid, 16385, 10, 48, 1},
        {"more than 100 MP", PatternKind::grid, 10001, 10000, 48, 1},
        {"an unrepresentable frame", PatternKind::grid, 1e300, 1e300, 48, 1},
        {"an infinite frame", PatternKind::grid, inf, 100, 48, 1},
        {"a frame that is not a number", PatternKind::grid, nan, 100, 48, 1},
        {"a spacing that is not a number", PatternKind::grid, 100, 100, nan, 1},
        {"too many dots", PatternKind::dots, 16384, 6000, 0.51, 0.2},
        {"too many wave vertices", PatternKind::waves, 16384, 6000, 0.51, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(patternImage(c.kind, c.width, c.height, c.spacing, c.lineWidth, red));
    }
}

} // namespace
} // namespace corvane

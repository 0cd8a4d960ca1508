/*
 * Frames small synthetic photos in the catalogue's styles and checks the size of the result and
 * chosen pixels of its bands, shadows and photo area. A test picks a style by id, framed() applies
 * it and renders the whole extent, and the bitmap is then probed by coordinates counted from the
 * outer corner, margins included. Solid photos make the colours around them easy to tell apart,
 * while the checkerboard shows whether the photo itself was moved or resampled. The last test
 * covers the catalogue's encoding and an empty picture.
 */
#include "design/FrameEngine.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace corvane {
namespace {

// An unknown id throws, which ends the test before it can frame with the wrong style.
const FrameStyle& styleNamed(const std::string& id) {
    for (const FrameStyle& style : FrameStyle::all())
        if (style.id == id) return style;
    throw std::runtime_error("no style " + id);
}

Bitmap solid(int w, int h, std::uint8_t grey) {
    Bitmap b(w, h);
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        b.pixels[i] = b.pixels[i + 1] = b.pixels[i + 2] = grey;
        b.pixels[i + 3] = 255;
    }
    return b;
}

// 10-pixel squares of two colours, so a shift or a resample shows.
Bitmap checkerboard(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blue carries the column number, so a sideways shift shows inside a square as well,
            // where red and green stay constant.
            std::uint8_t* p = b.at(x, y);
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            p[0] = dark ? 20 : 240;
            p[1] = dark ? 60 : 200;
            p[2] = static_cast<std::uint8_t>(x % 256);
            p[3] = 255;
        }
    return b;
}

// The bitmap is as large as the image's full extent, so its width and height also measure the
// margins a style adds.
Bitmap framed(const Bitmap& photo, const std::string& style) {
    const Image out = FrameEngine().apply(imageFromBitmap(photo, AlphaMode::premultiplied), styleNamed(style));
    return RenderContext().render(out, RenderContext::integralExtent(out), AlphaMode::premultiplied);
}

using Rgba = std::array<int, 4>;
Rgba pixel(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& where) {
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(got[c] - want[c]), tolerance)
            << where << " channel " << c << ": got " << got[c] << ", want " << want[c];
}

// One expected pixel of the framed result. The tolerance of 1 allows for rounding; a case raises
// it where a blur or a gradient makes the value less exact.
struct Probe {
    int x, y;
    Rgba rgba;
    int tolerance = 1;
};

// A table row for one style: the photo, the size expected after framing and the pixels to probe.
// The check is for conditions that single probes cannot express and may be null.
struct Case {
    std::string style;
    Bitmap photo;
    int width, height;
    std::vector<Probe> probes;
    std::function<void(const Bitmap& out, const Bitmap& photo)> check;
};

TEST(FrameEngineTest, StylesDrawTheirBandsAroundTheUntouchedPhoto) {
    const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    // The filmstrip's probes at y 138 and 18 are 120 apart. Nine evenly spaced pairs put 15
    // between neighbours, so a tenth would fall at y 3, where its check expects plain film.
    const std::vector<Case> cases = {
        {"simple-thin-black", checkerboard(100, 50), 104, 54, {{0, 0, black}, {103, 53, black}},
         [](const Bitmap& out, const Bitmap& photo) {
             // The width of 104 is 100 plus a band of 2 on each side, so photo pixel (0, 0) lands
             // at (2, 2). Equality is exact, and the assertion leaves the lambda at the first
             // mismatch instead of reporting up to 5000.
             for (int y = 0; y < photo.height; ++y)
                 for (int x = 0; x < photo.width; ++x)
                     ASSERT_EQ(pixel(out, x + 2, y + 2), pixel(photo, x, y)) << "photo pixel " << x << "," << y;
         }},
        {"photo-white-mat", solid(100, 100, 0), 144, 144, {{10, 10, {217, 217, 217, 255}}}, nullptr},
        // The shadow's margin holds its blur (6) and its offset (3).
        {"decorative-polaroid", solid(100, 100, 0), 150, 180,
         {{17, 17, white}, {73, 153, white}, {25, 25, black}, {124, 124, black}, {2, 2, {0, 0, 0, 0}, 3}},
         [=](const Bitmap& out, const Bitmap&) {
             // The photo covers 25 to 124 both ways: a shadow margin of 6 + 3 = 9, then 16 of mat.
             // Column 24 and row 125 are thus the mat pixels touching it.
             EXPECT_EQ(pixel(out, 24, 63), white);  // the mat ends where the photo starts
             EXPECT_EQ(pixel(out, 63, 125), white);
         }},
        {"decorative-filmstrip", solid(100, 100, 200), 148, 148,
         {{10, 138, {64, 64, 64, 255}}, {10, 18, {64, 64, 64, 255}}, {138, 138, {64, 64, 64, 255}},
          {10, 130, {31, 31, 31, 255}}},
         [](const Bitmap& out, const Bitmap&) {
             // Nine pairs: the tenth would come too close to the top.
             expectNear(pixel(out, 10, 3), {31, 31, 31, 255}, 1, "above the last pair");
         }},
        {"decorative-gradient-border", solid(100, 100, 0), 116, 116,
         {{0, 115, {230, 77, 128, 255}, 2}, {115, 0, {255, 153, 204, 255}, 2}}, nullptr},
        {"decorative-inset", solid(100, 100, 255), 122, 122, {{5, 5, {38, 38, 38, 255}}, {60, 14, white}},
         [](const Bitmap& out, const Bitmap&) {
             // The top three rows of the photo darken less and less, the fourth not at all.
             const int r0 = pixel(out, 60, 11)[0], r1 = pixel(out, 60, 12)[0], r2 = pixel(out, 60, 13)[0];
             // The width of 122 leaves 11 on each side, so row 11 is the photo's first. The probe
             // at row 14 expects plain white, which bounds the shading at three rows.
             EXPECT_LT(r0, r1);
             EXPECT_LT(r1, r2);
             EXPECT_LT(r2, 255);
         }},
        {"simple-rounded", solid(100, 100, 255), 108, 108, {{4, 4, black}, {14, 14, white}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const Bitmap out = framed(c.photo, c.style);
        // The size is asserted before the probes because their coordinates make sense only in a
        // bitmap of that size. A mismatch ends the whole test, so later styles are not tried.
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        for (const Probe& p : c.probes)
            expectNear(pixel(out, p.x, p.y), p.rgba, p.tolerance, std::to_string(p.x) + "," + std::to_string(p.y));
        if (c.check) c.check(out, c.photo);
    }
}

TEST(FrameEngineTest, ShadowsFallRightAndDown) {
    // A margin of blur 12 plus offset 6 on every side.
    const Bitmap drop = framed(solid(100, 100, 128), "shadow-drop");
    ASSERT_EQ(drop.width, 136);
    // The photo covers 18 to 117, so 124 and 11 are both 7 pixels away from it. Any difference in
    // alpha then comes from the shadow's offset.
    EXPECT_GT(pixel(drop, 124, 60)[3], pixel(drop, 11, 60)[3] + 20);
    EXPECT_GT(pixel(drop, 60, 124)[3], pixel(drop, 60, 11)[3] + 20);
    EXPECT_EQ(pixel(drop, 18, 18), (Rgba{128, 128, 128, 255}));  // the photo fills the frame, no band

    // A shadow moved further (8) than it is blurred (2) still lands on the
    // canvas: a dark band right of and below the photo, none left of or above it.
    const Bitmap hard = framed(solid(100, 100, 255), "shadow-hard");
    ASSERT_EQ(hard.width, 120);
    ASSERT_EQ(hard.height, 120);
    // The photo covers 10 to 109 and its shadow, moved by 8, covers 18 to 117 before blurring. 114
    // is therefore well inside the shadow, while 4 is beyond the reach of a blur of 2.
    for (const auto& [x, y] : {std::pair{114, 60}, std::pair{60, 114}, std::pair{114, 114}})
        EXPECT_GT(pixel(hard, x, y)[3], 80) << "shadow at " << x << "," << y;
    for (const auto& [x, y] : {std::pair{4, 60}, std::pair{60, 4}})
        EXPECT_EQ(pixel(hard, x, y)[3], 0) << "no shadow at " << x << "," << y;
    EXPECT_EQ(pixel(hard, 10, 10), (Rgba{255, 255, 255, 255}));  // the photo from the margin's edge

    // The glow spreads evenly, the drop shadow has no offset: both sides alike.
    const Bitmap glow = framed(solid(100, 100, 128), "shadow-soft-glow");
    ASSERT_EQ(glow.width, 132);
    EXPECT_GT(pixel(glow, 10, 66)[3], 0);
    // Columns 10 and 121 mirror each other in a width of 132, since 10 + 121 = 131.
    EXPECT_NEAR(pixel(glow, 10, 66)[3], pixel(glow, 121, 66)[3], 2);
}

TEST(FrameEngineTest, CatalogueAndEmptyPictures) {
    ASSERT_EQ(FrameStyle::all().size(), 18u);
    for (const FrameStyle& style : FrameStyle::all()) {
        SCOPED_TRACE(style.id);
        EXPECT_EQ(FrameStyle::decode(RecordReader(style.encode())), style);
        EXPECT_FLOAT_EQ(style.shadowColor.a, style.id == "shadow-soft-glow" ? 0.3f : 0.5f);
    }
    // Decoding must reject a record that lacks a key rather than fill in a default.
    Json missing = FrameStyle::all()[0].encode();
    missing.erase("outerGlow");
    EXPECT_ANY_THROW(FrameStyle::decode(RecordReader(missing)));

    // An empty picture has nothing to frame, so apply has to hand back the same image.
    const Image empty;
    EXPECT_TRUE(FrameEngine().apply(empty, styleNamed("decorative-polaroid")).isSameAs(empty));
}

} // namespace
} // namespace corvane

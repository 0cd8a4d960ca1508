#include "ImageTestSupport.hpp"
#include "imagecore/GaussianPlane.hpp"
#include "imagecore/ImageOp.hpp"
#include "imagecore/OpRegistry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <limits>

namespace corvane {
namespace {

using test::linearColor;
using test::linearPixel;

TEST(OpsTest, PointOpsWorkOnStraightColour) {
    // A half-transparent pixel: the kernels see colour 0.4, not 0.2.
    Image half = crop(linearColor(0.4f, 0.2f, 0.1f, 0.5f), Rect::fromXYWH(0, 0, 2, 2));
    ColorMatrix m;
    m.r = {2, 0, 0, 0};
    m.bias = {0.1f, 0, 0, 0};
    auto p = linearPixel(colorMatrix(half, m), 0, 0);
    EXPECT_NEAR(p[0], 0.9f, 1e-5);
    EXPECT_NEAR(p[3], 0.5f, 1e-6);
    EXPECT_EQ(colorMatrix(half, m).extent(), half.extent());

    EXPECT_NEAR(linearPixel(exposureAdjust(half, 1), 0, 0)[0], 0.8f, 1e-5);
    EXPECT_NEAR(linearPixel(colorInvert(half), 0, 0)[0], 0.6f, 1e-5);
    auto clamped = linearPixel(colorClamp(half, {0.3f, 0.3f, 0.3f, 0}, {0.35f, 1, 1, 1}), 0, 0);
    EXPECT_NEAR(clamped[0], 0.35f, 1e-6);
    EXPECT_NEAR(clamped[1], 0.3f, 1e-6);

    // Saturation 0 gives the luma grey; brightness adds; contrast pivots at 0.5.
    float luma = 0.2125f * 0.4f + 0.7154f * 0.2f + 0.0721f * 0.1f;
    auto grey = linearPixel(colorControls(half, 0, 0, 1), 0, 0);
    EXPECT_NEAR(grey[0], luma, 1e-5);
    EXPECT_NEAR(grey[2], luma, 1e-5);
    EXPECT_NEAR(linearPixel(colorControls(half, 1, 0.1, 2), 0, 0)[0], (0.5f - 0.5f) * 2 + 0.5f, 1e-5);

    // A hue turn of 120 degrees cycles the primaries and keeps grey.
    EXPECT_NEAR(linearPixel(hueAdjust(linearColor(1, 0, 0), 2 * M_PI / 3), 0, 0)[1], 1.0f, 1e-5);
    EXPECT_NEAR(linearPixel(hueAdjust(linearColor(0.3f, 0.3f, 0.3f), 1.0), 0, 0)[0], 0.3f, 1e-5);

    // The tone curves are each other's inverse and match the sRGB formula.
    EXPECT_NEAR(linearPixel(linearToSrgbToneCurve(linearColor(0.5f, 0, 0)), 0, 0)[0], 0.735357f, 1e-5);
    EXPECT_NEAR(linearPixel(srgbToneCurveToLinear(linearToSrgbToneCurve(half)), 0, 0)[0], 0.4f, 1e-5);
}

TEST(OpsTest, ColorCubeInterpolatesTrilinearly) {
    // A 2-point cube that maps every colour to (1 - r, g, b^0 ...): corners chosen by hand.
    auto data = std::make_shared<std::vector<float>>(2 * 2 * 2 * 4);
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) {
                float* e = data->data() + ((b * 2 + g) * 2 + r) * 4;
                e[0] = 1.0f - r;
                e[1] = static_cast<float>(g);
                e[2] = 0.5f;
                e[3] = 1;
            }
    Image out = colorCube(linearColor(0.25f, 0.75f, 2.0f, 0.5f), 2, data);
    EXPECT_EQ(out.op().name(), "CIColorCube");
    EXPECT_EQ(out.op().parameter("inputCubeDimension"), 2);
    auto p = linearPixel(out, 0, 0);
    EXPECT_NEAR(p[0], 0.75f, 1e-6);
    EXPECT_NEAR(p[1], 0.75f, 1e-6);
    EXPECT_NEAR(p[2], 0.5f, 1e-6);
    EXPECT_NEAR(p[3], 0.5f, 1e-6);
    // A cube of the wrong size is not applied.
    Image in = linearColor(0.1f, 0.1f, 0.1f);
    EXPECT_TRUE(colorCube(in, 3, data).isSameAs(in));
}

TEST(OpsTest, AffineTransforms) {
    Image dot = crop(linearColor(1, 1, 1), Rect::fromXYWH(0, 0, 1, 1));
    Image moved = dot.translated(3, 2);
    EXPECT_EQ(moved.extent(), Rect::fromXYWH(3, 2, 1, 1));
    EXPECT_EQ(linearPixel(moved, 3, 2)[3], 1.0f);
    EXPECT_EQ(linearPixel(moved, 2, 2)[3], 0.0f);
    // Half a pixel spreads the dot over two pixels; transforms fold.
    Image half = dot.translated(0.5, 0).translated(1, 0);
    EXPECT_EQ(half.op().name(), "affineTransform");
    EXPECT_EQ(half.op().input(0).op().name(), "crop");
    EXPECT_NEAR(linearPixel(half, 1, 0, AlphaMode::premultiplied)[3], 0.5f, 1e-6);
    EXPECT_NEAR(linearPixel(half, 2, 0, AlphaMode::premultiplied)[3], 0.5f, 1e-6);
    // A quarter turn counter-clockwise sends +x to +y.
    Image bar = crop(linearColor(1, 1, 1), Rect::fromXYWH(0, 0, 4, 1));
    Image turned = bar.transformed(AffineTransform::rotation(M_PI / 2));
    Rect e = turned.extent();  // the bilinear fringe of half a pixel included
    EXPECT_NEAR(e.minX, -1.5, 1e-9);
    EXPECT_NEAR(e.maxY, 4.5, 1e-9);
    EXPECT_EQ(linearPixel(turned, -1, 4, AlphaMode::premultiplied)[3], 0.0f);
    EXPECT_NEAR(linearPixel(turned, -1, 3, AlphaMode::premultiplied)[3], 1.0f, 1e-6);
}

TEST(OpsTest, LanczosScaleKeepsAnOpaqueImageOpaque) {
    Image img = crop(linearColor(0.3f, 0.6f, 0.9f), Rect::fromXYWH(0, 0, 100, 60));
    Image small = lanczosScale(img, 0.25, 1.0);
    EXPECT_EQ(small.extent(), Rect::fromXYWH(0, 0, 25, 15));
    EXPECT_EQ(small.op().parameter("inputScale"), 0.25);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{24, 14}, std::pair{12, 7}}) {
        auto p = linearPixel(small, x, y, AlphaMode::premultiplied);
        EXPECT_NEAR(p[3], 1.0f, 1e-5);
        EXPECT_NEAR(p[1], 0.6f, 1e-5);
    }
    EXPECT_EQ(lanczosScale(img, 2.0, 0.5).extent(), Rect::fromXYWH(0, 0, 100, 120));
}

TEST(OpsTest, PerspectiveTransformAndCorrectionInvertEachOther) {
    // Left half white, right half transparent: its corners sent to a trapezoid.
    Image img = crop(linearColor(1, 1, 1), Rect::fromXYWH(0, 0, 50, 100));
    Image canvas = crop(img, Rect::fromXYWH(0, 0, 100, 100));
    Point tl{10, 90}, tr{90, 80}, br{95, 5}, bl{0, 0};
    Image warped = perspectiveTransform(Image(canvas).cropped(Rect::fromXYWH(0, 0, 100, 100)), tl, tr, br, bl);
    EXPECT_EQ(warped.op().name(), "CIPerspectiveTransform");
    EXPECT_EQ(warped.extent(), (Rect{0, 0, 95, 90}));
    // With the extent 0...50 only, the whole image maps onto the quad: its corners land there.
    Image wholeWarp = perspectiveTransform(img, tl, tr, br, bl);
    EXPECT_NEAR(linearPixel(wholeWarp, 2, 2, AlphaMode::premultiplied)[3], 1.0f, 1e-3);
    EXPECT_NEAR(linearPixel(wholeWarp, 87, 78, AlphaMode::premultiplied)[3], 1.0f, 1e-3);
    EXPECT_EQ(linearPixel(wholeWarp, 2, 95, AlphaMode::premultiplied)[3], 0.0f);
    Image back = perspectiveCorrection(wholeWarp, tl, tr, br, bl);
    EXPECT_EQ(back.op().name(), "CIPerspectiveCorrection");
    Rect e = back.extent();
    EXPECT_NEAR(e.width(), std::max(std::hypot(80.0, 10.0), std::hypot(95.0, 5.0)), 1e-9);
    // Rectified, the interior is opaque again.
    EXPECT_NEAR(linearPixel(back, 50, 45, AlphaMode::premultiplied)[3], 1.0f, 1e-3);
}

// A drop shadow's silhouette blurred through its alpha alone must equal the
// coloured silhouette blurred in all four channels: exactly for small radii,
// and within half an 8-bit step where wide blurs work on cells.
TEST(OpsTest, BlurredSilhouetteIsTheBlurOfTheColouredSilhouette) {
    Image shape = imageFromBitmap(test::makeBitmap(30, 20, [](int x, int y) {
                                      const std::uint8_t a = static_cast<std::uint8_t>(x < 5 ? 0 : std::min(255, x * 9 + y * 3));
                                      return std::array<std::uint8_t, 4>{a, static_cast<std::uint8_t>(a / 2), 0, a};
                                  }), AlphaMode::premultiplied);
    const std::array<float, 4> color{0.2f, 0.05f, 0.6f, 0.7f};
    ColorMatrix silhouette;
    silhouette.r = silhouette.g = silhouette.b = {0, 0, 0, 0};
    silhouette.a = {0, 0, 0, color[3]};
    silhouette.bias = {color[0], color[1], color[2], 0};
    for (double radius : {0.0, 1.5, 6.0, 8.0, 20.0, 40.0}) {
        Image fused = blurredSilhouette(shape, color, radius);
        Image reference = gaussianBlur(colorMatrix(shape, silhouette), radius);
        // Cells reach a little further than three standard deviations.
        EXPECT_EQ(fused.extent().united(reference.extent()), fused.extent()) << radius;
        const PixelRect area = RenderContext::integralExtent(fused);
        FloatBitmap a = RenderContext({.tileSize = 16}).renderFloat(fused, area);
        FloatBitmap b = RenderContext({.threads = 1, .tileSize = 4096}).renderFloat(reference, area);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        float worst = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
        EXPECT_LT(worst, radius < 8 ? 1e-5f : 2e-3f) << radius;  // under half an 8-bit step
        // Tiles read the same cells: a tiled render is a one-tile render.
        EXPECT_EQ(a.pixels, RenderContext({.threads = 1, .tileSize = 4096}).renderFloat(fused, area).pixels) << radius;
    }
    EXPECT_TRUE(blurredSilhouette(Image(), color, 3).isEmpty());
}

// An op that blurs planes of its own relies on them holding exactly what the
// RGBA blur gives each channel where the reach lies inside the input.
TEST(OpsTest, PlaneBlurGivesTheBlursChannelValuesExactly) {
    const PixelRect rect{-7, 4, 130, 117};
    Tile tile(rect);
    for (int y = rect.y; y < rect.maxY(); ++y)
        for (int x = rect.x; x < rect.maxX(); ++x) {
            float* p = tile.at(x, y);
            p[3] = 0.25f + 0.75f * static_cast<float>((x * 37 + y * 11) % 101) / 100.0f;
            for (int c = 0; c < 3; ++c) p[c] = p[3] * static_cast<float>(((x + 3 * c) * 53 + y * 29) % 97) / 96.0f;
        }
    const Image image = imageFromTile(Tile(tile));
    for (double radius : {0.4, 2.0, 3.3, 16.0}) {
        SCOPED_TRACE(radius);
        const GaussianPlaneBlur plane(radius);
        const int r = plane.reach();
        const PixelRect inner{rect.x + r, rect.y + r, rect.width - 2 * r, rect.height - 2 * r};
        ASSERT_FALSE(inner.isEmpty());
        const Tile reference = RenderContext({.tileSize = 32}).renderWorking(gaussianBlur(image, radius), inner);
        const std::size_t w = static_cast<std::size_t>(rect.width);
        std::vector<float> source(w * static_cast<std::size_t>(rect.height));
        std::vector<float> blurred(static_cast<std::size_t>(inner.width) * static_cast<std::size_t>(inner.height));
        for (int c = 0; c < 4; ++c) {
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = tile.data[4 * i + static_cast<std::size_t>(c)];
            plane.blur(source.data(), w, inner.width, inner.height, blurred.data(), static_cast<std::size_t>(inner.width));
            int mismatches = 0;
            for (int y = inner.y; y < inner.maxY(); ++y)
                for (int x = inner.x; x < inner.maxX(); ++x)
                    mismatches += blurred[static_cast<std::size_t>(y - inner.y) * static_cast<std::size_t>(inner.width) +
                                          static_cast<std::size_t>(x - inner.x)] != reference.at(x, y)[c];
            EXPECT_EQ(mismatches, 0) << "channel " << c;
        }
        // A flat plane blurs to the value ofConstant gives.
        std::fill(source.begin(), source.end(), 0.7f);
        plane.blur(source.data(), w, inner.width, inner.height, blurred.data(), static_cast<std::size_t>(inner.width));
        EXPECT_EQ(blurred.front(), plane.ofConstant(0.7f));
        EXPECT_EQ(blurred.back(), plane.ofConstant(0.7f));
    }
}

// Gathering a wide silhouette's cells ahead of the render gives the lazy
// silhouette's pixels exactly, over the area asked for and whatever part of
// the input that area reaches.
TEST(OpsTest, GatheredSilhouetteMatchesTheLazyOne) {
    Image shape = imageFromBitmap(test::makeBitmap(300, 170, [](int x, int y) {
                                      const std::uint8_t a = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
                                      return std::array<std::uint8_t, 4>{a, a, 0, a};
                                  }), AlphaMode::premultiplied)
                      .translated(-37, 11);
    const std::array<float, 4> color{0.2f, 0.05f, 0.6f, 0.7f};
    for (double radius : {3.0, 8.0, 20.0, 75.0, 200.0}) {
        const Image lazy = blurredSilhouette(shape, color, radius);
        const PixelRect whole = RenderContext::integralExtent(lazy);
        const PixelRect part{whole.x + whole.width / 3, whole.y + 5, whole.width / 4, whole.height / 2};
        for (const PixelRect& area : {whole, part}) {
            const Image gathered = blurredSilhouetteGathered(shape, color, radius, area);
            EXPECT_EQ(gathered.extent(), lazy.extent()) << radius;
            EXPECT_EQ(RenderContext({.tileSize = 64}).renderFloat(gathered, area).pixels,
                      RenderContext({.tileSize = 64}).renderFloat(lazy, area).pixels)
                << radius;
        }
    }
    // An area the silhouette does not reach has nothing to gather.
    EXPECT_TRUE(blurredSilhouetteGathered(shape, color, 40, PixelRect{100000, 0, 10, 10}).isEmpty());
}

TEST(OpsTest, TabulatedCurvesFollowTheExactOnes) {
    float worstToLinear = 0, worstToSrgb = 0;
    for (int i = 0; i <= 100000; ++i) {
        const float v = static_cast<float>(i) / 100000;
        worstToLinear = std::max(worstToLinear, std::abs(srgbToLinear01(v) - srgbToLinear(v)));
        worstToSrgb = std::max(worstToSrgb, std::abs(linearToSrgb01(v) - linearToSrgb(v)));
    }
    EXPECT_LT(worstToLinear, 1e-6f);
    EXPECT_LT(worstToSrgb, 1e-6f);
    // Clamped to 0...1 (NaN to 0).
    EXPECT_EQ(srgbToLinear01(-3), 0);
    EXPECT_EQ(linearToSrgb01(std::nanf("")), 0);
    EXPECT_NEAR(linearToSrgb01(5), 1, 1e-7);
    EXPECT_NEAR(srgbToLinear01(5), 1, 1e-7);
}

TEST(OpsTest, EightBitEncodingRoundTripsEveryCodeAndRoundsToTheNearest) {
    for (int code = 0; code < 256; ++code) EXPECT_EQ(linearToSrgb8(srgb8ToLinear(static_cast<std::uint8_t>(code))), code);
    // Away from the midpoints between codes, the nearest code of the exact curve.
    for (int i = 0; i <= 200000; ++i) {
        const double v = i / 200000.0;
        const double s = (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255;
        if (std::abs(s - std::floor(s) - 0.5) < 1e-3) continue;
        ASSERT_EQ(linearToSrgb8(static_cast<float>(v)), static_cast<int>(std::lround(s))) << v;
    }
    EXPECT_EQ(linearToSrgb8(-1), 0);
    EXPECT_EQ(linearToSrgb8(std::nanf("")), 0);
    EXPECT_EQ(linearToSrgb8(7), 255);
    EXPECT_EQ(linearToSrgb8(std::numeric_limits<float>::infinity()), 255);
}

TEST(OpsTest, MorphologyUsesADisc) {
    Image dot = crop(linearColor(1, 1, 1), Rect::fromXYWH(10, 10, 1, 1));
    Image grown = morphologyMaximum(dot, 3);
    EXPECT_EQ(grown.extent(), Rect::fromXYWH(7, 7, 7, 7));
    EXPECT_EQ(linearPixel(grown, 13, 10)[3], 1.0f);  // distance 3 along an axis
    EXPECT_EQ(linearPixel(grown, 12, 12)[3], 1.0f);  // distance 2.83
    EXPECT_EQ(linearPixel(grown, 13, 13)[3], 0.0f);  // corner of the square, outside the disc
    Image block = crop(linearColor(1, 1, 1), Rect::fromXYWH(0, 0, 10, 10));
    Image shrunk = morphologyMinimum(block, 2);
    EXPECT_EQ(linearPixel(shrunk, 2, 5)[3], 1.0f);
    EXPECT_EQ(linearPixel(shrunk, 1, 5)[3], 0.0f);
}

TEST(OpsTest, ClampToExtentRepeatsTheEdgePixels) {
    // Left column red, the rest blue; rows top-down in the bitmap.
    Image picture = imageFromBitmap(test::makeBitmap(4, 3, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return {static_cast<std::uint8_t>(x == 0 ? 255 : 0), static_cast<std::uint8_t>(y == 0 ? 255 : 0),
                static_cast<std::uint8_t>(x == 0 ? 0 : 255), 255};
    }), AlphaMode::premultiplied);
    Image clamped = clampToExtent(picture);
    EXPECT_TRUE(clamped.extent().isInfinite());
    EXPECT_EQ(linearPixel(clamped, -50, 1), linearPixel(picture, 0, 1));
    EXPECT_EQ(linearPixel(clamped, 90, -7), linearPixel(picture, 3, 0));
    EXPECT_EQ(linearPixel(clamped, -3, 40), linearPixel(picture, 0, 2));  // the top row (green) repeated upward
    EXPECT_EQ(linearPixel(clamped, 2, 1), linearPixel(picture, 2, 1));
    // A blur of the clamped picture keeps the edge colour instead of fading out.
    Image blurred = crop(gaussianBlur(clamped, 2), picture.extent());
    EXPECT_NEAR(linearPixel(blurred, 0, 1)[3], 1.0f, 1e-6f);
    EXPECT_EQ(clampToExtent(linearColor(1, 0, 0)).extent(), Rect::infinite());
}

TEST(OpsTest, ReductionsAverageAndCount) {
    // Left half white, right half black, over 4 x 2.
    Image img = sourceOver(crop(linearColor(1, 1, 1), Rect::fromXYWH(0, 0, 2, 2)), crop(linearColor(0, 0, 0), Rect::fromXYWH(0, 0, 4, 2)));
    Image avg = areaAverage(img, Rect::fromXYWH(0, 0, 4, 2));
    EXPECT_EQ(avg.extent(), Rect::fromXYWH(0, 0, 1, 1));
    auto a = linearPixel(avg, 0, 0, AlphaMode::premultiplied);
    EXPECT_NEAR(a[0], 0.5f, 1e-6);
    EXPECT_NEAR(a[3], 1.0f, 1e-6);
    // Transparent pixels of the area count too.
    EXPECT_NEAR(linearPixel(areaAverage(img, Rect::fromXYWH(0, 0, 8, 2)), 0, 0, AlphaMode::premultiplied)[3], 0.5f, 1e-6);

    Image hist = areaHistogram(img, Rect::fromXYWH(0, 0, 4, 2), 4, 1.0);
    EXPECT_EQ(hist.extent(), Rect::fromXYWH(0, 0, 4, 1));
    FloatBitmap h = RenderContext().renderFloat(hist, {0, 0, 4, 1});
    EXPECT_NEAR(h.at(0, 0)[0], 0.5f, 1e-6);  // black
    EXPECT_NEAR(h.at(3, 0)[0], 0.5f, 1e-6);  // white
    EXPECT_NEAR(h.at(1, 0)[0], 0.0f, 1e-6);
    EXPECT_NEAR(h.at(3, 0)[3], 1.0f, 1e-6);  // all opaque
}

TEST(OpsTest, NoiseIsAFunctionOfSeedAndPosition) {
    Image n = randomNoise(42);
    EXPECT_TRUE(n.isInfinite());
    auto a = linearPixel(n, 1000, -3, AlphaMode::premultiplied);
    EXPECT_EQ(a, linearPixel(randomNoise(42), 1000, -3, AlphaMode::premultiplied));
    EXPECT_NE(a, linearPixel(randomNoise(43), 1000, -3, AlphaMode::premultiplied));
    FloatBitmap many = RenderContext().renderFloat(n, {0, 0, 64, 64});
    double sum = 0;
    for (float v : many.pixels) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / static_cast<double>(many.pixels.size()), 0.5, 0.02);
}

TEST(OpsTest, RadialGradientMixesLinearlyBetweenItsRadii) {
    // Opaque white inside 10 px of (50.5, 50.5), clear from 20 px on.
    Image g = radialGradient({50.5, 50.5}, 10, 20, {1, 1, 1, 1}, {1, 1, 1, 0});
    EXPECT_TRUE(g.isInfinite());
    struct {
        int x;
        float alpha;
    } cases[] = {{50, 1}, {60, 1}, {65, 0.5f}, {68, 0.2f}, {70, 0}, {200, 0}};
    for (auto& c : cases)
        EXPECT_NEAR(linearPixel(g, c.x, 50, AlphaMode::premultiplied)[3], c.alpha, 1e-5) << "x " << c.x;
    // Premultiplied working-space values are mixed: red to clear keeps red.
    auto half = linearPixel(radialGradient({0.5, 0.5}, 0, 10, {1, 0, 0, 1}, {1, 0, 0, 0}), 5, 0);
    EXPECT_NEAR(half[0], 1, 1e-5);
    EXPECT_NEAR(half[3], 0.5, 1e-5);
    // Equal radii: a hard edge at the radius.
    Image hard = radialGradient({0.5, 0.5}, 3, 3, {1, 1, 1, 1}, {0, 0, 0, 0});
    EXPECT_EQ(linearPixel(hard, 3, 0)[3], 1);
    EXPECT_EQ(linearPixel(hard, 4, 0)[3], 0);
    EXPECT_TRUE(radialGradient({NAN, 0}, 1, 2, {1, 1, 1, 1}, {0, 0, 0, 0}).isEmpty());
    EXPECT_NE(OpRegistry::shared().find("CIRadialGradient"), nullptr);
}

TEST(OpsTest, UnusableParametersGiveTheInputBack) {
    Image in = crop(linearColor(1, 0, 0), Rect::fromXYWH(0, 0, 4, 4));
    EXPECT_TRUE(gaussianBlur(in, 0).isSameAs(in));
    EXPECT_TRUE(gaussianBlur(in, NAN).isSameAs(in));
    EXPECT_TRUE(exposureAdjust(in, INFINITY).isSameAs(in));
    EXPECT_TRUE(lanczosScale(in, -1).isSameAs(in));
    EXPECT_TRUE(affineTransform(in, AffineTransform::identity()).isSameAs(in));
    EXPECT_TRUE(crop(in, Rect::fromXYWH(10, 10, 2, 2)).isEmpty());
    EXPECT_TRUE(sourceOver(Image(), in).isSameAs(in));
}

TEST(OpsTest, ParametersKeepTheirOrderAndKinds) {
    const Image in = crop(linearColor(1, 0, 0), Rect::fromXYWH(0, 0, 4, 4));
    struct Case {
        Image image;
        std::string parameters;
    } cases[] = {
        // Lists of floats, in declared order.
        {colorClamp(in, {0, 0.25f, 0, 0}, {1, 1, 0.5f, 1}),
         R"({"inputMinComponents":[0.0,0.25,0.0,0.0],"inputMaxComponents":[1.0,1.0,0.5,1.0]})"},
        // An unsigned seed stays a whole number.
        {randomNoise(18446744073709551615ull), R"({"seed":18446744073709551615})"},
        // A list of texts.
        {stackLayers(in, {{BlendMode::multiply, in}, {BlendMode::screen, in}}),
         R"({"inputBlendModes":["CIMultiplyBlendMode","CIScreenBlendMode"]})"},
        // No parameters is an empty object.
        {colorInvert(in), "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.image.op().parameters().dump(), c.parameters) << c.image.op().name();
}

TEST(OpsTest, GraphsAreInspectableAndOpsRegistered) {
    Image g = gaussianBlur(imageFromBitmap(Bitmap(8, 8), AlphaMode::premultiplied), 2);
    std::string dump = g.describe();
    EXPECT_NE(dump.find("CIGaussianBlur {\"inputRadius\":2.0} extent (-6, -6, 20, 20)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  bitmap {\"width\":8,\"height\":8,\"alpha\":\"premultiplied\"}"), std::string::npos) << dump;
    const OpRegistry& r = OpRegistry::shared();
    for (const char* name : {"CISourceOverCompositing", "CIHueBlendMode", "CIColorMatrix", "CIMorphologyMaximum", "CIAreaHistogram",
                             "CIPerspectiveCorrection", "CILinearToSRGBToneCurve", "crop", "affineTransform"})
        EXPECT_NE(r.find(name), nullptr) << name;
    ASSERT_NE(r.find("CIColorMatrix"), nullptr);
    EXPECT_EQ(r.find("CIColorMatrix")->parameters.size(), 5u);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

using test::linearColor;
using test::linearPixel;

TEST(OpsTest, ClampToExtentCornersTakeTheNearestPixel) {
    // Two columns: red on the left, blue on the right, 2 x 2 at (10, 10).
    Image left = crop(linearColor(1, 0, 0), Rect::fromXYWH(10, 10, 1, 2));
    Image right = crop(linearColor(0, 0, 1), Rect::fromXYWH(11, 10, 1, 2));
    Image clamped = clampToExtent(sourceOver(right, left));
    EXPECT_TRUE(clamped.isInfinite());
    const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    EXPECT_EQ(linearPixel(clamped, -50, 300), red);   // far up and left: the top-left corner
    EXPECT_EQ(linearPixel(clamped, 9, 10), red);
    EXPECT_EQ(linearPixel(clamped, 500, -7), blue);   // far right and down
    EXPECT_EQ(linearPixel(clamped, 11, 11), blue);
    // A blur of the clamped picture sees no transparent border: the edge keeps full alpha.
    EXPECT_FLOAT_EQ(linearPixel(crop(gaussianBlur(clamped, 3), Rect::fromXYWH(10, 10, 2, 2)), 10, 10)[3], 1.0f);
    EXPECT_TRUE(clampToExtent(clearImage()).isEmpty());
}

// A deferred bitmap is made by the first render that reads it (once, however
// many tiles and threads ask), then reads exactly like the bitmap itself.
TEST(OpsTest, DeferredBitmapIsMadeOnceByTheRenderThatReadsIt) {
    const Bitmap pixels = test::makeBitmap(70, 50, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 90, static_cast<std::uint8_t>(128 + x)};
    });
    std::atomic<int> loads{0};
    const Image deferred = imageFromDeferredBitmap(70, 50, AlphaMode::straight, [&] {
        ++loads;
        return std::make_shared<const Bitmap>(pixels);
    });
    EXPECT_EQ(loads, 0) << "made before any render";
    EXPECT_EQ(deferred.extent(), Rect::fromXYWH(0, 0, 70, 50));
    const PixelRect area{0, 0, 70, 50};
    const Bitmap tiled = RenderContext({.tileSize = 16}).render(deferred, area, AlphaMode::straight);
    EXPECT_EQ(loads, 1);
    const Bitmap again = RenderContext({.threads = 1}).render(deferred, area, AlphaMode::straight);
    EXPECT_EQ(loads, 1) << "made again for a second render";
    const Bitmap direct = RenderContext().render(imageFromBitmap(pixels, AlphaMode::straight), area, AlphaMode::straight);
    EXPECT_EQ(tiled.pixels, direct.pixels);
    EXPECT_EQ(again.pixels, direct.pixels);

    struct Failing {
        const char* what;
        std::function<std::shared_ptr<const Bitmap>()> load;
    };
    const Failing failures[] = {
        {"nothing", [] { return std::shared_ptr<const Bitmap>(); }},
        {"another size", [] { return std::make_shared<const Bitmap>(Bitmap(69, 50)); }},
    };
    for (const Failing& f : failures) {
        SCOPED_TRACE(f.what);
        const Bitmap blank = RenderContext().render(imageFromDeferredBitmap(70, 50, AlphaMode::straight, f.load), area);
        EXPECT_TRUE(std::all_of(blank.pixels.begin(), blank.pixels.end(), [](std::uint8_t v) { return v == 0; }));
    }
    EXPECT_TRUE(imageFromDeferredBitmap(0, 50, AlphaMode::straight, failures[0].load).isEmpty());
    // A load that fails outright fails the render that needed it, on any thread.
    for (unsigned threads : {1u, 0u}) {
        const Image broken = imageFromDeferredBitmap(
            70, 50, AlphaMode::straight, []() -> std::shared_ptr<const Bitmap> { throw std::runtime_error("file changed"); });
        EXPECT_THROW(RenderContext({.threads = threads, .tileSize = 16}).render(broken, area), std::runtime_error);
    }
}

} // namespace
} // namespace corvane

/*
 * Checks the blend operations on linear-light colours, both by pixel value and by the shape of the
 * graph they build. A table drives each mode over constant colours, and cropped images then show
 * what happens where only one side has pixels. The layer stack is held against the same blends
 * nested one by one, and masking and source-in are checked last. Pixels are read through the
 * helpers in ImageTestSupport.hpp, which render one pixel at a time.
 */
#include "ImageTestSupport.hpp"
#include "imagecore/ImageOp.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

struct BlendCase {
    BlendMode mode;
    // An alpha below 1 mixes the blended colour with the background: multiply at 0.5 gives red 0.5
    // * 0.16 + 0.5 * 0.2 = 0.18.
    std::array<float, 4> source;      // linear, straight
    std::array<float, 3> background;  // linear, opaque
    // For saturation, the background's channels are stretched to the source's spread of 0.5,
    // giving (0, 0.5, 0.25), then shifted by 0.1355 to bring back the background's luminosity of
    // 0.458.
    std::array<float, 3> expected;    // linear, straight
};

// Red, green and blue lie above, below and at 0.5, so hard light takes both of its branches: red
// screens 0.6 with 0.2 to 0.68, green multiplies 2 * 0.3 * 0.6 to 0.36.
constexpr std::array<float, 4> kS1{0.8f, 0.3f, 0.5f, 1};
constexpr std::array<float, 3> kB1{0.2f, 0.6f, 0.4f};

// Expected values worked by hand from the W3C formulas.
const BlendCase kCases[] = {
    {BlendMode::normal, kS1, kB1, {0.8f, 0.3f, 0.5f}},
    {BlendMode::multiply, kS1, kB1, {0.16f, 0.18f, 0.20f}},
    {BlendMode::multiply, {0.8f, 0.3f, 0.5f, 0.5f}, kB1, {0.18f, 0.39f, 0.30f}},
    {BlendMode::screen, kS1, kB1, {0.84f, 0.72f, 0.70f}},
    {BlendMode::overlay, kS1, kB1, {0.32f, 0.44f, 0.40f}},
    {BlendMode::darken, kS1, kB1, {0.2f, 0.3f, 0.4f}},
    {BlendMode::lighten, kS1, kB1, {0.8f, 0.6f, 0.5f}},
    {BlendMode::colorDodge, kS1, kB1, {1.0f, 0.857143f, 0.8f}},
    {BlendMode::colorBurn, {0.9f, 0.7f, 0.6f, 1}, {0.5f, 0.8f, 0.3f}, {0.444444f, 0.714286f, 0.0f}},
    {BlendMode::softLight, kS1, kB1, {0.3488f, 0.504f, 0.4f}},
    {BlendMode::hardLight, kS1, kB1, {0.68f, 0.36f, 0.40f}},
    {BlendMode::difference, kS1, kB1, {0.6f, 0.3f, 0.1f}},
    {BlendMode::exclusion, kS1, kB1, {0.68f, 0.54f, 0.5f}},
    {BlendMode::hue, kS1, kB1, {0.7204f, 0.3204f, 0.4804f}},
    {BlendMode::saturation, kS1, kB1, {0.1355f, 0.6355f, 0.3855f}},
};

TEST(BlendModeTest, EachModeFollowsItsFormula) {
    for (const BlendCase& c : kCases) {
        SCOPED_TRACE(std::string(enumName(c.mode)));
        Image s = test::linearColor(c.source[0], c.source[1], c.source[2], c.source[3]);
        Image b = test::linearColor(c.background[0], c.background[1], c.background[2]);
        Image out = blend(c.mode, s, b);
        EXPECT_EQ(out.op().name(), c.mode == BlendMode::normal ? "CISourceOverCompositing" : std::string(ciFilterName(c.mode)));
        // Constant colours have no edges, so any pixel will do, even one at a negative position.
        auto p = test::linearPixel(out, 3, -2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[static_cast<std::size_t>(k)], c.expected[static_cast<std::size_t>(k)], 2e-4) << "channel " << k;
        // Over an opaque background the result stays opaque, also for the half-transparent source:
        // 0.5 + 1 * (1 - 0.5) = 1.
        EXPECT_NEAR(p[3], 1.0f, 1e-6);
    }
}

TEST(BlendModeTest, TransparentRegionsComposeAsSourceOver) {
    // Where only one side has pixels the result is that side.
    Image s = crop(test::linearColor(0.8f, 0.3f, 0.5f), Rect::fromXYWH(0, 0, 2, 2));
    // Covers x 1 to 3 against 0 to 2 for the source, so only column 1 has both: |0.8 - 0.2| = 0.6.
    Image b = crop(test::linearColor(0.2f, 0.6f, 0.4f), Rect::fromXYWH(1, 0, 2, 2));
    Image out = blend(BlendMode::difference, s, b);
    EXPECT_EQ(out.extent(), Rect::fromXYWH(0, 0, 3, 2));
    EXPECT_NEAR(test::linearPixel(out, 0, 0)[0], 0.8f, 1e-5);
    EXPECT_NEAR(test::linearPixel(out, 2, 0)[0], 0.2f, 1e-5);
    EXPECT_NEAR(test::linearPixel(out, 1, 0)[0], 0.6f, 1e-5);
}

// A stack of layers is the nested blends of the same layers, bit for bit,
// whether a layer covers all of a tile, part of it or none.
TEST(BlendModeTest, LayerStackGivesTheNestedBlendsPixels) {
    Bitmap noise = test::makeBitmap(60, 40, [](int x, int y) {
        const auto a = static_cast<std::uint8_t>((x * 11 + y * 7) % 256);
        // Red and green are capped at alpha and blue equals it, as premultiplied pixels require.
        // The casts cannot wrap: x * 4 reaches 236 and y * 6 reaches 234.
        return std::array<std::uint8_t, 4>{std::min(a, static_cast<std::uint8_t>(x * 4)), std::min(a, static_cast<std::uint8_t>(y * 6)), a, a};
    });
    const Image base = imageFromBitmap(std::move(noise), AlphaMode::premultiplied);
    const Image background = crop(test::linearColor(0.2f, 0.5f, 0.3f), Rect::fromXYWH(-10, -10, 90, 70));
    const std::vector<StackedLayer> layers{{BlendMode::normal, base},
                                           {BlendMode::multiply, base.translated(25, 10)},
                                           {BlendMode::saturation, crop(colorInvert(base), Rect::fromXYWH(5, 5, 12, 9))},
                                           {BlendMode::softLight, base.translated(-40, 30)}};
    Image nested = background;
    // The list runs from bottom to top: each layer is the source over everything blended so far.
    for (const StackedLayer& l : layers) nested = blend(l.mode, l.image, nested);
    const Image stacked = stackLayers(background, layers);
    EXPECT_EQ(stacked.op().name(), "layerStack");
    EXPECT_EQ(stacked.extent(), nested.extent());
    // Reaches past the background on every side, so layers over nothing and wholly empty pixels
    // are compared too.
    const PixelRect area{-15, -12, 100, 85};
    // Small tiles on the default threads against one thread and a single tile larger than the
    // area; the floats must be equal, with no tolerance.
    EXPECT_EQ(RenderContext({.tileSize = 16}).renderFloat(stacked, area).pixels,
              RenderContext({.threads = 1, .tileSize = 4096}).renderFloat(nested, area).pixels);
    // Nothing to stack is the background itself; one layer is its blend.
    EXPECT_TRUE(stackLayers(background, {{BlendMode::screen, Image()}}).isSameAs(background));
    // A single layer gives the plain blend operation, not a layerStack.
    EXPECT_EQ(stackLayers(background, {{BlendMode::screen, base}}).op().name(), "CIScreenBlendMode");
}

TEST(BlendModeTest, SourceInAndMaskBlend) {
    Image s = test::linearColor(1, 0, 0);
    Image coverage = crop(test::linearColor(0, 0, 0, 0.25f), Rect::fromXYWH(0, 0, 4, 4));
    Image in = sourceIn(s, coverage);
    EXPECT_EQ(in.extent(), Rect::fromXYWH(0, 0, 4, 4));
    auto p = test::linearPixel(in, 1, 1, AlphaMode::premultiplied);
    // Read premultiplied, red is 1 * 0.25; read straight it would still be 1.
    EXPECT_NEAR(p[0], 0.25f, 1e-6);
    EXPECT_NEAR(p[3], 0.25f, 1e-6);

    // The mask's green value picks between image and background.
    Image mask = crop(test::linearColor(0, 0.5f, 0), Rect::fromXYWH(0, 0, 1, 1));
    // Green 0.5 gives 0.5 * 1 + 0.5 * 0 = 0.5 inside the mask's single pixel.
    Image mixed = blendWithMask(test::linearColor(1, 1, 1), test::linearColor(0, 0, 0), mask);
    EXPECT_NEAR(test::linearPixel(mixed, 0, 0)[0], 0.5f, 1e-6);
    EXPECT_NEAR(test::linearPixel(mixed, 5, 5)[0], 0.0f, 1e-6);  // no mask: background
}

} // namespace
} // namespace corvane

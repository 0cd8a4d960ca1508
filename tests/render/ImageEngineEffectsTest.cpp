/*
 * Exercises the effects half of ImageEngine: how one step is built and its failure recorded, which
 * amounts add a step at all, and what the resulting pictures contain. The tests work at two
 * levels. Some inspect the op chain that applyEffects returns, through chainNames and findOp,
 * while others render that chain and compare pixels with values worked out by hand or with another
 * render. Test pictures, renders and pixel reads come from helpers in the support header, and each
 * test builds its own ImageEffects, starting from the defaults and changing only the fields it is
 * about.
 */
#include "render/ImageEngine.hpp"

#include "imagecore/OpRegistry.hpp"
#include "render/ops/PhotoOps.hpp"

#include "ImageEngineTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace corvane {
namespace {

using namespace corvane::test;

// A step that cannot be built is left out and named for the reply; running
// out of memory is not swallowed.
TEST(ImageEngineEffects, AFailedStepIsNamedAndAnAllocationFailureEndsTheCall) {
    const Image input = testPicture();
    std::vector<std::string> failed;
    const Image kept = ImageEngine::buildStep(input, "vignette", failed, []() -> Image {
        throw std::runtime_error("no radius");
    });
    // A failed step hands back its input, so the steps after it still have a picture to work on.
    EXPECT_TRUE(kept.isSameAs(input));
    EXPECT_EQ(failed, (std::vector<std::string>{"vignette (no radius)"}));
    // std::bad_alloc derives from std::exception just as runtime_error does, so buildStep has to
    // tell it apart from ordinary failures. A single handler for std::exception would turn it into
    // one more named step.
    EXPECT_THROW(ImageEngine::buildStep(input, "bloom", failed, []() -> Image { throw std::bad_alloc(); }),
                 std::bad_alloc);
    // The list still holds only the vignette entry: the allocation failure left without adding a
    // name. The successful sepia step below neither adds to the list nor clears it.
    EXPECT_EQ(failed.size(), 1u);
    const Image built = ImageEngine::buildStep(input, "sepia", failed, [&] { return sepiaTone(input, 1); });
    EXPECT_FALSE(built.isSameAs(input));
    EXPECT_EQ(failed.size(), 1u);

    ImageEngine engine;
    EXPECT_TRUE(engine.takeFailedSteps().empty());  // a pipeline that builds notes nothing
    ImageEffects effects;
    effects.sepia = 0.5f;
    engine.applyEffects(input, effects);
    EXPECT_TRUE(engine.takeFailedSteps().empty());
}

// Compares by identity rather than by pixels: a step that happens to change nothing would still
// fail here, because the result must be the input itself.
TEST(ImageEngineEffects, BelowThresholdEffectsAddNoStep) {
    const ImageEngine engine;
    const Image input = testPicture();
    struct Case {
        const char* name;
        std::function<void(ImageEffects&)> set;
    };
    const std::vector<Case> cases{
        {"neutral", [](ImageEffects&) {}},
        {"only the radii changed",
         [](ImageEffects& e) {
             // The radii only shape an effect whose amount is above zero, so changing them alone
             // must not switch on vignette or bloom.
             e.vignetteRadius = 1.2f;
             e.bloomRadius = 30;
         }},
        {"posterize 1", [](ImageEffects& e) { e.posterizeLevels = 1; }},
        {"posterize 1.99", [](ImageEffects& e) { e.posterizeLevels = 1.99f; }},
        {"pixellate 0.5", [](ImageEffects& e) { e.pixelateScale = 0.5f; }},
        {"halftone 0.5", [](ImageEffects& e) { e.halftoneWidth = 0.5f; }},
        {"negative amounts",
         [](ImageEffects& e) {
             e.vignette = -0.5f;
             e.grain = -1;
             e.bloom = -0.3f;
             e.sepia = -1;
         }},
    };
    for (const Case& c : cases) {
        ImageEffects e;
        c.set(e);
        EXPECT_TRUE(engine.applyEffects(input, e).isSameAs(input)) << c.name;
    }
}

TEST(ImageEngineEffects, StepsRunInOrderAndEndOnTheInputExtent) {
    const ImageEngine engine;
    const Image input = testPicture();
    ImageEffects e;
    e.sepia = 0.5f;
    e.vignette = 0.4f;
    e.bloom = 0.2f;
    e.posterizeLevels = 2;
    e.pixelateScale = 3;
    e.halftoneWidth = 4;
    e.grain = 0.2f;
    Image out = engine.applyEffects(input, e);
    // The names run from the last step back to the first, so read the list from its end: sepia,
    // vignette, bloom, crop, posterize, pixellate, dot screen, and finally the grain composited
    // over the result. The order matters because each step sees the pixels left by the one before;
    // posterizing ahead of bloom, for instance, would let the glow bring back in-between tones.
    EXPECT_EQ(chainNames(out, input),
              (std::vector<std::string>{"CISourceOverCompositing", "CIDotScreen", "CIPixellate", "CIColorPosterize", "crop",
                                        "CIBloom", "CIVignette", "CISepiaTone"}));
    EXPECT_EQ(out.extent(), input.extent());

    const ImageOp* dots = findOp(out, "CIDotScreen");
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->parameter("inputWidth").get<double>(), 4.0);
    EXPECT_EQ(dots->parameter("inputAngle").get<double>(), 0.0);
    EXPECT_NEAR(dots->parameter("inputSharpness").get<double>(), 0.7, 1e-12);
}

TEST(ImageEngineEffects, FilterParameters) {
    const ImageEngine engine;
    const Image input = testPicture();
    struct Case {
        const char* name;
        std::function<void(ImageEffects&)> set;
        const char* filter;
        const char* parameter;
        // Held as a double while the effects are floats: 0.8f widens to about 0.800000012, hence
        // the 1e-6 tolerance below instead of an exact match.
        double expected;
    };
    const std::vector<Case> cases{
        {"sepia", [](ImageEffects& e) { e.sepia = 0.8f; }, "CISepiaTone", "inputIntensity", 0.8},
        {"vignette intensity", [](ImageEffects& e) { e.vignette = 0.3f; }, "CIVignette", "inputIntensity", 0.3},
        {"vignette radius",
         [](ImageEffects& e) {
             e.vignette = 0.3f;
             e.vignetteRadius = 1.2f;
         },
         "CIVignette", "inputRadius", 1.2},
        {"bloom intensity", [](ImageEffects& e) { e.bloom = 0.2f; }, "CIBloom", "inputIntensity", 0.2},
        {"bloom radius", [](ImageEffects& e) { e.bloom = 0.2f; }, "CIBloom", "inputRadius", 10},
        {"bloom blur", [](ImageEffects& e) { e.bloom = 0.2f; }, "CIGaussianBlur", "inputRadius", 10},
        {"posterize 2", [](ImageEffects& e) { e.posterizeLevels = 2; }, "CIColorPosterize", "inputLevels", 2},
        {"pixellate", [](ImageEffects& e) { e.pixelateScale = 8; }, "CIPixellate", "inputScale", 8},
    };
    for (const Case& c : cases) {
        ImageEffects e;
        c.set(e);
        const Image out = engine.applyEffects(input, e);
        const ImageOp* op = findOp(out, c.filter);
        ASSERT_NE(op, nullptr) << c.name;
        EXPECT_NEAR(op->parameter(c.parameter).get<double>(), c.expected, 1e-6) << c.name;
    }
}

TEST(ImageEngineEffects, PixellateAndDotScreenCentreOnTheImage) {
    const ImageEngine engine;
    // Moving the picture away from its usual place separates the image's centre from a fixed point
    // or half the size: (32, 24) plus the shift (88, 186) gives (120, 210).
    const Image input = testPicture().translated(88, 186);  // centre (120, 210)
    ImageEffects e;
    e.pixelateScale = 5;
    e.halftoneWidth = 6;
    Image out = engine.applyEffects(input, e);
    for (const char* name : {"CIPixellate", "CIDotScreen"}) {
        const ImageOp* op = findOp(out, name);
        ASSERT_NE(op, nullptr) << name;
        EXPECT_EQ(op->parameter("inputCenter"), (nlohmann::ordered_json{120.0, 210.0})) << name;
    }
}

TEST(ImageEngineEffects, PosterizeLevelsPinnedByValue) {
    const ImageEngine engine;
    struct Case {
        float levels;
        std::array<int, 3> in, out;
    };
    // Each channel snaps to the nearest of the evenly spaced levels, measured on the encoded 8-bit
    // value and not in linear light. With 6 levels, 30 / 255 * 5 = 0.59 rounds to 1, giving 51.
    // With 3 levels the first boundary lies at 63.75, so 60 falls to 0 and 64 rises to 128.
    for (const Case& c : {Case{2, {100, 140, 20}, {0, 255, 0}}, Case{6, {100, 30, 240}, {102, 51, 255}},
                          Case{3, {60, 64, 200}, {0, 128, 255}}}) {
        ImageEffects e;
        e.posterizeLevels = c.levels;
        Bitmap b = render8(engine.applyEffects(solidImage(3, 3, c.in), e));
        auto p = pixel8(b, 1, 1);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[static_cast<std::size_t>(ch)], c.out[static_cast<std::size_t>(ch)], 1) << c.levels << " channel " << ch;
    }
}

TEST(ImageEngineEffects, PixellateFillsCellsWithTheirMean) {
    const ImageEngine engine;
    // 8 x 8, a value per column; scale 4 about the centre (4, 4) makes the
    // cells cover columns {0, 1}, {2 ... 5}, {6, 7} (and rows alike).
    auto code = [](int x) { return 20 + 30 * x; };
    // Blue runs opposite to red and green, and the codes go from 20 to 230, so every value fits in
    // a byte.
    const Image input = patternImage(8, 8, [&](int x, int) -> std::array<int, 3> { return {code(x), code(x), 255 - code(x)}; });
    ImageEffects e;
    e.pixelateScale = 4;
    Image out = engine.applyEffects(input, e);
    EXPECT_EQ(out.extent(), input.extent());
    FloatBitmap f = renderLinear(out);
    const std::vector<std::vector<int>> groups{{0, 1}, {2, 3, 4, 5}, {6, 7}};
    for (const auto& group : groups) {
        double mean = 0;
        // The mean is taken in linear light; averaging the sRGB codes first would give a different
        // value. The outer cells reach past the image, yet only the two columns inside it count,
        // so nothing transparent is mixed in.
        for (int x : group) mean += srgb8ToLinear(static_cast<std::uint8_t>(code(x)));
        mean /= static_cast<double>(group.size());
        for (int x : group)
            for (int row = 0; row < 8; ++row) {
                EXPECT_NEAR(f.at(x, row)[0], mean, 1e-5) << x << "," << row;
                EXPECT_NEAR(f.at(x, row)[3], 1.0, 1e-6) << "edge cells keep the image's opacity";
            }
    }
}

TEST(ImageEngineEffects, SepiaMatrixPinnedByValue) {
    const ImageEngine engine;
    struct Case {
        float intensity;
        std::array<int, 3> out;
    };
    // Full strength applies the usual sepia weights to the encoded values: red is 0.393 * 200 +
    // 0.769 * 120 + 0.189 * 60 = 182.2. Half strength lies midway between source and full result,
    // so red is (200 + 182) / 2 = 191 and blue (60 + 126) / 2 = 93.
    for (const Case& c : {Case{1, {182, 162, 126}}, Case{0.5f, {191, 141, 93}}}) {
        ImageEffects e;
        e.sepia = c.intensity;
        auto p = pixel8(render8(engine.applyEffects(solidImage(2, 2, {200, 120, 60}), e)), 0, 0);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[static_cast<std::size_t>(ch)], c.out[static_cast<std::size_t>(ch)], 1) << c.intensity;
    }
}

TEST(ImageEngineEffects, VignetteDarkensTowardsTheCorners) {
    const ImageEngine engine;
    const Image input = solidImage(40, 30, {180, 170, 160});
    // Returns the red value of the corner pixel for a given radius. It also checks on every call
    // that the middle pixel keeps its colour and that the corner stays opaque.
    auto corner = [&](float radius) {
        ImageEffects e;
        e.vignette = 0.5f;
        e.vignetteRadius = radius;
        Bitmap b = render8(engine.applyEffects(input, e));
        EXPECT_EQ(pixel8(b, 20, 15), (std::array<int, 4>{180, 170, 160, 255})) << "the centre is untouched";
        EXPECT_EQ(pixel8(b, 0, 0)[3], 255);
        return pixel8(b, 0, 0)[0];
    };
    // A larger radius pushes the darkening outwards, so the corner gets brighter from 0.8 through
    // 1 to 1.2.
    const int tight = corner(0.8f), normal = corner(1), wide = corner(1.2f);
    EXPECT_LT(normal, 180);
    EXPECT_LT(tight, normal);
    EXPECT_GT(wide, normal);
}

TEST(ImageEngineEffects, BloomGlowsAroundLightAndIsCropped) {
    const ImageEngine engine;
    const Image input = patternImage(40, 40, [](int x, int y) -> std::array<int, 3> {
        return x >= 16 && x < 24 && y >= 16 && y < 24 ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{30, 30, 30};
    });
    ImageEffects e;
    e.bloom = 0.5f;
    e.bloomRadius = 4;
    Image out = engine.applyEffects(input, e);
    // The blur spreads beyond the picture, so the extent only matches because the bloom is
    // followed by a crop.
    EXPECT_EQ(out.extent(), input.extent());
    Bitmap before = render8(input), after = render8(out);
    // Column 14 is two pixels left of the white square, which starts at 16, and so well within
    // reach of a radius of 4.
    EXPECT_GT(after.at(14, 20)[0], before.at(14, 20)[0] + 10);  // beside the light
    EXPECT_EQ(after.at(20, 20)[0], 255);                         // white stays white
    EXPECT_LE(int(after.at(1, 1)[0]) - int(before.at(1, 1)[0]), 12);  // far away: little
}

TEST(ImageEngineEffects, DotScreenIsAMonochromeHalftone) {
    const ImageEngine engine;
    ImageEffects e;
    e.halftoneWidth = 6;
    auto meanOf = [&](int code) {
        // Green is half of red and blue, so the input is not grey; equal channels in the output
        // therefore come from the screen itself.
        Image out = engine.applyEffects(solidImage(36, 36, {code, code / 2, code}), e);
        EXPECT_EQ(out.extent(), Rect::fromXYWH(0, 0, 36, 36));
        Bitmap b = render8(out);
        double sum = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) {
                auto p = pixel8(b, x, y);
                EXPECT_EQ(p[0], p[1]);
                EXPECT_EQ(p[1], p[2]);
                sum += p[0];
            }
        return sum / (36 * 36);
    };
    const double dark = meanOf(50), mid = meanOf(140), light = meanOf(230);
    EXPECT_LT(dark, mid);
    EXPECT_LT(mid, light);
}

TEST(ImageEngineEffects, GrainIsAFaintDeterministicGrey) {
    const Image black = solidImage(50, 40, {0, 0, 0});
    ImageEffects e;
    e.grain = 0.3f;
    Image out = ImageEngine().applyEffects(black, e);
    const ImageOp* matrix = findOp(out, "CIColorMatrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_NE(findOp(out, "CIRandomGenerator"), nullptr);
    // The noise only drives the opacity: the red row is all zero, so the grey comes from the bias
    // of 0.15, and an amount of 0.3 scales the alpha to at most 0.09.
    EXPECT_NEAR(matrix->parameter("inputAVector")[3].get<double>(), 0.09, 1e-6);
    EXPECT_NEAR(matrix->parameter("inputBiasVector")[0].get<double>(), 0.15, 1e-6);
    EXPECT_EQ(matrix->parameter("inputRVector"), (nlohmann::ordered_json{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(out.extent(), black.extent());

    // Over black: a grey of 0.15 at an opacity below 0.09.
    FloatBitmap f = renderLinear(out);
    double maxValue = 0;
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
        EXPECT_LE(f.pixels[i], 0.15f * 0.09f + 1e-5f);
        EXPECT_EQ(f.pixels[i], f.pixels[i + 1]);
        maxValue = std::max(maxValue, double(f.pixels[i]));
    }
    // The brightest possible pixel is 0.15 * 0.09 = 0.0135, so passing 0.01 needs some noise value
    // above about 0.74. This catches grain that is present in the chain but invisible.
    EXPECT_GT(maxValue, 0.01);

    // The same bytes from another engine and another tiling.
    Image again = ImageEngine().applyEffects(black, e);
    EXPECT_TRUE(sameBytes(RenderContext(RenderOptions{1, 4096}).render(out, areaOf(black)),
                          RenderContext(RenderOptions{0, 16}).render(again, areaOf(black))));
}

TEST(ImageEngineEffects, UnusableValuesNeverThrow) {
    const ImageEngine engine;
    const Image input = testPicture();
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        // The nine values fill the fields by position, so adding or reordering a field in
        // ImageEffects changes what this line and the braced list at the end of the test mean.
        ImageEffects e{v, v, v, v, v, v, v, v, v};
        Image out;
        EXPECT_NO_THROW(out = engine.applyEffects(input, e)) << v;
        // Building a chain without an exception does not prove it can be rendered, so both are
        // checked. The area comes from the input, which keeps the render small whatever the
        // effects did to the extent.
        EXPECT_NO_THROW(render8(out, areaOf(input))) << v;
    }
    EXPECT_TRUE(engine.applyEffects(Image(), ImageEffects{0.5f, 1, 0.3f, 0.2f, 10, 4, 3, 2, 0.5f}).isEmpty());
}

TEST(ImageEngineEffects, MakingAnEngineRegistersThePhotoOps) {
    const ImageEngine engine;
    for (const char* name : {"CITemperatureAndTint", "CIHighlightShadowAdjust", "CIVibrance", "CIToneCurve", "CINoiseReduction",
                             "CISharpenLuminance", "CIMotionBlur", "CIZoomBlur", "CIVignette", "CIBloom", "CIColorPosterize",
                             "CIPixellate", "CIDotScreen", "CISepiaTone"}) {
        const OpInfo* info = OpRegistry::shared().find(name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_FALSE(info->parameters.empty()) << name;
    }
    // The registry is shared by all engines, so a second constructor meets names that are already
    // there.
    const ImageEngine second;  // registering again adds nothing twice
    std::size_t vignettes = 0;
    for (const OpInfo* info : OpRegistry::shared().all()) vignettes += info->name == "CIVignette";
    EXPECT_EQ(vignettes, 1u);
}

TEST(ImageEngineEffects, TiledRenderMatchesOneTile) {
    const ImageEngine engine;
    // The offset makes the picture start away from (0, 0), so a cell, dot or noise pattern placed
    // relative to the tile instead of the image would show up as differing bytes. Bloom and
    // pixellate also make a 16-pixel tile depend on pixels outside its own edges.
    const Image input = testPicture().translated(3, 5);
    ImageEffects e;
    e.sepia = 0.3f;
    e.vignette = 0.5f;
    e.bloom = 0.3f;
    e.bloomRadius = 6;
    e.pixelateScale = 7;
    e.halftoneWidth = 5;
    e.grain = 0.2f;
    Image out = engine.applyEffects(input, e);
    EXPECT_TRUE(sameBytes(RenderContext(RenderOptions{1, 4096}).render(out, areaOf(input)),
                          RenderContext(RenderOptions{0, 16}).render(out, areaOf(input))));
}

} // namespace
} // namespace corvane

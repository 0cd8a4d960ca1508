/*
 * The tests pin how a set of adjustment values becomes a chain of filter steps on an image. An
 * ImageEngine appends a step only for values that ask for one, so a test can either inspect the
 * resulting graph, finding a step by filter name and reading its parameters, or render it and
 * compare pixels. Numeric cases are used where a step has a known formula, and directions of
 * change where it has none. The colour cube for tone curves is cached inside the engine, so tests
 * that count builds depend on the order of their calls.
 */
#include "render/ImageEngine.hpp"

#include "ImageEngineTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <functional>

#include <limits>
#include <numbers>

namespace corvane {
namespace {

using namespace corvane::test;

// Being the same image is a stronger demand than equal pixels: no step may be added at all, which
// also means that no rendering cost is added.
TEST(ImageEngineAdjustments, NeutralAndNonPositiveValuesAddNoStep) {
    ImageEngine engine;
    const Image input = testPicture();
    struct Case {
        const char* name;
        Adjustments adjustments;
    };
    std::vector<Case> cases{{"neutral", Adjustments{}}};
    Adjustments a;
    a.noiseReduction = -0.5f;
    cases.push_back({"negative noise reduction", a});
    a = {};
    a.sharpness = -1;
    cases.push_back({"negative sharpness", a});
    a = {};
    a.blurRadius = -3;
    a.blurType = BlurType::motion;
    cases.push_back({"negative blur", a});
    a = {};
    // An entry in the channel map is not enough to switch the step on; its three values must
    // differ from zero.
    a.hslGrading.channels[HSLChannel::red] = HSLChannelAdjustment{0, 0, 0};
    cases.push_back({"all-zero HSL band", a});
    a = {};
    // These values only shape noise reduction and blur. With both amounts at zero they must not
    // bring in a step by themselves.
    a.noiseReductionSharpness = 0.9f;
    a.blurAngle = 45;
    cases.push_back({"parameters of steps that are off", a});
    for (const Case& c : cases) {
        Image out = engine.applyAdjustments(input, c.adjustments);
        EXPECT_TRUE(out.isSameAs(input)) << c.name << "\n" << out.describe();
        EXPECT_TRUE(sameBytes(render8(out), render8(input))) << c.name;
    }
    // None of the neutral cases may pay for a colour cube.
    EXPECT_EQ(engine.cubeBuildCount(), 0);
}

// The parameters each step hands its filter.
TEST(ImageEngineAdjustments, StepParameters) {
    ImageEngine engine;
    const Image input = solidImage(20, 10, {120, 90, 60});
    struct Case {
        const char* name;
        std::function<void(Adjustments&)> set;
        const char* filter;
        const char* parameter;
        // The expected value is a number or an array, depending on whether the filter parameter is
        // a scalar or a vector.
        nlohmann::ordered_json expected;
    };
    // The rows fix the conversion from adjustment to filter parameter. Contrast is an offset from
    // 1, so -1 gives 0. Highlights are 1 minus the value, but negative ones stay at 1. Shadows are
    // limited to the range -1 to 1. Noise reduction is multiplied by 0.05, so 0.5 gives 0.025, and
    // sharpness by 2, so 0.25 gives 0.5. Temperature and tint share one filter, and setting one
    // leaves the other at its neutral 6500 or 0.
    const std::vector<Case> cases{
        {"brightness alone", [](Adjustments& a) { a.brightness = 0.1f; }, "CIColorControls", "inputBrightness", 0.1f},
        {"brightness keeps contrast", [](Adjustments& a) { a.brightness = 0.1f; }, "CIColorControls", "inputContrast", 1.0},
        {"brightness keeps saturation", [](Adjustments& a) { a.brightness = 0.1f; }, "CIColorControls", "inputSaturation", 1.0},
        {"contrast -1", [](Adjustments& a) { a.contrast = -1; }, "CIColorControls", "inputContrast", 0.0},
        {"exposure", [](Adjustments& a) { a.exposure = 1.5f; }, "CIExposureAdjust", "inputEV", 1.5},
        {"temperature 5000", [](Adjustments& a) { a.temperature = 5000; }, "CITemperatureAndTint", "inputNeutral", {5000.0, 0.0}},
        {"target neutral", [](Adjustments& a) { a.temperature = 5000; }, "CITemperatureAndTint", "inputTargetNeutral", {6500.0, 0.0}},
        {"tint alone", [](Adjustments& a) { a.tint = 12; }, "CITemperatureAndTint", "inputNeutral", {6500.0, 12.0}},
        {"highlights 0.3", [](Adjustments& a) { a.highlights = 0.3f; }, "CIHighlightShadowAdjust", "inputHighlightAmount", 1 - double(0.3f)},
        {"highlights -0.5", [](Adjustments& a) { a.highlights = -0.5f; }, "CIHighlightShadowAdjust", "inputHighlightAmount", 1.0},
        {"shadows 1.5", [](Adjustments& a) { a.shadows = 1.5f; }, "CIHighlightShadowAdjust", "inputShadowAmount", 1.0},
        {"shadows -2", [](Adjustments& a) { a.shadows = -2; }, "CIHighlightShadowAdjust", "inputShadowAmount", -1.0},
        {"vibrance", [](Adjustments& a) { a.vibrance = 0.25f; }, "CIVibrance", "inputAmount", 0.25},
        {"noise reduction", [](Adjustments& a) { a.noiseReduction = 0.5f; }, "CINoiseReduction", "inputNoiseLevel", 0.025},
        {"noise sharpness", [](Adjustments& a) { a.noiseReduction = 0.5f; }, "CINoiseReduction", "inputSharpness", 0.5},
        {"sharpness", [](Adjustments& a) { a.sharpness = 0.25f; }, "CISharpenLuminance", "inputSharpness", 0.5},
        {"gaussian blur", [](Adjustments& a) { a.blurRadius = 4; }, "CIGaussianBlur", "inputRadius", 4.0},
        {"motion blur radius",
         [](Adjustments& a) {
             // The blur type selects the filter, and the same blurRadius feeds it under the
             // parameter name that filter uses.
             a.blurRadius = 10;
             a.blurType = BlurType::motion;
             a.blurAngle = 90;
         },
         "CIMotionBlur", "inputRadius", 10.0},
        {"zoom blur amount",
         [](Adjustments& a) {
             a.blurRadius = 6;
             a.blurType = BlurType::radial;
         },
         "CIZoomBlur", "inputAmount", 6.0},
    };
    for (const Case& c : cases) {
        Adjustments a;
        c.set(a);
        Image out = engine.applyAdjustments(input, a);
        const ImageOp* op = findOp(out, c.filter);
        // The test stops here if the step is missing, because the next line reads through the
        // pointer.
        ASSERT_NE(op, nullptr) << c.name << "\n" << out.describe();
        const auto& value = op->parameter(c.parameter);
        // Vectors must agree in length before their elements are compared, or an extra component
        // would go unseen.
        if (c.expected.is_array()) {
            ASSERT_TRUE(value.is_array()) << c.name;
            ASSERT_EQ(value.size(), c.expected.size()) << c.name;
            for (std::size_t i = 0; i < value.size(); ++i) EXPECT_NEAR(value[i].get<double>(), c.expected[i].get<double>(), 1e-6) << c.name;
        } else {
            EXPECT_NEAR(value.get<double>(), c.expected.get<double>(), 1e-6) << c.name;
        }
    }
}

// A picture reduced before its pipeline keeps the look of its sizes: blur
// radii, cells and dots are picture pixels and shrink with the pixel scale;
// detail filters keep their own radii.
TEST(ImageEngineAdjustments, SizesFollowThePixelScaleOfAReducedPicture) {
    ImageEngine engine;
    const Image input = testPicture();
    struct Case {
        const char* name;
        // Each case builds its own image for a given scale, which lets adjustments and effects
        // share the checking loop below.
        std::function<Image(double scale)> build;
        const char* filter;
        const char* parameter;
        double atFull;
        double atQuarter;
    };
    // The returned function keeps its own copy of the setter but refers to the engine and the
    // input, so it must not outlive this test.
    auto adjusted = [&](auto set) {
        return [&engine, &input, set](double scale) {
            Adjustments a;
            set(a);
            return engine.applyAdjustments(input, a, scale);
        };
    };
    // The same wrapper for effects, which go through applyEffects with the same scale argument.
    auto affected = [&](auto set) {
        return [&engine, &input, set](double scale) {
            ImageEffects e;
            set(e);
            return engine.applyEffects(input, e, scale);
        };
    };
    // At a quarter scale 8 becomes 2, 12 becomes 3 and 20 becomes 5. The sharpening radius stays
    // at 1.69. A dot width of 2 would shrink to 0.5 and is held at 1.
    const std::vector<Case> cases{
        {"gaussian", adjusted([](Adjustments& a) { a.blurRadius = 8; }), "CIGaussianBlur", "inputRadius", 8, 2},
        {"motion", adjusted([](Adjustments& a) { a.blurRadius = 8, a.blurType = BlurType::motion; }), "CIMotionBlur", "inputRadius", 8, 2},
        {"zoom", adjusted([](Adjustments& a) { a.blurRadius = 8, a.blurType = BlurType::radial; }), "CIZoomBlur", "inputAmount", 8, 2},
        {"sharpen keeps its radius", adjusted([](Adjustments& a) { a.sharpness = 0.5f; }), "CISharpenLuminance", "inputRadius", 1.69, 1.69},
        {"bloom", affected([](ImageEffects& e) { e.bloom = 0.5f, e.bloomRadius = 12; }), "CIBloom", "inputRadius", 12, 3},
        {"pixellate", affected([](ImageEffects& e) { e.pixelateScale = 20; }), "CIPixellate", "inputScale", 20, 5},
        {"dots at least a pixel", affected([](ImageEffects& e) { e.halftoneWidth = 2; }), "CIDotScreen", "inputWidth", 2, 1},
    };
    for (const Case& c : cases) {
        for (auto [scale, expected] : {std::pair{1.0, c.atFull}, std::pair{0.25, c.atQuarter}}) {
            Image out = c.build(scale);
            const ImageOp* op = findOp(out, c.filter);
            ASSERT_NE(op, nullptr) << c.name << "\n" << out.describe();
            EXPECT_NEAR(op->parameter(c.parameter).get<double>(), expected, 1e-6) << c.name << " at " << scale;
        }
    }
    // An unusable scale is no scale.
    Adjustments a;
    // Zero, a negative number and NaN are treated as scale 1, so the radius of 8 must come through
    // unreduced.
    a.blurRadius = 8;
    for (double bad : {0.0, -1.0, std::nan("")})
        EXPECT_NEAR(findOp(engine.applyAdjustments(input, a, bad), "CIGaussianBlur")->parameter("inputRadius").get<double>(), 8, 1e-9);
}

TEST(ImageEngineAdjustments, HueAngleIsSinglePrecisionRadians) {
    ImageEngine engine;
    Adjustments a;
    a.hue = 90;
    const Image out = engine.applyAdjustments(solidImage(4, 4, {200, 10, 10}), a);
    const ImageOp* op = findOp(out, "CIHueAdjust");
    ASSERT_NE(op, nullptr);
    // The comparison is exact on purpose: the angle is worked out in float with a float value of
    // pi and widened to double only at the end. Doing the sum in double would give a slightly
    // different number and fail.
    EXPECT_EQ(op->parameter("inputAngle").get<double>(), double(90.0f * 3.1415925f / 180.0f));
}

TEST(ImageEngineAdjustments, MotionBlurIsCroppedBackToTheInput) {
    ImageEngine engine;
    const Image input = solidImage(30, 20, {200, 100, 50});
    Adjustments a;
    a.blurRadius = 10;
    a.blurType = BlurType::motion;
    a.blurAngle = 90;
    Image out = engine.applyAdjustments(input, a);
    const ImageOp* blur = findOp(out, "CIMotionBlur");
    ASSERT_NE(blur, nullptr);
    // The angle is given in degrees and handed to the filter in radians, so 90 becomes pi / 2.
    EXPECT_NEAR(blur->parameter("inputAngle").get<double>(), std::numbers::pi / 2, 1e-12);
    // A motion blur spreads past the picture's edges, so without the crop the extent would grow.
    EXPECT_EQ(out.extent(), input.extent());
    // A vertical streak: the columns stay alike, the top and bottom fade.
    Bitmap b = render8(out);
    EXPECT_EQ(pixel8(b, 3, 10), pixel8(b, 25, 10));
    // Near the top edge the streak takes in transparent pixels from outside the picture, which
    // lowers the alpha there; row 10 lies in the middle and keeps more of it.
    EXPECT_LT(pixel8(b, 15, 0)[3], pixel8(b, 15, 10)[3] - 60);
}

TEST(ImageEngineAdjustments, StepsRunInOrder) {
    ImageEngine engine;
    const Image input = testPicture();
    // Every stage gets a value that is not neutral, so that each one leaves its step in the chain.
    Adjustments a;
    a.exposure = 0.2f;
    a.contrast = 0.1f;
    a.hue = 10;
    a.temperature = 7000;
    a.highlights = 0.2f;
    a.vibrance = 0.1f;
    a.blacks = 0.1f;
    a.hslGrading.channels[HSLChannel::blue] = {5, 0.1f, 0};
    a.toneCurves.red = ToneCurve{{{0, 0}, {0.5, 0.6}, {1, 1}}};
    a.noiseReduction = 0.3f;
    a.sharpness = 0.2f;
    a.blurRadius = 1;
    Image out = engine.applyAdjustments(input, a);
    // The list runs from the result back to the input, so read it from the end: exposure comes
    // first, then colour controls, and the blur with its crop comes last. The two CIColorCube
    // entries come from the HSL grading and the tone curves, and CIToneCurve comes from the blacks
    // and whites. Reordering the steps changes the picture, because each one works on the output
    // of the one before.
    EXPECT_EQ(chainNames(out, input),
              (std::vector<std::string>{"crop", "CIGaussianBlur", "CISharpenLuminance", "CINoiseReduction", "CIColorCube",
                                        "CIColorCube", "CIToneCurve", "CIVibrance", "CIHighlightShadowAdjust",
                                        "CITemperatureAndTint", "CIHueAdjust", "CIColorControls", "CIExposureAdjust"}));
    EXPECT_EQ(out.extent(), input.extent());
}

TEST(ImageEngineAdjustments, BlacksAndWhitesControlPoints) {
    struct Case {
        double blacks, whites;
        std::array<Point, 5> points;
    };
    // Negative blacks move the first point right by a quarter of the amount: -0.2 gives x = 0.05.
    // Positive blacks raise it by half: 0.3 gives y = 0.15. Whites mirror this at the other end,
    // so 0.2 gives x = 0.95 and -0.4 gives y = 0.8. The inner points stay evenly spaced between
    // the two ends: with blacks at -0.2 the second x is 0.05 + 0.25 * 0.95 = 0.2875.
    const std::vector<Case> cases{
        {-0.2, 0, {{{0.05, 0}, {0.2875, 0.25}, {0.525, 0.5}, {0.7625, 0.75}, {1, 1}}}},
        {0.3, 0, {{{0, 0.15}, {0.25, 0.3625}, {0.5, 0.575}, {0.75, 0.7875}, {1, 1}}}},
        {0, 0.2, {{{0, 0}, {0.2375, 0.25}, {0.475, 0.5}, {0.7125, 0.75}, {0.95, 1}}}},
        {0, -0.4, {{{0, 0}, {0.25, 0.2}, {0.5, 0.4}, {0.75, 0.6}, {1, 0.8}}}},
    };
    for (const Case& c : cases) {
        auto points = ImageEngine::blackWhitePoints(c.blacks, c.whites);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(points[i].x, c.points[i].x, 1e-12) << c.blacks << " " << c.whites << " point " << i;
            EXPECT_NEAR(points[i].y, c.points[i].y, 1e-12) << c.blacks << " " << c.whites << " point " << i;
        }
    }
    // The step hands exactly these points to its filter.
    ImageEngine engine;
    Adjustments a;
    a.blacks = -0.2f;
    const Image out = engine.applyAdjustments(solidImage(4, 4, {90, 90, 90}), a);
    const ImageOp* op = findOp(out, "CIToneCurve");
    ASSERT_NE(op, nullptr);
    // The adjustment is stored as a float, so the points match only to about 1e-6 here, not to the
    // 1e-12 used for the direct call.
    EXPECT_NEAR(op->parameter("inputPoint0")[0].get<double>(), 0.05, 1e-6);
    EXPECT_NEAR(op->parameter("inputPoint2")[0].get<double>(), 0.525, 1e-6);
    EXPECT_NEAR(op->parameter("inputPoint4")[1].get<double>(), 1.0, 1e-6);
}

// Blacks -0.2 crush the shadows: in gamma-2 terms p -> (p - 0.05) / 0.95.
TEST(ImageEngineAdjustments, BlacksCrushPinnedByValue) {
    ImageEngine engine;
    Adjustments a;
    a.blacks = -0.2f;
    struct Case {
        float in, out;
    };
    // The curve acts on the square root of the linear value. For 0.25 the root is 0.5, the curve
    // gives 0.45 / 0.95 = 0.47368, and squaring that gives 0.224377. For 0.0016 the root is 0.04,
    // which lies below the black point and ends at 0.
    for (const Case& c : {Case{0.25f, 0.224377f}, Case{0.64f, 0.623269f}, Case{0.0016f, 0.0f}, Case{1.0f, 1.0f}}) {
        auto p = linearPixel(engine.applyAdjustments(linearColourImage(2, 2, {c.in, c.in, c.in}), a), 0, 0);
        EXPECT_NEAR(p[0], c.out, 2e-4) << c.in;
        EXPECT_NEAR(p[1], c.out, 2e-4) << c.in;
    }
}

TEST(ImageEngineAdjustments, ClosedFormsPinnedByValue) {
    ImageEngine engine;
    struct Case {
        const char* name;
        std::function<void(Adjustments&)> set;
        std::array<float, 3> in, out;
    };
    // A straight line from 0 to 0.5 halves its input, so the expected results can be worked out by
    // hand.
    ToneCurve half{{{0, 0}, {1, 0.5}}};
    const std::vector<Case> cases{
        {"exposure +1 doubles", [](Adjustments& a) { a.exposure = 1; }, {0.1f, 0.2f, 0.05f}, {0.2f, 0.4f, 0.1f}},
        {"exposure -2 quarters", [](Adjustments& a) { a.exposure = -2; }, {0.4f, 0.2f, 0.8f}, {0.1f, 0.05f, 0.2f}},
        {"colour controls",
         [](Adjustments& a) {
             // The three controls apply as saturation, brightness, contrast. Red 0.2 with luma
             // 0.339475 becomes 0.339475 + 1.5 * (0.2 - 0.339475) = 0.130263, brightness makes it
             // 0.230263, and contrast 1.2 around 0.5 gives 0.176315.
             a.saturation = 0.5f;
             a.brightness = 0.1f;
             a.contrast = 0.2f;
         },
         {0.2f, 0.4f, 0.15f},
         {0.176315f, 0.536315f, 0.086315f}},
        {"saturation -1 gives luma grey", [](Adjustments& a) { a.saturation = -1; }, {0.2f, 0.4f, 0.15f}, {0.339475f, 0.339475f, 0.339475f}},
        {"hue 120 turns red into green", [](Adjustments& a) { a.hue = 120; }, {0.5f, 0.1f, 0.05f}, {0.05f, 0.5f, 0.1f}},
        {"hue -120 turns red into blue", [](Adjustments& a) { a.hue = -120; }, {0.5f, 0.1f, 0.05f}, {0.1f, 0.05f, 0.5f}},
        {"red tone curve halves red", [&](Adjustments& a) { a.toneCurves.red = half; }, {0.6f, 0.3f, 0.2f}, {0.3f, 0.3f, 0.2f}},
        {"rgb curve after the channel curve",
         [&](Adjustments& a) {
             // Green passes both curves, 0.8 to 0.4 to 0.2, while red and blue pass only the
             // common curve and are halved once.
             a.toneCurves.green = half;
             a.toneCurves.rgb = half;
         },
         {0.6f, 0.8f, 0.4f},
         {0.3f, 0.2f, 0.2f}},
        // Grey at a grid point of the 32-cube: a red-band lightness shift of
        // +0.2 lifts it by 0.2 (grey counts as hue 0).
        {"HSL red luminance lifts grey",
         [](Adjustments& a) { a.hslGrading.channels[HSLChannel::red] = {0, 0, 0.2f}; },
         {12 / 31.0f, 12 / 31.0f, 12 / 31.0f},
         {12 / 31.0f + 0.2f, 12 / 31.0f + 0.2f, 12 / 31.0f + 0.2f}},
        // Pure green (hue 120) is outside the red band and keeps its value.
        {"HSL red band leaves green", [](Adjustments& a) { a.hslGrading.channels[HSLChannel::red] = {40, 0.3f, 0.2f}; }, {0, 1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Adjustments a;
        c.set(a);
        // The input is one flat colour, so the middle pixel stands for the whole picture and keeps
        // clear of the border.
        auto p = linearPixel(engine.applyAdjustments(linearColourImage(3, 3, c.in), a), 1, 1);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[static_cast<std::size_t>(ch)], c.out[static_cast<std::size_t>(ch)], 2e-4) << c.name << " channel " << ch;
        // Colour steps must leave an opaque pixel opaque.
        EXPECT_FLOAT_EQ(p[3], 1.0f) << c.name;
    }
}

// Steps without a closed form: the direction of the change they make.
TEST(ImageEngineAdjustments, DirectionOfChange) {
    ImageEngine engine;
    using Measure = double (*)(const std::array<double, 4>&);
    // The measures work on mean linear values. This one is red minus blue, which rises as a
    // picture gets warmer.
    const Measure warmth = [](const std::array<double, 4>& p) { return p[0] - p[2]; };
    // Green against the average of red and blue: above zero is a green cast, below zero a magenta
    // one.
    const Measure greenness = [](const std::array<double, 4>& p) { return p[1] - (p[0] + p[2]) / 2; };
    const Measure luma = [](const std::array<double, 4>& p) { return lumaOf(p); };
    // The distance between the largest and smallest channel, which is zero for grey and grows with
    // saturation.
    const Measure chroma = [](const std::array<double, 4>& p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); };
    struct Case {
        const char* name;
        std::function<void(Adjustments&)> set;
        std::array<int, 3> colour;
        Measure measure;
        // The expected direction: +1 for a rise, -1 for a fall and 0 for no change.
        int sign;
    };
    const std::vector<Case> cases{
        {"temperature 7500 warms", [](Adjustments& a) { a.temperature = 7500; }, {128, 128, 128}, warmth, +1},
        {"temperature 4500 cools", [](Adjustments& a) { a.temperature = 4500; }, {128, 128, 128}, warmth, -1},
        {"temperature 9000 warms colour", [](Adjustments& a) { a.temperature = 9000; }, {60, 140, 200}, warmth, +1},
        {"positive tint turns magenta", [](Adjustments& a) { a.tint = 30; }, {128, 128, 128}, greenness, -1},
        {"negative tint turns green", [](Adjustments& a) { a.tint = -30; }, {128, 128, 128}, greenness, +1},
        {"highlights darken light tones", [](Adjustments& a) { a.highlights = 0.6f; }, {220, 215, 210}, luma, -1},
        {"negative highlights leave them", [](Adjustments& a) { a.highlights = -0.6f; }, {220, 215, 210}, luma, 0},
        {"shadows lift dark tones", [](Adjustments& a) { a.shadows = 0.6f; }, {40, 45, 35}, luma, +1},
        {"negative shadows deepen them", [](Adjustments& a) { a.shadows = -0.6f; }, {40, 45, 35}, luma, -1},
        {"vibrance saturates muted colour", [](Adjustments& a) { a.vibrance = 0.6f; }, {140, 120, 110}, chroma, +1},
        {"negative vibrance mutes it", [](Adjustments& a) { a.vibrance = -0.6f; }, {140, 120, 110}, chroma, -1},
        {"positive blacks lift black", [](Adjustments& a) { a.blacks = 0.3f; }, {10, 10, 10}, luma, +1},
        {"negative blacks crush", [](Adjustments& a) { a.blacks = -0.3f; }, {40, 40, 40}, luma, -1},
        {"positive whites clip up", [](Adjustments& a) { a.whites = 0.3f; }, {200, 200, 200}, luma, +1},
        {"negative whites lower white", [](Adjustments& a) { a.whites = -0.3f; }, {255, 255, 255}, luma, -1},
    };
    for (const Case& c : cases) {
        Adjustments a;
        c.set(a);
        const Image input = solidImage(6, 6, c.colour);
        const double before = c.measure(meanLinear(input));
        const double after = c.measure(meanLinear(engine.applyAdjustments(input, a)));
        // A rise or fall must exceed 0.001, so that rounding cannot pass for an effect. A case
        // marked 0 must stay within 0.0001.
        if (c.sign > 0) {
            EXPECT_GT(after, before + 1e-3) << c.name;
        } else if (c.sign < 0) {
            EXPECT_LT(after, before - 1e-3) << c.name;
        } else {
            EXPECT_NEAR(after, before, 1e-4) << c.name;
        }
    }
}

TEST(ImageEngineAdjustments, NoiseReductionSmoothsNoiseAndKeepsEdges) {
    ImageEngine engine;
    // Fine noise of +-3 codes on the left half, a hard edge in the middle.
    const Image input = patternImage(32, 16, [](int x, int y) -> std::array<int, 3> {
        int base = x < 16 ? 100 : 220;
        // The remainder runs from 0 to 4, so n lies between -2 and 2, and the noise is present on
        // both sides of the edge.
        int n = ((x * 7 + y * 13) % 5) - 2;
        return {base + n, base + n, base + n};
    });
    Adjustments a;
    a.noiseReduction = 1;
    a.noiseReductionSharpness = 0.5f;
    Image out = engine.applyAdjustments(input, a);
    // The spread is the largest minus the smallest red value in columns x0 up to but not including
    // x1. Rows 3 to 12 are used, which keeps the picture's border out of the measurement.
    auto spread = [](const Bitmap& b, int x0, int x1) {
        int lo = 255, hi = 0;
        for (int y = 3; y < 13; ++y)
            for (int x = x0; x < x1; ++x) lo = std::min(lo, int(b.at(x, y)[0])), hi = std::max(hi, int(b.at(x, y)[0]));
        return hi - lo;
    };
    Bitmap before = render8(input), after = render8(out);
    // Columns 3 to 11 stop four pixels short of the edge at column 16, so the edge itself does not
    // enter the spread.
    EXPECT_LT(spread(after, 3, 12), spread(before, 3, 12));
    // Across the edge the step stays at least as steep.
    EXPECT_GE(int(after.at(17, 8)[0]) - int(after.at(14, 8)[0]), int(before.at(17, 8)[0]) - int(before.at(14, 8)[0]) - 2);
    EXPECT_EQ(out.extent(), input.extent());
    EXPECT_EQ(pixel8(after, 0, 0)[3], 255);  // the border stays opaque
}

TEST(ImageEngineAdjustments, SharpeningSteepensAnEdge) {
    ImageEngine engine;
    // The edge lies between columns 11 and 12, and these are the two columns compared below.
    const Image input = patternImage(24, 8, [](int x, int) -> std::array<int, 3> { return x < 12 ? std::array<int, 3>{80, 90, 100} : std::array<int, 3>{170, 180, 190}; });
    Adjustments a;
    a.sharpness = 0.5f;
    Bitmap before = render8(input), after = render8(engine.applyAdjustments(input, a));
    EXPECT_LT(after.at(11, 4)[1], before.at(11, 4)[1]);  // dark side darker
    EXPECT_GT(after.at(12, 4)[1], before.at(12, 4)[1]);  // light side lighter
    EXPECT_EQ(pixel8(after, 2, 4), pixel8(before, 2, 4));  // flat areas untouched
    EXPECT_EQ(pixel8(after, 0, 0), pixel8(before, 0, 0));  // the border is not an edge
}

TEST(ImageEngineAdjustments, ZoomBlurCentresOnTheImage) {
    ImageEngine engine;
    // An image away from the origin: its centre is (120, 210).
    const Image input = testPicture().translated(88, 186);
    Adjustments a;
    a.blurRadius = 8;
    a.blurType = BlurType::radial;
    Image out = engine.applyAdjustments(input, a);
    const ImageOp* zoom = findOp(out, "CIZoomBlur");
    ASSERT_NE(zoom, nullptr);
    // The filter centre is the middle of the extent in working space. A centre computed from the
    // size alone would miss the shift and put the blur's middle outside the picture.
    EXPECT_EQ(zoom->parameter("inputCenter"), (nlohmann::ordered_json{120.0, 210.0}));
    EXPECT_EQ(out.extent(), input.extent());
    // The centre pixel keeps its colour, the edges are smeared.
    Bitmap before = render8(input), after = render8(out);
    // Without the shift of (88, 186) the centre is the point (32, 24), a corner of pixel (32, 23).
    // A zoom barely moves what lies at its centre.
    EXPECT_EQ(pixel8(after, 32, 23), pixel8(before, 32, 23));
    EXPECT_NE(pixel8(after, 1, 1), pixel8(before, 1, 1));
}

TEST(ImageEngineAdjustments, ToneCurveCubeIsCachedForItsCurvesAndDimension) {
    ImageEngine engine;
    ToneCurves curves;
    curves.red = ToneCurve{{{0, 0}, {0.5, 0.7}, {1, 1}}};
    // The first request for these curves builds the cube, and the requests below are counted
    // against it.
    auto first = engine.toneCurveCube(curves, 32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(engine.cubeBuildCount(), 1);
    // One entry for each combination of red, green and blue, with four floats per entry.
    EXPECT_EQ(first->data.size(), 32u * 32u * 32u * 4u);
    // Layout: red fastest, (R[r], G[g], B[b], 1).
    const std::size_t n = 32, r = 5, g = 7, b = 20;
    // For the chosen indices the entry number is (20 * 32 + 7) * 32 + 5 = 20709, and its four
    // floats start at 82836.
    const float* e = first->data.data() + ((b * n + g) * n + r) * 4;
    // Only the red curve is set, so red comes from the curve while green and blue keep their grid
    // values, index / 31.
    EXPECT_FLOAT_EQ(e[0], curves.red.evaluate(5 / 31.0f));
    EXPECT_FLOAT_EQ(e[1], 7 / 31.0f);
    EXPECT_FLOAT_EQ(e[2], 20 / 31.0f);
    EXPECT_FLOAT_EQ(e[3], 1.0f);

    // The same pointer comes back, so the data was neither rebuilt nor copied.
    EXPECT_EQ(engine.toneCurveCube(curves, 32), first);
    Adjustments a;
    a.toneCurves = curves;
    const Image input = solidImage(4, 4, {100, 150, 200});
    engine.applyAdjustments(input, a);
    engine.applyAdjustments(input, a);
    // The adjustment path asks for the same 32-entry cube and shares this cache, so two more calls
    // add no build.
    EXPECT_EQ(engine.cubeBuildCount(), 1);

    engine.toneCurveCube(curves, 16);
    // The dimension is part of the key: equal curves at 16 do not match the cube held for 32.
    EXPECT_EQ(engine.cubeBuildCount(), 2);
    ToneCurves other = curves;
    other.blue = ToneCurve{{{0, 0.1}, {1, 0.9}}};
    engine.toneCurveCube(other, 16);
    engine.toneCurveCube(curves, 16);  // one entry: alternating rebuilds
    EXPECT_EQ(engine.cubeBuildCount(), 4);
    // A dimension of 1 is refused with a null pointer and does not count as a build.
    EXPECT_EQ(engine.toneCurveCube(curves, 1), nullptr);
    EXPECT_EQ(engine.cubeBuildCount(), 4);

    // A straight two-point curve is not the identity: it builds a cube and
    // changes nothing.
    ImageEngine fresh;
    Adjustments line;
    line.toneCurves.rgb = ToneCurve{{{0, 0}, {1, 1}}};
    Image out = fresh.applyAdjustments(input, line);
    EXPECT_NE(findOp(out, "CIColorCube"), nullptr);
    EXPECT_EQ(fresh.cubeBuildCount(), 1);
    EXPECT_TRUE(sameBytes(render8(out), render8(input)));
}

TEST(ImageEngineAdjustments, UnusableValuesNeverThrow) {
    ImageEngine engine;
    const Image input = testPicture();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN, both infinities and a huge finite number are put into many fields at once, so each
    // guard must hold while its neighbours are unusable too.
    for (float v : {nan, inf, -inf, 1e30f}) {
        Adjustments a;
        a.exposure = v;
        a.brightness = v;
        a.hue = v;
        a.temperature = v;
        a.tint = v;
        a.highlights = v;
        a.shadows = v;
        a.vibrance = v;
        a.blacks = v;
        a.whites = v;
        a.noiseReduction = v;
        a.sharpness = v;
        a.blurRadius = v;
        a.blurType = BlurType::radial;
        Image out;
        EXPECT_NO_THROW(out = engine.applyAdjustments(input, a)) << v;
        // Building the graph and rendering it are checked apart, since a bad parameter may show
        // only when pixels are computed. The area is taken from the input, so the render stays
        // finite whatever extent the result has.
        EXPECT_NO_THROW(render8(out, areaOf(input))) << v;
    }
    Adjustments exposure;
    exposure.exposure = 1;
    // An active step on an empty image still gives an empty image.
    EXPECT_TRUE(engine.applyAdjustments(Image(), exposure).isEmpty());
}

// Tiling never changes a byte: every step must ask for the input it reads.
TEST(ImageEngineAdjustments, TiledRenderMatchesOneTile) {
    ImageEngine engine;
    const Image input = testPicture();
    std::vector<Adjustments> all;
    // The same object is changed between pushes, so the second and third sets keep the earlier
    // colour, noise and sharpening values and differ only in their blur.
    Adjustments a;
    a.exposure = 0.3f;
    a.contrast = 0.2f;
    a.temperature = 7200;
    a.highlights = 0.3f;
    a.shadows = 0.2f;
    a.vibrance = 0.3f;
    a.blacks = 0.1f;
    a.noiseReduction = 0.6f;
    a.sharpness = 0.5f;
    a.blurRadius = 2;
    all.push_back(a);
    a.blurType = BlurType::motion;
    a.blurAngle = 30;
    all.push_back(a);
    a.blurType = BlurType::radial;
    // A larger zoom makes pixels read farther from their own place, which reaches across several
    // of the small tiles.
    a.blurRadius = 12;
    all.push_back(a);
    for (const Adjustments& adj : all) {
        Image out = engine.applyAdjustments(input, adj);
        // With a tile size of 4096 the picture fits in one tile. With 16 it is cut up, and a step
        // that asks for too small an input area would show differences along the tile borders.
        Bitmap whole = RenderContext(RenderOptions{1, 4096}).render(out, areaOf(input));
        Bitmap tiled = RenderContext(RenderOptions{0, 16}).render(out, areaOf(input));
        EXPECT_TRUE(sameBytes(whole, tiled)) << enumName(adj.blurType);
    }
}

} // namespace
} // namespace corvane

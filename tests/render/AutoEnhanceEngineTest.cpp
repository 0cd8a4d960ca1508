/*
 * Pins down automatic enhancement from measurement to finished picture. The lower-level tests feed
 * raw RGBA bytes to the colour statistics and compare the resulting gains, levels and saturation
 * with values worked out by hand; others apply such an analysis to an image and read pixels back.
 * The engine tests then run the whole path, with face detection, suggestions and the list of
 * applied steps. A recurring rule is that when there is nothing to correct, the same image comes
 * back, not an equal copy.
 */
#include "render/AutoEnhanceEngine.hpp"

#include "model/CorvaneError.hpp"
#include "imagecore/ImageOp.hpp"
#include "render/EnhanceTestImages.hpp"
#include "render/ops/EnhanceOps.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using test::pixelAt;
using Bytes = std::vector<std::uint8_t>;

// `count` pixels of one colour followed by `rest` pixels of another.
Bytes pixels(std::size_t count, std::array<std::uint8_t, 3> c, std::size_t rest = 0, std::array<std::uint8_t, 3> other = {0, 0, 0}) {
    // Four bytes a pixel, with alpha fixed at 255. Left at its default, the second colour is
    // black, which the balance tests use as filler.
    Bytes out;
    for (std::size_t i = 0; i < count + rest; ++i) {
        const auto& p = i < count ? c : other;
        out.insert(out.end(), {p[0], p[1], p[2], 255});
    }
    return out;
}

// The statistics take a pixel count, not a byte count, hence the division by 4.
ColorAnalysis statistics(const Bytes& b) { return AutoEnhanceEngine::colorStatistics(b.data(), b.size() / 4); }

TEST(AutoEnhanceEngineTest, MidGreyIsLevelledAndSaturatedButNotBalanced) {
    ColorAnalysis a = statistics(pixels(100 * 100, {128, 128, 128}));
    // Equal channels need no gain, so "neutral balance" is missing from the steps below.
    for (float g : a.gains) EXPECT_FLOAT_EQ(g, 1);
    EXPECT_FLOAT_EQ(a.blackPoint, 0.12f);  // 128 / 255 clamped
    EXPECT_FLOAT_EQ(a.whitePoint, 0.8f);
    EXPECT_FLOAT_EQ(a.saturation, 1.15f);
    EXPECT_EQ(AutoEnhanceEngine::appliedStepNames(a), (std::vector<std::string>{"levels", "saturation"}));
}

TEST(AutoEnhanceEngineTest, GreyBalanceNeedsEnoughCandidates) {
    // Black pixels are too dark to be candidates; the tinted ones are.
    const std::array<std::uint8_t, 3> tint{100, 100, 126};
    struct Case {
        std::size_t tinted, total;
        bool balanced;
    };
    // The two rules meet at 1600 pixels, where one in a hundred is 16. Each pair sits on either
    // side of its limit: at 900 pixels one percent would be 9, yet 15 is still too few.
    const Case cases[] = {
        {15, 900, false}, {16, 900, true},        // below 1600 pixels, 16 are needed
        {99, 10000, false}, {100, 10000, true},   // from 1600 on, one in a hundred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tinted << " of " << c.total);
        ColorAnalysis a = statistics(pixels(c.tinted, tint, c.total - c.tinted));
        // An exact comparison works here because an unbalanced result has gains of precisely 1.
        EXPECT_EQ(a.gains != (std::array<float, 3>{1, 1, 1}), c.balanced);
    }
}

TEST(AutoEnhanceEngineTest, BalanceStrengthFallsWithTheNeutralsChroma) {
    struct Case {
        std::array<std::uint8_t, 3> color;
        std::array<float, 3> gains;
    };
    // Raw gains pull each channel to the mean, and the strength then scales their distance from 1.
    // For 100, 100, 112 the mean is 104, so red gets 1.04 and blue 0.929; at strength 0.7 that
    // gives 1 + 0.7 * 0.04 = 1.028 and 1 - 0.7 * 0.071 = 0.95. Clamping comes before scaling: in
    // the second row blue's 0.862 is raised to 0.9, and 1 - 0.333 * 0.1 = 0.967.
    const Case cases[] = {
        {{100, 100, 112}, {1.028f, 1.028f, 0.95f}},           // chroma 0.047: full strength 0.7
        {{100, 100, 126}, {1.028846f, 1.028846f, 0.966716f}},  // chroma 0.102: strength 0.333, blue gain clamped to 0.9 first
        {{80, 100, 100}, {1.064647f, 0.964085f, 0.964085f}},   // red raw gain 1.167 clamped to 1.12
        {{100, 100, 140}, {1, 1, 1}},                          // chroma 0.157: a deliberate tint, left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.color[0]) << "," << int(c.color[1]) << "," << int(c.color[2]));
        ColorAnalysis a = statistics(pixels(100 * 100, c.color));
        // 32-bit sums over 10,000 pixels: agreement to about 1e-4.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a.gains[i], c.gains[i], 1e-4) << "channel " << i;
    }
    // Balancing has to be reported ahead of the other steps.
    EXPECT_EQ(AutoEnhanceEngine::appliedStepNames(statistics(pixels(100 * 100, {100, 100, 112})))[0], "neutral balance");
}

TEST(AutoEnhanceEngineTest, OnlyTheMostNeutralThirtyPercentSetTheBalance) {
    // With 30 % true greys, the 30th percentile chroma is 0 and the tinted
    // majority is ignored; with 20 % greys the tinted pixels count too.
    ColorAnalysis greysDecide = statistics(pixels(3000, {128, 128, 128}, 7000, {100, 100, 112}));
    for (float g : greysDecide.gains) EXPECT_FLOAT_EQ(g, 1);
    ColorAnalysis tintCounts = statistics(pixels(2000, {128, 128, 128}, 8000, {100, 100, 112}));
    // Just the direction is checked: the tint is blue, so red must rise and blue must fall.
    EXPECT_GT(tintCounts.gains[0], 1.005f);
    EXPECT_LT(tintCounts.gains[2], 0.995f);
}

TEST(AutoEnhanceEngineTest, NoPixelsOrNoBoundedImageGiveTheNeutralAnalysis) {
    // A null pointer is acceptable here because the count is 0.
    EXPECT_EQ(AutoEnhanceEngine::colorStatistics(nullptr, 0), ColorAnalysis::neutral());
    EXPECT_EQ(AutoEnhanceEngine::analyzeColor(Image{}), ColorAnalysis::neutral());
    // A constant colour has no edges, so there is no finite area to measure, even though its
    // colour is known.
    EXPECT_EQ(AutoEnhanceEngine::analyzeColor(constantColor(ColorValue{0.5f, 0.5f, 0.5f, 1})), ColorAnalysis::neutral());
    EXPECT_TRUE(AutoEnhanceEngine::appliedStepNames(ColorAnalysis::neutral()).empty());
}

TEST(AutoEnhanceEngineTest, AnalysisOfALargePictureMatchesItsPixels) {
    // 1000 x 600 is reduced to 256 x 153 before measuring; a flat picture measures the same.
    Image large = test::solidPicture(1000, 600, {128, 128, 128, 255});
    // Moving the picture off the origin makes the analysis follow its extent. The reduced height
    // is 600 * 256 / 1000 = 153.6, cut to 153.
    ColorAnalysis a = AutoEnhanceEngine::analyzeColor(large.translated(7, 3));
    EXPECT_FLOAT_EQ(a.blackPoint, 0.12f);
    EXPECT_FLOAT_EQ(a.saturation, 1.15f);
}

TEST(AutoEnhanceEngineTest, CorrectionStretchesTheLevels) {
    Image grey = test::solidPicture(20, 10, {128, 128, 128, 255});
    // A neutral analysis must hand back the very same image, without adding an operation to it.
    EXPECT_TRUE(AutoEnhanceEngine::applyCorrection(grey, ColorAnalysis::neutral()).isSameAs(grey));
    ColorAnalysis a = statistics(pixels(100 * 100, {128, 128, 128}));
    Image corrected = AutoEnhanceEngine::applyCorrection(grey, a);
    EXPECT_EQ(corrected.extent(), grey.extent());
    EXPECT_NE(corrected.describe().find("CIColorMatrix"), std::string::npos);
    // (128 / 255 - 0.12) / (0.8 - 0.12) = 0.5617 of full scale.
    auto p = pixelAt(corrected, 5, 5);
    // 0.5617 * 255 is 143.2. The saturation step does not shift this, since the three channels are
    // equal.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[static_cast<std::size_t>(c)], 143, 1);
    EXPECT_EQ(p[3], 255);
}

TEST(AutoEnhanceEngineTest, ExposureVerdictFromTheHistogram) {
    // Builds 256 bins of four interleaved channels, with both ends included. Each channel sums to
    // 1: bins(0, 40) fills 41 bins with 1/41.
    auto bins = [](int from, int to) {
        std::vector<float> b(256 * 4, 0);
        for (int i = from; i <= to; ++i)
            for (int c = 0; c < 4; ++c) b[static_cast<std::size_t>(4 * i + c)] = 1.0f / static_cast<float>(to - from + 1);
        return b;
    };
    EXPECT_EQ(AutoEnhanceEngine::exposureVerdict(bins(0, 40)), HistogramSignal::underexposed);
    EXPECT_EQ(AutoEnhanceEngine::exposureVerdict(bins(118, 138)), HistogramSignal::neutral);
    EXPECT_EQ(AutoEnhanceEngine::exposureVerdict(bins(220, 255)), HistogramSignal::overexposed);
    // Without a histogram there is no verdict to give, so the answer is neutral.
    EXPECT_EQ(AutoEnhanceEngine::exposureVerdict({}), HistogramSignal::neutral);
    EXPECT_EQ(enumFromName<HistogramSignal>("underexposed"), HistogramSignal::underexposed);
}

TEST(AutoEnhanceEngineTest, MissingCascadeIsAnErrorWhenTheEngineIsMade) {
    auto files = AutoEnhanceEngine::CascadeFiles::system();
    files.frontalFace = "/nonexistent/haarcascade_frontalface_default.xml";
    try {
        // The failure must come from the constructor, not from the first search for faces.
        AutoEnhanceEngine engine(files);
        FAIL() << "engine made without its face cascade";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::modelLoadFailed);
    }
}

TEST(AutoEnhanceEngineTest, EnhanceReportsItsStepsAndFindsNoFaceInAPlainPicture) {
    AutoEnhanceEngine engine;  // the opencv-data cascades load
    Image grey = test::solidPicture(100, 100, {128, 128, 128, 255});
    EXPECT_TRUE(engine.detectFaces(grey).empty());
    auto result = engine.enhance(grey);
    EXPECT_EQ(result.appliedFilterNames, (std::vector<std::string>{"levels", "saturation"}));
    EXPECT_EQ(result.enhancedImage.extent(), grey.extent());
    EXPECT_NEAR(pixelAt(result.enhancedImage, 50, 50)[0], 143, 1);
    EXPECT_FALSE(result.suggestions.hasFaces);
    EXPECT_TRUE(result.suggestions.faceRects.empty());
    EXPECT_TRUE(result.suggestions.sceneLabels.empty());
    EXPECT_EQ(result.suggestions.histogramSignal, HistogramSignal::neutral);
    EXPECT_FALSE(result.suggestions.suggestedCropRect);
    EXPECT_FALSE(result.suggestions.suggestedRotationDegrees);

    // A dark, structured picture without faces: still no faces, no red-eye step.
    Image dark = test::pictureOf(320, 240, [](int x, int y) -> std::array<std::uint8_t, 4> {
        // The pattern gives values from 10 to 39, with blue 5 higher, so the picture has structure
        // for the detector yet stays dark.
        auto v = static_cast<std::uint8_t>(10 + (x * 7 + y * 3) % 30);
        return {v, v, static_cast<std::uint8_t>(v + 5), 255};
    });
    auto darkResult = engine.enhance(dark);
    EXPECT_TRUE(darkResult.suggestions.faceRects.empty());
    EXPECT_EQ(darkResult.suggestions.histogramSignal, HistogramSignal::underexposed);
    // Called directly, this step changes nothing when no face is found: the same image and no
    // names.
    auto [same, names] = engine.applyAutoAdjustFilters(dark);
    EXPECT_TRUE(same.isSameAs(dark));
    EXPECT_TRUE(names.empty());
}

TEST(AutoEnhanceEngineTest, NeutralPictureComesBackItself) {
    AutoEnhanceEngine engine;
    // Full range, colourful: nothing to balance, level or saturate.
    Image colourful = test::pictureOf(64, 64, [](int x, int y) -> std::array<std::uint8_t, 4> {
        // Two black rows and two white ones are 128 pixels each out of 4096, about 3 % at either
        // end, enough to leave the levels at full range.
        if (y < 2) return {0, 0, 0, 255};
        if (y > 61) return {255, 255, 255, 255};
        return x < 32 ? std::array<std::uint8_t, 4>{230, 40, 40, 255} : std::array<std::uint8_t, 4>{40, 40, 230, 255};
    });
    auto result = engine.enhance(colourful);
    EXPECT_TRUE(result.appliedFilterNames.empty());
    EXPECT_TRUE(result.enhancedImage.isSameAs(colourful));
}

TEST(AutoEnhanceEngineTest, RedEyeCorrectionPullsDownRedPupilsOnly) {
    // A red pupil and a skin-coloured patch inside the eye box, a red patch outside it.
    Image picture = test::pictureOf(40, 20, [](int x, int y) -> std::array<std::uint8_t, 4> {
        if (x >= 8 && x < 12 && y >= 8 && y < 12) return {210, 40, 50, 255};
        if (x >= 4 && x < 6 && y >= 9 && y < 11) return {225, 170, 140, 255};
        if (x >= 30) return {210, 40, 50, 255};
        return {40, 40, 40, 255};
    });
    // The last two values are far edges, not a size. In a picture 20 high, 20 - 18 = 2 and 20 - 2
    // = 18, so flipping the y axis gives the same rows.
    Image corrected = redEyeCorrection(picture, {Rect{2, 2, 18, 18}});  // y up: rows 2...17 from the top as well
    EXPECT_EQ(corrected.op().name(), AutoEnhanceEngine::redEyeFilterName);
    auto pupil = pixelAt(corrected, 10, 10);
    // The limit of 50 is the pupil's blue value, the larger of its two other channels, so red no
    // longer stands out. Green must stay untouched.
    EXPECT_LE(pupil[0], 50);
    EXPECT_EQ(pupil[1], 40);
    EXPECT_EQ(pixelAt(corrected, 5, 10), pixelAt(picture, 5, 10));    // skin kept
    EXPECT_EQ(pixelAt(corrected, 35, 10), pixelAt(picture, 35, 10));  // outside the eye
    // With no eye boxes there is nothing to correct, and the picture itself is returned.
    EXPECT_TRUE(redEyeCorrection(picture, {}).isSameAs(picture));
}

} // namespace
} // namespace corvane

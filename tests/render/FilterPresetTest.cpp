/*
 * The tests check the table of filter presets as data, then run its entries through an
 * ImageEngine. The data tests pin size, order, categories and lookup by id. The engine tests apply
 * a preset's adjustments first and its effects second, and look at rendered pixels or at the
 * parameters of a step in the resulting image graph.
 */
#include "render/FilterPreset.hpp"

#include "render/ImageEngine.hpp"

#include "ImageEngineTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace corvane {
namespace {

using namespace corvane::test;
using Category = FilterPreset::FilterCategory;

TEST(FilterPreset, TableOrderIdsAndCategories) {
    const auto& all = FilterPreset::all();
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front().id, "vivid");
    EXPECT_EQ(all.back().id, "neon");
    // Comparing addresses shows that a second call returns the same vector, so pointers and
    // references into the table stay usable between calls.
    EXPECT_EQ(&FilterPreset::all(), &all);  // built once

    // The ids are the catalogue's, in its order, so unique.
    const auto names = enumCaseNames<FilterPresetId>();
    // Comparing with the enum names fixes the order; the set catches an id that occurs twice,
    // because its size would then fall below 25.
    std::set<std::string> unique;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, names[i]);
        unique.insert(all[i].id);
    }
    EXPECT_EQ(unique.size(), 25u);

    // The expected counts add up to the table size: 5 + 5 + 4 + 5 + 6 = 25.
    std::map<Category, int> counts;
    for (const auto& p : all) ++counts[p.category];
    EXPECT_EQ(counts[Category::popular], 5);
    EXPECT_EQ(counts[Category::vintage], 5);
    EXPECT_EQ(counts[Category::blackAndWhite], 4);
    EXPECT_EQ(counts[Category::color], 5);
    EXPECT_EQ(counts[Category::creative], 6);

    EXPECT_EQ(enumCaseNames<Category>(), (std::vector<std::string>{"Popular", "Vintage", "B&W", "Color", "Creative"}));
    // Category lookup takes the exact display text, so "vintage" in lower case finds nothing.
    EXPECT_EQ(enumFromName<Category>("B&W"), Category::blackAndWhite);
    EXPECT_EQ(enumFromName<Category>("vintage"), std::nullopt);
    EXPECT_EQ(enumFromName<Category>("Black & White"), std::nullopt);

    ASSERT_NE(FilterPreset::find("high_contrast_bw"), nullptr);
    EXPECT_EQ(FilterPreset::find("high_contrast_bw")->name, "High Contrast");
    EXPECT_EQ(enumName(FilterPreset::find("high_contrast_bw")->category), "B&W");
    EXPECT_EQ(FilterPreset::find("High_Contrast_BW"), nullptr);
}

// What each preset does to a picture is checked by the reference images
// tests/render/filters/<id>.png, one per preset.

TEST(FilterPreset, NoPresetUsesTheUnlistedAdjustments) {
    // The values compared below are those of a default Adjustments. Note that
    // noiseReductionSharpness rests at 0.5, not at 0.
    const Adjustments neutral;
    for (const auto& p : FilterPreset::all()) {
        const Adjustments& a = p.adjustments;
        EXPECT_EQ(a.exposure, 0) << p.id;
        EXPECT_EQ(a.sharpness, 0) << p.id;
        EXPECT_EQ(a.blurRadius, 0) << p.id;
        EXPECT_EQ(a.blurType, BlurType::gaussian) << p.id;
        EXPECT_EQ(a.noiseReduction, 0) << p.id;
        EXPECT_EQ(a.noiseReductionSharpness, 0.5f) << p.id;
        EXPECT_EQ(a.toneCurves, neutral.toneCurves) << p.id;
        EXPECT_TRUE(a.hslGrading.channels.empty()) << p.id;
    }
}

TEST(FilterPreset, EveryPresetBuildsAndChangesAPicture) {
    ImageEngine engine;
    const Image input = testPicture();
    const Bitmap before = render8(input);
    for (const auto& p : FilterPreset::all()) {
        Image out;
        ASSERT_NO_THROW(out = engine.applyEffects(engine.applyAdjustments(input, p.adjustments), p.effects)) << p.id;
        EXPECT_EQ(out.extent(), input.extent()) << p.id;
        Bitmap after = render8(out);
        // A preset that leaves the bytes alone would be a table entry without effect.
        EXPECT_FALSE(sameBytes(after, before)) << p.id;
    }
}

TEST(FilterPreset, WhiteBalanceAndCurveDirections) {
    ImageEngine engine;
    const Image grey = solidImage(4, 4, {128, 128, 128});
    // Warmth is mean linear red minus mean linear blue. Neutral grey starts at about zero, so the
    // sign alone tells which way the white balance moved.
    auto warmth = [&](const char* id) {
        auto m = meanLinear(engine.applyAdjustments(grey, FilterPreset::find(id)->adjustments));
        return m[0] - m[2];
    };
    EXPECT_GT(warmth("warm_glow"), 0.01);
    EXPECT_GT(warmth("sunset"), 0.01);
    EXPECT_LT(warmth("ocean"), -0.01);
    EXPECT_LT(warmth("cool_breeze"), -0.01);

    // "faded" lifts the black point; "high_contrast_bw" crushes it and clips white.
    auto points = [&](const char* id) {
        const Image out = engine.applyAdjustments(grey, FilterPreset::find(id)->adjustments);
        const ImageOp* op = findOp(out, "CIToneCurve");
        // A lambda that returns a value cannot use ASSERT_NE, so a missing step is recorded here
        // and empty JSON goes back to the caller.
        EXPECT_NE(op, nullptr) << id;
        return op ? std::make_pair(op->parameter("inputPoint0"), op->parameter("inputPoint4")) : std::make_pair(nlohmann::ordered_json{}, nlohmann::ordered_json{});
    };
    auto [fadedFirst, fadedLast] = points("faded");
    // A point is stored as x, then y: input 0 comes out as 0.15.
    EXPECT_NEAR(fadedFirst[0].get<double>(), 0, 1e-9);
    EXPECT_NEAR(fadedFirst[1].get<double>(), 0.15, 1e-6);
    auto [hcFirst, hcLast] = points("high_contrast_bw");
    EXPECT_NEAR(hcFirst[0].get<double>(), 0.05, 1e-6);
    EXPECT_NEAR(hcFirst[1].get<double>(), 0, 1e-9);
    EXPECT_NEAR(hcLast[0].get<double>(), 0.95, 1e-6);
    EXPECT_NEAR(hcLast[1].get<double>(), 1, 1e-9);
}

} // namespace
} // namespace corvane

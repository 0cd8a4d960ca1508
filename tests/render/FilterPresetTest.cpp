#include "render/FilterPreset.hpp"

#include "render/ImageEngine.hpp"

#include "ImageEngineTestSupport.hpp"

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
    EXPECT_EQ(&FilterPreset::all(), &all);  // built once

    // The ids are the catalogue's, in its order, so unique.
    const auto names = enumCaseNames<FilterPresetId>();
    std::set<std::string> unique;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, names[i]);
        unique.insert(all[i].id);
    }
    EXPECT_EQ(unique.size(), 25u);

    std::map<Category, int> counts;
    for (const auto& p : all) ++counts[p.category];
    EXPECT_EQ(counts[Category::popular], 5);
    EXPECT_EQ(counts[Category::vintage], 5);
    EXPECT_EQ(counts[Category::blackAndWhite], 4);
    EXPECT_EQ(counts[Category::color], 5);
    EXPECT_EQ(counts[Category::creative], 6);

    EXPECT_EQ(enumCaseNames<Category>(), (std::vector<std::string>{"Popular", "Vintage", "B&W", "Color", "Creative"}));
    EXPECT_EQ(enumFromName<Category>("B&W"), Category::blackAndWhite);
    EXPECT_EQ(enumFromName<Category>("vintage"), std::nullopt);
    EXPECT_EQ(enumFromName<Category>("Black & White"), std::nullopt);

    ASSERT_NE(FilterPreset::find("high_contrast_bw"), nullptr);
    EXPECT_EQ(FilterPreset::find("high_contrast_bw")->name, "High Contrast");
    EXPECT_EQ(enumName(FilterPreset::find("high_contrast_bw")->category), "B&W");
    EXPECT_EQ(FilterPreset::find("High_Contrast_BW"), nullptr);
}

// Rows of the table, each field that the row sets; everything else neutral.
TEST(FilterPreset, RowsSetExactlyTheirValues) {
    struct Row {
        const char* id;
        const char* name;
        Category category;
        std::function<void(Adjustments&)> adjustments;
        std::function<void(ImageEffects&)> effects;
    };
    const std::vector<Row> rows{
        {"warm_glow", "Warm Glow", Category::popular,
         [](Adjustments& a) {
             a.brightness = 0.05f;
             a.saturation = 0.1f;
             a.temperature = 7500;
         },
         [](ImageEffects& e) {
             e.vignette = 0.3f;
             e.vignetteRadius = 1.2f;
         }},
        {"soft_portrait", "Soft Portrait", Category::popular,
         [](Adjustments& a) {
             a.brightness = 0.08f;
             a.contrast = -0.1f;
             a.highlights = -0.2f;
             a.shadows = 0.15f;
             a.vibrance = 0.1f;
         },
         [](ImageEffects&) {}},
        {"sepia", "Sepia", Category::vintage,
         [](Adjustments& a) {
             a.saturation = -0.8f;
             a.temperature = 7500;
         },
         [](ImageEffects& e) {
             e.vignette = 0.3f;
             e.vignetteRadius = 1.2f;
             e.sepia = 0.8f;
         }},
        {"retro", "Retro", Category::vintage,
         [](Adjustments& a) {
             a.contrast = 0.2f;
             a.saturation = -0.2f;
             a.temperature = 7200;
             a.hue = 10;
         },
         [](ImageEffects& e) {
             e.vignette = 0.35f;
             e.grain = 0.1f;
         }},
        {"noir", "Noir", Category::blackAndWhite,
         [](Adjustments& a) {
             a.contrast = 0.4f;
             a.saturation = -1;
         },
         [](ImageEffects& e) {
             e.vignette = 0.5f;
             e.vignetteRadius = 0.8f;
         }},
        {"high_contrast_bw", "High Contrast", Category::blackAndWhite,
         [](Adjustments& a) {
             a.contrast = 0.6f;
             a.saturation = -1;
             a.blacks = -0.2f;
             a.whites = 0.2f;
         },
         [](ImageEffects&) {}},
        {"soft_bw", "Soft B&W", Category::blackAndWhite,
         [](Adjustments& a) {
             a.contrast = -0.1f;
             a.saturation = -1;
             a.highlights = -0.2f;
         },
         [](ImageEffects& e) { e.grain = 0.05f; }},
        {"ocean", "Ocean", Category::color,
         [](Adjustments& a) {
             a.saturation = 0.1f;
             a.temperature = 4500;
             a.tint = -10;
             a.vibrance = 0.15f;
         },
         [](ImageEffects&) {}},
        {"candy", "Candy", Category::color,
         [](Adjustments& a) {
             a.brightness = 0.1f;
             a.saturation = 0.4f;
             a.vibrance = 0.3f;
         },
         [](ImageEffects& e) {
             e.bloom = 0.2f;
             e.bloomRadius = 15;
         }},
        {"pixel_art", "Pixel Art", Category::creative,
         [](Adjustments& a) {
             a.contrast = 0.2f;
             a.saturation = 0.2f;
         },
         [](ImageEffects& e) {
             e.posterizeLevels = 8;
             e.pixelateScale = 8;
         }},
        {"comic", "Comic", Category::creative,
         [](Adjustments& a) {
             a.contrast = 0.3f;
             a.saturation = 0.2f;
         },
         [](ImageEffects& e) { e.halftoneWidth = 6; }},
        {"neon", "Neon", Category::creative,
         [](Adjustments& a) {
             a.contrast = 0.5f;
             a.saturation = 0.5f;
             a.vibrance = 0.4f;
         },
         [](ImageEffects& e) {
             e.bloom = 0.3f;
             e.bloomRadius = 25;
         }},
    };
    for (const Row& row : rows) {
        const FilterPreset* p = FilterPreset::find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        Adjustments a;
        row.adjustments(a);
        ImageEffects e;
        row.effects(e);
        EXPECT_EQ(p->name, row.name) << row.id;
        EXPECT_EQ(p->category, row.category) << row.id;
        EXPECT_EQ(p->adjustments, a) << row.id << "\n" << p->adjustments.encode().dump();
        EXPECT_EQ(p->effects, e) << row.id << "\n" << p->effects.encode().dump();
    }
}

TEST(FilterPreset, NoPresetUsesTheUnlistedAdjustments) {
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
        EXPECT_FALSE(sameBytes(after, before)) << p.id;
    }
}

TEST(FilterPreset, WhiteBalanceAndCurveDirections) {
    ImageEngine engine;
    const Image grey = solidImage(4, 4, {128, 128, 128});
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
        EXPECT_NE(op, nullptr) << id;
        return op ? std::make_pair(op->parameter("inputPoint0"), op->parameter("inputPoint4")) : std::make_pair(nlohmann::ordered_json{}, nlohmann::ordered_json{});
    };
    auto [fadedFirst, fadedLast] = points("faded");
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

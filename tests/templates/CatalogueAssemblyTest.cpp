/*
 * Checks how the full catalogue is put together: the order of its templates, the shrinking of
 * sample text that is too tall for its frame, the tagging of texts as slots, and which templates a
 * palette can recolour. Most shrinking checks and the first tagging checks use small layers and a
 * fake height measure, so their numbers do not depend on fonts; the others read the assembled list
 * from all(). Positions in that list are written into several tests, so adding or moving a
 * template means updating them together.
 */
#include "render/FontRegistry.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/builtin/CatalogueAssembly.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "templates/TemplateTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace TemplateLibrary;

class CatalogueAssembly : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the fonts are there before any text is measured.
    static void SetUpTestSuite() { FontRegistry::registerBundledFonts(); }
};

TEST_F(CatalogueAssembly, HoldsEverySubListInCatalogueOrder) {
    const auto& catalogue = all();
    ASSERT_EQ(catalogue.size(), 309u);
    // Positions count from 1, hence the - 1 in the loop. Many entries mark the ends of a block:
    // 226 and 249 enclose the 24 campaign templates.
    const std::vector<std::pair<std::size_t, std::string>> order{
        {1, "arch_statement_square_light_rule"}, {174, "arch_list_link_dark_none"},
        {175, "avatar_mono"},                   {225, "yt_thumb_stat"},
        {226, "campaign_launch_square"},        {249, "campaign_newsletter_wide"},
        {250, "sale_banner"},                   {254, "ba_store_wide"},
        {258, "appstore_hero_67"},              {264, "product_spotlight"},
        {268, "vq_weekly_cover"},               {271, "presentation_title"},
        {273, "aso_hero_iphone69"},             {288, "aso_hero_mac"},
        {298, "aso_feature_graphic_play"},      {299, "instagram_post"},
        {305, "linkedin_banner"},               {306, "blank_1920x1080"},
        {307, "blank_1080x1080"},               {308, "blank_1200x1800"},
        {309, "blank_2400x3000"},
    };
    for (const auto& [position, id] : order) EXPECT_EQ(catalogue[position - 1].id, id) << "position " << position;

    // Every reader takes the first template with an id, so a repeat would hide one.
    std::set<std::string> ids;
    for (const auto& t : catalogue) {
        EXPECT_TRUE(ids.insert(t.id).second) << "repeated id " << t.id;
        // Slots are filled by name.
        std::set<std::string> names;
        // Only top-level names have to differ; children of groups are not looked at.
        for (const auto& l : t.layers) EXPECT_TRUE(names.insert(l.name).second) << t.id << " repeats " << l.name;
    }
    // The same object comes back on a second call, so the reference taken above still refers to
    // the current catalogue.
    EXPECT_EQ(&all(), &catalogue);
    EXPECT_EQ(all(), catalogue);
}

TEST_F(CatalogueAssembly, BlankPresetsComeLastAndUntouched) {
    struct Row {
        const char* id;
        const char* name;
        std::int64_t width, height, dpi;
    };
    const std::vector<Row> rows{{"blank_1920x1080", "HD (1920x1080)", 1920, 1080, 72},
                                {"blank_1080x1080", "Square (1080x1080)", 1080, 1080, 72},
                                {"blank_1200x1800", "Print 4x6", 1200, 1800, 300},
                                {"blank_2400x3000", "Print 8x10", 2400, 3000, 300}};
    const auto& presets = blankPresets();
    ASSERT_EQ(presets.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Template& t = presets[i];
        EXPECT_EQ(t.id, rows[i].id);
        EXPECT_EQ(t.name, rows[i].name);
        EXPECT_EQ(t.canvas.width, rows[i].width);
        EXPECT_EQ(t.canvas.height, rows[i].height);
        EXPECT_EQ(t.canvas.dpi, rows[i].dpi);
        EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
        EXPECT_EQ(t.category, TemplateCategory::blank);
        EXPECT_TRUE(t.layers.empty());
        EXPECT_FALSE(t.familyId || t.familyRole || t.familyOrder || t.assets || t.folder || t.thumbnailName);
        // The four presets fill positions 306 to 309, which are indexes 305 to 308. Full equality
        // shows that assembly passed them through unchanged.
        EXPECT_EQ(all()[305 + i], t);
    }
}

// A measure that never fits counts its calls and reports the sizes it saw.
struct NeverFits {
    // A pointer, so that copies of this functor still write to the caller's vector.
    std::vector<float>* sizes;
    double operator()(const TextContent& text, double) const {
        sizes->push_back(text.fontSize);
        return 1e9;
    }
};

Layer textLayerOf(float size, double w, double h, std::string body = "Sample") {
    return test::textSlot("Text", std::move(body), size, test::frameAt(0, 0, w, h), std::nullopt);
}

float fittedSize(const Layer& l) { return std::get<TextContent>(l.content).fontSize; }

// Each step multiplies the size by 0.94, with a floor of 6 and at most twelve steps. From 6.5 the
// sizes run 6.5, 6.11 and then 6, since 5.74 would fall below the floor. From 40 the twelfth step
// gives 40 * 0.94^12, about 19.04, which is kept although the text still does not fit.
TEST_F(CatalogueAssembly, AutoFitShrinksInStepsUntilItFitsOrStops) {
    struct Case {
        const char* what;
        float size;
        double width, height;
        double measured;  // < 0: never fits
        float expected;
        std::string text = "Sample";
    };
    // Heights are compared after rounding up: 99.9 and 99.2 both become 100, so that text counts
    // as fitting. Expected sizes are matched exactly, so a change in how the steps are rounded can
    // fail the 19.03681 case.
    const std::vector<Case> cases{
        {"6.5 stops at the floor after two steps", 6.5f, 100, 10, -1, 6.0f},
        {"40 stops after twelve steps", 40, 100, 10, -1, 19.03681f},
        {"ceilings decide: 99.9 fits 99.2", 30, 100, 99.2, 99.9, 30},
        {"size 1 is left alone", 1, 100, 10, -1, 1},
        {"size 0.5 is left alone", 0.5f, 100, 10, -1, 0.5f},
        {"zero width is left alone", 30, 0, 10, -1, 30},
        {"negative width is left alone", 30, -1, 10, -1, 30},
        {"zero height is left alone", 30, 100, 0, -1, 30},
        {"empty text is left alone", 30, 100, 10, -1, 30, ""},
        {"a fitting size stays bit for bit", 33.333f, 100, 50, 49.5, 33.333f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> seen;
        // The answer ignores the font size, so a case either fits at the first try or never does.
        const TextHeightMeasure measure = [&](const TextContent& text, double width) {
            EXPECT_EQ(width, c.width);
            seen.push_back(text.fontSize);
            return c.measured < 0 ? 1e9 : c.measured;
        };
        const Layer fitted = autoFitSampleText(textLayerOf(c.size, c.width, c.height, c.text), measure);
        EXPECT_EQ(fittedSize(fitted), c.expected);
    }
    std::vector<float> steps;
    autoFitSampleText(textLayerOf(6.5f, 100, 10), NeverFits{&steps});
    EXPECT_EQ(steps, (std::vector<float>{6.5f, 6.5f * 0.94f, 6.0f}));
    steps.clear();
    autoFitSampleText(textLayerOf(40, 100, 10), NeverFits{&steps});
    // One measurement at the starting size, plus one after each of the twelve steps.
    EXPECT_EQ(steps.size(), 13u);
}

TEST_F(CatalogueAssembly, AutoFitReachesTextsInNestedGroupsAndOnlyChangesTheSize) {
    const Layer text = textLayerOf(40, 100, 10);
    Layer inner = test::layerOf("Inner", LayerList{text}, test::frameAt(5, 5, 50, 50));
    Layer outer = test::layerOf("Outer", LayerList{inner, test::imageSlot("Pic", test::frameAt(0, 0, 10, 10))},
                                test::frameAt(1, 2, 300, 300));
    std::vector<float> steps;
    const Layer fitted = autoFitSampleText(outer, NeverFits{&steps});
    // Only the innermost text is altered in the expected copy. Comparing the whole trees then
    // shows that the groups, the picture and the frames stayed as they were.
    Layer expected = outer;
    std::get<TextContent>(std::get<LayerList>(std::get<LayerList>(expected.content)[0].content)[0].content).fontSize =
        19.03681f;
    EXPECT_EQ(fitted, expected);
}

TEST_F(CatalogueAssembly, AutoFitWithTheRealMeasureShrinksALongSentence) {
    const Layer layer = textLayerOf(60, 300, 40, "A long sentence that cannot possibly sit on one short line of this frame");
    // Without a measure argument the default one runs. The exact size depends on the fonts, so
    // only bounds are checked; twelve steps from 60 end at about 28.6, well above the floor.
    const float size = fittedSize(autoFitSampleText(layer));
    EXPECT_LT(size, 60);
    EXPECT_GE(size, 6);
}

TEST_F(CatalogueAssembly, TagsTopLevelTextsAsSlots) {
    const Layer loose = textLayerOf(20, 400, 100);
    const Layer grouped = test::layerOf("Group", LayerList{textLayerOf(20, 400, 100)}, test::frameAt(0, 0, 400, 100));
    Layer picture = test::imageSlot("Picture", test::frameAt(0, 0, 10, 10));
    // Starts without a role, to show that assembly tags texts but not images.
    picture.slotRole.reset();
    Layer valueSlot = textLayerOf(20, 400, 100);
    valueSlot.name = "Price";
    // A text that already has a role must keep it; tagging fills only empty ones.
    valueSlot.slotRole = TemplateSlotRole::value;
    const std::vector<Template> list{test::templateOf({loose, grouped, picture, valueSlot})};
    const auto fits = [](const TextContent&, double) { return 0.0; };
    const auto assembled = assembleCatalogue({&list}, blankPresets(), fits);
    // The one template from the list, followed by the four blank presets.
    ASSERT_EQ(assembled.size(), 5u);
    const auto& layers = assembled[0].layers;
    EXPECT_EQ(layers[0].slotRole, TemplateSlotRole::text);
    EXPECT_FALSE(layers[1].slotRole.has_value());
    EXPECT_FALSE(std::get<LayerList>(layers[1].content)[0].slotRole.has_value());
    EXPECT_FALSE(layers[2].slotRole.has_value());
    EXPECT_EQ(layers[3].slotRole, TemplateSlotRole::value);

    // In the catalogue, every text of the social list is a slot and "Shot" its only image slot.
    std::set<std::string> socialIds;
    for (const auto& t : socialTemplates()) socialIds.insert(t.id);
    for (const auto& t : all()) {
        if (!socialIds.count(t.id)) continue;
        for (const auto& l : t.layers) {
            if (std::holds_alternative<TextContent>(l.content)) {
                EXPECT_EQ(l.slotRole, TemplateSlotRole::text) << t.id;
            }
            if (l.slotRole == TemplateSlotRole::image) {
                EXPECT_EQ(l.name, "Shot") << t.id;
            }
        }
    }
}

TEST_F(CatalogueAssembly, EveryTemplateOutsideTheAzBlockIsPaletteSwappable) {
    const auto& catalogue = all();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Template& t = catalogue[i];
        // Indexes 174 to 224 are positions 175 to 225, avatar_mono to yt_thumb_stat in the order
        // test. Templates in this range pass whether swappable or not, so the bounds have to move
        // with the block or the exemption would cover the wrong ones.
        const bool azBlock = i >= 174 && i < 225;
        // Either route is enough: a row in the core table under the template's id, or layers that
        // hasPaletteRoleLayers accepts. Blank presets must fail both.
        const bool swappable = hasPaletteRoleTable(t.id) || hasPaletteRoleLayers(t.layers);
        if (t.category == TemplateCategory::blank) {
            EXPECT_FALSE(swappable) << t.id;
        } else if (!azBlock) {
            EXPECT_TRUE(swappable) << t.id;
        }
    }
}

} // namespace
} // namespace corvane

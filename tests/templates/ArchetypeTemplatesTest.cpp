/*
 * Checks the generated archetype templates against hand-computed numbers and against rules that
 * hold across the list. The helpers look up layers by name, and make() builds one light template,
 * whose layers the layout tests compare with positions and font sizes derived from the canvas. The
 * first and last tests instead walk the list returned by archetypeTemplates(): one pins its order,
 * ids and counts, the other checks background, eyebrow, colours and palette roles, and that each
 * light template has a dark twin with the same geometry.
 */
#include "templates/builtin/ArchetypeTemplates.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace TemplateLibrary;

// Returns a pointer into the given vector, or null when no layer has that name, so tests can also
// assert absence. With duplicate names the first one wins.
const Layer* find(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& layer : layers)
        if (layer.name == name) return &layer;
    return nullptr;
}

// For layers a test depends on: a missing one throws with the template id, so the test fails with
// a readable message instead of dereferencing null.
const Layer& get(const Template& t, const std::string& name) {
    const Layer* layer = find(t.layers, name);
    if (!layer) throw std::runtime_error(t.id + " has no layer " + name);
    return *layer;
}

float fontSize(const Layer& layer) { return std::get<TextContent>(layer.content).fontSize; }

void expectFrame(const Layer& layer, double x, double y, double w, double h) {
    EXPECT_NEAR(layer.transform.x, x, 1e-9) << layer.name;
    EXPECT_NEAR(layer.transform.y, y, 1e-9) << layer.name;
    EXPECT_NEAR(layer.transform.width, w, 1e-9) << layer.name;
    EXPECT_NEAR(layer.transform.height, h, 1e-9) << layer.name;
}

// The fixed false selects the light scheme; dark geometry is covered by the twin comparison in
// EveryTemplate.
Template make(Archetype a, ArchetypeFormat f, ArchetypeEyebrowStyle style = ArchetypeEyebrowStyle::rule) {
    return archetypeTemplate(a, f, false, style);
}

TEST(ArchetypeGeneratorTest, OrderIdsNamesAndCounts) {
    const auto& all = archetypeTemplates();
    // 29 archetype and format pairs × 2 schemes × 3 eyebrow styles = 174. It is an ASSERT because
    // the rows below index up to position 173.
    ASSERT_EQ(all.size(), 174u);
    struct Row {
        std::size_t position;
        const char* id;
        const char* name;
    };
    // The rows pin the order: positions 0 to 28 hold the light rule version of each pair, then the
    // other five versions of each pair follow together. Statement Square therefore takes 29 to 33,
    // and List Link, the last pair, ends at 29 + 29 × 5 − 1 = 173.
    const std::vector<Row> rows{
        {0, "arch_statement_square_light_rule", "Statement \u2014 Square"},
        {28, "arch_list_link_light_rule", "List \u2014 Link Preview"},
        {29, "arch_statement_square_light_pill", "Statement \u2014 Square \u00B7 Badge"},
        {30, "arch_statement_square_light_none", "Statement \u2014 Square \u00B7 Plain"},
        {31, "arch_statement_square_dark_rule", "Statement \u2014 Square \u00B7 Dark"},
        {32, "arch_statement_square_dark_pill", "Statement \u2014 Square \u00B7 Dark Badge"},
        {173, "arch_list_link_dark_none", "List \u2014 Link Preview \u00B7 Dark Plain"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(all[row.position].id, row.id) << row.position;
        EXPECT_EQ(all[row.position].name, row.name) << row.position;
    }

    std::map<std::string, int> perArchetype;
    std::map<TemplateCategory, int> perCategory;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Template& t = all[i];
        EXPECT_TRUE(ids.insert(t.id).second) << t.id;
        // An id is five parts joined by four underscores. The tests cut ids apart at the
        // underscores, so no part may contain one.
        EXPECT_EQ(std::count(t.id.begin(), t.id.end(), '_'), 4) << t.id;
        // rfind from position 0 can match only at the start, so this is a prefix test. The list
        // has no banner version, hence 5 formats × 6 versions = 30 below, not 36.
        EXPECT_NE(t.id.rfind("arch_list_banner_", 0), 0u) << t.id;
        EXPECT_EQ(t.name.find(" \u00B7 ") != std::string::npos, i >= 29) << t.name;
        perArchetype[t.id.substr(5, t.id.find('_', 5) - 5)]++;
        perCategory[t.category]++;
        EXPECT_FALSE(t.thumbnailName || t.assets || t.folder || t.familyId || t.familyRole || t.familyOrder) << t.id;
    }
    EXPECT_EQ(perArchetype, (std::map<std::string, int>{
                                {"statement", 36}, {"showcase", 36}, {"proof", 36}, {"announce", 36}, {"list", 30}}));
    EXPECT_EQ(perCategory[TemplateCategory::socialMedia], 66);
    EXPECT_EQ(perCategory[TemplateCategory::screenshot], 36);
    EXPECT_EQ(perCategory[TemplateCategory::marketing], 72);
    EXPECT_EQ(archetypePairs().size(), 29u);
    EXPECT_EQ(&archetypeTemplates(), &all);  // built once
}

TEST(ArchetypeLayoutsTest, StatementValuesBeforeMeasuring) {
    const Template square = make(Archetype::statement, ArchetypeFormat::square);
    const Layer& rule = get(square, "Accent Rule");
    // 70.2 is the margin, 0.065 × 1080. It leaves 1080 − 2 × 70.2 = 939.6 for the content, the
    // width used for the headline below.
    expectFrame(rule, 70.2, 118.8, 76.032, 5.2272);
    EXPECT_EQ(std::get<ShapeContent>(rule.content).cornerRadius, static_cast<float>(5.2272 / 2));
    const Layer& eyebrow = get(square, "Eyebrow");
    EXPECT_NEAR(eyebrow.transform.y, 118.8 + 5.2272 + 27.216, 1e-9);
    EXPECT_EQ(fontSize(eyebrow), static_cast<float>(0.022 * 1080));
    EXPECT_EQ(std::get<TextContent>(eyebrow.content).letterSpacing, static_cast<float>(0.14 * (0.022 * 1080)));
    // The width estimate decides the size: a longest line of 14 characters at 0.56 each gives
    // 939.6 / 7.84, about 119.8.
    EXPECT_EQ(fontSize(get(square, "Headline")), static_cast<float>(939.6 / (0.56 * 14)));
    EXPECT_TRUE(find(square.layers, "Avatar"));

    const Template banner = make(Archetype::statement, ArchetypeFormat::banner);
    EXPECT_EQ(fontSize(get(banner, "Headline")), static_cast<float>(1532.52 / (0.56 * 29)));
    // Scaled down from the square's 5.2272, the rule would be about 1.9 high on a canvas 396 high,
    // so the minimum of 4 applies.
    EXPECT_EQ(get(banner, "Accent Rule").transform.height, 4);
    EXPECT_FALSE(find(banner.layers, "Avatar"));
}

TEST(ArchetypeLayoutsTest, ShowcaseScreenshotBesideOrAboveTheText) {
    const Template landscape = make(Archetype::showcase, ArchetypeFormat::landscape);
    // The screenshot reaches exactly to the right margin: 830.64 + 1019.16 = 1920 − 70.2. Here it
    // is the last layer, whereas in the story it comes straight after the background.
    expectFrame(landscape.layers.back(), 830.64, 70.2, 1019.16, 939.6);
    EXPECT_EQ(landscape.layers.back().name, "Screenshot");
    // Sized from the column's content width 818.2..., then lowered for the
    // 18 characters of "that thinks ahead.".
    EXPECT_EQ(fontSize(get(landscape, "Headline")), static_cast<float>(711.84 / (0.56 * 18)));

    const Template banner = make(Archetype::showcase, ArchetypeFormat::banner);
    EXPECT_EQ(banner.layers.back().name, "Screenshot");
    expectFrame(banner.layers.back(), 717.8688, 25.74, 840.3912, 344.52);
    for (const char* name : {"Body", "CTA", "CTA Pill"}) EXPECT_FALSE(find(banner.layers, name)) << name;

    const Template story = make(Archetype::showcase, ArchetypeFormat::story);
    EXPECT_EQ(story.layers[1].name, "Screenshot");
    EXPECT_GE(story.layers[1].transform.height, 0.07 * 1080);
}

TEST(ArchetypeLayoutsTest, ProofMetricSizes) {
    // The temporary template lives until the end of the full expression, long enough for fontSize
    // to return a plain float. The size scales with the content width, which for the landscape is
    // 1728 and not the canvas width of 1920.
    EXPECT_EQ(fontSize(get(make(Archetype::proof, ArchetypeFormat::square), "Metric")), static_cast<float>(1.35 * 0.15 * 1080));
    EXPECT_EQ(fontSize(get(make(Archetype::proof, ArchetypeFormat::landscape), "Metric")),
              static_cast<float>(1.05 * 0.15 * 1728));

    const Template banner = make(Archetype::proof, ArchetypeFormat::banner);
    ASSERT_EQ(banner.layers.size(), 4u);
    EXPECT_EQ(banner.layers[1].name, "Metric");
    EXPECT_EQ(banner.layers[2].name, "Metric Unit");
    EXPECT_EQ(banner.layers[3].name, "Claim");
    EXPECT_EQ(fontSize(banner.layers[1]), static_cast<float>(1.3 * 0.15 * 633.6));
    // The box is as wide as three estimated characters: 123.552 × 0.56 × 3 = 207.56736. The unit
    // starts exactly where it ends, at 25.74 + 207.56736 = 233.30736.
    EXPECT_NEAR(banner.layers[1].transform.width, 207.56736, 1e-9);
    EXPECT_NEAR(banner.layers[2].transform.width, 53.2224, 1e-9);
    EXPECT_NEAR(banner.layers[2].transform.x, 233.30736, 1e-9);
}

TEST(ArchetypeLayoutsTest, AnnounceBannerIsOneRow) {
    for (auto style : {ArchetypeEyebrowStyle::rule, ArchetypeEyebrowStyle::none}) {
        const Template banner = make(Archetype::announce, ArchetypeFormat::banner, style);
        const Layer& eyebrow = get(banner, "Eyebrow");
        EXPECT_NEAR(eyebrow.transform.x, 25.74, 1e-9);
        // The columns divide the content width of 1532.52: 18 % for the eyebrow, a gap of 17.82
        // before the headline, and at most 26 % for the pill.
        EXPECT_NEAR(eyebrow.transform.width, 275.8536, 1e-9);
        // With a rule, the eyebrow text moves down by the rule's minimum height of 4 plus a gap of
        // 0.0252 × 396, about 13.98 in total.
        const double ruleDrop = style == ArchetypeEyebrowStyle::rule ? 4 + 0.0252 * 396 : 0;
        EXPECT_NEAR(eyebrow.transform.y, 25.74 + 0.018 * 396 + ruleDrop, 1e-9);
        EXPECT_NEAR(get(banner, "Headline").transform.x, 319.4136, 1e-9);
        const Layer& pill = get(banner, "CTA Pill");
        EXPECT_LE(pill.transform.width, 398.4552);
        EXPECT_NEAR(pill.transform.x, 1584 - 25.74 - pill.transform.width, 1e-9);
        EXPECT_NEAR(pill.transform.y, (396 - pill.transform.height) / 2, 1e-9);
        EXPECT_EQ(banner.layers.back().name, "CTA");
    }
}

TEST(ArchetypeLayoutsTest, ListRowsAndColumns) {
    const Template square = make(Archetype::list, ArchetypeFormat::square);
    int rules = 0;
    for (int k = 1; k <= 4; ++k) {
        const Layer* index = find(square.layers, "Index " + std::to_string(k));
        const Layer* item = find(square.layers, "Item " + std::to_string(k));
        ASSERT_EQ(index == nullptr, item == nullptr) << k;
        // An index and its item appear or vanish together. Rows may be missing at the end of the
        // square, so the loop stops at the first absent pair.
        if (!index) break;
        EXPECT_EQ(std::get<TextContent>(index->content).text, "0" + std::to_string(k));
        EXPECT_NEAR(index->transform.width, 82.944, 1e-9);
        EXPECT_NEAR(item->transform.width, 856.656, 1e-9);
        EXPECT_NEAR(item->transform.x, 70.2 + 82.944, 1e-9);
        if (const Layer* rule = find(square.layers, "Row Rule " + std::to_string(k))) {
            ++rules;
            EXPECT_NEAR(rule->transform.height, 1.296, 1e-9);
            const Layer* next = find(square.layers, "Item " + std::to_string(k + 1));
            if (next) {
                EXPECT_NEAR(next->transform.y - rule->transform.y, 13.608, 1e-9);
            }
        }
    }
    EXPECT_GE(rules, 1);
    EXPECT_LE(rules, 3);
    EXPECT_FALSE(find(square.layers, "Row Rule 4"));

    const Template link = make(Archetype::list, ArchetypeFormat::link);
    for (int k = 1; k <= 4; ++k) {
        const Layer& index = get(link, "Index " + std::to_string(k));
        const Layer& item = get(link, "Item " + std::to_string(k));
        // The link format fills two columns row by row, odd numbers on the left. A column is
        // 70.9632 + 473.9118 = 544.875 wide, so with a gap of 28.35 the second starts at 614.175.
        EXPECT_NEAR(index.transform.x, k % 2 ? 40.95 : 614.175, 1e-9) << k;
        EXPECT_NEAR(index.transform.width, 70.9632, 1e-9);
        EXPECT_NEAR(item.transform.width, 473.9118, 1e-9);
        EXPECT_NEAR(item.transform.x, index.transform.x + 70.9632, 1e-9);
        EXPECT_FALSE(find(link.layers, "Row Rule " + std::to_string(k)));
    }
    EXPECT_EQ(get(link, "Item 3").transform.y, get(link, "Item 4").transform.y);
    EXPECT_GT(get(link, "Item 3").transform.y, get(link, "Item 1").transform.y);
}

TEST(ArchetypeLayoutsTest, PillInsetsOnTheSquare) {
    const Template showcase = make(Archetype::showcase, ArchetypeFormat::square);
    const Layer& pill = get(showcase, "CTA Pill");
    const Layer& cta = get(showcase, "CTA");
    // The inset equals 1.15 × the start size of 34.56. It applies on both sides, so the pill is
    // 79.488 wider than its text box.
    EXPECT_NEAR(cta.transform.x - pill.transform.x, 39.744, 1e-9);
    EXPECT_NEAR(cta.transform.y - pill.transform.y, 17.8848, 1e-9);
    EXPECT_NEAR(pill.transform.width - cta.transform.width, 79.488, 1e-9);
    // The text is re-estimated for the box it ended up in.
    EXPECT_EQ(fontSize(cta), static_cast<float>(std::min(0.032 * 1080, cta.transform.width / (0.56 * 13))));

    const Template badge = make(Archetype::statement, ArchetypeFormat::square, ArchetypeEyebrowStyle::pill);
    const Layer& accent = get(badge, "Accent Pill");
    const Layer& eyebrow = get(badge, "Eyebrow");
    EXPECT_NEAR(eyebrow.transform.x - accent.transform.x, 22.572, 1e-9);
    EXPECT_NEAR(eyebrow.transform.y - accent.transform.y, 10.1574, 1e-9);
}

// The colours a layer paints with, each with the role it carries.
std::vector<std::pair<ColorValue, std::optional<TemplatePaletteRole>>> paints(const Layer& layer) {
    // The role comes from the slot that fits the content: text for text layers, fill for shapes. A
    // layer without palette roles still yields its colour, paired with nullopt.
    if (const auto* text = std::get_if<TextContent>(&layer.content))
        return {{text->color, layer.paletteRole ? layer.paletteRole->text : std::nullopt}};
    if (const auto* shape = std::get_if<ShapeContent>(&layer.content))
        return {{shape->fillColor.value_or(ColorValue{}), layer.paletteRole ? layer.paletteRole->fill : std::nullopt}};
    return {};
}

// Works back from a painted colour to the role it has to carry. The candidates depend on whether
// the layer is text, and the first match decides.
std::optional<TemplatePaletteRole> roleOfColour(const Layer& layer, ColorValue colour, bool isDark) {
    const bool text = std::holds_alternative<TextContent>(layer.content);
    const std::vector<ArchetypeColor> candidates =
        text ? std::vector{ArchetypeColor::ink, ArchetypeColor::sub, ArchetypeColor::accent, ArchetypeColor::onAccent}
             : std::vector{ArchetypeColor::canvas, ArchetypeColor::accent, ArchetypeColor::avatar, ArchetypeColor::hairline};
    for (ArchetypeColor c : candidates)
        if (archetypeColor(c, isDark) == colour) return archetypeColorRole(c);
    // The avatar colour has no role either, so nullopt alone could not tell an unknown colour
    // apart; the failure is recorded here.
    ADD_FAILURE() << layer.name << " paints with a colour outside the table";
    return std::nullopt;
}

TEST(ArchetypeInvariantsTest, EveryTemplate) {
    const auto& all = archetypeTemplates();
    std::map<std::string, const Template*> byId;
    for (const Template& t : all) byId[t.id] = &t;

    for (const Template& t : all) {
        SCOPED_TRACE(t.id);
        const bool isDark = t.id.find("_dark_") != std::string::npos;
        const double n = std::min<double>(t.canvas.width, t.canvas.height);
        ASSERT_FALSE(t.layers.empty());
        const Layer& background = t.layers.front();
        EXPECT_EQ(background.name, "Background");
        EXPECT_EQ(background.transform, (LayerTransform{0, 0, double(t.canvas.width), double(t.canvas.height), 0, false, false}));
        ASSERT_TRUE(background.paletteRole);
        EXPECT_EQ(background.paletteRole->fill, TemplatePaletteRole::paint);
        EXPECT_EQ(t.canvas.backgroundColor, archetypeColor(ArchetypeColor::canvas, isDark));

        // A proof banner holds just background, metric, unit and claim, so it is the exception to
        // the one eyebrow per template.
        const bool proofBanner = t.id.rfind("arch_proof_banner_", 0) == 0;
        int eyebrows = 0;
        for (std::size_t i = 0; i < t.layers.size(); ++i) {
            const Layer& layer = t.layers[i];
            if (layer.name == "Eyebrow") {
                ++eyebrows;
                const std::string style = t.id.substr(t.id.rfind('_') + 1);
                const std::string before = i > 0 ? t.layers[i - 1].name : "";
                const std::string expected = style == "rule" ? "Accent Rule" : style == "pill" ? "Accent Pill" : "";
                // The none style has no accent layer to expect, so the check is reversed: neither
                // accent may come right before the eyebrow.
                if (expected.empty()) {
                    EXPECT_TRUE(before != "Accent Rule" && before != "Accent Pill") << before;
                } else {
                    EXPECT_EQ(before, expected);
                }
            }
            for (const auto& [colour, role] : paints(layer)) EXPECT_EQ(role, roleOfColour(layer, colour, isDark)) << layer.name;
            if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
                EXPECT_EQ(layer.slotRole, TemplateSlotRole::image) << layer.name;
                EXPECT_NEAR(image->cornerRadius, 0.035 * n, 1e-9) << layer.name;
                EXPECT_TRUE(image->assetId.empty());
                EXPECT_FALSE(layer.paletteRole);
            } else {
                EXPECT_FALSE(layer.slotRole) << layer.name;
            }
        }
        EXPECT_EQ(eyebrows, proofBanner ? 0 : 1);

        if (!isDark) {
            std::string twinId = t.id;
            twinId.replace(twinId.find("_light_"), 7, "_dark_");
            ASSERT_TRUE(byId.count(twinId));
            const Template& twin = *byId[twinId];
            ASSERT_EQ(twin.layers.size(), t.layers.size());
            for (std::size_t i = 0; i < t.layers.size(); ++i) {
                const Layer& a = t.layers[i];
                const Layer& b = twin.layers[i];
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.transform, b.transform) << a.name;
                if (const auto* text = std::get_if<TextContent>(&a.content)) {
                    EXPECT_EQ(text->fontSize, std::get<TextContent>(b.content).fontSize) << a.name;
                }
                const auto pa = paints(a);
                const auto pb = paints(b);
                // A shape without a fill would yield the same default colour in both schemes and
                // fail here, so each shape needs a fill that changes with the scheme.
                for (std::size_t j = 0; j < pa.size(); ++j) EXPECT_NE(pa[j].first, pb[j].first) << a.name;
            }
        }
    }
}

} // namespace
} // namespace corvane

/*
 * Tests the building blocks that archetype layouts are made of, from enum names and the colour
 * table up to text, pills and eyebrows. A layout context is made first from format, scheme and
 * eyebrow style, and the element functions take canvas and colours from it. Text gets its size in
 * two steps, a width estimate and then halving while it is too high, and the tests check each step
 * separately.
 */
#include "templates/builtin/ArchetypeVocabulary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using TemplateLibrary::Archetype;
using TemplateLibrary::ArchetypeFormat;

TEST(ArchetypeVocabularyTest, RawValuesParseBackExactly) {
    for (Archetype a : enumCases<Archetype>()) EXPECT_EQ(enumFromName<Archetype>(enumName(a)), a) << enumName(a);
    for (ArchetypeFormat f : enumCases<ArchetypeFormat>())
        EXPECT_EQ(enumFromName<ArchetypeFormat>(enumName(f)), f) << enumName(f);
    EXPECT_EQ(enumCases<Archetype>().size() + enumCases<ArchetypeFormat>().size(), 11u);

    // Parsing is exact, with no trimming and no change of case. Each of these is empty or differs
    // from a real name by a capital or a space, so both enums must reject it.
    for (std::string text : {"Statement", " list", "", "link ", "Banner"}) {
        EXPECT_FALSE(enumFromName<Archetype>(text)) << '"' << text << '"';
        EXPECT_FALSE(enumFromName<ArchetypeFormat>(text)) << '"' << text << '"';
    }
}

TEST(ArchetypeVocabularyTest, FormatsFixCanvasAndContentWidth) {
    struct Row {
        ArchetypeFormat format;
        std::int64_t w, h;
        double contentWidth;
        const char* name;
    };
    // The content width equals the smaller of the canvas width and 1.6 × the short side. The link
    // gives 1.6 × 630 = 1008, while the square would give 1728 and stays at 1080.
    const std::vector<Row> rows{
        {ArchetypeFormat::square, 1080, 1080, 1080, "Square"},
        {ArchetypeFormat::portrait, 1080, 1350, 1080, "Portrait"},
        {ArchetypeFormat::story, 1080, 1920, 1080, "Story"},
        {ArchetypeFormat::landscape, 1920, 1080, 1728, "Landscape"},
        {ArchetypeFormat::link, 1200, 630, 1008, "Link Preview"},
        {ArchetypeFormat::banner, 1584, 396, 633.6, "Banner"},
    };
    for (const Row& row : rows) {
        const auto context = makeArchetypeLayoutContext(row.format, true, ArchetypeEyebrowStyle::pill);
        EXPECT_EQ(context.canvas.width, row.w) << row.name;
        EXPECT_EQ(context.canvas.height, row.h) << row.name;
        EXPECT_EQ(context.canvas.dpi, 72);
        EXPECT_EQ(context.canvas.backgroundColor, archetypeColor(ArchetypeColor::canvas, true));
        EXPECT_NEAR(context.contentWidth, row.contentWidth, 1e-9) << row.name;
        EXPECT_EQ(TemplateLibrary::displayName(row.format), row.name);
    }
}

TEST(ArchetypeVocabularyTest, ColoursAreTheSchemeComponentsNotRoundedHex) {
    // #16171C would read back as 22/255 = 0.08627..., not the scheme's 0.086.
    EXPECT_EQ(archetypeColor(ArchetypeColor::ink, false), (ColorValue{0.086f, 0.09f, 0.11f, 1}));
    EXPECT_EQ(archetypeColor(ArchetypeColor::canvas, false), (ColorValue{0.976f, 0.972f, 0.961f, 1}));
    EXPECT_EQ(archetypeColor(ArchetypeColor::accent, true), (ColorValue{1, 0.451f, 0.322f, 1}));
    EXPECT_EQ(archetypeColor(ArchetypeColor::hairline, true), (ColorValue{0.639f, 0.663f, 0.714f, 0.22f}));
    // hexString rounds each component to a byte: 0.086 × 255 = 21.93 becomes 22, or 16 in hex. The
    // stored float is not changed by this.
    EXPECT_EQ(archetypeColor(ArchetypeColor::ink, false).hexString(), "#16171C");
    EXPECT_EQ(archetypeColor(ArchetypeColor::onAccent, true).hexString(), "#121318");
    EXPECT_EQ(archetypeColorRole(ArchetypeColor::hairline), TemplatePaletteRole::sub);
    EXPECT_EQ(archetypeColorRole(ArchetypeColor::onAccent), TemplatePaletteRole::acc);
    EXPECT_FALSE(archetypeColorRole(ArchetypeColor::avatar));
}

TEST(ArchetypeTextProcedureTest, WidthEstimateCountsCharactersOfTheLongestLine) {
    struct Row {
        const char* text;
        double tracking;
        double boxWidth;
        double expected;
    };
    // Start size 1000 so the estimate always decides.
    const std::vector<Row> rows{
        {"abcdefghij", 0, 100, 100 / (0.56 * 10)},
        {"abcdefghij", -0.02, 100, 100 / (0.54 * 10)},
        {"abcdefghij", 0.14, 100, 100 / (0.7 * 10)},
        {"Try it free \u2192", 0, 72.8, 72.8 / (0.56 * 13)},      // the arrow is one character, not three bytes
        {"3.2\u00D7 \u00B7 x", 0, 100, 100 / (0.56 * 8)},         // × and · count once each
        {"e\u0301t\u00E9", 0, 100, 100 / (0.56 * 3)},             // a combining accent joins its letter
        {"ab\n\ncdef\nxy", 0, 100, 100 / (0.56 * 4)},             // empty lines kept, the longest counts
        {"", 0, 100, 1000},
        {"abc", 0, 0, 1000},
    };
    // The estimate divides the box width by (0.56 + tracking) × the character count of the longest
    // line. Empty text or a box of width 0 leaves nothing to divide, so the start size comes back
    // unchanged.
    for (const Row& row : rows)
        EXPECT_NEAR(archetypeWidthEstimate(row.text, 1000, row.tracking, row.boxWidth), row.expected, 1e-9) << row.text;
    // The estimate only ever lowers the size: 1000 / (0.56 × 3) is about 595, so the start size of
    // 12 stays.
    EXPECT_EQ(archetypeWidthEstimate("abc", 12, 0, 1000), 12);
}

ArchetypeTextSpec specOf(std::string text, double size, double box, std::optional<double> maxHeight, double tracking = 0) {
    ArchetypeTextSpec spec;
    spec.text = std::move(text);
    spec.name = "Sample";
    spec.startSize = size;
    spec.boxWidth = box;
    spec.maxHeight = maxHeight;
    spec.tracking = tracking;
    spec.weight = FontWeight::semibold;
    spec.color = ArchetypeColor::sub;
    return spec;
}

TEST(ArchetypeTextProcedureTest, MeasuresShrinksAndStoresTheFinalSize) {
    const auto context = makeArchetypeLayoutContext(ArchetypeFormat::square, true, ArchetypeEyebrowStyle::rule);

    const Layer empty = archetypeText(context, specOf("", 40, 500, std::nullopt), 3, 4);
    // Empty text still gets a layer with the full box width and a height of 2, so it never
    // collapses to zero.
    EXPECT_EQ(empty.transform, (LayerTransform{3, 4, 500, 2, 0, false, false}));

    const Layer fits = archetypeText(context, specOf("Hello", 40, 1000, 10000), 0, 0);
    const auto& fitsText = std::get<TextContent>(fits.content);
    EXPECT_EQ(fitsText.fontSize, 40.0f);
    EXPECT_GT(fits.transform.height, 40);
    EXPECT_EQ(fitsText.fontFamily, "Helvetica Neue");
    EXPECT_EQ(fitsText.color, archetypeColor(ArchetypeColor::sub, true));
    EXPECT_EQ(fitsText.effects.shadow.color, (ColorValue{0, 0, 0, 0}));
    EXPECT_EQ(fitsText.effects.stroke.color, (ColorValue{0, 0, 0, 0}));
    ASSERT_TRUE(fits.paletteRole);
    EXPECT_EQ(fits.paletteRole->text, TemplatePaletteRole::sub);
    EXPECT_FALSE(fits.paletteRole->fill);

    // Four halvings at most, then the layer keeps whatever height it has.
    const Layer crushed = archetypeText(context, specOf("Hello", 40, 1000, 1, 0.14), 0, 0);
    const auto& crushedText = std::get<TextContent>(crushed.content);
    // 0.0625 is 0.5 to the fourth power: 40, 20, 10, 5, 2.5. Letter spacing is a share of the font
    // size, so it has to shrink along with it, to 0.14 × 2.5 = 0.35.
    EXPECT_EQ(crushedText.fontSize, static_cast<float>(40 * 0.0625));
    EXPECT_EQ(crushedText.letterSpacing, static_cast<float>(0.14 * 40 * 0.0625));
    EXPECT_GT(crushed.transform.height, 1);
    EXPECT_LT(crushed.transform.height, fits.transform.height);
}

TEST(ArchetypeElementsTest, PillKeepsItsMaximumWidthAndAUsableTextBox) {
    const auto context = makeArchetypeLayoutContext(ArchetypeFormat::square, false, ArchetypeEyebrowStyle::rule);
    const auto pill = TemplateLibrary::archetypePill(context, "A", "CTA", 4, 5, 6, 10, 0, 1.15);
    ASSERT_EQ(pill.layers.size(), 2u);
    EXPECT_EQ(pill.layers[0].name, "CTA Pill");
    EXPECT_EQ(pill.layers[1].name, "CTA");
    EXPECT_EQ(pill.layers[0].transform.width, 10);
    // Insets of 1.15 × 4 on both sides would leave 10 − 9.2 = 0.8 for the text, so its box is held
    // at the minimum of 1.
    EXPECT_EQ(pill.layers[1].transform.width, 1);
    EXPECT_EQ(pill.height, pill.layers[0].transform.height);

    // Only the exact name "CTA" gives a "CTA Pill"; a different case or a trailing space already
    // falls back to "Accent Pill".
    for (std::string name : {"Eyebrow", "cta", "CTA "})
        EXPECT_EQ(TemplateLibrary::archetypePill(context, "Go", name, 4, 0, 0, 300, 0, 1).layers[0].name, "Accent Pill")
            << name;
}

TEST(ArchetypeElementsTest, OffsetLayersMovesTheGroupByItsFirstLayer) {
    EXPECT_TRUE(TemplateLibrary::offsetLayers({}, 10, 20).empty());

    const auto context = makeArchetypeLayoutContext(ArchetypeFormat::banner, false, ArchetypeEyebrowStyle::rule);
    auto block = TemplateLibrary::archetypeEyebrow(context, "NEW", 30, 40, 200);
    ASSERT_EQ(block.layers.size(), 2u);
    EXPECT_EQ(block.layers[0].transform.height, 4);  // the rule never gets thinner than 4 pixels
    const LayerTransform label = block.layers[1].transform;
    const auto moved = TemplateLibrary::offsetLayers(block.layers, 100, 7);
    // The target is where the first layer lands, not a distance. It moves from (30, 40) to (100,
    // 7), so the others shift by +70 and −33 and keep their spacing, size and id.
    EXPECT_EQ(moved[0].transform, (LayerTransform{100, 7, block.layers[0].transform.width, 4, 0, false, false}));
    EXPECT_EQ(moved[1].transform, (LayerTransform{label.x + 70, label.y - 33, label.width, label.height, 0, false, false}));
    EXPECT_EQ(moved[1].id, block.layers[1].id);
}

} // namespace
} // namespace corvane

/*
 * Checks how a template's look is judged: the colour or photo behind its content, the weakest text
 * contrast, and whether its name contradicts its tone. Most cases build a small template, run
 * analyzeTheme on it and compare the line describeTheme makes of the result, so both are tested
 * together. Others read the analysis directly where the text would hide a value, or build a theme
 * by hand to test the wording alone. One group needs fonts registered first, because it depends on
 * where the lines of text fall inside their frame.
 */
#include "templates/TemplateTheme.hpp"
#include "TemplateTestSupport.hpp"
#include "templates/TemplatePalette.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const ColorValue kBlack{0, 0, 0, 1};
const ColorValue kWhite{1, 1, 1, 1};

// Covers the whole canvas that themed builds, which is what lets the shape set the backdrop.
Layer fullShape(ColorValue fill, std::optional<GradientFill> gradient = std::nullopt) {
    return shapeLayer("Background", frameAt(0, 0, 100, 100), fill, std::move(gradient));
}

// Passing an empty asset id leaves the slot unfilled, so it no longer counts as a photo.
Layer photo(std::string assetId = "PHOTO") { return imageSlot("Photo", frameAt(0, 0, 100, 100), std::move(assetId)); }

Layer title(ColorValue color, LayerTransform frame = frameAt(10, 10, 50, 20)) {
    Layer l = textSlot("Title", "Hello", 20, frame);
    std::get<TextContent>(l.content).color = color;
    return l;
}

// The canvas is 100x100, so the frames in these tests read as percentages. The default id and name
// contain neither "light" nor "dark", which keeps the name check silent unless a case asks for it.
Template themed(std::vector<Layer> layers, ColorValue canvas = kWhite, std::string id = "t", std::string name = "T") {
    Template t = templateOf(std::move(layers), 100, 100, canvas);
    t.id = std::move(id);
    t.name = std::move(name);
    return t;
}

} // namespace

TEST(TemplateThemeTest, AnalysisAndDescription) {
    Layer hidden = fullShape(kBlack);
    hidden.visible = false;
    Layer faint = fullShape(kBlack);
    // Just below full opacity, to show that there is no tolerance: a shape has to be fully opaque
    // to count as the backdrop.
    faint.opacity = 0.99f;
    // Its second stop has alpha 0.9, so the gradient lets the canvas through and cannot serve as
    // the backdrop by itself; the shape's plain fill then decides.
    const GradientFill softGradient = linearGradient({{kBlack, 0}, {{0, 0, 0, 0.9f}, 1}}, 0);
    // At 80x80 the box does not cover the canvas, so it cannot set the theme, yet it can still be
    // what a text is measured against.
    Layer box = shapeLayer("Box", frameAt(0, 0, 80, 80), kBlack);
    struct {
        const char* what;
        Template templ;
        const char* described;
    } cases[] = {
        {"no layers: the canvas colour", themed({}), "[theme: light #FFFFFF]"},
        {"a photo over a colour", themed({fullShape(kBlack), photo()}), "[theme: photo]"},
        {"a colour over a photo", themed({photo(), fullShape(kBlack)}), "[theme: dark #000000]"},
        {"an empty image slot is ignored", themed({fullShape(kBlack), photo("")}), "[theme: dark #000000]"},
        {"hidden and faint shapes are ignored", themed({hidden, faint}), "[theme: light #FFFFFF]"},
        {"at opacity 1 it counts", themed({fullShape(kBlack)}), "[theme: dark #000000]"},
        {"a gradient at alpha 0.9 counts by its fill colour", themed({fullShape(kBlack, softGradient)}),
         "[theme: dark #000000]"},
        {"... and without one not at all", themed({fullShape({0, 0, 0, 0.5f}, softGradient)}), "[theme: light #FFFFFF]"},
        {"an opaque gradient counts by its mean",
         themed({fullShape(kWhite, linearGradient({{kBlack, 0}, {{0, 0, 0.2f, 1}, 1}}, 0))}), "[theme: dark #00001A]"},
        {"low contrast", themed({title({0.5f, 0.5f, 0.5f, 1})}, {0.4f, 0.4f, 0.4f, 1}),
         "[theme: dark #666666] \u26A0 low contrast 1.4:1 on \"Title\""},
        {"text at alpha 0.5 is not measured", themed({title({1, 1, 1, 0.5f})}), "[theme: light #FFFFFF]"},
        {"text at alpha 0.51 is", themed({title({1, 1, 1, 0.51f})}), "[theme: light #FFFFFF] \u26A0 low contrast 1.0:1 on \"Title\""},
        {"text over a photo is not measured", themed({photo(), title(kWhite)}), "[theme: photo]"},
        {"id says light on a dark backdrop", themed({}, kBlack, "light_promo"),
         "[theme: dark #000000] \u26A0 name says \"light\" but it renders DARK"},
        {"name says Dark on a light one", themed({}, kWhite, "promo", "Dark Mode"),
         "[theme: light #FFFFFF] \u26A0 name says \"dark\" but it renders LIGHT"},
        {"a mid tone never mismatches", themed({}, {0.5f, 0.5f, 0.5f, 1}, "light dark"), "[theme: mid #808080]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describeTheme(analyzeTheme(c.templ)), c.described);
    }

    // A coloured layer below the text that contains its frame is measured against, even over a photo.
    const TemplateTheme overBox = analyzeTheme(themed({photo(), box, title(kWhite)}));
    // The theme as a whole stays a photo without a background colour, although the text itself has
    // a known colour behind it.
    EXPECT_EQ(overBox.tone, TemplateTheme::Tone::photo);
    EXPECT_FALSE(overBox.background);
    ASSERT_TRUE(overBox.worstContrast);
    EXPECT_EQ(overBox.worstContrast->slot, "Title");
    // White on black is the largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(overBox.worstContrast->ratio, 21.0);
    // The first of equal ratios stays; a strictly lower one replaces it.
    Layer second = title(kWhite);
    second.name = "Second";
    Layer grey = title({0.6f, 0.6f, 0.6f, 1});
    grey.name = "Grey";
    EXPECT_EQ(analyzeTheme(themed({title(kWhite), second}, kBlack)).worstContrast->slot, "Title");
    // Grey 0.6 on black gives about 7.4 against 21 for white, so the later layer takes over as the
    // worst.
    EXPECT_EQ(analyzeTheme(themed({title(kWhite), grey}, kBlack)).worstContrast->slot, "Grey");
}

TEST(TemplateThemeTest, ToneBoundariesAndColourText) {
    using Tone = TemplateTheme::Tone;
    struct {
        double luminance;
        Tone tone;
    } tones[] = {{0, Tone::dark}, {0.1799, Tone::dark}, {0.18, Tone::mid}, {0.4499, Tone::mid}, {0.45, Tone::light}, {1, Tone::light}};
    for (const auto& t : tones) EXPECT_EQ(TemplateTheme::toneOfLuminance(t.luminance), t.tone) << t.luminance;

    TemplateTheme dark{Tone::dark, ColorValue{0.0549f, 0.0588f, 0.0745f, 1}, TemplateTheme::Contrast{"Title", 4.2}, {}};
    EXPECT_EQ(describeTheme(dark), "[theme: dark #0E0F13]");
    // The ratio is compared before it is rounded for display: 2.96 is below 3 and gets the warning
    // even though it prints as 3.0, while exactly 3 gets none.
    dark.worstContrast->ratio = 2.96;
    EXPECT_EQ(describeTheme(dark), "[theme: dark #0E0F13] \u26A0 low contrast 3.0:1 on \"Title\"");
    dark.worstContrast->ratio = 3;
    EXPECT_EQ(describeTheme(dark), "[theme: dark #0E0F13]");

    // Channels are clamped to 0 to 1 before conversion, so 1.2 gives FF and -0.1 gives 00. The
    // result is rounded, not cut off: 0.5 * 255 = 127.5 becomes 128, which is 80.
    EXPECT_EQ(hexColorString(1.2f, -0.1f, 0.5f), "#FF0080");
    EXPECT_EQ(hexColorString(1, 0, 0.0549f), "#FF000E");
    EXPECT_EQ(enumFromName<Tone>("photo"), Tone::photo);
    EXPECT_FALSE(enumFromName<Tone>("Photo"));
}

class TemplateThemeBehindTest : public ::testing::Test {
protected:
    // Runs once before the tests of this class. Finding which part of a frame the lines occupy
    // depends on the font, so the fonts have to be there before analyzeTheme is called.
    static void SetUpTestSuite() { registerTestFonts(); }
};

TEST_F(TemplateThemeBehindTest, ContrastIsMeasuredOnWhatIsBehindTheText) {
    // A label whose frame runs past its pill while its lines sit on it.
    Layer pill = shapeLayer("CTA Pill", frameAt(10, 34, 80, 32), ColorValue{0.1f, 0.1f, 0.1f, 1});
    // The frame spans 5 to 95 across and 38 to 78 down, while the pill spans 10 to 90 and 34 to
    // 66. It therefore sticks out on three sides, and a test for full containment of the frame
    // would fall through to the white canvas.
    Layer label = title(kWhite, frameAt(5, 38, 90, 40));
    label.name = "CTA";
    std::get<TextContent>(label.content).text = "Go";
    std::get<TextContent>(label.content).alignment = TextAlignment::center;
    const TemplateTheme onPill = analyzeTheme(themed({pill, label}));
    ASSERT_TRUE(onPill.worstContrast);
    // White on this dark grey is about 17:1, while on the white canvas it would be 1:1, so a limit
    // of 10 clearly separates the two.
    EXPECT_GT(onPill.worstContrast->ratio, 10) << "measured against the canvas, not the pill";

    // White on teal is a real failure and is flagged.
    Layer teal = pill;
    std::get<ShapeContent>(teal.content).fillColor = ColorValue{0, 0.718f, 0.667f, 1};
    // The teal has a luminance of about 0.37, which gives 1.05 / 0.42, or 2.5. Only the leading
    // digit is compared, so a small change in rounding does not break the test.
    EXPECT_NE(describeTheme(analyzeTheme(themed({teal, label}))).find("low contrast 2."), std::string::npos);

    // Over a gradient the stops under the text count, the worst of them wins:
    // black text over the dark end of a white-to-black backdrop.
    const GradientFill ramp = linearGradient({{kWhite, 0}, {kBlack, 1}}, 0);
    // The shape's plain fill is white, on which black text would score 21. Only a measurement that
    // uses the gradient where the text stands can come out below 3.
    const Template overRamp = themed({fullShape(kWhite, ramp), title(kBlack, frameAt(60, 40, 30, 20))});
    ASSERT_TRUE(analyzeTheme(overRamp).worstContrast);
    EXPECT_LT(analyzeTheme(overRamp).worstContrast->ratio, 3);
    // The same ramp and text colour near the white end must score well, which shows that the dark
    // stop is not charged to text that lies away from it.
    const Template overLightEnd = themed({fullShape(kWhite, ramp), title(kBlack, frameAt(5, 40, 20, 20))});
    EXPECT_GT(analyzeTheme(overLightEnd).worstContrast->ratio, 7);
}

TEST(TemplateThemeTest, TheNameCheckMatchesWholeWords) {
    // "Spotlight" ends in "light" but is one word, so a black backdrop raises no mismatch.
    // Underscores and brackets do separate words, as the last two cases show, and the match
    // ignores case while the result is in lower case.
    EXPECT_FALSE(analyzeTheme(themed({}, kBlack, "product_spotlight", "Product Spotlight")).nameMismatch);
    EXPECT_FALSE(analyzeTheme(themed({}, kWhite, "darkroom_promo", "Darkroom")).nameMismatch);
    EXPECT_EQ(analyzeTheme(themed({}, kBlack, "arch_showcase_square_light_rule", "Showcase")).nameMismatch, "light");
    EXPECT_EQ(analyzeTheme(themed({}, kWhite, "promo", "Keynote (Dark)")).nameMismatch, "dark");
}

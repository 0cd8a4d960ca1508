/*
 * Pins the one-line summaries of templates and palettes by comparing whole strings, so a change in
 * spacing, order or punctuation fails here. The theme text is computed from the same template with
 * describeTheme(analyzeTheme()), which leaves its wording free and fixes only its place in the
 * line.
 */
#include "tools/TemplateListTools.hpp"

#include "render/RenderTestSupport.hpp"
#include "templates/TemplateTestSupport.hpp"
#include "templates/TemplateTheme.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;

TEST(TemplateListLine, ShowsFolderFamilySlotsAndFieldsOnOneLine) {
    registerTestFonts();
    ShapeContent bar;
    Template t = templateOf({shapeLayer("Background", frameAt(0, 0, 1080, 1080), ColorValue{1, 1, 1, 1}),
                             textSlot("Title", "Two\nlines", 72), imageSlot("Photo", frameAt(0, 400, 400, 400)),
                             layerOf("Bar", bar, frameAt(0, 900, 400, 20), TemplateSlotRole::value)});
    t.folder = "Launch";
    t.familyId = "series";
    t.familyOrder = 2;
    const std::string theme = describeTheme(analyzeTheme(t));
    // The default text is flattened to one line: the break in "Two\nlines" comes out as a space.
    EXPECT_EQ(templateListLine(t), "test \u2014 Test [socialMedia] 1080x1080, 4 layers " + theme +
                                       " [folder: Launch] [family: series #2] | slots: text \"Title\" (default: \"Two "
                                       "lines\"), image \"Photo\", bar \"Bar\" (values: 0\u20131) | fields: "
                                       "headline\u2192\"Title\", image\u2192\"Photo\"");

    // Without slots neither part shows, even where a field could be inferred.
    Template plain = templateOf({textSlot("Title", "Hello", 72, frameAt(0, 0, 400, 100), std::nullopt)});
    // With a role and no order set, the family part ends in the role, "series cover", where the
    // first template had "#2".
    plain.familyId = "series";
    plain.familyRole = "cover";
    EXPECT_EQ(templateListLine(plain), "test \u2014 Test [socialMedia] 1080x1080, 1 layers " +
                                           describeTheme(analyzeTheme(plain)) + " [family: series cover]");
}

TEST(PaletteListLine, MarksUserPalettesAndThePaintKind) {
    TemplatePalette p;
    p.id = "brand";
    p.name = "Brand";
    p.family = "Mine";
    p.ink = ColorValue{0, 0, 0, 0.5f};  // alpha is not shown
    p.accent = ColorValue{1, 0.5f, 0, 1};
    // The id is not in the list passed in, hence "(user)". Channels round: 0.5 * 255 = 127.5
    // prints as 80, not 7F.
    EXPECT_EQ(paletteListLine(p, {"other"}), "brand \u2014 Brand [Mine] (user) paint:solid ink:#000000 accent:#FF8000");
    p.paintGradient = linearGradient({}, 0);
    EXPECT_EQ(paletteListLine(p, {"brand"}), "brand \u2014 Brand [Mine] paint:gradient ink:#000000 accent:#FF8000");
}

} // namespace
} // namespace corvane

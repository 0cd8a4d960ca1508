/*
 * Checks the campaign templates and the table that says which palette role colours which layer.
 * The campaign tests walk the list by index and lean on its order: each set has three formats side
 * by side, so an index divided by three picks the set and its palette. The table tests compare the
 * rows with the layers of the real templates, then recolour two templates to see what applyPalette
 * changes and what it leaves. Layers are matched by name, so renaming one means changing its row
 * and these expectations too.
 */
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/SafeArea.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/builtin/CampaignTemplates.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

// An unknown id throws, which fails the calling test at once instead of comparing against a wrong
// palette.
const TemplatePalette& palette(const std::string& id) {
    for (const auto& p : builtInPalettes())
        if (p.id == id) return p;
    throw std::runtime_error("no palette " + id);
}

// The first match wins, and only top-level layers are searched, not the children of groups.
const Layer& layerNamed(const Template& t, const std::string& name) {
    for (const auto& l : t.layers)
        if (l.name == name) return l;
    throw std::runtime_error(t.id + " has no layer " + name);
}

// The result points into the list passed in, so that list has to outlive it.
const Template& templateWithId(const std::vector<Template>& list, const std::string& id) {
    for (const auto& t : list)
        if (t.id == id) return t;
    throw std::runtime_error("no template " + id);
}

// One row per campaign set, in list order, with the palette id second. Template i belongs to row i
// / 3: template 16, the podcast story, gives row 5 and grape_soda. If the campaign list is
// reordered, these rows have to follow.
const char* const kSetPalettes[][2] = {
    {"launch", "midnight_navy"}, {"sale", "tangerine"},        {"quote", "paper"},      {"event", "obsidian"},
    {"testimonial", "cloud"},    {"podcast", "grape_soda"},    {"hiring", "citrus_pop"}, {"newsletter", "bone_sage"},
};

TEST(CampaignTemplates, TwentyFourTemplatesSetMajorFormatMinor) {
    const auto& list = TemplateLibrary::campaignTemplates();
    // Has to stop the test, because the probes index up to 23 and would read past the end of a
    // shorter list.
    ASSERT_EQ(list.size(), 24u);
    struct Probe {
        std::size_t at;
        const char* id;
        const char* name;
        TemplateCategory category;
        std::int64_t width, height;
    };
    // An index is set * 3 + format, with square 0, story 1 and wide 2. Podcast is set 5, so its
    // story sits at 5 * 3 + 1 = 16, and newsletter wide closes the list at 7 * 3 + 2 = 23.
    const Probe probes[] = {
        {0, "campaign_launch_square", "Launch Campaign — Square", TemplateCategory::marketing, 1080, 1080},
        {2, "campaign_launch_wide", "Launch Campaign — Wide", TemplateCategory::marketing, 1200, 675},
        {3, "campaign_sale_square", "Sale Campaign — Square", TemplateCategory::marketing, 1080, 1080},
        {6, "campaign_quote_square", "Quote Campaign — Square", TemplateCategory::socialMedia, 1080, 1080},
        {16, "campaign_podcast_story", "Podcast Campaign — Story", TemplateCategory::socialMedia, 1080, 1920},
        {23, "campaign_newsletter_wide", "Newsletter Campaign — Wide", TemplateCategory::marketing, 1200, 675},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(list[p.at].id, p.id);
        EXPECT_EQ(list[p.at].name, p.name);
        EXPECT_EQ(list[p.at].category, p.category);
        EXPECT_EQ(list[p.at].canvas.width, p.width);
        EXPECT_EQ(list[p.at].canvas.height, p.height);
    }
    EXPECT_EQ(TemplateLibrary::campaignTemplateIds().size(), 24u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(TemplateLibrary::campaignTemplateIds()[i], list[i].id);

    const auto& launch = list[0];
    EXPECT_EQ(std::get<TextContent>(layerNamed(launch, "Headline").content).text, "Nimbo 2.0\nis here");
    EXPECT_EQ(std::get<TextContent>(layerNamed(launch, "CTA").content).text, "Try it free →");
    EXPECT_EQ(std::get<TextContent>(layerNamed(list[9], "Sub").content).text, "Thursday 14 May · 6 PM · Online");
    const auto& storyEyebrow = std::get<TextContent>(layerNamed(list[1], "Eyebrow").content);
    EXPECT_EQ(storyEyebrow.fontSize, 32.0f);
    EXPECT_EQ(storyEyebrow.letterSpacing, 7.0f);
    EXPECT_EQ(storyEyebrow.fontWeight, FontWeight::semibold);
    EXPECT_EQ(std::get<ImageContent>(layerNamed(list[2], "Image").content).cornerRadius, 20.0);
    EXPECT_EQ(layerNamed(list[2], "CTA Pill").transform, (LayerTransform{60, 462, 300, 64, 0, false, false}));
}

// Each set is drawn in its palette's role colours, so recolouring through the
// core table with the same palette changes nothing.
TEST(CampaignTemplates, LayersTakeTheirPalettesRoleColours) {
    const auto& list = TemplateLibrary::campaignTemplates();
    // The order matters as well as the names: Background at 0 and Image at 1 are read by position
    // further down.
    const std::vector<std::string> order{"Background", "Image", "Rule", "Eyebrow", "Headline", "Sub", "CTA Pill", "CTA"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& t = list[i];
        const auto& p = palette(kSetPalettes[i / 3][1]);
        SCOPED_TRACE(t.id);
        ASSERT_EQ(t.layers.size(), order.size());
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(t.layers[k].name, order[k]);
        EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
        EXPECT_FALSE(t.familyId || t.folder || t.assets);

        const auto& background = std::get<ShapeContent>(t.layers[0].content);
        // Two palettes paint with a gradient: midnight_navy for the launch set and obsidian for
        // the event set, so templates 0 to 2 and 9 to 11 take the first branch. A background
        // carries either a fill colour or a gradient, not both.
        bool gradient = p.id == "midnight_navy" || p.id == "obsidian";
        EXPECT_EQ(p.paintGradient.has_value(), gradient);
        if (gradient) {
            EXPECT_FALSE(background.fillColor);
            EXPECT_EQ(background.fillGradient, p.paintGradient);
        } else {
            EXPECT_EQ(background.fillColor, p.paintColor);
            EXPECT_FALSE(background.fillGradient);
        }
        EXPECT_EQ(t.layers[1].slotRole, TemplateSlotRole::image);
        EXPECT_EQ(std::get<ShapeContent>(layerNamed(t, "Rule").content).fillColor, p.accent);
        EXPECT_EQ(std::get<ShapeContent>(layerNamed(t, "CTA Pill").content).fillColor, p.accent);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "Eyebrow").content).color, p.accent);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "Headline").content).color, p.ink);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "Sub").content).color, p.sub);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "CTA").content).color, p.acc);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "CTA").content).alignment, TextAlignment::center);
        EXPECT_EQ(std::get<TextContent>(layerNamed(t, "Headline").content).lineSpacing, 1.05f);
        // Compares the whole template, so it also catches a table row that gives a layer another
        // role than the one it was drawn with.
        EXPECT_EQ(applyPalette(t, p), t);
    }
}

// The copy is written to fit, so the catalogue's sample-text shrinking leaves
// it alone; and nothing but the background reaches under platform overlays.
TEST(CampaignTemplates, CopyFitsAndLayersStayInTheSafeArea) {
    // Text height depends on the fonts, so they are registered before anything is measured.
    FontRegistry::registerBundledFonts();
    DesignEngine design;
    for (const auto& t : TemplateLibrary::campaignTemplates()) {
        const SafeArea safe = safeAreaRect(double(t.canvas.width), double(t.canvas.height));
        for (std::size_t k = 0; k < t.layers.size(); ++k) {
            const auto& l = t.layers[k];
            SCOPED_TRACE(t.id + " / " + l.name);
            if (const auto* text = std::get_if<TextContent>(&l.content)) {
                auto need = design.measureText(*text, l.transform.width);
                // A tenth of the frame's height must stay free: in a frame 100 high the text may
                // measure 90 at most, so copy that only just fits fails here.
                EXPECT_LE(need.height, 0.9 * l.transform.height);
            }
            // Layer 0 is the Background, by the order checked in the test above.
            if (k == 0) continue;
            EXPECT_GE(l.transform.x, safe.x);
            EXPECT_GE(l.transform.y, safe.y);
            EXPECT_LE(l.transform.x + l.transform.width, safe.x + safe.width);
            EXPECT_LE(l.transform.y + l.transform.height, safe.y + safe.height);
        }
    }
}

// Points at the library's own lists, so nothing is copied. The table tests look only at lists
// named here, and the blank presets are left out because they have no layers to colour.
std::vector<const std::vector<Template>*> coreLists() {
    return {&TemplateLibrary::presentationTemplates(), &TemplateLibrary::socialTemplates(),
            &TemplateLibrary::marketingTemplates(),    &TemplateLibrary::spotlightTemplates(),
            &TemplateLibrary::campaignTemplates(),     &TemplateLibrary::storeScreenshots()};
}

TEST(CorePaletteRoles, CoversTheHandBuiltTemplatesByTheirLayerNames) {
    const auto& rows = corePaletteRoles();
    std::set<std::string> ids;
    for (const auto* list : coreLists())
        for (const auto& t : *list) ids.insert(t.id);
    std::set<std::string> tableIds;
    for (const auto& [id, row] : rows) tableIds.insert(id);
    // Comparing sets finds drift both ways: a template without a row, and a row whose template is
    // gone. A new template in one of these lists needs a new row and a higher count below.
    EXPECT_EQ(tableIds, ids);
    EXPECT_EQ(rows.size(), 47u);

    for (const auto* list : coreLists()) {
        for (const auto& t : *list) {
            SCOPED_TRACE(t.id);
            const auto& row = rows.at(t.id);
            // A misspelt name would silently leave a layer out of every palette.
            std::set<std::string> names;
            for (const auto& l : t.layers) names.insert(l.name);
            // This check runs one way: a name in the row must exist in the template, but a layer
            // may go without a row, as the thumbnail's Scrim does. Text layers are held to more
            // below.
            for (const auto& [name, slots] : row) EXPECT_TRUE(names.count(name)) << name;
            for (const auto& l : t.layers) {
                auto it = row.find(l.name);
                if (std::holds_alternative<ImageContent>(l.content)) {
                    EXPECT_EQ(it, row.end()) << l.name;
                }
                bool exempt = t.id == "youtube_thumbnail" && l.name == "Title";
                if (std::holds_alternative<TextContent>(l.content) && !exempt) {
                    // Has to stop the test, since the next line dereferences the iterator.
                    ASSERT_NE(it, row.end()) << l.name;
                    EXPECT_TRUE(it->second.count("text")) << l.name;
                }
            }
        }
    }
    EXPECT_FALSE(rows.at("youtube_thumbnail").count("Title"));
    EXPECT_FALSE(rows.at("youtube_thumbnail").count("Scrim"));
}

// A row maps a layer name to its slots, and each slot to a palette role. Map equality is exact, so
// an extra layer or slot fails just as a missing one does.
TEST(CorePaletteRoles, KeepsTheGivenRows) {
    using Row = std::map<std::string, std::map<std::string, std::string>>;
    const auto& rows = corePaletteRoles();
    EXPECT_EQ(rows.at("instagram_post"), (Row{{"Background", {{"fill", "paint"}}},
                                              {"Rule", {{"fill", "accent"}}},
                                              {"Eyebrow", {{"text", "accent"}}},
                                              {"Quote", {{"text", "ink"}}},
                                              {"Attribution", {{"text", "ink"}}},
                                              {"Handle", {{"text", "sub"}}}}));
    EXPECT_EQ(rows.at("photo_story"), (Row{{"Background", {{"fill", "paint"}}},
                                           {"Scrim", {{"fill", "paint"}}},
                                           {"Headline", {{"text", "ink"}}},
                                           {"CTA Pill", {{"fill", "accent"}}},
                                           {"CTA", {{"text", "acc"}}}}));
    EXPECT_EQ(rows.at("screenshot_showcase_x"), (Row{{"Background", {{"fill", "paint"}}},
                                                     {"Eyebrow", {{"text", "accent"}}},
                                                     {"Headline", {{"text", "ink"}}},
                                                     {"Subtitle", {{"text", "sub"}}},
                                                     {"CTA Pill", {{"fill", "accent"}}},
                                                     {"CTA", {{"text", "acc"}}},
                                                     {"Panel", {{"fill", "ink"}}}}));
    EXPECT_EQ(rows.at("campaign_hiring_story"), (Row{{"Background", {{"fill", "paint"}}},
                                                     {"Rule", {{"fill", "accent"}}},
                                                     {"Eyebrow", {{"text", "accent"}}},
                                                     {"Headline", {{"text", "ink"}}},
                                                     {"Sub", {{"text", "sub"}}},
                                                     {"CTA Pill", {{"fill", "accent"}}},
                                                     {"CTA", {{"text", "acc"}}}}));
}

TEST(CorePaletteRoles, RecolouringGoesThroughTheTable) {
    const auto& launch = templateWithId(TemplateLibrary::campaignTemplates(), "campaign_launch_square");
    const auto& paper = palette("paper");
    const Template recoloured = applyPalette(launch, paper);
    EXPECT_EQ(std::get<TextContent>(layerNamed(recoloured, "Headline").content).color, paper.ink);
    const auto& background = std::get<ShapeContent>(layerNamed(recoloured, "Background").content);
    EXPECT_EQ(background.fillColor, paper.paintColor);
    // The launch set is drawn in midnight_navy, which paints with a gradient, while paper has a
    // flat colour. Recolouring has to clear the old gradient as well as set the colour, or the
    // background would carry both.
    EXPECT_FALSE(background.fillGradient);

    const auto& thumb = templateWithId(TemplateLibrary::socialTemplates(), "youtube_thumbnail");
    const Template dark = applyPalette(thumb, palette("obsidian"));
    // Scrim has no row in the table, so it keeps its own translucent near-black under a new
    // palette.
    EXPECT_EQ(std::get<ShapeContent>(layerNamed(dark, "Scrim").content).fillColor,
              (ColorValue{0.05f, 0.05f, 0.07f, 0.72f}));
    EXPECT_EQ(layerNamed(dark, "Title"), layerNamed(thumb, "Title"));
    // Accent does change, which shows that the palette was applied and the two checks above do not
    // pass merely because nothing happened.
    EXPECT_EQ(std::get<ShapeContent>(layerNamed(dark, "Accent").content).fillColor, palette("obsidian").accent);
}

} // namespace
} // namespace corvane

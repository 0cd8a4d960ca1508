/*
 * Checks how catalogue layers get their palette roles and what a palette then does to them. A role
 * table runs from template id to layer name to kind (fill, stroke or text) to role; a designed
 * table and a set of additions are merged into the one that applyPalette's results are checked
 * against. The tests move from the table data to repainted templates and last to rendered pixels,
 * so a failure in an early stage helps explain later ones. Expected values are exact counts and
 * colours, so a deliberate change to the catalogue, a table or a palette needs new numbers here.
 */
#include "templates/builtin/AzCataloguePaletteRoles.hpp"
#include "templates/builtin/AzCatalogue.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/RenderTestSupport.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/TemplatePalette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

using TemplateLibrary::azCatalogue;

// Goes depth first, a group before its children. For a layer that is no group, get_if gives null
// and the descent ends there.
void forEachLayer(const std::vector<Layer>& layers, const std::function<void(const Layer&)>& visit) {
    for (const auto& layer : layers) {
        visit(layer);
        if (const auto* children = std::get_if<LayerList>(&layer.content)) forEachLayer(*children, visit);
    }
}

// The result refers into the catalogue's own storage, which is why the list is bound by reference:
// with a copy the caller would hold a dangling reference. An unknown id throws, so a mistyped one
// fails the test at once.
const Template& templateById(const std::string& id) {
    const auto& all = azCatalogue();
    auto it = std::find_if(all.begin(), all.end(), [&](const Template& t) { return t.id == id; });
    if (it == all.end()) throw std::runtime_error("no template " + id);
    return *it;
}

// Looks inside groups too, and returns null when nothing matches. The walk has no early exit, so
// the last of several equal names would win; AzCatalogueTest.cpp checks that names are unique
// within a template.
const Layer* findLayer(const std::vector<Layer>& layers, const std::string& name) {
    const Layer* found = nullptr;
    forEachLayer(layers, [&](const Layer& l) {
        if (l.name == name) found = &l;
    });
    return found;
}

// Turns findLayer's null into an exception that names both layer and template. The result points
// into `t`, which must outlive it.
const Layer& layerOf(const Template& t, const std::string& name) {
    const Layer* l = findLayer(t.layers, name);
    if (!l) throw std::runtime_error("no layer " + name + " in " + t.id);
    return *l;
}

const TemplatePalette& paletteById(const std::string& id) {
    for (const auto& p : builtInPalettes())
        if (p.id == id) return p;
    throw std::runtime_error("no palette " + id);
}

// Returns the colour by value, so it can be read from a temporary such as the result of
// applyPalette. std::get throws if the layer holds no text.
ColorValue textColor(const Template& t, const std::string& name) { return std::get<TextContent>(layerOf(t, name).content).color; }
const ShapeContent& shapeOf(const Template& t, const std::string& name) { return std::get<ShapeContent>(layerOf(t, name).content); }

struct Census {
    std::map<std::string, int> byKindRole;  // "text ink" -> count
    int entries = 0;
};

// Adds one entry per kind, not per layer: a layer with both a fill and a stroke role would count
// twice.
Census census(const PaletteRoleRows& rows) {
    Census c;
    for (const auto& [id, layers] : rows)
        for (const auto& [name, kinds] : layers)
            for (const auto& [kind, role] : kinds) {
                ++c.byKindRole[kind + " " + role];
                ++c.entries;
            }
    return c;
}

// The layers the role table leaves out beside a like layer that it lists.
const std::map<std::string, std::map<std::string, std::string>> kMended{
    {"comparison_2col", {{"Text 2", "sub"}, {"Text 4", "sub"}, {"Text 6", "sub"}, {"Text 8", "acc"},
                         {"Text 10", "acc"}, {"Text 12", "acc"}, {"Eyebrow 2", "acc"}}},
    {"faq_card", {{"CTA", "acc"}}},
    {"now_playing", {{"Meta", "sub"}, {"Meta 2", "sub"}, {"Headline 2", "ink"}}},
    {"sport_story", {{"Headline 2", "ink"}, {"Meta", "sub"}, {"Meta 2", "sub"}}},
    {"threads_post", {{"Meta", "sub"}, {"Meta 2", "sub"}, {"Meta 3", "sub"}}},
    {"twitch_offline", {{"Meta 2", "accent"}, {"Meta 3", "accent"}, {"Meta 4", "accent"}}},
};

TEST(AzCataloguePaletteRolesTest, TheDesignedTableCoversEveryTemplateWithLayersItHas) {
    const auto sources = readAzPaletteRoleSources();
    const auto& roles = sources.roles;
    std::set<std::string> ids, catalogueIds;
    for (const auto& [id, row] : roles) ids.insert(id);
    for (const auto& t : azCatalogue()) catalogueIds.insert(t.id);
    // Equality works in both directions: no template lacks a row, and no row names an unknown
    // template.
    EXPECT_EQ(ids, catalogueIds);

    const Census c = census(roles);
    // The eight counts below add up to these 397 entries. With 51 templates, and each Background
    // required to be "fill paint" further down, the 51 "fill paint" entries leave none for another
    // layer.
    EXPECT_EQ(c.entries, 397);
    EXPECT_EQ(c.byKindRole, (std::map<std::string, int>{{"fill paint", 51}, {"fill accent", 39}, {"fill ink", 8},
                                                        {"stroke accent", 11}, {"text ink", 97}, {"text sub", 95},
                                                        {"text accent", 66}, {"text acc", 30}}));
    int pills = 0, frames = 0, ctaAcc = 0, ctaInk = 0;
    for (const auto& [id, row] : roles) {
        const Template& t = templateById(id);
        // Must stop the test here, since at() on the next line throws without the key.
        ASSERT_TRUE(row.count("Background")) << id;
        EXPECT_EQ(row.at("Background"), (std::map<std::string, std::string>{{"fill", "paint"}})) << id;
        for (const auto& [name, kinds] : row) {
            SCOPED_TRACE(id + " " + name);
            const Layer* layer = findLayer(t.layers, name);
            ASSERT_NE(layer, nullptr);
            // One kind per layer is what lets the next line take the first entry as the whole
            // answer.
            ASSERT_EQ(kinds.size(), 1u);
            const auto& [kind, role] = *kinds.begin();
            if (kind == "text") {
                EXPECT_EQ(layer->content.type(), LayerType::text);
            } else {
                // Fill and stroke both need a shape. A fill role counts as backed by either a flat
                // colour or a gradient, a stroke role by a width above zero, so no role is given
                // to something the design doesn't paint.
                const auto* shape = std::get_if<ShapeContent>(&layer->content);
                ASSERT_NE(shape, nullptr);
                if (kind == "fill")
                    EXPECT_TRUE(shape->fillColor || shape->fillGradient);
                else
                    EXPECT_GT(shape->strokeWidth, 0);
            }
            // The size test must come first: with a name shorter than the tail the unsigned
            // subtraction would wrap and compare() would throw. For "CTA Pill" and "Pill", 8 - 4 =
            // 4, so the comparison starts at the "P".
            const auto endsWith = [&](const std::string& tail) {
                return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
            };
            if (endsWith("Pill")) {
                ++pills;
                EXPECT_EQ(kind + " " + role, "fill accent");
            }
            if (endsWith("Frame")) {
                ++frames;
                EXPECT_EQ(kind + " " + role, "stroke accent");
            }
            // Compares whole names, because "CTA Pill" starts the same way but is a shape. A label
            // with some other role adds to neither counter and shows up as a wrong total below.
            if (name == "CTA" || name == "CTA 2" || name == "CTA 3" || name == "CTA 4") {
                ctaAcc += role == "acc" ? 1 : 0;
                ctaInk += role == "ink" ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(pills, 28);
    // Equal to the 11 "stroke accent" entries counted above, so those entries are the frames and
    // nothing else.
    EXPECT_EQ(frames, 11);
    EXPECT_EQ(ctaAcc, 27);
    EXPECT_EQ(ctaInk, 3);
}

TEST(AzCataloguePaletteRolesTest, TheMergedTableGivesEveryTextLayerExactlyOneRole) {
    const auto& merged = azCataloguePaletteRoles();
    const Census c = census(merged);
    // The 397 designed entries plus the 20 in kMended. By role the additions are 2 ink, 10 sub, 3
    // accent and 5 acc, which for sub gives 95 + 10 = 105.
    EXPECT_EQ(c.entries, 417);
    EXPECT_EQ(c.byKindRole, (std::map<std::string, int>{{"fill paint", 51}, {"fill accent", 39}, {"fill ink", 8},
                                                        {"stroke accent", 11}, {"text ink", 99}, {"text sub", 105},
                                                        {"text accent", 69}, {"text acc", 35}}));
    int texts = 0;
    for (const auto& t : azCatalogue())
        forEachLayer(t.layers, [&](const Layer& l) {
            // Leaves the visitor only, so the walk goes on with the next layer. The ASSERT_NE
            // below does the same when it fails.
            if (l.content.type() != LayerType::text) return;
            ++texts;
            const auto& row = merged.at(t.id);
            auto it = row.find(l.name);
            ASSERT_NE(it, row.end()) << t.id << " " << l.name;
            EXPECT_EQ(it->second.count("text"), 1u) << t.id << " " << l.name;
        });
    // Also the sum of the four text counts above (99 + 105 + 69 + 35), so no text entry is left
    // over without a text layer.
    EXPECT_EQ(texts, 308);
    for (const auto& [id, layers] : kMended)
        for (const auto& [name, role] : layers) EXPECT_EQ(merged.at(id).at(name).at("text"), role) << id << " " << name;

    // Exact names only; shapes the table leaves out stay out.
    EXPECT_FALSE(hasPaletteRoleTable("social_quote_card_nonexistent"));
    const auto table = paletteRoleTable("comparison_2col");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->count("Text 11"));
    EXPECT_FALSE(table->count("text 11"));
    EXPECT_FALSE(table->count("Card"));
    const auto branded = paletteRoleTable("branded_bg");
    ASSERT_TRUE(branded);
    EXPECT_FALSE(branded->count("Logo Card"));
    EXPECT_FALSE(branded->count("Pattern"));
    EXPECT_FALSE(paletteRoleTable("github_square")->count("cell3"));
    for (const auto& t : azCatalogue()) EXPECT_TRUE(hasPaletteRoleTable(t.id)) << t.id;
}

// An addition may extend an existing row ("t" grows to two layers) or start a new one ("u").
// Naming a layer that already has an entry throws instead of replacing its role.
TEST(AzCataloguePaletteRolesTest, AdditionsOnlyAdd) {
    const PaletteRoleRows base{{"t", {{"Headline", {{"text", "ink"}}}}}};
    const auto added = addPaletteRoles(base, {{"t", {{"Meta", {{"text", "sub"}}}}}, {"u", {{"Sub", {{"text", "acc"}}}}}});
    EXPECT_EQ(added.at("t").size(), 2u);
    EXPECT_EQ(added.at("u").at("Sub").at("text"), "acc");
    EXPECT_THROW(addPaletteRoles(base, {{"t", {{"Headline", {{"text", "sub"}}}}}}), std::invalid_argument);
    // The shipped additions never repeat a designed entry.
    const auto sources = readAzPaletteRoleSources();
    EXPECT_NO_THROW(addPaletteRoles(sources.roles, sources.legibility));
}

TEST(AzCataloguePaletteRolesTest, PalettesRepaintThroughTheTable) {
    // Channels are 8-bit values divided by 255 and rounded to four decimals: 242 / 255 gives 0.949
    // and 17 / 255 gives 0.0667. The comparisons are exact, so these literals need the same
    // rounding as the palette's.
    const ColorValue noirInk{0.949f, 0.949f, 0.9569f, 1};
    const ColorValue noirPaint{0.0667f, 0.0667f, 0.0784f, 1};
    {
        const Template t = applyPalette(templateById("avatar_mono"), paletteById("noir"));
        EXPECT_EQ(shapeOf(t, "Background").fillColor, noirPaint);
        EXPECT_FALSE(shapeOf(t, "Background").fillGradient);
        EXPECT_EQ(textColor(t, "Headline"), paletteById("noir").accent);
        EXPECT_EQ(textColor(t, "Sub"), paletteById("noir").ink);
    }
    {
        const TemplatePalette& aurora = paletteById("aurora");
        const Template t = applyPalette(templateById("avatar_mono"), aurora);
        // A gradient paint has to clear the flat colour as well as set the gradient, just as a
        // flat paint clears the gradient in the block above.
        EXPECT_FALSE(shapeOf(t, "Background").fillColor);
        ASSERT_TRUE(shapeOf(t, "Background").fillGradient);
        EXPECT_EQ(*shapeOf(t, "Background").fillGradient, *aurora.paintGradient);
        EXPECT_EQ(aurora.paintGradient->angle, 300);
    }
    {
        const Template t = applyPalette(templateById("comparison_2col"), paletteById("noir"));
        EXPECT_EQ(shapeOf(t, "Card 2").fillColor, noirInk);
        EXPECT_EQ(textColor(t, "Text 7"), noirPaint);
        // "Card 2" takes noir's light ink, so the acc texts on it take the dark paint. "Eyebrow 2"
        // has the same role but ends at alpha 0.6, because a repaint keeps a lower designed alpha.
        EXPECT_EQ(textColor(t, "Text 8"), noirPaint);
        EXPECT_EQ(textColor(t, "Eyebrow 2"), (ColorValue{0.0667f, 0.0667f, 0.0784f, 0.6f}));
        EXPECT_EQ(textColor(t, "Text 2"), (ColorValue{0.949f, 0.949f, 0.9569f, 0.58f}));
        EXPECT_EQ(shapeOf(t, "Card").fillColor, (ColorValue{0.1686f, 0.1804f, 0.2039f, 0.05f}));
    }
    {
        const Template t = applyPalette(templateById("faq_card"), paletteById("aurora"));
        EXPECT_EQ(shapeOf(t, "CTA Pill").fillColor, (ColorValue{1, 1, 1, 1}));
        EXPECT_EQ(textColor(t, "CTA"), (ColorValue{0.4824f, 0.302f, 1, 1}));
    }
    EXPECT_EQ(textColor(applyPalette(templateById("threads_post"), paletteById("noir")), "Meta"),
              (ColorValue{0.949f, 0.949f, 0.9569f, 0.55f}));
    {
        const Template t = applyPalette(templateById("branded_bg"), paletteById("paper"));
        for (int n = 1; n <= 12; ++n)
            EXPECT_EQ(textColor(t, "Row " + std::to_string(n)), (ColorValue{0.7059f, 0.2784f, 0.1804f, 0.5f})) << n;
        EXPECT_EQ(shapeOf(t, "Logo Card").fillColor, (ColorValue{1, 1, 1, 1}));
    }
    {
        const Template t = applyPalette(templateById("hiring_square_v2"), paletteById("noir"));
        // The table gives a pill a role for its fill only, so its stroke colour survives the
        // repaint.
        EXPECT_EQ(shapeOf(t, "CTA Pill").strokeColor, (ColorValue{0.0863f, 0.0941f, 0.1098f, 0.2f}));
        EXPECT_EQ(textColor(t, "CTA"), paletteById("noir").ink);
    }
}

TEST(AzCataloguePaletteRolesTest, EveryPaletteRepaintsTheMendedLayers) {
    for (const auto& source : azCatalogue()) {
        ASSERT_TRUE(hasPaletteRoleTable(source.id));
        const auto mended = kMended.find(source.id);
        for (const auto& palette : builtInPalettes()) {
            const Template t = applyPalette(source, palette);
            EXPECT_EQ(t.canvas, source.canvas);
            if (mended == kMended.end()) continue;
            for (const auto& [name, roleText] : mended->second) {
                // enumFromName gives an optional, and the role is dereferenced below, so the role
                // texts in kMended must be exact names of the enum.
                const auto role = enumFromName<TemplatePaletteRole>(roleText);
                const ColorValue designed = textColor(source, name);
                const ColorValue wanted = roleColor(palette, *role);
                // Hue comes from the palette, alpha from whichever is lower. A text designed at
                // 0.58 under an opaque role colour stays at 0.58, so faint captions don't turn
                // solid.
                EXPECT_EQ(textColor(t, name), (ColorValue{wanted.r, wanted.g, wanted.b, std::min(designed.a, wanted.a)}))
                    << source.id << " " << palette.id << " " << name;
            }
        }
    }
}

class AzCataloguePaletteRenderTest : public ::testing::Test {
protected:
    // Text is laid out with these fonts, so they must be registered before the first render.
    static void SetUpTestSuite() { test::registerTestFonts(); }

    // Pixels in the rectangle (x0, y0)-(x1, y1) whose three channels all pass `test`.
    int countPixels(const std::string& id, const std::string& palette, int x0, int y0, int x1, int y1,
                    const std::function<bool(int)>& test) {
        const Template t = applyPalette(templateById(id), paletteById(palette));
        const double w = double(t.canvas.width), h = double(t.canvas.height);
        const Image background = constantColor(t.canvas.backgroundColor).cropped(Rect::fromXYWH(0, 0, w, h));
        const Image composite = compositeLayers(t.layers, background, AssetImages{}, design_, engine_, w, h);
        // Straight alpha keeps the colour channels unmultiplied, so `test` sees plain 0-255
        // values.
        const Bitmap b = RenderContext({.threads = 4})
                             .render(composite, PixelRect{0, 0, int(t.canvas.width), int(t.canvas.height)}, AlphaMode::straight);
        int count = 0;
        // Both ends count: 598 to 628 by 362 to 461 covers 31 x 100 pixels.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::uint8_t* p = b.at(x, y);
                count += test(p[0]) && test(p[1]) && test(p[2]) ? 1 : 0;
            }
        return count;
    }

    DesignEngine design_;
    ImageEngine engine_;
};

// Looks for glyph pixels that contrast with their ground; a label painted in the ground's own
// colour would leave almost none. A minimum of 20 is asked for instead of an exact number, which
// would shift with the smallest change in glyph edges.
TEST_F(AzCataloguePaletteRenderTest, MendedLabelsStayLegibleOnTheirRepaintedGround) {
    const auto dark = [](int v) { return v < 80; };
    const auto light = [](int v) { return v > 100; };
    EXPECT_GE(countPixels("comparison_2col", "noir", 598, 362, 628, 461, dark), 20) << "ticks on the light card";
    EXPECT_GE(countPixels("threads_post", "noir", 88, 918, 199, 955, light), 20) << "counters on the dark field";
    // Inside the pill, clear of its rounded corners and right edge, where the dark ground shows.
    EXPECT_GE(countPixels("faq_card", "noir", 96, 940, 290, 990, dark), 20) << "label on its pill";
}

} // namespace
} // namespace corvane

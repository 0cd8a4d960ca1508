/*
 * Tests how palettes recolour templates: which role a layer gets, and what that role does to its
 * paint. Roles come from the layer itself or from a table looked up by template id and then layer
 * name; applyPalette walks a whole template with that lookup, while recolorLayer handles one layer
 * with a table passed in. The helpers build small templates and palettes whose colours differ, so
 * the result shows which role was applied. The last test checks the tables shipped with the
 * library.
 */
#include "templates/PaletteRoles.hpp"
#include "TemplateTestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Role = TemplatePaletteRole;

// The role colours are all distinct, and accent and acc are separate roles with separate values.
// Ink and sub share their red, green and blue and differ only in alpha, 1 against 0.62, so mixing
// those two up shows only in the alpha.
TemplatePalette solidPalette() {
    TemplatePalette p;
    p.id = "test";
    p.paintColor = ColorValue{0.1f, 0.2f, 0.3f, 1};
    p.ink = ColorValue{0.9f, 0.9f, 0.9f, 1};
    p.sub = ColorValue{0.9f, 0.9f, 0.9f, 0.62f};
    p.accent = ColorValue{1, 0.5f, 0, 1};
    p.acc = ColorValue{0, 0, 0, 1};
    return p;
}

// Paint is a gradient alone here, with the solid colour cleared. The two stops differ, so a test
// can tell that the first one was picked when a single colour is needed.
TemplatePalette gradientPalette() {
    TemplatePalette p = solidPalette();
    p.paintColor.reset();
    p.paintGradient = linearGradient({{{0.5f, 0, 0.5f, 1}, 0}, {{0, 0, 0.5f, 1}, 1}}, 300);
    return p;
}

Layer textLayer(std::string name, ColorValue color) {
    Layer l = textSlot(std::move(name), "Copy", 20, frameAt(0, 0, 100, 40), std::nullopt);
    std::get<TextContent>(l.content).color = color;
    return l;
}

const TextContent& textOf(const Layer& l) { return std::get<TextContent>(l.content); }
const ShapeContent& shapeOf(const Layer& l) { return std::get<ShapeContent>(l.content); }

// The id is what the role lookup is keyed by, so it decides which table, if any, the template
// gets.
Template named(std::string id, std::vector<Layer> layers) {
    Template t = templateOf(std::move(layers));
    t.id = std::move(id);
    return t;
}

} // namespace

TEST(PaletteRolesTest, LookupTakesTheFirstTableWholeAndParsesExactly) {
    // Sources are listed in order of precedence. "promo" appears in two of them with different
    // rows, which separates taking the first table from merging both.
    const PaletteRoleLookup lookup({
        {{"promo", {{"Headline", {{"text", "Ink"}}}}}},
        {{"promo", {{"Headline", {{"text", "ink"}}}, {"Other", {{"fill", "accent"}}}}},
         {"second", {{"Title", {{"text", "ink"}, {"fill", "nothing"}, {"glow", "accent"}}}}}},
        {{"empty", {}}},
    });
    EXPECT_TRUE(lookup.hasTable("promo"));
    EXPECT_TRUE(lookup.hasTable("empty"));
    EXPECT_FALSE(lookup.hasTable("Promo"));
    // The first table's row wins whole: "Other" of the second is not merged in, and "Ink" parses to nothing.
    EXPECT_EQ(lookup.table("promo"), (PaletteRoleTable{{"Headline", {}}}));
    // Only the role value is checked when parsing: "nothing" is dropped together with its key,
    // while the unfamiliar key "glow" stays because "accent" is a valid role.
    EXPECT_EQ(lookup.table("second"), (PaletteRoleTable{{"Title", {{"text", Role::ink}, {"glow", Role::accent}}}}));
    // A known id with no rows yields an empty table, whereas an unknown id yields no table at all.
    EXPECT_EQ(lookup.table("empty"), PaletteRoleTable{});
    EXPECT_FALSE(lookup.table("absent"));

    // A headline whose only role failed to parse keeps its colour.
    const Template t = named("promo", {textLayer("Headline", {0.2f, 0.2f, 0.2f, 1})});
    EXPECT_EQ(applyPalette(t, solidPalette(), lookup), t);
}

TEST(PaletteRolesTest, RolesComeFromTheLayerOrElseTheTable) {
    const PaletteRoleLookup lookup({{{"promo", {{"Title", {{"text", "ink"}}}, {"Card Title", {{"text", "acc"}}}}}}});
    Layer own = textLayer("Title", {0.2f, 0.2f, 0.2f, 1});
    // The members are fill, stroke and text, in that order. The layer is called "Title", which
    // also has a table row, so its own role and the table compete.
    own.paletteRole = LayerPaletteRoles{std::nullopt, std::nullopt, Role::accent};
    Layer emptyRoles = textLayer("Title", {0.2f, 0.2f, 0.2f, 1});
    // Roles are present but all of them unset, which must count the same as having none and fall
    // through to the table.
    emptyRoles.paletteRole = LayerPaletteRoles{};
    // The group's own name has no row; only its child's has. The child is recoloured only if the
    // walk goes into groups and looks up each child by its own name.
    Layer group = layerOf("Card", LayerList{textLayer("Card Title", {0.2f, 0.2f, 0.2f, 1})}, frameAt(0, 0, 10, 10));
    Template t = named("promo", {own, emptyRoles, group, textLayer("Untouched", {0.2f, 0.2f, 0.2f, 1})});
    t.canvas.backgroundColor = ColorValue{0.3f, 0.3f, 0.3f, 1};

    const Template out = applyPalette(t, solidPalette(), lookup);
    EXPECT_EQ(textOf(out.layers[0]).color, solidPalette().accent);   // its own role beats the table
    EXPECT_EQ(textOf(out.layers[1]).color, solidPalette().ink);      // all roles absent: the table
    EXPECT_EQ(textOf(std::get<LayerList>(out.layers[2].content)[0]).color, solidPalette().acc);  // child by its name
    EXPECT_EQ(out.layers[3], t.layers[3]);
    // The canvas background is not a layer and has no role, so a palette swap leaves it alone.
    EXPECT_EQ(out.canvas, t.canvas);
    EXPECT_EQ(out.layers[0].id, t.layers[0].id);

    // Without a table, a layer's own roles still make the template swappable.
    Template ownOnly = named("nobody", {own});
    EXPECT_TRUE(hasPaletteRoleLayers(ownOnly.layers));
    EXPECT_EQ(textOf(applyPalette(ownOnly, solidPalette(), lookup).layers[0]).color, solidPalette().accent);
    // Neither table nor roles: equal to the input.
    const Template plain = named("nobody", {emptyRoles, group});
    EXPECT_FALSE(hasPaletteRoleLayers(plain.layers));
    EXPECT_EQ(applyPalette(plain, solidPalette(), lookup), plain);
    // A role deep inside groups counts.
    Layer deep = layerOf("Outer", LayerList{layerOf("Inner", LayerList{own}, frameAt(0, 0, 1, 1))}, frameAt(0, 0, 1, 1));
    EXPECT_TRUE(hasPaletteRoleLayers({deep}));
}

TEST(PaletteRolesTest, RecolouringKeepsAlphasAndPaints) {
    // The stroke starts at alpha 0.3 so that the cases can show both an untouched stroke and a
    // recoloured one that keeps its transparency.
    auto shapeWith = [](std::optional<ColorValue> fill, std::optional<GradientFill> gradient) {
        Layer l = shapeLayer("Shape", frameAt(0, 0, 10, 10), fill, std::move(gradient));
        std::get<ShapeContent>(l.content).strokeColor = ColorValue{0, 0, 0, 0.3f};
        return l;
    };
    // One stop at alpha 0.4 makes this gradient translucent, so its fade has to survive. The next
    // one has stops at 0.99 and 1 and still counts as opaque, which means it may be replaced
    // outright.
    const GradientFill translucent = linearGradient({{{0, 1, 0, 1}, 0.1f}, {{0, 1, 0, 0.4f}, 0.7f}}, 45);
    const GradientFill opaque = linearGradient({{{0, 1, 0, 0.99f}, 0}, {{0, 1, 0, 1}, 1}}, 45);
    TemplatePalette both = gradientPalette();
    both.paintColor = solidPalette().paintColor;
    // The gradient is present but has no stops, so there is no first stop to borrow a text colour
    // from.
    TemplatePalette emptyGradient = solidPalette();
    emptyGradient.paintColor.reset();
    emptyGradient.paintGradient = linearGradient({}, 300);
    const ColorValue accent = solidPalette().accent;

    // One input layer with its roles and palette, followed by the expected result. Text layers are
    // compared by text only and shapes by fill, gradient and stroke, so the fields of the other
    // kind stay empty.
    struct Case {
        const char* what;
        Layer layer;
        LayerPaletteRoles roles;
        TemplatePalette palette;
        std::optional<ColorValue> fill;
        std::optional<GradientFill> gradient;
        std::optional<ColorValue> text;
        std::optional<ColorValue> stroke;
    };
    // Where old and new alpha meet, the lower one wins: text at 0.5 under ink at 1 gives 0.5, text
    // at 1 under sub gives 0.62, and a stroke at 0.3 under ink stays at 0.3. With both paints set,
    // text takes the solid colour and shapes take the gradient. A translucent gradient is
    // recoloured stop by stop and leaves the solid fill beside it unchanged; in the other fill
    // cases the new paint replaces the old, leaving just one of colour and gradient set.
    const Case cases[] = {
        {"text alpha 0.5 stays under ink", textLayer("T", {0, 0, 0, 0.5f}), {{}, {}, Role::ink}, solidPalette(), {},
         {}, ColorValue{0.9f, 0.9f, 0.9f, 0.5f}, {}},
        {"text takes sub's 0.62", textLayer("T", {0, 0, 0, 1}), {{}, {}, Role::sub}, solidPalette(), {}, {},
         ColorValue{0.9f, 0.9f, 0.9f, 0.62f}, {}},
        {"text paint of a gradient palette: first stop", textLayer("T", {0, 0, 0, 1}), {{}, {}, Role::paint},
         gradientPalette(), {}, {}, ColorValue{0.5f, 0, 0.5f, 1}, {}},
        {"text paint with both paints: the colour", textLayer("T", {0, 0, 0, 1}), {{}, {}, Role::paint}, both, {}, {},
         both.paintColor, {}},
        {"text paint with an empty gradient: ink", textLayer("T", {0, 0, 0, 1}), {{}, {}, Role::paint}, emptyGradient,
         {}, {}, solidPalette().ink, {}},
        {"translucent gradient keeps positions and alphas", shapeWith(ColorValue{0, 0, 1, 1}, translucent),
         {Role::accent, {}, {}}, solidPalette(), ColorValue{0, 0, 1, 1},
         linearGradient({{{1, 0.5f, 0, 1}, 0.1f}, {{1, 0.5f, 0, 0.4f}, 0.7f}}, 45), {}, ColorValue{0, 0, 0, 0.3f}},
        {"opaque gradient becomes a solid fill", shapeWith(std::nullopt, opaque), {Role::accent, {}, {}},
         solidPalette(), accent, std::nullopt, {}, ColorValue{0, 0, 0, 0.3f}},
        {"opaque gradient takes the palette gradient for paint", shapeWith(ColorValue{1, 1, 1, 1}, opaque),
         {Role::paint, {}, {}}, gradientPalette(), std::nullopt, gradientPalette().paintGradient, {},
         ColorValue{0, 0, 0, 0.3f}},
        {"paint with both paints: the shape takes the gradient", shapeWith(ColorValue{1, 1, 1, 1}, std::nullopt),
         {Role::paint, {}, {}}, both, std::nullopt, both.paintGradient, {}, ColorValue{0, 0, 0, 0.3f}},
        {"paint with an empty gradient", shapeWith(ColorValue{1, 1, 1, 1}, std::nullopt), {Role::paint, {}, {}},
         emptyGradient, std::nullopt, emptyGradient.paintGradient, {}, ColorValue{0, 0, 0, 0.3f}},
        {"fill alpha capped by the old fill", shapeWith(ColorValue{1, 1, 1, 0.5f}, std::nullopt),
         {Role::accent, {}, {}}, solidPalette(), ColorValue{1, 0.5f, 0, 0.5f}, std::nullopt, {},
         ColorValue{0, 0, 0, 0.3f}},
        {"no fill before: the role's alpha", shapeWith(std::nullopt, std::nullopt), {Role::sub, {}, {}},
         solidPalette(), solidPalette().sub, std::nullopt, {}, ColorValue{0, 0, 0, 0.3f}},
        {"stroke keeps the lower alpha", shapeWith(ColorValue{1, 1, 1, 1}, std::nullopt), {{}, Role::ink, {}},
         solidPalette(), ColorValue{1, 1, 1, 1}, std::nullopt, {}, ColorValue{0.9f, 0.9f, 0.9f, 0.3f}},
        {"a text role on a shape is ignored", shapeWith(ColorValue{1, 1, 1, 1}, std::nullopt), {{}, {}, Role::ink},
         solidPalette(), ColorValue{1, 1, 1, 1}, std::nullopt, {}, ColorValue{0, 0, 0, 0.3f}},
        {"a fill role on a text is ignored", textLayer("T", {0, 0, 0, 1}), {Role::accent, Role::accent, {}},
         solidPalette(), {}, {}, ColorValue{0, 0, 0, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Layer layer = c.layer;
        layer.paletteRole = c.roles;
        // The table is empty, so only the roles set on the layer can have an effect.
        const Layer out = recolorLayer(layer, PaletteRoleTable{}, c.palette);
        if (const auto* text = std::get_if<TextContent>(&out.content)) {
            EXPECT_EQ(text->color, c.text);
        } else {
            EXPECT_EQ(shapeOf(out).fillColor, c.fill);
            EXPECT_EQ(shapeOf(out).fillGradient, c.gradient);
            EXPECT_EQ(shapeOf(out).strokeColor, c.stroke);
        }
    }
    // An image layer is never recoloured.
    Layer image = imageSlot("Photo", frameAt(0, 0, 10, 10), "A");
    // All three roles are set, so equality shows that the kind of layer decides, not a missing
    // role.
    image.paletteRole = LayerPaletteRoles{Role::accent, Role::accent, Role::accent};
    EXPECT_EQ(recolorLayer(image, {}, solidPalette()), image);
}

TEST(PaletteRolesTest, BuiltInTablesHoldTheCoreRows) {
    EXPECT_TRUE(hasPaletteRoleTable("instagram_post"));
    EXPECT_TRUE(hasPaletteRoleTable("screenshot_square"));
    EXPECT_FALSE(hasPaletteRoleTable("no_such_template"));
    // Compares the whole row, so an additional stroke or text role on this layer would fail too.
    EXPECT_EQ(paletteRoleTable("photo_story")->at("Scrim"), (std::map<std::string, Role>{{"fill", Role::paint}}));
    EXPECT_EQ(paletteRoleTable("appstore_hero_67")->at("Panel"), (std::map<std::string, Role>{{"fill", Role::ink}}));
    // No template id is in two source tables, so the merge keeps every row.
    EXPECT_EQ(builtInPaletteRoles().size(),
              azCataloguePaletteRoles().size() + corePaletteRoles().size() + beforeAfterPaletteRoles().size());
}

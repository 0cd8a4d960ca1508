/*
 * Pins the built-in store screenshot and before/after templates to worked-out numbers: frames,
 * corner radii, font sizes, layer order and palette rows. The small helpers look up a template by
 * id and a layer by name, and the tests compare what they find with values derived from the canvas
 * size. Device and window builders are also called directly with small or boundary sizes to show
 * their minimums and limits. Layer names link it all, since the palette tables refer to layers by
 * name.
 */
#include "templates/PaletteRoles.hpp"
#include "templates/builtin/AsoFamilies.hpp"
#include "templates/builtin/BeforeAfterTemplates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace TemplateLibrary;

// Returns the first top-level match and throws if there is none, so a missing layer fails the test
// instead of giving a bad reference. The result points into the list passed in, which must stay
// alive while it is used.
const Layer& layerNamed(const std::vector<Layer>& layers, const std::string& name) {
    for (const auto& l : layers)
        if (l.name == name) return l;
    throw std::runtime_error("no layer " + name);
}

// Callers keep the returned reference after the call, so the lists they pass must outlive the
// statement.
const Template& templateWithId(const std::vector<Template>& list, const std::string& id) {
    for (const auto& t : list)
        if (t.id == id) return t;
    throw std::runtime_error("no template " + id);
}

// For checks that a layer is absent, where layerNamed would throw. Layers inside groups are not
// seen.
bool hasLayer(const std::vector<Layer>& layers, const std::string& name) {
    for (const auto& l : layers)
        if (l.name == name) return true;
    return false;
}

// Keeps layer order, so comparing the result checks stacking as well as names.
std::vector<std::string> namesOf(const std::vector<Layer>& layers) {
    std::vector<std::string> out;
    for (const auto& l : layers) out.push_back(l.name);
    return out;
}

// The four sides are checked separately, so one run reports each that is off. The default
// tolerance suits expected values rounded to two decimals.
void expectFrame(const Layer& l, double x, double y, double w, double h, double tolerance = 0.01) {
    SCOPED_TRACE(l.name);
    EXPECT_NEAR(l.transform.x, x, tolerance);
    EXPECT_NEAR(l.transform.y, y, tolerance);
    EXPECT_NEAR(l.transform.width, w, tolerance);
    EXPECT_NEAR(l.transform.height, h, tolerance);
}

double radiusOf(const Layer& l) {
    if (const auto* s = std::get_if<ShapeContent>(&l.content)) return s->cornerRadius;
    // Throws for a layer that is neither a shape nor an image.
    return std::get<ImageContent>(l.content).cornerRadius;
}

TEST(AsoFamilies, ListsTheFiveFamiliesThenTheFeatureGraphic) {
    const auto& list = asoFamilies();
    // Five families of five make 25, and the feature graphic is the last. The Mac family therefore
    // starts at index 15 and the dark one at 20.
    ASSERT_EQ(list.size(), 26u);
    EXPECT_EQ(list.front().id, "aso_hero_iphone69");
    EXPECT_EQ(list.front().name, "ASO Hero \u2014 1320\u00D72868");
    EXPECT_EQ(list[15].id, "aso_hero_mac");
    EXPECT_EQ(list[20].id, "aso_hero_mac_dark");
    EXPECT_EQ(list.back().id, "aso_feature_graphic_play");
    EXPECT_FALSE(list.back().familyId.has_value());

    const Template& feature2 = templateWithId(list, "aso_feature2_ipad13");
    EXPECT_EQ(feature2.name, "ASO Feature 2 \u2014 2064\u00D72752");
    EXPECT_EQ(feature2.familyId, "aso_ipad_13");
    EXPECT_EQ(feature2.familyRole, "content");
    EXPECT_EQ(feature2.familyOrder, 3);
    // The middle feature turns the slide over: device first, text after it.
    EXPECT_EQ(feature2.layers[1].name, "Panel");
    EXPECT_EQ(feature2.layers.back().name, "Caption");
    for (const auto& t : list) {
        EXPECT_EQ(t.category, TemplateCategory::screenshot);
        // The canvas is white in the dark family too; its black comes from the Background layer.
        EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1})) << t.id;
    }
}

TEST(AsoFamilies, IphoneHeroDeviceGeometry) {
    const auto& hero = asoFamilies().front();
    // The panel keeps the canvas's proportions at 0.65 of its size: 858 of 1320 and 1864.2 of
    // 2868. It is centred across, (1320 - 858) / 2 = 231, and starts at 0.31 of the height.
    expectFrame(layerNamed(hero.layers, "Panel"), 231, 889.08, 858, 1864.2);
    EXPECT_NEAR(radiusOf(layerNamed(hero.layers, "Panel")), 134.277, 0.001);
    // The screen is inset by 36.036 on each side, 0.042 of the panel width, so its width is 858 -
    // 72.072 = 785.928. Its radius shrinks by the same inset, 134.277 - 36.036 = 98.241, which
    // keeps the two corners concentric.
    expectFrame(layerNamed(hero.layers, "Screenshot"), 267.036, 925.116, 785.928, 1792.128, 0.001);
    EXPECT_NEAR(radiusOf(layerNamed(hero.layers, "Screenshot")), 98.241, 0.001);
    EXPECT_EQ(layerNamed(hero.layers, "Screenshot").slotRole, TemplateSlotRole::image);
    EXPECT_TRUE(hasLayer(hero.layers, "Dynamic Island"));
    EXPECT_TRUE(hasLayer(hero.layers, "Camera"));
    // Font sizes are shares of the width kept as floats; boxes come from the float.
    const auto& headline = std::get<TextContent>(layerNamed(hero.layers, "Headline").content);
    // The comparison is exact, so the expected value must be narrowed to float in the same way;
    // the double 112.2 would not be equal.
    EXPECT_EQ(headline.fontSize, static_cast<float>(0.085 * 1320));
    EXPECT_EQ(headline.alignment, TextAlignment::center);
    EXPECT_FALSE(layerNamed(hero.layers, "Headline").slotRole.has_value());
}

TEST(AsoFamilies, DeviceExtrasFollowTheAspectRatio) {
    struct Case {
        double width, height;
        std::vector<std::string> names;
    };
    const std::vector<std::string> tablet{"Panel", "Device Bezel", "Screenshot"};
    const std::vector<std::string> punchHole{"Panel", "Device Bezel", "Screenshot", "Camera"};
    const std::vector<std::string> tall{"Panel", "Device Bezel", "Screenshot", "Dynamic Island", "Camera"};
    // Width over height decides. Below 0.5 there is an island and a camera, from 0.5 up to and
    // including 0.65 a camera alone, and above that neither. The rows at 499, 500, 650 and 651
    // stand on both sides of each limit.
    for (const Case& c : std::vector<Case>{{1320, 2868, tall},
                                           {499, 1000, tall},
                                           {500, 1000, punchHole},
                                           {1080, 1920, punchHole},
                                           {650, 1000, punchHole},
                                           {651, 1000, tablet},
                                           {2064, 2752, tablet}})
        EXPECT_EQ(namesOf(deviceMockupLayers(0.3, 0.9, c.width, c.height)), c.names) << c.width << "x" << c.height;

    // The same rule must hold in the finished families. The feature graphic has no family id, and
    // an empty optional equals no string, so it is passed over.
    for (const auto& t : asoFamilies()) {
        if (t.familyId == "aso_googleplay") {
            EXPECT_TRUE(hasLayer(t.layers, "Camera") && !hasLayer(t.layers, "Dynamic Island")) << t.id;
        }
        if (t.familyId == "aso_ipad_13") {
            EXPECT_FALSE(hasLayer(t.layers, "Camera") || hasLayer(t.layers, "Dynamic Island")) << t.id;
        }
    }
}

TEST(AsoFamilies, SmallFramesKeepTheMinimums) {
    // A 1 x 100 device: 1 % of its width would be no band at all.
    const auto device = deviceMockupLayers(0, 1, 100, 100);
    const Layer& panel = layerNamed(device, "Panel");
    const Layer& bezel = layerNamed(device, "Device Bezel");
    const Layer& screen = layerNamed(device, "Screenshot");
    // The least widths are 2 for the outer band and 4 for the bezel, together 6, against 36.036 on
    // the iPhone hero.
    EXPECT_DOUBLE_EQ(bezel.transform.x - panel.transform.x, 2);
    EXPECT_DOUBLE_EQ(screen.transform.x - bezel.transform.x, 4);

    // The Mac hero's title bar is 0.052 of the window height and its radius 0.016 of the width.
    // Here those shares would give 5.2 and 1.6, so the minimums of 18 and 8 apply, and the shot
    // gets the remaining 82.
    const auto window = windowChromeLayers("Panel", "Shot", false, 0, 0, 100, 100);
    ASSERT_EQ(window.size(), 12u);
    EXPECT_FLOAT_EQ(std::get<ShapeContent>(layerNamed(window, "Panel").content).cornerRadius, 8);
    EXPECT_DOUBLE_EQ(layerNamed(window, "Window Body").transform.y, 18);
    EXPECT_DOUBLE_EQ(layerNamed(window, "Shot").transform.height, 82);
}

TEST(AsoFamilies, MacWindowAndTextBlock) {
    const Template& hero = templateWithId(asoFamilies(), "aso_hero_mac");
    // Eyebrow, Headline and Caption are among the four layers skipped, so the text lies below the
    // window. The six shadows come before the panel because later layers are drawn on top.
    EXPECT_EQ(namesOf(std::vector<Layer>(hero.layers.begin() + 4, hero.layers.end())),
              (std::vector<std::string>{"Window Shadow 1", "Window Shadow 2", "Window Shadow 3", "Window Shadow 4",
                                        "Window Shadow 5", "Window Shadow 6", "Panel", "Window Body", "Screenshot",
                                        "Close", "Minimise", "Zoom"}));
    const Layer& panel = layerNamed(hero.layers, "Panel");
    expectFrame(panel, 1088, 361.18, 1331.2, 877.64);
    EXPECT_NEAR(std::get<ShapeContent>(panel.content).cornerRadius, 21.30, 0.01);
    EXPECT_NEAR(layerNamed(hero.layers, "Window Body").transform.y - panel.transform.y, 45.64, 0.01);
    // Text positions and heights are whole numbers and are compared exactly, while the window's
    // frame is fractional.
    EXPECT_DOUBLE_EQ(layerNamed(hero.layers, "Eyebrow").transform.y, 499);
    EXPECT_DOUBLE_EQ(layerNamed(hero.layers, "Eyebrow").transform.height, 43);
    EXPECT_DOUBLE_EQ(layerNamed(hero.layers, "Headline").transform.height, 346);
    EXPECT_DOUBLE_EQ(layerNamed(hero.layers, "Caption").transform.height, 125);

    // The middle feature mirrors: the window moves to the left margin.
    const Template& mirrored = templateWithId(asoFamilies(), "aso_feature2_mac");
    // The window is 1331.2 wide, so from 140.8 it ends at 1472, leaving a gap of 76.8 before the
    // text at 1548.8.
    EXPECT_NEAR(layerNamed(mirrored.layers, "Panel").transform.x, 140.8, 1e-9);
    EXPECT_NEAR(layerNamed(mirrored.layers, "Headline").transform.x, 1548.8, 1e-9);

    const Template& dark = templateWithId(asoFamilies(), "aso_hero_mac_dark");
    EXPECT_EQ(dark.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(std::get<ShapeContent>(layerNamed(dark.layers, "Background").content).fillColor, (ColorValue{0, 0, 0, 1}));
}

TEST(AsoFamilies, OneRoleTableCoversEveryMemberAndLeavesTheMockupsAlone) {
    const auto& rows = asoPaletteRoles();
    // One row per template. A template added to the families without a row fails the loop below.
    ASSERT_EQ(rows.size(), 26u);
    for (const auto& t : asoFamilies()) {
        ASSERT_TRUE(rows.count(t.id)) << t.id;
        EXPECT_EQ(rows.at(t.id).size(), 8u);
        EXPECT_TRUE(hasPaletteRoleTable(t.id)) << t.id;
    }
    const auto& table = rows.at("aso_cta_play");
    EXPECT_EQ(table.at("CTA Pill").at("fill"), "accent");
    EXPECT_EQ(table.at("Caption").at("text"), "sub");
    // The table leaves these layers out, and that is what keeps applyPalette from recolouring the
    // device.
    EXPECT_FALSE(table.count("Panel") || table.count("Screenshot") || table.count("Camera"));

    TemplatePalette black;
    black.ink = {0, 0, 0, 1};
    black.sub = black.accent = black.acc = black.ink;
    // Differs from the other palette colours, so the last check shows that Background took
    // paintColor. It also proves that the palette was applied, without which the unchanged layers
    // above it would mean little.
    black.paintColor = ColorValue{0.2f, 0.2f, 0.2f, 1};
    const Template& hero = asoFamilies().front();
    const Template recoloured = applyPalette(hero, black);
    for (const char* name : {"Panel", "Device Bezel", "Dynamic Island", "Camera"})
        EXPECT_EQ(layerNamed(recoloured.layers, name), layerNamed(hero.layers, name)) << name;
    EXPECT_EQ(std::get<ShapeContent>(layerNamed(recoloured.layers, "Background").content).fillColor,
              black.paintColor);
}

// Derived sizes of the four before/after members.
TEST(BeforeAfter, TextSizesScaleToTheAvailableHeight) {
    struct Case {
        const char* id;
        double e, h, u, margin, textWidth;  // every member sets its text at the margin
    };
    // In each row the subtitle is 1.2 times the eyebrow, as in 32.4 and 38.88, while the
    // headline's ratio varies. For three members the text fills the width between the margins,
    // such as 1080 - 2 * 81 = 918; the fourth gets 0.38 * 1465 = 556.7. The subtitle cap matters
    // for ba_store_wide: 1.05 * 1600 = 1680 is less than its 2320.
    const std::vector<Case> cases{
        {"ba_store_wide", 38.79, 148.69, 46.55, 120, 2320},
        {"ba_square_card", 24.45, 104.98, 29.34, 81, 918},
        {"ba_story_overlap", 32.4, 116.75, 38.88, 81, 918},
        // Landscape "by aspect": a column 0.38 of the inner width, top aligned.
        {"ba_wide_editorial", 27, 95.22, 32.4, 67.5, 0.38 * 1465},
    };
    const auto& list = beforeAfterTemplates();
    ASSERT_EQ(list.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Template& t = templateWithId(list, c.id);
        const Layer& eyebrow = layerNamed(t.layers, "Eyebrow");
        EXPECT_NEAR(std::get<TextContent>(eyebrow.content).fontSize, c.e, 0.01);
        EXPECT_NEAR(std::get<TextContent>(layerNamed(t.layers, "Headline").content).fontSize, c.h, 0.01);
        EXPECT_NEAR(std::get<TextContent>(layerNamed(t.layers, "Subtitle").content).fontSize, c.u, 0.01);
        EXPECT_NEAR(eyebrow.transform.x, c.margin, 0.01);
        // The margin is also the top of the text block, hence the same value for x and y.
        EXPECT_NEAR(eyebrow.transform.y, c.margin, 0.01);
        EXPECT_NEAR(eyebrow.transform.width, c.textWidth, 0.01);
        // The subtitle never runs wider than 1.05 of the short side.
        EXPECT_LE(layerNamed(t.layers, "Subtitle").transform.width,
                  1.05 * std::min(t.canvas.width, t.canvas.height) + 1e-9);
        EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
    }
    // A scaled block is exactly the available 0.52 H - 2 m high: the panels
    // start one gap below it.
    const Template& store = templateWithId(list, "ba_store_wide");
    // With H 1600 and a margin of 120, the text gets 0.52 * 1600 - 240 = 592. It ends at 712, the
    // gap of 72 puts the panel area at 784, and the window starts 80 below that.
    EXPECT_NEAR(layerNamed(store.layers, "Window Panel").transform.y, 120 + 592 + 72 + 80, 1e-9);
    // The before panel is centred in the 696 between 784 and the bottom margin at 1480, so it
    // starts 132.24 lower, at 916.24.
    EXPECT_NEAR(layerNamed(store.layers, "Before Panel").transform.y, 784 + (696 - 431.52) / 2, 1e-9);
}

TEST(BeforeAfter, SquareCardFrames) {
    const Template& t = templateWithId(beforeAfterTemplates(), "ba_square_card");
    // Twelve of these belong to the window; the other eight are the background, the accent, the
    // decor, the before panel with its image, and three texts.
    ASSERT_EQ(t.layers.size(), 20u);
    expectFrame(layerNamed(t.layers, "Background"), 0, 0, 1080, 1080);
    // The accent is the panel area grown by 21.6 on each side: 81 - 21.6 = 59.4, 529.2 - 21.6 =
    // 507.6 and 918 + 43.2 = 961.2.
    expectFrame(layerNamed(t.layers, "Backdrop Accent"), 59.4, 507.6, 961.2, 513);
    EXPECT_NEAR(radiusOf(layerNamed(t.layers, "Backdrop Accent")), 37.8, 0.01);
    // Equal sides make the ellipse a circle. It ends at 63.72, above the eyebrow, which starts at
    // 81.
    expectFrame(layerNamed(t.layers, "Decor"), 81, 39.96, 23.76, 23.76);
    EXPECT_EQ(std::get<ShapeContent>(layerNamed(t.layers, "Decor").content).shapeType, ShapeType::ellipse);
    // The panel area starts at 81 + (0.52 * 1080 - 162) + 48.6 = 529.2. The gap is 0.045 of 1080,
    // as 72 is of 1600 in the store member.
    expectFrame(layerNamed(t.layers, "Before Panel"), 81, 529.2, 195.44, 122.15);
    // The image has the same frame as its panel, with no inset.
    expectFrame(layerNamed(t.layers, "Before"), 81, 529.2, 195.44, 122.15);
    expectFrame(layerNamed(t.layers, "Window Panel"), 135, 743.15, 810, 201.85);
    expectFrame(layerNamed(t.layers, "Eyebrow"), 81, 81, 918, 44.01);
    // The eyebrow ends at 125.01, and 12.96 below it the headline starts. That ends at 384.67, and
    // 17.28 further down comes the subtitle.
    expectFrame(layerNamed(t.layers, "Headline"), 81, 137.97, 918, 246.7);
    expectFrame(layerNamed(t.layers, "Subtitle"), 81, 401.95, 918, 76.29);
    EXPECT_EQ(std::get<TextContent>(layerNamed(t.layers, "Headline").content).fontFamily, "Avenir Next Condensed");
    EXPECT_EQ(std::get<TextContent>(layerNamed(t.layers, "Eyebrow").content).fontFamily, "Avenir Next");
    EXPECT_EQ(layerNamed(t.layers, "Before").slotRole, TemplateSlotRole::image);
    EXPECT_EQ(layerNamed(t.layers, "Screenshot").slotRole, TemplateSlotRole::image);
}

TEST(BeforeAfter, LayerOrderFollowsThePanelStyle) {
    const auto names = [](const char* id) { return namesOf(templateWithId(beforeAfterTemplates(), id).layers); };
    const auto position = [](const std::vector<std::string>& list, const std::string& name) {
        // A name that is not in the list gives the list's size, which the last check uses to show
        // that a layer is absent.
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    for (const char* id : {"ba_story_overlap", "ba_wide_editorial"}) {
        const auto list = names(id);
        // Zoom is the window's last layer, so in these two members the before panel is drawn over
        // the window.
        EXPECT_LT(position(list, "Zoom"), position(list, "Before Panel")) << id;
    }
    const auto sideBySide = names("ba_store_wide");
    // Side by side, the before image comes first and the window, starting with its shadows,
    // follows it.
    EXPECT_LT(position(sideBySide, "Before"), position(sideBySide, "Window Shadow 1"));
    // The text comes last, so it is drawn over both panels.
    EXPECT_EQ(std::vector<std::string>(sideBySide.end() - 3, sideBySide.end()),
              (std::vector<std::string>{"Eyebrow", "Headline", "Subtitle"}));
    // No decor, no "Decor" layer.
    EXPECT_EQ(position(names("ba_story_overlap"), "Decor"), static_cast<long>(names("ba_story_overlap").size()));
}

TEST(BeforeAfter, RoleRowsKeepOnlyLayersTheMemberHas) {
    const auto& rows = beforeAfterPaletteRoles();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows.at("ba_store_wide").count("Backdrop Accent"));
    EXPECT_FALSE(rows.at("ba_wide_editorial").count("Backdrop Accent"));
    EXPECT_FALSE(rows.at("ba_story_overlap").count("Decor"));
    // This member has both optional layers, Backdrop Accent and Decor, so neither row is dropped.
    EXPECT_EQ(rows.at("ba_square_card").size(), 6u);
    EXPECT_EQ(rows.at("ba_story_overlap").at("Backdrop Accent").at("fill"), "accent");
    for (const auto& t : beforeAfterTemplates()) EXPECT_TRUE(hasPaletteRoleTable(t.id)) << t.id;

    // Names inside groups count, at any depth.
    Layer inner;
    inner.name = "Decor";
    Layer group;
    group.name = "Group";
    group.content = LayerList{inner};
    Layer outer;
    outer.name = "Outer";
    outer.content = LayerList{group};
    // Decor sits two groups down and only the outer layer is passed in, so finding it takes a
    // recursive walk. The result is a set: repeated names count once and order is lost.
    EXPECT_EQ(flattenedLayerNames({outer}), (std::set<std::string>{"Outer", "Group", "Decor"}));
}

} // namespace
} // namespace corvane

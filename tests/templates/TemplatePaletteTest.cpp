/*
 * Checks how colour palettes are read from JSON, written back and compared, and pins the list of
 * built-in palettes. The JSON cases start from one valid palette and add, replace or remove a key,
 * so a failure points to that key. The built-in test first checks the list as a whole and then
 * exact values of chosen palettes.
 */
#include "templates/TemplatePalette.hpp"
#include "model/ModelTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <set>

using namespace corvane;
using namespace corvane::test;

namespace {

Json colour(double r, double g, double b, double a = 1) { return Json{{"r", r}, {"g", g}, {"b", b}, {"a", a}}; }

// Complete but without either paint, because both paints are optional. The other JSON cases are
// variations of this one.
Json paletteJson() {
    return Json{{"id", "user_sea_abc123"}, {"name", "Sea"},           {"family", "My palettes"},
                {"ink", colour(1, 1, 1)},  {"sub", colour(1, 1, 1, 0.62)}, {"accent", colour(0, 0.5, 1)},
                {"acc", colour(0, 0, 0)}};
}

// Takes the object by value and returns the changed copy, so calls can be nested to set several
// keys.
Json with(Json j, const char* key, Json value) {
    j[key] = std::move(value);
    return j;
}

Json without(Json j, const char* key) {
    j.erase(key);
    return j;
}

// Each pair is alpha first, then position. All stops are red, so only these two numbers tell them
// apart.
Json gradientJson(std::vector<std::pair<double, double>> stops) {
    Json list = Json::array();
    for (auto [alpha, position] : stops) list.push_back(Json{{"color", colour(1, 0, 0, alpha)}, {"position", position}});
    return Json{{"type", "linear"}, {"stops", list}, {"angle", 300}};
}

TemplatePalette read(const Json& j) { return TemplatePalette::decode(RecordReader(j)); }

// Turns bytes into fractions rounded to four decimals: 0x16 is 22, and 22 / 255 gives 0.0863.
// Colours are compared exactly, so without the rounding they would not equal the stored values.
ColorValue hex(unsigned r, unsigned g, unsigned b, float a = 1) {
    auto c = [](unsigned v) { return static_cast<float>(std::round(v / 255.0 * 10000) / 10000); };
    return ColorValue{c(r), c(g), c(b), a};
}

} // namespace

TEST(TemplatePaletteTest, JsonAndRoles) {
    // Without any paint the palette still reads; a null paint reads as absent and is not written back.
    TemplatePalette bare = expectStable<TemplatePalette>(paletteJson());
    EXPECT_FALSE(bare.paintColor || bare.paintGradient);
    // The second argument is the JSON expected after writing, here without the paintColor key.
    expectRoundTrip<TemplatePalette>(with(paletteJson(), "paintColor", nullptr), paletteJson());
    expectStable<TemplatePalette>(with(with(paletteJson(), "paintColor", colour(0, 0, 0)), "paintGradient",
                                       gradientJson({{1, 0}, {0.5, 1}})));
    // An unknown key does not fail the read, but it is dropped when the palette is written.
    expectRoundTrip<TemplatePalette>(with(paletteJson(), "extra", 3), paletteJson());

    // A missing or mistyped required key fails the whole palette.
    expectReadFailure<TemplatePalette>(without(paletteJson(), "acc"), "acc");
    expectReadFailure<TemplatePalette>(with(paletteJson(), "family", 7), "family");
    // The key is optional, yet only null counts as absent. A value of the wrong type still fails
    // the read.
    expectReadFailure<TemplatePalette>(with(paletteJson(), "paintColor", "#FFFFFF"), "paintColor");

    // The sub alpha and the order of gradient stops take part in equality.
    EXPECT_FALSE(read(paletteJson()) == read(with(paletteJson(), "sub", colour(1, 1, 1, 0.6))));
    EXPECT_FALSE(read(with(paletteJson(), "paintGradient", gradientJson({{1, 0}, {0.5, 1}}))) ==
                 read(with(paletteJson(), "paintGradient", gradientJson({{0.5, 1}, {1, 0}}))));
    EXPECT_TRUE(read(paletteJson()) == read(paletteJson()));

    // Role texts are exact.
    EXPECT_EQ(enumFromName<TemplatePalette::Role>("accent"), TemplatePalette::Role::accent);
    // Letter case matters, and a text that matches no role gives an empty result, not a default
    // role.
    EXPECT_FALSE(enumFromName<TemplatePalette::Role>("Accent"));
    EXPECT_FALSE(enumFromName<TemplatePalette::Role>(""));

    // linearGradient keeps the stops as given.
    const GradientStop a{{1, 0, 0, 1}, 1}, b{{0, 0, 1, 1}, 0}, c{{0, 1, 0, 1}, 1.5f};
    const GradientFill g = linearGradient({a, b, c}, 300);
    EXPECT_EQ(g.type, GradientType::linear);
    EXPECT_EQ(g.stops, (std::vector<GradientStop>{a, b, c}));
    EXPECT_EQ(g.angle, 300.0f);
    EXPECT_TRUE(linearGradient({}, 90).stops.empty());
}

TEST(TemplatePaletteTest, BuiltInPalettes) {
    const auto& all = builtInPalettes();
    ASSERT_EQ(all.size(), 42u);
    EXPECT_EQ(all.front().id, "obsidian");
    EXPECT_EQ(all.back().id, "vq_dark");
    std::set<std::string> ids;
    std::vector<std::string> families;
    for (const auto& p : all) {
        ids.insert(p.id);
        // Adds a family only when it differs from the one before. A family split into two places
        // would appear twice and fail the comparison below.
        if (families.empty() || families.back() != p.family) families.push_back(p.family);
        // Comparing the two flags with != is true only when one is set and the other is not.
        EXPECT_TRUE(p.paintColor.has_value() != p.paintGradient.has_value()) << p.id;  // exactly one paint
    }
    // A set drops duplicates, so a size equal to the number of palettes proves that the ids are
    // unique.
    EXPECT_EQ(ids.size(), 42u);
    EXPECT_EQ(families, (std::vector<std::string>{"Dark", "Editorial \u00B7 light", "Pastel", "Vibrant \u00B7 gradient",
                                                  "Playful \u00B7 block", "Minimal \u00B7 mono", "Earthy \u00B7 muted",
                                                  "Seasonal \u00B7 moments", "Brand \u00B7 VQ"}));
    // Returns a copy. An unknown id records a failure and gives an empty palette, so the checks
    // after it still run.
    auto byId = [&](const std::string& id) {
        for (const auto& p : all)
            if (p.id == id) return p;
        ADD_FAILURE() << id;
        return TemplatePalette{};
    };

    const TemplatePalette obsidian = byId("obsidian");
    EXPECT_EQ(obsidian.accent, (ColorValue{1, 0.4196f, 0.2902f, 1}));
    EXPECT_EQ(obsidian.paintGradient,
              linearGradient({{{0.0549f, 0.0588f, 0.0745f, 1}, 0}, {hex(0x16, 0x12, 0x1C), 1}}, 300));
    EXPECT_EQ(obsidian.ink, (ColorValue{0.9569f, 0.9451f, 0.9176f, 1}));

    const TemplatePalette navy = byId("midnight_navy");
    EXPECT_EQ(navy.name, "Midnight Navy");
    // The sub colour is the ink at an alpha of 0.62. That is not a fixed rule: cloud uses 0.6, and
    // vq_light has an opaque colour of its own.
    EXPECT_EQ(navy.sub, (ColorValue{navy.ink.r, navy.ink.g, navy.ink.b, 0.62f}));
    EXPECT_EQ(byId("cloud").sub.a, 0.6f);

    const TemplatePalette pride = byId("pride");
    // Asserted because the lines below read through the optional.
    ASSERT_TRUE(pride.paintGradient);
    EXPECT_EQ(pride.paintGradient->angle, 335.0f);
    std::vector<float> positions;
    for (const auto& s : pride.paintGradient->stops) positions.push_back(s.position);
    // Six stops spread evenly in steps of 0.2, in the order they are stored.
    EXPECT_EQ(positions, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    EXPECT_EQ(pride.paintGradient->stops[1].color, hex(0xF4, 0xA6, 0x2A));

    const TemplatePalette light = byId("vq_light");
    EXPECT_EQ(light.name, "VQ \u00B7 Light");
    EXPECT_EQ(light.sub, hex(0x3B, 0x60, 0x65));
    // An optional compared with a plain value is unequal when empty, so this also checks that the
    // paint is there.
    EXPECT_EQ(light.paintColor, hex(0xDF, 0xF7, 0xF0));
    EXPECT_EQ(byId("vq_dark").paintGradient->angle, 90.0f);
    EXPECT_EQ(byId("paper").paintColor, hex(0xF5, 0xF1, 0xE8));
}

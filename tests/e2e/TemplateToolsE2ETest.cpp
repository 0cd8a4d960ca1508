// create_from_template driven through the built server, on user template
// bundles placed in the user library of a throw-away home.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The bundle writer stores image bytes as given, so any bytes show the path they take.
const std::string kPng = "\x89PNG\r\n\x1a\n hero";

// The content decides what kind of layer results: passing a LayerList makes a group. Each call
// draws a new id, so two templates built by promoTemplate share none.
Layer layerOf(std::string name, LayerContent content) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = LayerTransform{0, 0, 100, 100, 0, false, false};
    l.content = std::move(content);
    return l;
}

// The flat grey fill gives the palette test something to see replaced, since a repaint clears
// fillColor and sets a gradient. The role attached here is what makes the template accept a
// palette.
Layer background() {
    ShapeContent s;
    s.fillColor = ColorValue{0.2f, 0.2f, 0.2f, 1};
    Layer l = layerOf("Background", s);
    l.paletteRole = LayerPaletteRoles{TemplatePaletteRole::paint, std::nullopt, std::nullopt};
    return l;
}

// The assetId has to match both an AssetReference id in the template and a key in the payload map
// given to placeTemplate. All three are "hero" here.
Layer photo(std::string assetId) {
    ImageContent image;
    image.assetId = std::move(assetId);
    return layerOf("Photo", image);
}

// "promo": a background with a palette role, a photo showing the embedded
// "hero" image, and a group nested two deep.
Template promoTemplate() {
    // Three layers sit at the top level, and Inner and its text bring the total to five. The
    // tool's reply counts 3, while allIds finds 5.
    TextContent text;
    text.text = "Deep";
    Layer inner = layerOf("Inner", LayerList{layerOf("Deep text", text)});
    Layer outer = layerOf("Outer", LayerList{inner});
    Template t;
    t.id = "promo";
    t.name = "Spring Promo";
    t.category = TemplateCategory::marketing;
    t.canvas.width = 1080;
    t.canvas.height = 1350;
    t.layers = {background(), photo("hero"), outer};
    AssetReference hero;
    hero.id = "hero";
    hero.filename = "hero.png";
    hero.size = {1, 1};
    t.assets = std::vector<AssetReference>{hero};
    return t;
}

// Ids come out parent first, then children, so promo yields Background, Photo, Outer, Inner, Deep
// text. The walker is a std::function because the lambda has to call itself by name.
std::vector<std::string> allIds(const LayerList& layers) {
    std::vector<std::string> ids;
    std::function<void(const LayerList&)> walk = [&](const LayerList& list) {
        for (const Layer& l : list) {
            ids.push_back(l.id);
            if (auto* children = std::get_if<LayerList>(&l.content)) walk(*children);
        }
    };
    walk(layers);
    return ids;
}

class TemplateToolsE2E : public test::ServerFixture {
protected:
    // This initializer runs before SetUp, so the base class must have set dataHome by the time its
    // constructor ends.
    fs::path library = dataHome / "Corvane/Templates";

    // Both bundles are written before the base SetUp, so that whatever it starts finds them
    // already in the library.
    void SetUp() override {
        placeTemplate(promoTemplate(), {{"hero", kPng}});
        Template plain = promoTemplate();
        plain.id = "plain";
        plain.name = "Plain";
        // Index 0 is the background, the one layer that carries a role. Without it, "plain" is
        // refused a palette as not swappable.
        plain.layers[0].paletteRole.reset();
        plain.assets.reset();
        // An image file without an asset reference is not stored in the
        // document, so the reply must not count it.
        placeTemplate(plain, {{"hero", kPng}});
        ServerFixture::SetUp();
    }
};

TEST_F(TemplateToolsE2E, MakesADocumentWithFreshIdsAndTheEmbeddedImage) {
    EXPECT_EQ(ok("create_from_template", {{"document", "launch"}, {"template_id", "promo"}}),
              "Created launch.corvane from 'Spring Promo' (1080x1350, 3 layers) with 1 embedded image asset(s)");
    const auto contents = ProjectBundleIO::read(bundle("launch"));
    EXPECT_EQ(contents.assetPayloads.at("hero"), kPng);
    const auto made = allIds(contents.project.layers);
    ASSERT_EQ(made.size(), 5u);
    // The new ids are searched for in the raw template text, so an id reused from a layer at any
    // depth would be found, wherever it ended up in the document.
    const std::string templateText = test::readFile(library / "promo/template.json");
    for (const auto& id : made) EXPECT_EQ(templateText.find(id), std::string::npos) << id;
    EXPECT_EQ(contents.project.layers[2].name, "Outer");

    // A name already ending in ".corvane" is kept; an existing document is replaced.
    EXPECT_EQ(ok("create_from_template", {{"document", "launch.corvane"}, {"template_id", "plain"}, {"palette", ""}}),
              "Created launch.corvane from 'Plain' (1080x1350, 3 layers)");
    // The first run left a "hero" payload in this bundle, so an empty map shows both that the old
    // contents are gone and that an unreferenced image is not carried over.
    EXPECT_TRUE(ProjectBundleIO::read(bundle("launch")).assetPayloads.empty());
}

TEST_F(TemplateToolsE2E, APaletteRepaintsTheRoleLayers) {
    ok("create_from_template", {{"document", "sunny"}, {"template_id", "promo"}, {"palette", "sunset"}});
    const auto contents = ProjectBundleIO::read(bundle("sunny"));
    const auto& shape = std::get<ShapeContent>(contents.project.layers[0].content);
    EXPECT_FALSE(shape.fillColor.has_value());
    ASSERT_TRUE(shape.fillGradient.has_value());
    EXPECT_FLOAT_EQ(shape.fillGradient->angle, 300);
    ASSERT_EQ(shape.fillGradient->stops.size(), 2u);
    // Each row is red, green, blue and stop position. The tolerance of 1e-3 is finer than one
    // 8-bit colour step, about 0.0039, so a channel off by one step fails.
    const std::vector<std::array<float, 4>> expected{{1, 0.4784f, 0.2353f, 0}, {1, 0.2392f, 0.4667f, 1}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& stop = shape.fillGradient->stops[i];
        EXPECT_NEAR(stop.color.r, expected[i][0], 1e-3);
        EXPECT_NEAR(stop.color.g, expected[i][1], 1e-3);
        EXPECT_NEAR(stop.color.b, expected[i][2], 1e-3);
        EXPECT_FLOAT_EQ(stop.position, expected[i][3]);
    }
}

// Ids are matched by exact case: "PROMO" is unknown and only earns a suggestion. Messages are
// compared whole, so a change of wording in the server has to be made here too.
TEST_F(TemplateToolsE2E, RefusalsWriteNothing) {
    const struct {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"template_id", "promo"}}, "document is required"},
        {{{"document", "x"}, {"template_id", ""}}, "template_id is required"},
        {{{"document", "x"}, {"template_id", "PROMO"}},
         "Unknown template_id \"PROMO\" \u2014 did you mean \"promo\", \"webinar_promo\"? Use list_templates."},
        {{{"document", "x"}, {"template_id", "promo"}, {"palette", "no such palette"}},
         "Unknown palette \"no such palette\". Use list_palettes."},
        {{{"document", "x"}, {"template_id", "plain"}, {"palette", "sunset"}},
         "Template plain is not palette-swappable (see list_templates)."},
        {{{"document", "../x"}, {"template_id", "promo"}}, "Path escapes the workspace: ../x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(refused("create_from_template", c.arguments), c.message);
    }
    // This has to come before the last call, which creates a document in the same workspace. The
    // check on home covers the "../x" case, whose target lies outside the workspace.
    EXPECT_TRUE(fs::is_empty(workspace));
    EXPECT_FALSE(fs::exists(home / "x.corvane"));
    // The server answers on after the refusals.
    EXPECT_NE(ok("create_from_template", {{"document", "after"}, {"template_id", "plain"}}), "");
}

} // namespace
} // namespace corvane

// The assembled built-in catalogue through create_from_template on the built
// server: documents from generated, hand-built, data-table and blank templates.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/builtin/AzCatalogue.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Looks only at the list it is given, so a layer nested in a group is not found, and with
// duplicate names the first one wins. A missing layer throws with its name in the message. The
// result refers into the caller's list, so the tests hold the Project in a local variable first.
const Layer& layerNamed(const std::vector<Layer>& layers, const std::string& name) {
    for (const auto& l : layers)
        if (l.name == name) return l;
    throw std::runtime_error("no layer " + name);
}

class CatalogueE2E : public test::ServerFixture {
protected:
    // Keys in extra are merged last and would replace the document or template_id set here. The
    // reply text is returned so that a test can compare the name, size and layer count it reports.
    std::string create(const std::string& document, const std::string& id, const json& extra = json::object()) {
        json arguments = {{"document", document}, {"template_id", id}};
        arguments.update(extra);
        return ok("create_from_template", arguments);
    }
};

TEST_F(CatalogueE2E, BuildsDocumentsFromEveryKindOfBuiltInTemplate) {
    EXPECT_EQ(create("square", "ba_square_card"),
              "Created square.corvane from 'Before / After \u2014 Square' (1080x1080, 20 layers)");
    const Project square = project("square");
    const Layer& before = layerNamed(square.layers, "Before");
    EXPECT_NEAR(before.transform.x, 81, 0.01);
    EXPECT_NEAR(before.transform.y, 529.2, 0.01);
    EXPECT_NEAR(before.transform.width, 195.44, 0.01);
    EXPECT_NEAR(before.transform.height, 122.15, 0.01);

    // Only the size and layer count are matched here, which leaves the template's display name
    // free to change.
    EXPECT_NE(create("banner", "arch_proof_banner_light_rule").find("(1584x396, 4 layers)"), std::string::npos);
    EXPECT_EQ(create("print", "blank_2400x3000"), "Created print.corvane from 'Print 8x10' (2400x3000, 0 layers)");

    create("hero", "aso_hero_iphone69");
    const Project hero = project("hero");
    EXPECT_EQ(layerNamed(hero.layers, "Screenshot").slotRole, TemplateSlotRole::image);
    // layerNamed throws when the layer is absent, so not throwing is the whole check.
    EXPECT_NO_THROW(layerNamed(hero.layers, "Dynamic Island"));

    create("paper", "campaign_launch_square", {{"palette", "paper"}});
    // The expected colour is looked up in the palette table instead of being written out, so a
    // retuned palette needs no change here. The assertions below stop the test before a null
    // pointer or an empty colour is read.
    const TemplatePalette* paper = nullptr;
    for (const auto& p : builtInPalettes())
        if (p.id == "paper") paper = &p;
    ASSERT_NE(paper, nullptr);
    ASSERT_TRUE(paper->paintColor.has_value());
    const Project recoloured = project("paper");
    const auto& fill = std::get<ShapeContent>(layerNamed(recoloured.layers, "Background").content).fillColor;
    ASSERT_TRUE(fill.has_value());
    EXPECT_NEAR(fill->r, paper->paintColor->r, 1e-6);
    EXPECT_NEAR(fill->g, paper->paintColor->g, 1e-6);
    EXPECT_NEAR(fill->b, paper->paintColor->b, 1e-6);
}

TEST_F(CatalogueE2E, EveryAzTemplateMakesItsDocument) {
    const auto& index = TemplateLibrary::azCatalogue();
    // Pins the catalogue's size: adding or removing a template means changing this number.
    ASSERT_EQ(index.size(), 51u);
    // Every template is created under the same document name, so each round after the first also
    // needs creation over an existing document to succeed. The expected reply is built from the
    // in-process index, which ties the server's catalogue to the library linked into the test.
    for (const Template& t : index) {
        EXPECT_EQ(create("az", t.id), "Created az.corvane from '" + t.name + "' (" + std::to_string(t.canvas.width) +
                                          "x" + std::to_string(t.canvas.height) + ", " +
                                          std::to_string(t.layers.size()) + " layers)")
            << t.id;
    }

    create("mono", "avatar_mono");
    const std::string manifest = test::readFile(workspace / "mono.corvane" / "manifest.json");
    const Project mono = Project::decode(RecordReader(Json::parse(manifest), "manifest"));
    const auto& headline = std::get<TextContent>(layerNamed(mono.layers, "Headline").content);
    EXPECT_EQ(headline.text, "N");
    EXPECT_EQ(headline.fontFamily, "Archivo");
    EXPECT_EQ(headline.fontWeight, FontWeight::black);
    // 0.4196 and 0.2902 are 107/255 and 74/255 to four places.
    EXPECT_EQ(headline.color, (ColorValue{1, 0.4196f, 0.2902f, 1}));
}

TEST_F(CatalogueE2E, ContributionGraphExportShowsItsCellLevels) {
    create("graph", "github_square");
    ok("export_image", {{"document", "graph"}, {"output", "graph.png"}, {"format", "png"}});
    const std::string bytes = test::readFile(workspace / "graph.png");
    const DecodedImage image =
        decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Layer coordinates are used below as pixel positions without scaling, which needs the export
    // to be as wide as the canvas.
    ASSERT_EQ(image.pixels.width, 1080);
    const Project graph = project("graph");
    int cells = 0;
    // The cells are found by position, so inserting a layer before the sixth one in the template
    // breaks this test. std::get throws if that layer is not a group.
    for (const auto& cell : std::get<LayerList>(graph.layers[5].content)) {
        const int x = int(cell.transform.x + cell.transform.width / 2);
        const int y = int(cell.transform.y + cell.transform.height / 2);
        // Alpha alone decides the expected colour: a fully opaque cell must show 74, 222, 158, and
        // a cell with another alpha must come out as the near-grey 78, 78, 79.
        const bool level1 = std::get<ShapeContent>(cell.content).fillColor->a == 1;
        const std::array<int, 3> expected = level1 ? std::array{74, 222, 158} : std::array{78, 78, 79};
        const std::uint8_t* p = image.pixels.at(x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], 3) << cell.name << " channel " << c;
        ++cells;
    }
    // An empty group would pass the loop without comparing a single pixel.
    EXPECT_GT(cells, 0);
}

TEST_F(CatalogueE2E, AUserTemplateUnderABuiltInIdIsNeverChosen) {
    // The user template differs in name, size and layer count, so choosing it would change three
    // parts of the reply: 'Impostor', 100x100 and no layers.
    Template impostor;
    impostor.id = "ba_square_card";
    impostor.name = "Impostor";
    impostor.category = TemplateCategory::marketing;
    impostor.canvas.width = 100;
    impostor.canvas.height = 100;
    placeTemplate(impostor);
    EXPECT_EQ(create("chosen", "ba_square_card"),
              "Created chosen.corvane from 'Before / After \u2014 Square' (1080x1080, 20 layers)");
}

} // namespace
} // namespace corvane

// The user's palette and template libraries managed through the built
// server: saving and deleting palettes, deleting templates and re-laying a
// template onto other canvas sizes, all in the library of a throw-away home.
#include "ServerProcess.hpp"
#include "TestSupport.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;

const std::string kRelayoutTail =
    "\nBackgrounds re-bleed, type scales by the uniform factor (floor 8.0pt), and content is kept inside each "
    "format's safe area. Fill them with fill_template / render_template_batch as usual; run lint_design to check "
    "the result.";
const std::string kPresetNames =
    "feature_graphic, landscape, linkedin, pinterest, portrait, reels, shorts, square, story, twitter, "
    "youtube_thumbnail";

Layer layerAt(std::string name, LayerContent content, double x, double y, double w, double h) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    l.content = std::move(content);
    return l;
}

// A square post: a full-canvas background and a logo showing the embedded "logo" image.
Template squarePost() {
    ShapeContent fill;
    fill.fillColor = ColorValue{0.1f, 0.2f, 0.3f, 1};
    ImageContent logo;
    logo.assetId = "logo";
    Template t;
    t.id = "post";
    t.name = "Post";
    t.category = TemplateCategory::socialMedia;
    t.canvas.width = 1080;
    t.canvas.height = 1080;
    t.layers = {layerAt("Background", fill, 0, 0, 1080, 1080), layerAt("Logo", logo, 40, 40, 120, 120)};
    AssetReference ref;
    ref.id = "logo";
    ref.filename = "logo.png";
    ref.size = {1, 1};
    t.assets = std::vector<AssetReference>{ref};
    t.folder = "Launch";
    t.familyRole = "cover";
    return t;
}

class TemplateStoreToolsE2E : public ::testing::Test {
protected:
    test::TempDir home;
    fs::path workspace = home / "workspace";
    fs::path library = home / ".local/share/Corvane";
    fs::path templates = library / "Templates";
    fs::path palettes = library / "Palettes";
    std::unique_ptr<ServerProcess> server;

    void SetUp() override {
        fs::create_directories(workspace);
        fs::create_directories(templates / "post/assets");
        test::writeFile(templates / "post/template.json", storedJsonText(squarePost().encode()));
        test::writeFile(templates / "post/assets/logo.png", "\x89PNG logo");
        std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                                  {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                  {"XDG_STATE_HOME", (home / ".local/state").string()}};
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{CORVANE_SERVER_BINARY, "--workspace", workspace.string()}, env);
        ASSERT_TRUE(server->readErrorLine().has_value());
    }

    std::string ok(const std::string& tool, const json& arguments) {
        json result = server->callTool(tool, arguments)["result"];
        EXPECT_FALSE(result.value("isError", false)) << tool << " " << result.dump();
        return result["content"][0]["text"].get<std::string>();
    }
    std::string refused(const std::string& tool, const json& arguments) {
        json result = server->callTool(tool, arguments)["result"];
        EXPECT_TRUE(result.value("isError", false)) << tool << " " << result.dump();
        return result["content"][0]["text"].get<std::string>();
    }
    Template storedTemplate(const std::string& id) const {
        return Template::decode(RecordReader(json::parse(test::readFile(templates / id / "template.json"))));
    }
    TemplatePalette storedPalette(const std::string& id) const {
        return TemplatePalette::decode(RecordReader(json::parse(test::readFile(palettes / (id + ".json")))));
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) {
                // The stores' lock file is not an entry of the library.
                const std::string name = e.path().filename().string();
                if (name != ".lock") names.push_back(name);
            }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TemplateStoreToolsE2E, SavePaletteFromScratchUpdatesAndDeletes) {
    const std::string reply = ok("save_palette", {{"name", "Brand"},
                                                  {"paint_gradient", {{"from", "#112233"}, {"to", "445566"}}},
                                                  {"paint", "#FF0000"},
                                                  {"ink", "#FFFFFF"},
                                                  {"accent", "#00FF0080"}});
    const std::string id = reply.substr(reply.find("(") + 1, reply.find(")") - reply.find("(") - 1);
    EXPECT_EQ(reply, "Saved palette 'Brand' (" + id +
                         "). Use it via the palette argument on create_from_template / fill_template / "
                         "render_template_batch, or the in-app palette picker.");
    EXPECT_EQ(id.rfind("user_brand_", 0), 0u) << id;
    TemplatePalette saved = storedPalette(id);
    EXPECT_EQ(saved.family, "My palettes");
    // The gradient wins over a solid paint given with it; the untouched roles keep their defaults.
    EXPECT_FALSE(saved.paintColor.has_value());
    ASSERT_TRUE(saved.paintGradient.has_value());
    EXPECT_FLOAT_EQ(saved.paintGradient->angle, 300);
    EXPECT_EQ(saved.ink, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(saved.sub, (ColorValue{0, 0, 0, 0.62f}));
    EXPECT_EQ(saved.acc, (ColorValue{1, 1, 1, 1}));
    EXPECT_NEAR(saved.accent.a, 0.502, 1e-3);

    // The stored angle is (90 - angle) mod 360, made positive.
    const struct {
        double angle;
        float stored;
    } angles[] = {{180, 270}, {-30, 120}, {90, 0}, {0, 90}};
    for (const auto& a : angles) {
        SCOPED_TRACE(a.angle);
        ok("save_palette", {{"name", "Brand"},
                            {"palette_id", id},
                            {"based_on", id},
                            {"paint_gradient", {{"from", "#000000"}, {"to", "#FFFFFF"}, {"angle", a.angle}}}});
        EXPECT_FLOAT_EQ(storedPalette(id).paintGradient->angle, a.stored);
    }

    // An update from a built-in base keeps the id, takes the base's colours and not its family.
    ok("save_palette", {{"name", "Brand 2"}, {"palette_id", id}, {"based_on", "OBSIDIAN"}, {"sub", "#123456"}});
    saved = storedPalette(id);
    EXPECT_EQ(saved.name, "Brand 2");
    EXPECT_EQ(saved.family, "My palettes");
    EXPECT_NEAR(saved.sub.b, 0x56 / 255.0, 1e-3);
    EXPECT_EQ(entries(palettes), std::vector<std::string>{id + ".json"});

    EXPECT_EQ(ok("delete_palette", {{"palette_id", id}}), "Deleted palette " + id + ".");
    EXPECT_TRUE(entries(palettes).empty());
}

TEST_F(TemplateStoreToolsE2E, PaletteRefusalsWriteNothing) {
    ok("save_palette", {{"name", "Kept"}, {"paint", "#101010"}, {"ink", "#FFFFFF"}, {"accent", "#FF0000"}});
    const auto before = entries(palettes);
    ASSERT_EQ(before.size(), 1u);
    const std::string missingRoles =
        "Without based_on, provide at least paint (or paint_gradient), ink and accent.";
    const std::string notUser =
        "palette_id must be an existing USER palette (built-ins are immutable; omit palette_id to create new).";
    const struct {
        const char* tool;
        json arguments;
        std::string message;
    } cases[] = {
        {"save_palette", {{"ink", "#000000"}}, "name is required"},
        {"save_palette", {{"name", "X"}, {"based_on", "nope"}}, "Unknown based_on palette \"nope\". Use list_palettes."},
        {"save_palette", {{"name", "X"}, {"paint", "#000000"}, {"ink", "#000000"}}, missingRoles},
        // A non-string paint counts as present but is no colour.
        {"save_palette", {{"name", "X"}, {"paint", 5}, {"ink", "#000000"}, {"accent", "#000000"}},
         "Palette needs a paint color or gradient"},
        {"save_palette", {{"name", "X"}, {"based_on", "obsidian"}, {"palette_id", ""}}, notUser},
        {"save_palette", {{"name", "X"}, {"based_on", "obsidian"}, {"palette_id", "obsidian"}}, notUser},
        {"save_palette", {{"name", "X"}, {"based_on", "obsidian"}, {"paint", "#12345"}},
         "color must be #RRGGBB or #RRGGBBAA, got '#12345'"},
        {"save_palette", {{"name", "X"}, {"based_on", "obsidian"}, {"paint_gradient", {{"from", "#000000"}}}},
         "paint_gradient needs from and to colors"},
        {"delete_palette", json::object(), "palette_id is required"},
        {"delete_palette", {{"palette_id", "obsidian"}}, "Built-in palettes can't be deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(refused(c.tool, c.arguments), c.message);
    }
    // Ids that name no saved palette, including ones that would climb out of the store.
    for (const std::string id : {"user_missing", "../Palettes/x", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_NE(refused("delete_palette", {{"palette_id", id}}).find("No such file or directory"), std::string::npos);
    }
    EXPECT_EQ(entries(palettes), before);
}

TEST_F(TemplateStoreToolsE2E, DeleteTemplateRemovesOnlyTheListedEntries) {
    // A flat file whose stored id climbs out of the store, and one that carries
    // the id of another template's bundle folder name.
    Template odd = squarePost();
    odd.id = "../workspace";
    odd.name = "Odd";
    odd.folder.reset();
    odd.assets.reset();
    test::writeFile(templates / "odd.json", storedJsonText(odd.encode()));
    Template spring = odd;
    spring.id = "spring";
    spring.name = "Spring";
    test::writeFile(templates / "promo.json", storedJsonText(spring.encode()));
    Template summer = odd;
    summer.id = "summer";
    summer.name = "Summer";
    fs::create_directories(templates / "spring");
    test::writeFile(templates / "spring/template.json", storedJsonText(summer.encode()));

    EXPECT_EQ(ok("delete_template", {{"template_id", "../workspace"}}), "Deleted template 'Odd' (../workspace).");
    EXPECT_TRUE(fs::is_directory(workspace));
    EXPECT_EQ(ok("delete_template", {{"template_id", "spring"}}), "Deleted template 'Spring' (spring).");
    EXPECT_EQ(entries(templates), (std::vector<std::string>{"post", "spring"}));
    EXPECT_EQ(ok("delete_template", {{"template_id", "post"}}),
              "Deleted template 'Post' (post). It was filed under folder 'Launch'.");
    EXPECT_EQ(entries(templates), std::vector<std::string>{"spring"});

    EXPECT_EQ(refused("delete_template", json::object()), "template_id is required");
    EXPECT_EQ(refused("delete_template", {{"template_id", "post"}}),
              "no user template with id post — use list_templates to find the exact id.");
    EXPECT_EQ(refused("delete_template", {{"template_id", "SUMMER"}}),
              "no user template with id SUMMER — use list_templates to find the exact id.");
    EXPECT_EQ(entries(templates), std::vector<std::string>{"spring"});
}

TEST_F(TemplateStoreToolsE2E, RelayoutSavesVariantsWithTheSourcePictures) {
    const std::string reply =
        ok("relayout_template", {{"template_id", "post"},
                                 {"targets", {"Story", {{"width", "1200"}, {"height", 627.9}}}},
                                 {"family_id", "fam"}});
    EXPECT_EQ(reply, "Re-laid out post into 2 variant(s):\npost_story — 1080×1920\npost_1200x627 — 1200×627" +
                         kRelayoutTail);
    const Template story = storedTemplate("post_story");
    EXPECT_EQ(story.name, "Post — 1080×1920");
    EXPECT_EQ(story.canvas.width, 1080);
    EXPECT_EQ(story.canvas.height, 1920);
    ASSERT_EQ(story.layers.size(), 2u);
    const auto& bg = story.layers[0].transform;
    EXPECT_DOUBLE_EQ(bg.x, 0);
    EXPECT_DOUBLE_EQ(bg.y, 0);
    EXPECT_DOUBLE_EQ(bg.width, 1080);
    EXPECT_DOUBLE_EQ(bg.height, 1920);
    const auto& logo = story.layers[1].transform;
    EXPECT_NEAR(logo.x, 64.8, 1e-9);
    EXPECT_NEAR(logo.y, 268.8, 1e-9);
    EXPECT_NEAR(logo.width, 120, 1e-9);
    EXPECT_NEAR(logo.height, 120, 1e-9);
    // The source's folder is not carried over; its family role is, beside the new family.
    EXPECT_FALSE(story.folder.has_value());
    EXPECT_EQ(story.familyId, std::optional<std::string>("fam"));
    EXPECT_EQ(story.familyRole, std::optional<std::string>("cover"));
    // The logo's picture travels with the variant.
    ASSERT_TRUE(story.assets.has_value());
    EXPECT_EQ(story.assets->size(), 1u);
    EXPECT_EQ(test::readFile(templates / "post_story/assets/logo.png"), "\x89PNG logo");
    EXPECT_EQ(storedTemplate("post_1200x627").canvas.height, 627);
    EXPECT_EQ(storedTemplate("post").canvas.height, 1080);
}

TEST_F(TemplateStoreToolsE2E, RelayoutRefusalsSaveNothing) {
    // A saved variant re-laid under its own prefix would replace itself.
    Template variant = squarePost();
    variant.id = "post_story";
    fs::create_directories(templates / "post_story");
    test::writeFile(templates / "post_story/template.json", storedJsonText(variant.encode()));
    const std::string neither = "each target must be a preset name or {width, height}";
    const std::string positive = "target width/height must be positive";
    const std::string targetsMessage =
        "targets is required: a non-empty array of preset names (" + kPresetNames + ") or {width, height} objects";
    const struct {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"targets", {"story"}}}, "template_id is required"},
        {{{"template_id", "nope"}, {"targets", {"story"}}}, "Unknown template_id. Use list_templates."},
        {{{"template_id", "post"}}, targetsMessage},
        {{{"template_id", "post"}, {"targets", "story"}}, targetsMessage},
        {{{"template_id", "post"}, {"targets", json::array()}}, targetsMessage},
        // An earlier good target is not saved when a later one is refused.
        {{{"template_id", "post"}, {"targets", {"story", "Banner"}}},
         "Unknown target 'Banner'. Known presets: " + kPresetNames + " — or pass {width, height}."},
        {{{"template_id", "post"}, {"targets", {"story", 5}}}, neither},
        {{{"template_id", "post"}, {"targets", {{{"width", "12px"}, {"height", 100}}}}}, neither},
        {{{"template_id", "post"}, {"targets", {{{"width", 100}}}}}, neither},
        {{{"template_id", "post"}, {"targets", {{{"width", 0}, {"height", 100}}}}}, positive},
        {{{"template_id", "post"}, {"targets", {{{"width", "-5"}, {"height", 100}}}}}, positive},
        {{{"template_id", "post"}, {"targets", {"story", {{"width", 20000}, {"height", 100}}}}},
         "target '20000x100': width/height must be 1...16384"},
        {{{"template_id", "post"}, {"targets", {{{"width", 1e300}, {"height", 100}, {"label", "huge"}}}}},
         "target 'huge': width/height must be 1...16384"},
        {{{"template_id", "post"}, {"targets", {{{"width", 12000}, {"height", 12000}}}}},
         "target '12000x12000': canvas 12000x12000 is ~144 MP — over the 100 MP render budget; use a smaller canvas"},
        {{{"template_id", "post"}, {"targets", {{{"width", 100}, {"height", 100}, {"label", "a/b"}}}}},
         "target 'a/b': the variant id post_a/b may not contain '/' or NUL"},
        {{{"template_id", "post"}, {"id_prefix", "../x"}, {"targets", {"story"}}},
         "target 'story': the variant id ../x_story may not contain '/' or NUL"},
        {{{"template_id", "post_story"}, {"id_prefix", "post"}, {"targets", {"STORY"}}},
         "target 'story': the variant id post_story is the source template's own id; pass another id_prefix or "
         "label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(refused("relayout_template", c.arguments), c.message);
    }
    EXPECT_EQ(entries(templates), (std::vector<std::string>{"post", "post_story"}));
}

} // namespace
} // namespace corvane

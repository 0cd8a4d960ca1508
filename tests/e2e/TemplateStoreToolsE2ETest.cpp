// The user's palette and template libraries managed through the built
// server: saving and deleting palettes, saving documents as templates,
// exporting, importing and deleting templates and re-laying a template onto
// other canvas sizes, all in the library of a throw-away home.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"
#include "video/VideoTemplate.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The reply lists one variant per line without a newline after the last, so this text brings its
// own leading newline. The comparisons are on whole replies, so a change of wording in the tool
// has to be made here too.
const std::string kRelayoutTail =
    "\nBackgrounds re-bleed, type scales by the uniform factor (floor 8.0pt), and content is kept inside each "
    "format's safe area. Fill them with fill_template / render_template_batch as usual; run lint_design to check "
    "the result.";
// Both the "targets is required" and the "Unknown target" refusals embed this list, so it has to
// match the tool's names and their alphabetical order exactly.
const std::string kPresetNames =
    "feature_graphic, landscape, linkedin, pinterest, portrait, reels, shorts, square, story, twitter, "
    "youtube_thumbnail";

// Coordinates and sizes are canvas units in the order x, y, width, height. Each call makes a new
// id, so two documents built by the same helper differ in their layer ids; the tests therefore
// find layers by position and never compare whole layers.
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
    // The background covers exactly 0, 0, 1080, 1080, which lets the re-layout tests tell a layer
    // that must fill the new canvas from the logo, which must keep its shape.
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
    // The layer's assetId and this reference's id must both be "logo", as that is the link between
    // the layer and its picture. The fixture hands over the bytes under the same id.
    AssetReference ref;
    ref.id = "logo";
    ref.filename = "logo.png";
    ref.size = {1, 1};
    t.assets = std::vector<AssetReference>{ref};
    // The folder and family role are set while the family id stays empty. Later tests rely on
    // this: delete replies mention the folder, re-layout drops it but keeps the role, and an
    // update by id keeps both.
    t.folder = "Launch";
    t.familyRole = "cover";
    return t;
}

// Gives each test a library that already holds the square post, and reads the stored files
// directly from disk, so that assertions cover what was really saved and not only what the server
// replied.
class TemplateStoreToolsE2E : public test::ServerFixture {
protected:
    // The two folders below are built from this path, and members are initialised in declaration
    // order, so it has to stay declared before them.
    fs::path library = dataHome / "Corvane";
    fs::path templates = library / "Templates";
    fs::path palettes = library / "Palettes";

    void SetUp() override {
        // The post is placed before the base SetUp runs, so it is already in the store when the
        // server comes up. The hex escape ends at the 'P', which is no hex digit, so the bytes are
        // 0x89 followed by "PNG logo".
        placeTemplate(squarePost(), {{"logo", "\x89PNG logo"}});
        ServerFixture::SetUp();
    }

    // Reads the bundle form only, a folder named by the id with template.json inside. Templates
    // that a test wrote as flat files, such as odd.json, can't be read through it.
    Template storedTemplate(const std::string& id) const {
        return Template::decode(RecordReader(json::parse(test::readFile(templates / id / "template.json"))));
    }
    // Palettes are single files named by their id, unlike templates, so the id alone gives the
    // path.
    TemplatePalette storedPalette(const std::string& id) const {
        return TemplatePalette::decode(RecordReader(json::parse(test::readFile(palettes / (id + ".json")))));
    }
    VideoTemplate storedVideo(const std::string& id) const {
        return VideoTemplate::decode(
            RecordReader(json::parse(test::readFile(library / "VideoTemplates" / (id + ".json")))));
    }
    // A video template file in the store, its scenes showing `sceneTemplates`.
    void writeVideo(const fs::path& file, const std::string& id, const std::string& name,
                    const std::vector<std::string>& sceneTemplates, std::optional<std::string> folder = {}) const {
        // The file name and the id are separate parameters because some tests need them to
        // disagree, for instance odd.json holding the id "../odd". An empty scene list is valid
        // and gives a video without scenes.
        VideoTemplate video;
        video.id = id;
        video.name = name;
        for (const std::string& templ : sceneTemplates) {
            VideoScene scene;
            scene.templateId = templ;
            video.scenes.push_back(scene);
        }
        video.folder = std::move(folder);
        // A key the model has no field for. The import test looks for it in the copies, which
        // shows that decoding and saving again keeps what the server doesn't understand.
        video.unknownKeys = {{"madeBy", "the design application"}};
        fs::create_directories(file.parent_path());
        test::writeFile(file, storedJsonText(video.encode()));
    }
    // Gives the names of files and folders directly inside `folder`, not of anything deeper. A
    // missing folder gives an empty list, so a store that was not created yet compares equal to an
    // empty one.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) {
                // The stores' lock file is not an entry of the library.
                const std::string name = e.path().filename().string();
                if (name != ".lock") names.push_back(name);
            }
        // directory_iterator visits entries in an unspecified order; without the sort the
        // comparisons with fixed lists would depend on the file system.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Follows one palette through its life under a single id: made from scratch, updated from itself,
// updated from a built-in one, then deleted.
TEST_F(TemplateStoreToolsE2E, SavePaletteFromScratchUpdatesAndDeletes) {
    // The second gradient colour is sent without '#' on purpose, and a solid paint is sent along
    // with the gradient to see which of the two is stored.
    const std::string reply = ok("save_palette", {{"name", "Brand"},
                                                  {"paint_gradient", {{"from", "#112233"}, {"to", "445566"}}},
                                                  {"paint", "#FF0000"},
                                                  {"ink", "#FFFFFF"},
                                                  {"accent", "#00FF0080"}});
    // The id is generated, so it is cut from between the first pair of parentheses and then put
    // back into the expected reply. This works because the palette's name contains no parenthesis.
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
    // No angle was sent. By the conversion tested below, the stored 300 is what a sent angle of
    // 150 would give: 90 - 150 = -60, and -60 + 360 = 300.
    EXPECT_FLOAT_EQ(saved.paintGradient->angle, 300);
    EXPECT_EQ(saved.ink, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(saved.sub, (ColorValue{0, 0, 0, 0.62f}));
    EXPECT_EQ(saved.acc, (ColorValue{1, 1, 1, 1}));
    // The last two digits of #00FF0080 are the alpha: 0x80 is 128, and 128 / 255 is about 0.502.
    // The tolerance absorbs the rounding of the stored float.
    EXPECT_NEAR(saved.accent.a, 0.502, 1e-3);

    // The stored angle is (90 - angle) mod 360, made positive.
    const struct {
        double angle;
        // Traced by the rule: 180 gives 90 - 180 = -90, made positive as 270; -30 gives 120; 90
        // gives 0 and 0 gives 90. The first row is the one that would come out negative without
        // the last step.
        float stored;
    } angles[] = {{180, 270}, {-30, 120}, {90, 0}, {0, 90}};
    for (const auto& a : angles) {
        SCOPED_TRACE(a.angle);
        // palette_id and based_on name the same palette, so each round rewrites it with itself as
        // the base. The ink and accent therefore needn't be sent again, but the name must be,
        // since it is required on each save.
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
    // The blue part of #123456 is 0x56, which is 86, so about 0.337. It shows that a colour sent
    // with the call wins over the base's.
    EXPECT_NEAR(saved.sub.b, 0x56 / 255.0, 1e-3);
    // After the first save and five updates there is still one file, so an update with palette_id
    // replaces the palette and doesn't add one.
    EXPECT_EQ(entries(palettes), std::vector<std::string>{id + ".json"});

    EXPECT_EQ(ok("delete_palette", {{"palette_id", id}}), "Deleted palette " + id + ".");
    EXPECT_TRUE(entries(palettes).empty());
}

// Each refused call must leave the store as it was. One palette is saved first, so that a call
// which wrongly removed something would show up as well as one which added something.
TEST_F(TemplateStoreToolsE2E, PaletteRefusalsWriteNothing) {
    ok("save_palette", {{"name", "Kept"}, {"paint", "#101010"}, {"ink", "#FFFFFF"}, {"accent", "#FF0000"}});
    const auto before = entries(palettes);
    ASSERT_EQ(before.size(), 1u);
    const std::string missingRoles =
        "Without based_on, provide at least paint (or paint_gradient), ink and accent.";
    // The same sentence answers an empty palette_id and a built-in one. An empty id that is sent
    // is thus refused, while leaving the argument out creates a new palette.
    const std::string notUser =
        "palette_id must be an existing USER palette (built-ins are immutable; omit palette_id to create new).";
    // Most rows break a single rule and fill in the rest, so the expected message names that rule
    // and not an earlier check. "#12345" has five digits and fits neither the six-digit nor the
    // eight-digit form.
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
        // Puts the arguments into any failure message; the rows share one assertion, so the line
        // number alone would not tell which row failed.
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(refused(c.tool, c.arguments), c.message);
    }
    // Ids that name no saved palette, including ones that would climb out of the store.
    for (const std::string id : {"user_missing", "../Palettes/x", ".."}) {
        SCOPED_TRACE(id);
        // Only the system's wording for a missing file is looked for, not the whole message. The
        // id "../Palettes/x" leads out of the folder and back in, so it checks that a path of that
        // shape deletes nothing either.
        EXPECT_NE(refused("delete_palette", {{"palette_id", id}}).find("No such file or directory"), std::string::npos);
    }
    EXPECT_EQ(entries(palettes), before);
}

// Sets file names against stored ids in three ways, to show that deletion goes by the id inside a
// template and removes the entry it was read from, not a path built from that id.
TEST_F(TemplateStoreToolsE2E, DeleteTemplateRemovesOnlyTheListedEntries) {
    // A flat file whose stored id climbs out of the store, and one that carries
    // the id of another template's bundle folder name.
    Template odd = squarePost();
    odd.id = "../workspace";
    odd.name = "Odd";
    // The copies made from this template inherit the missing folder, so their delete replies end
    // without the "filed under" sentence. The assets go too, because no picture files are written
    // for them.
    odd.folder.reset();
    odd.assets.reset();
    test::writeFile(templates / "odd.json", storedJsonText(odd.encode()));
    Template spring = odd;
    spring.id = "spring";
    spring.name = "Spring";
    // This flat file is called promo.json but holds the id "spring", while the folder called
    // "spring" made below holds the id "summer". Deleting by folder name would take the wrong one.
    test::writeFile(templates / "promo.json", storedJsonText(spring.encode()));
    Template summer = odd;
    summer.id = "summer";
    summer.name = "Summer";
    fs::create_directories(templates / "spring");
    test::writeFile(templates / "spring/template.json", storedJsonText(summer.encode()));

    EXPECT_EQ(ok("delete_template", {{"template_id", "../workspace"}}), "Deleted template 'Odd' (../workspace).");
    // Had the id been joined to a path and removed, a directory next to the store could have gone
    // with it; the workspace must still be there after the call.
    EXPECT_TRUE(fs::is_directory(workspace));
    EXPECT_EQ(ok("delete_template", {{"template_id", "spring"}}), "Deleted template 'Spring' (spring).");
    // Deleting "spring" took promo.json. The entry still named "spring" is the folder with the
    // "summer" template in it.
    EXPECT_EQ(entries(templates), (std::vector<std::string>{"post", "spring"}));
    EXPECT_EQ(ok("delete_template", {{"template_id", "post"}}),
              "Deleted template 'Post' (post). It was filed under folder 'Launch'.");
    EXPECT_EQ(entries(templates), std::vector<std::string>{"spring"});

    EXPECT_EQ(refused("delete_template", json::object()), "template_id is required");
    EXPECT_EQ(refused("delete_template", {{"template_id", "post"}}),
              "no user template with id post — use list_templates to find the exact id.");
    // Ids are matched with case: the stored id is "summer", so "SUMMER" finds nothing.
    EXPECT_EQ(refused("delete_template", {{"template_id", "SUMMER"}}),
              "no user template with id SUMMER — use list_templates to find the exact id.");
    EXPECT_EQ(entries(templates), std::vector<std::string>{"spring"});
}

// Re-lays the square post onto a preset and onto a free size in one call, then checks the
// geometry, the family fields and the embedded picture of what was saved.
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
    // The background is stretched to the full 1080 by 1920 instead of being scaled evenly; an even
    // scale would leave it square and part of the tall canvas bare.
    const auto& bg = story.layers[0].transform;
    EXPECT_DOUBLE_EQ(bg.x, 0);
    EXPECT_DOUBLE_EQ(bg.y, 0);
    EXPECT_DOUBLE_EQ(bg.width, 1080);
    EXPECT_DOUBLE_EQ(bg.height, 1920);
    const auto& logo = story.layers[1].transform;
    // The logo keeps its 120 by 120 size, as the canvas width is unchanged, but its corner moves
    // from 40, 40 to 64.8, 268.8. That is 6% of the 1080 width and 14% of the 1920 height, which
    // keeps it inside the safe area the reply speaks of.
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
    // The variants are separate templates; the source must still have its square canvas.
    EXPECT_EQ(storedTemplate("post").canvas.height, 1080);
}

// Covers the checks on each target, from its type through its size to the id it would be saved
// under. The template "post_story" is placed by hand because the last row needs a source whose own
// id can be produced again.
TEST_F(TemplateStoreToolsE2E, RelayoutRefusalsSaveNothing) {
    // A saved variant re-laid under its own prefix would replace itself.
    Template variant = squarePost();
    variant.id = "post_story";
    fs::create_directories(templates / "post_story");
    test::writeFile(templates / "post_story/template.json", storedJsonText(variant.encode()));
    const std::string neither = "each target must be a preset name or {width, height}";
    const std::string positive = "target width/height must be positive";
    // A missing list, a bare string and an empty array all get this one message, so a single
    // preset must still be sent inside an array.
    const std::string targetsMessage =
        "targets is required: a non-empty array of preset names (" + kPresetNames + ") or {width, height} objects";
    // "12px" is no number and fails as such, while "-5" is read as a number and fails the sign
    // check. 12000 by 12000 passes the limit of 16384 per side but makes 144,000,000 pixels, or
    // 144 MP, above the budget of 100. In the last row "STORY" becomes "story", and with the
    // prefix "post" it gives post_story, the source itself.
    const struct {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"targets", {"story"}}}, "template_id is required"},
        {{{"template_id", "nope"}, {"targets", {"story"}}}, "Unknown template_id \"nope\". Use list_templates."},
        {{{"template_id", "post"}}, targetsMessage},
        {{{"template_id", "post"}, {"targets", "story"}}, targetsMessage},
        {{{"template_id", "post"}, {"targets", json::array()}}, targetsMessage},
        // An earlier good target is not saved when a later one is refused.
        {{{"template_id", "post"}, {"targets", {"story", "Banner"}}},
         "Unknown target 'Banner'. Known presets: " + kPresetNames + " — or pass {width, height}."},
        {{{"template_id", "post"}, {"targets", {"story", 5}}}, neither},
        {{{"template_id", "post"}, {"targets", {{{"width", "12px"}, {"height", 100}}}}},
         "targets[0].width must be an integer (got \"12px\")"},
        {{{"template_id", "post"}, {"targets", {{{"width", 100}}}}}, neither},
        {{{"template_id", "post"}, {"targets", {{{"width", 0}, {"height", 100}}}}}, positive},
        {{{"template_id", "post"}, {"targets", {{{"width", "-5"}, {"height", 100}}}}}, positive},
        {{{"template_id", "post"}, {"targets", {"story", {{"width", 20000}, {"height", 100}}}}},
         "target '20000x100': width/height must be 1...16384"},
        {{{"template_id", "post"}, {"targets", {{{"width", 1e300}, {"height", 100}, {"label", "huge"}}}}},
         "target 'huge': width/height must be 1...16384"},
        // Named by the sizes as sent, never by the integer they saturate to.
        {{{"template_id", "post"}, {"targets", {{{"width", 1e300}, {"height", 100}}}}},
         "target '1e+300x100': width/height must be 1...16384"},
        // A size written as text is the number it holds.
        {{{"template_id", "post"}, {"targets", {{{"width", "99999999999999999999"}, {"height", 100}}}}},
         "target '1e+20x100': width/height must be 1...16384"},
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

// A document bundle written straight into the workspace. `extraPayloads` are
// placed in its "assets" folder without a reference in the manifest.
void writeBundle(const fs::path& bundle, Project project, std::map<std::string, std::string> payloads,
                 const std::map<std::string, std::string>& extraPayloads = {}) {
    // The project and payload map are taken by value and moved in, so callers can pass temporaries
    // such as promoDocument() without a further copy. Payload keys are asset ids.
    ProjectBundleIO::Contents contents;
    contents.project = std::move(project);
    contents.assetPayloads = std::move(payloads);
    ProjectBundleIO::write(contents, bundle);
    // The id becomes the file name, so "logo" is stored as assets/logo.png. The manifest written
    // just before knows nothing of it, which is the situation the tests need: bytes that are there
    // but unlisted.
    for (const auto& [id, bytes] : extraPayloads) test::writeFile(bundle / "assets" / (id + ".png"), bytes);
}

// An empty assetId is allowed and stands for an image slot with no picture chosen. The size is
// fixed at 100 by 100; only the position can be varied.
Layer imageLayer(std::string name, std::string assetId, double x = 0, double y = 0) {
    ImageContent image;
    image.assetId = std::move(assetId);
    return layerAt(std::move(name), image, x, y, 100, 100);
}

Layer textLayer(std::string name, std::string text) {
    TextContent content;
    content.text = std::move(text);
    content.fontSize = 40;
    return layerAt(std::move(name), content, 100, 100, 600, 100);
}

// A square promo: a headline, two layers sharing the "hero" picture, an image
// slot without a picture, and a card group holding the "logo" picture and a
// "ghost" picture whose bytes the bundle lacks.
Project promoDocument() {
    // The tests address these layers by index: 0 Background, 1 Headline, 2 Photo, 3 Photo copy, 4
    // Empty and 5 Card, with Caption at index 2 inside the card. Adding or moving a layer shifts
    // those checks.
    Project project;
    project.canvas.width = 1080;
    project.canvas.height = 1080;
    ShapeContent fill;
    fill.fillColor = ColorValue{1, 1, 1, 1};
    // The explicit LayerContent around the LayerList makes this layer a group; its three children
    // are then reached through std::get<LayerList>.
    Layer card = layerAt("Card", LayerContent(LayerList{imageLayer("Logo", "logo"), imageLayer("Ghost", "ghost"),
                                                        textLayer("Caption", "Small print")}),
                         0, 0, 1080, 1080);
    project.layers = {layerAt("Background", fill, 0, 0, 1080, 1080), textLayer("Headline", "Big news"),
                      imageLayer("Photo", "hero"), imageLayer("Photo copy", "hero", 200, 200),
                      imageLayer("Empty", ""), card};
    // Only "hero" gets a reference. "logo" and "ghost" are used by layers but not listed here, so
    // saving has to make a reference for the first and leave out the second.
    AssetReference hero;
    hero.id = "hero";
    hero.filename = "beach.jpg";
    hero.originalName = "Beach";
    hero.size = {640, 480};
    // Matches the four bytes of the "HERO" payload the tests write.
    hero.fileSize = 4;
    project.assets = {hero};
    return project;
}

// Takes what stands between the first " (" and the next ')'; the 2 skips the space and the
// parenthesis. It expects the reply to contain such a pair and the template's name, which comes
// earlier, to hold no " (" of its own.
std::string idInReply(const std::string& reply) {
    const auto open = reply.find(" (") + 2;
    return reply.substr(open, reply.find(')', open) - open);
}

// Saves a document whose pictures are listed, unlisted, shared and lacking in turn, then checks
// the stored template field by field and turns it back into a document.
TEST_F(TemplateStoreToolsE2E, SaveAsTemplateMarksSlotsEmbedsEachPictureOnceAndFilesIt) {
    writeBundle(workspace / "promo.corvane", promoDocument(), {{"hero", "HERO"}}, {{"logo", "LOGO-PNG"}});
    // Read before the call so that the document can be shown to be unchanged afterwards.
    const std::string manifestBefore = test::readFile(workspace / "promo.corvane/manifest.json");

    // "Headline" is listed twice, and "Caption" appears in both the text and the value lists, to
    // try repeats and conflicts. The family order 2.9 is cut to 2, which the reply shows as #2.
    const std::string reply = ok("save_as_template", {{"document", "promo"},
                                                      {"name", "Promo"},
                                                      {"text_slot_names", {"Headline", "Headline", "Caption"}},
                                                      {"image_slot_names", {"Photo"}},
                                                      {"value_slot_names", {"Caption"}},
                                                      {"folder", "Launch"},
                                                      {"family", "fam"},
                                                      {"family_role", "cover"},
                                                      {"family_order", 2.9}});
    const std::string id = idInReply(reply);
    // A new id is "user_" and eight more characters, 13 in all. The import tests rely on the same
    // length when they cut an id out of a reply.
    EXPECT_TRUE(id.size() == 13 && id.starts_with("user_")) << id;
    EXPECT_EQ(reply, "Saved template 'Promo' (" + id + ") to " + (templates / id).string() +
                         ". It appears in the app's template gallery and in list_templates. Filed under folder "
                         "'Launch'. Part of family 'fam' as cover (#2) — render_carousel accepts family: \"fam\". 2 "
                         "image asset(s) embedded — they round-trip through create_from_template. 4 layers marked as "
                         "fillable slots.");

    const Template saved = storedTemplate(id);
    EXPECT_EQ(saved.name, "Promo");
    // The call gave no category, so this is the default.
    EXPECT_EQ(saved.category, TemplateCategory::marketing);
    EXPECT_EQ(saved.canvas.width, 1080);
    EXPECT_EQ(saved.folder, std::optional<std::string>("Launch"));
    EXPECT_EQ(saved.familyId, std::optional<std::string>("fam"));
    EXPECT_EQ(saved.familyRole, std::optional<std::string>("cover"));
    EXPECT_EQ(saved.familyOrder, std::optional<std::int64_t>(2));
    ASSERT_EQ(saved.layers.size(), 6u);
    EXPECT_EQ(saved.layers[1].slotRole, std::optional(TemplateSlotRole::text));
    EXPECT_EQ(saved.layers[2].slotRole, std::optional(TemplateSlotRole::image));
    // "Photo copy" shows the same picture as "Photo", but its name wasn't listed. Slots are marked
    // by the layer's exact name, not by its picture or by part of the name.
    EXPECT_EQ(saved.layers[3].slotRole, std::nullopt);
    // Inside the group a later list wins: value over text.
    EXPECT_EQ(std::get<LayerList>(saved.layers[5].content)[2].slotRole, std::optional(TemplateSlotRole::value));

    // The shared picture once, with the document's own reference; the unlisted
    // logo with a made one; the ghost without bytes left out.
    ASSERT_TRUE(saved.assets.has_value());
    ASSERT_EQ(saved.assets->size(), 2u);
    // Building the document again is fine here: its layer ids differ from the first time, but the
    // asset reference has only fixed values.
    EXPECT_EQ((*saved.assets)[0], promoDocument().assets[0]);
    EXPECT_EQ((*saved.assets)[1].id, "logo");
    // A made reference takes the file name and the original name from the asset id. The size is
    // that of the bytes found: "LOGO-PNG" has 8.
    EXPECT_EQ((*saved.assets)[1].filename, "logo.png");
    EXPECT_EQ((*saved.assets)[1].originalName, "logo");
    EXPECT_EQ((*saved.assets)[1].fileSize, 8);
    // Stored picture files are named by asset id. The hero is therefore hero.png on disk even
    // though its reference still says beach.jpg.
    EXPECT_EQ(entries(templates / id / "assets"), (std::vector<std::string>{"hero.png", "logo.png"}));
    EXPECT_EQ(test::readFile(templates / id / "assets/logo.png"), "LOGO-PNG");
    // The document is only read.
    EXPECT_EQ(test::readFile(workspace / "promo.corvane/manifest.json"), manifestBefore);

    // The pictures come back in a document made from the template.
    const std::string created = ok("create_from_template", {{"template_id", id}, {"document", "again"}});
    EXPECT_EQ(test::readFile(workspace / "again.corvane/assets/logo.png"), "LOGO-PNG") << created;
}

// First goes through the refusals with the store unchanged, then through the ways of replacing a
// template: by id, and by name with overwrite. The refusals must come first, as the later calls
// change the very templates that the messages name.
TEST_F(TemplateStoreToolsE2E, SaveAsTemplateRefusesClashesAndUpdatesByIdOrName) {
    // No bytes are supplied for the logo this time, so of the document's pictures only the hero
    // can be embedded.
    writeBundle(workspace / "promo.corvane", promoDocument(), {{"hero", "HERO"}});
    Template twin = squarePost();
    twin.assets.reset();
    twin.folder.reset();
    // Both names trim to "Twin"; they sort apart, so the ids come in one order.
    for (const std::string id : {"twin_b", "twin_a"}) {
        twin.id = id;
        twin.name = id == "twin_a" ? "Twin" : "Twin ";
        fs::create_directories(templates / id);
        test::writeFile(templates / id / "template.json", storedJsonText(twin.encode()));
    }
    const auto before = entries(templates);
    const json promo = {{"document", "promo"}};
    // Starts each row from a fresh copy of `promo` and merges the extra arguments over it, so rows
    // can't affect one another.
    const auto with = [&](json extra) {
        json arguments = promo;
        arguments.update(extra);
        return arguments;
    };

    // Exact case matters for category, family role and template id alike. 9223372036854775808.0 is
    // 2 to the power 63, one more than the largest signed 64-bit integer, so it is the smallest
    // such double to be refused. A template_id of 7 is no text and does not lift the rule that an
    // order needs a family.
    const struct {
        json arguments;
        std::string message;
    } cases[] = {
        {{{"name", "X"}}, "document is required"},
        {promo, "name is required"},
        {with({{"name", "X"}, {"category", "Marketing"}}),
         "category must be one of: socialMedia, marketing, presentation, screenshot, blank"},
        // Names are compared trimmed; the message quotes the name as given.
        {with({{"name", "Post "}}),
         "a template named 'Post ' already exists (id: post). Pass overwrite: true to replace it, template_id: "
         "\"post\" to update it explicitly, or choose a different name."},
        {with({{"name", "\nTwin"}, {"overwrite", true}}),
         "overwrite is ambiguous — 2 of your templates are named '\nTwin': twin_a, twin_b. Pass template_id to "
         "target one of them explicitly."},
        // "true" is the flag the agent meant.
        {with({{"name", "Twin"}, {"overwrite", "true"}}),
         "overwrite is ambiguous \u2014 2 of your templates are named 'Twin': twin_a, twin_b. Pass template_id to "
         "target one of them explicitly."},
        {with({{"name", "X"}, {"template_id", "aso_feature_graphic_play"}, {"overwrite", true}}),
         "aso_feature_graphic_play is a core template and can't be overridden — omit template_id to save as a new "
         "template."},
        {with({{"name", "X"}, {"template_id", "Post"}}),
         "template_id must name one of your saved user templates (use list_templates)."},
        {with({{"name", "X"}, {"family", "fam"}, {"family_role", "Cover"}}), "family_role must be cover, content, or cta"},
        {with({{"name", "X"}, {"family_role", ""}}), "family_role must be cover, content, or cta"},
        {with({{"name", "X"}, {"family_role", "cta"}}), "family_role/family_order require family"},
        {with({{"name", "X"}, {"family_order", 3}, {"template_id", 7}}), "family_role/family_order require family"},
        {with({{"name", "X"}, {"family", "fam"}, {"family_order", 1e300}}),
         "family_order must be a finite number within the signed 64-bit integer range"},
        {with({{"name", "X"}, {"family", "fam"}, {"family_order", 9223372036854775808.0}}),
         "family_order must be a finite number within the signed 64-bit integer range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(refused("save_as_template", c.arguments), c.message);
    }
    // Only the beginning is compared, because more text follows it in the message.
    EXPECT_TRUE(refused("save_as_template", {{"document", "nope"}, {"name", "X"}}).starts_with("No document at nope. "));
    EXPECT_EQ(entries(templates), before);

    // By id, even under a name another template has: the category is this
    // call's, the folder and family role are the replaced template's.
    EXPECT_EQ(ok("save_as_template", with({{"name", "Twin"}, {"template_id", "post"}})),
              "Updated existing template 'Twin' (post) at " + (templates / "post").string() +
                  ", replacing the previous version. It appears in the app's template gallery and in list_templates. "
                  "Filed under folder 'Launch'. 1 image asset(s) embedded — they round-trip through "
                  "create_from_template.");
    // The contents come from the document, hence six layers instead of the post's two, while the
    // fields not sent are split: the category falls back to the default, the folder and role stay.
    const Template post = storedTemplate("post");
    EXPECT_EQ(post.category, TemplateCategory::marketing);
    EXPECT_EQ(post.folder, std::optional<std::string>("Launch"));
    EXPECT_EQ(post.familyRole, std::optional<std::string>("cover"));
    EXPECT_EQ(post.layers.size(), 6u);
    // The old template's logo.png must be gone. Replacing a template clears its former pictures
    // and doesn't merge the two sets.
    EXPECT_EQ(entries(templates / "post/assets"), std::vector<std::string>{"hero.png"});

    // An empty template_id picks no target but lets an order stand alone.
    const std::string fresh = idInReply(ok("save_as_template", with({{"name", "Fresh"}, {"template_id", ""},
                                                                      {"family_order", -1.5}})));
    // The fraction is cut towards zero, so -1.5 becomes -1; rounding down would give -2.
    EXPECT_EQ(storedTemplate(fresh).familyOrder, std::optional<std::int64_t>(-1));
    EXPECT_FALSE(storedTemplate(fresh).familyId.has_value());
    // One template of the trimmed name with overwrite is replaced, keeping its order.
    EXPECT_EQ(idInReply(ok("save_as_template", with({{"name", " Fresh"}, {"overwrite", true}, {"category", "blank"}}))),
              fresh);
    EXPECT_EQ(storedTemplate(fresh).category, TemplateCategory::blank);
    // Trimming is for comparing only: " Fresh" matched "Fresh" and took over its id, but the name
    // is stored as sent, with its space.
    EXPECT_EQ(storedTemplate(fresh).name, " Fresh");
    EXPECT_EQ(storedTemplate(fresh).familyOrder, std::optional<std::int64_t>(-1));
}

// Chains the two tools: a workspace document is saved as a template, and that template is re-laid.
// It ends with the same geometry as the hand-placed post, so saving doesn't disturb what re-layout
// depends on.
TEST_F(TemplateStoreToolsE2E, ASavedDocumentReLaysOntoTheStoryFormat) {
    Project project;
    project.canvas.width = 1080;
    project.canvas.height = 1080;
    ShapeContent fill;
    fill.fillColor = ColorValue{0.1f, 0.2f, 0.3f, 1};
    ImageContent logo;
    logo.assetId = "logo";
    project.layers = {layerAt("Background", fill, 0, 0, 1080, 1080), layerAt("Logo", logo, 40, 40, 120, 120)};
    // The logo has no reference in the manifest. It must survive both steps: saving makes the
    // reference, and re-layout copies the picture to the variant.
    writeBundle(workspace / "square.corvane", project, {}, {{"logo", "LOGO"}});
    const std::string id = idInReply(ok("save_as_template", {{"document", "square"}, {"name", "Square"}}));

    EXPECT_EQ(ok("relayout_template", {{"template_id", id}, {"targets", {"Story"}}}),
              "Re-laid out " + id + " into 1 variant(s):\n" + id + "_story — 1080×1920" + kRelayoutTail);
    const Template story = storedTemplate(id + "_story");
    EXPECT_EQ(story.name, "Square — 1080×1920");
    ASSERT_EQ(story.layers.size(), 2u);
    const auto& bg = story.layers[0].transform;
    EXPECT_EQ((std::vector<double>{bg.x, bg.y, bg.width, bg.height}), (std::vector<double>{0, 0, 1080, 1920}));
    const auto& mark = story.layers[1].transform;
    // The same figures as for the square post, since canvas, logo size and position are the same
    // here.
    EXPECT_NEAR(mark.x, 64.8, 1e-9);
    EXPECT_NEAR(mark.y, 268.8, 1e-9);
    EXPECT_NEAR(mark.width, 120, 1e-9);
    EXPECT_NEAR(mark.height, 120, 1e-9);
    EXPECT_EQ(test::readFile(templates / (id + "_story") / "assets/logo.png"), "LOGO");
}

// Exports the library with different filters, imports the result twice, and deletes one copy.
// Later counts build on earlier steps, so the order of the calls matters.
TEST_F(TemplateStoreToolsE2E, ExportImportAndDeleteRoundTrip) {
    const fs::path videos = library / "VideoTemplates";
    // The three videos differ in what their scenes show: "vt_a" a user template and a built-in
    // one, "vt_b" only the user's, "vt_c" nothing. Only "vt_a" has a folder, which is what the
    // filtered exports tell them apart by.
    writeVideo(videos / "vt_a.json", "vt_a", "Reel", {"post", "aso_feature_graphic_play"}, "Launch");
    writeVideo(videos / "vt_b.json", "vt_b", "Solo", {"post"});
    writeVideo(videos / "vt_c.json", "vt_c", "Still", {});
    // An id that is no file name is never written out.
    writeVideo(videos / "odd.json", "../odd", "Odd", {});
    // Replies show the workspace with symbolic links resolved, so the expected paths are built
    // from the canonical form; on a system whose temporary folder is a link, the plain path would
    // not match.
    const fs::path ws = fs::canonical(workspace);
    const std::string tail = " — move/zip that directory and re-import with import_templates.";

    // The store holds four video files, but the count is three: the one with the id "../odd" is
    // left out.
    EXPECT_EQ(ok("export_templates", {{"output_dir", "exports/all"}}),
              "Exported 1 template(s) + 3 video template(s) to " + (ws / "exports/all").string() + tail);
    EXPECT_EQ(entries(workspace / "exports/all"), (std::vector<std::string>{"post", "video-templates"}));
    EXPECT_EQ(entries(workspace / "exports/all/video-templates"),
              (std::vector<std::string>{"vt_a.json", "vt_b.json", "vt_c.json"}));
    EXPECT_EQ(test::readFile(workspace / "exports/all/post/assets/logo.png"), "\x89PNG logo");
    // The exported file is the same byte for byte as the stored one.
    EXPECT_EQ(test::readFile(workspace / "exports/all/video-templates/vt_a.json"), test::readFile(videos / "vt_a.json"));
    // Video templates go with the exported ids only when every scene shows one of them.
    EXPECT_EQ(ok("export_templates", {{"output_dir", "exports/ids"}, {"template_ids", {"post", "nope"}}}),
              "Exported 1 template(s) + 2 video template(s) to " + (ws / "exports/ids").string() + tail);
    // "vt_a" is left out because one of its scenes shows a template not among the ids. "vt_c" has
    // no scenes, so the condition holds for it without any test. The unknown id "nope" is passed
    // over as long as another one matches.
    EXPECT_EQ(entries(workspace / "exports/ids/video-templates"), (std::vector<std::string>{"vt_b.json", "vt_c.json"}));
    EXPECT_EQ(ok("export_templates", {{"output_dir", "exports/launch"}, {"folder", "Launch"}, {"template_ids", {"post"}}}),
              "Exported 1 template(s) + 1 video template(s) to " + (ws / "exports/launch").string() + tail);
    const std::string noMatch = "no user templates matched — check template_ids/folder against list_templates";
    // An empty id list is a filter that matches nothing, unlike leaving the argument out, which
    // exports everything. An empty folder name is likewise a filter, and the post is filed under
    // "Launch".
    EXPECT_EQ(refused("export_templates", {{"output_dir", "exports/none"}, {"template_ids", json::array()}}), noMatch);
    EXPECT_EQ(refused("export_templates", {{"output_dir", "exports/none"}, {"folder", ""}}), noMatch);
    EXPECT_EQ(refused("export_templates", json::object()), "output_dir is required");
    // Exports stay inside the workspace.
    EXPECT_EQ(refused("export_templates", {{"output_dir", (home / "outside").string()}}),
              "Output path escapes the workspace: " + (home / "outside").string());
    EXPECT_EQ(refused("export_templates", {{"output_dir", "../outside"}}), "Output path escapes the workspace: ../outside");
    EXPECT_FALSE(fs::exists(home / "outside"));

    // Two imports of the same folder: every copy under fresh ids, each
    // copy's scenes showing its own template copy, built-in scenes untouched.
    std::vector<std::string> copies;
    // The second round shows that importing the same export again adds new copies and doesn't
    // replace those of the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string reply = ok("import_templates", {{"source_dir", "exports/all"}, {"folder", "Moved"}});
        // The first line is the heading, so the id starts right after the first newline and takes
        // the 13 characters of a user id.
        const std::string copy = reply.substr(reply.find('\n') + 1, 13);
        EXPECT_TRUE(copy.starts_with("user_")) << reply;
        copies.push_back(copy);
        const Template imported = storedTemplate(copy);
        EXPECT_EQ(imported.name, "Post");
        EXPECT_EQ(imported.folder, std::optional<std::string>("Moved"));
        EXPECT_EQ(test::readFile(templates / copy / "assets/logo.png"), "\x89PNG logo");

        std::vector<std::string> lines;
        // Splits the reply at newlines. `next` is set in the body before the loop's step reads it;
        // when no newline is left, the step copies npos to `at` and the loop ends after the last
        // line. An empty last line would be kept, so a trailing newline would fail the count
        // below.
        for (std::size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 1) {
            next = reply.find('\n', at);
            lines.push_back(reply.substr(at, next == std::string::npos ? next : next - at));
        }
        // One heading, one template, the video heading and three videos. The check must stop the
        // test here, as the lines are indexed up to 5 below.
        ASSERT_EQ(lines.size(), 6u) << reply;
        EXPECT_EQ(lines[0], "Imported 1 template(s):");
        EXPECT_EQ(lines[1], copy + " — Post");
        EXPECT_EQ(lines[2], "Video templates:");
        const std::vector<std::string> names = {"Reel", "Solo", "Still"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& line = lines[3 + i];
            const std::string vid = line.substr(0, line.find(' '));
            // Video ids are "vt_" and eight characters, 11 in all, so the imported ones can't be
            // mistaken for "vt_a" and its siblings.
            EXPECT_TRUE(vid.size() == 11 && vid.starts_with("vt_")) << line;
            EXPECT_EQ(line, vid + " — " + names[i]);
            const VideoTemplate video = storedVideo(vid);
            EXPECT_EQ(video.folder, std::optional<std::string>("Moved"));
            EXPECT_EQ(video.unknownKeys, (json{{"madeBy", "the design application"}}));
            if (names[i] == "Reel") {
                ASSERT_EQ(video.scenes.size(), 2u);
                // The exported scene said "post". It must point to the copy from this same round,
                // not to the original or to the other round's copy.
                EXPECT_EQ(video.scenes[0].templateId, copy);
                EXPECT_EQ(video.scenes[1].templateId, "aso_feature_graphic_play");
            }
        }
    }
    EXPECT_NE(copies[0], copies[1]);
    // Four files from the start, including odd.json, and three from each of the two rounds.
    EXPECT_EQ(entries(videos).size(), 10u);
    EXPECT_EQ(storedVideo("vt_a").scenes[0].templateId, "post");

    // A relative source is read from the workspace; a folder holding only video templates imports nothing.
    EXPECT_EQ(refused("import_templates", {{"source_dir", "missing"}}),
              "source_dir '" + (ws / "missing").string() + "' does not exist");
    fs::create_directories(workspace / "videos-only");
    // Without options, fs::copy on a directory copies the files directly in it and creates the
    // target folder, which is enough as there are no subfolders.
    fs::copy(workspace / "exports/all/video-templates", workspace / "videos-only/video-templates");
    EXPECT_EQ(refused("import_templates", {{"source_dir", (workspace / "videos-only").string()}}),
              "no templates found in '" + (workspace / "videos-only").string() +
                  "' — expected <id>/template.json bundles from export_templates");
    EXPECT_EQ(refused("import_templates", json::object()), "source_dir is required");
    EXPECT_EQ(entries(videos).size(), 10u);

    EXPECT_EQ(ok("delete_template", {{"template_id", copies[0]}}),
              "Deleted template 'Post' (" + copies[0] + "). It was filed under folder 'Moved'.");
    EXPECT_FALSE(fs::exists(templates / copies[0]));
    EXPECT_TRUE(fs::exists(templates / copies[1]));
}

// Imports from a folder whose files hold ids with "..", scenes that lead nowhere, broken JSON and
// an unrelated file. The good parts must come in, under names that stay in the stores, and the
// rest must be reported.
TEST_F(TemplateStoreToolsE2E, ImportKeepsHostileIdsInsideTheStoresAndReportsWhatItSkips) {
    // This folder lies outside the workspace: an import may read from an absolute path there,
    // whereas an export may not write there.
    const fs::path source = home / "incoming";
    Template escape = squarePost();
    escape.id = "../escape";
    escape.name = "Escape";
    escape.assets.reset();
    fs::create_directories(source / "bundle");
    test::writeFile(source / "bundle/template.json", storedJsonText(escape.encode()));
    writeVideo(source / "video-templates/climb.json", "../../vt", "Climber", {"../escape"});
    // Of the three scenes only the first can be shown, since "post" is in the store. The video is
    // still imported, with a warning about the other two.
    writeVideo(source / "video-templates/lost.json", "vt_lost", "Lost", {"post", "nowhere", "gone"});
    test::writeFile(source / "video-templates/broken.json", "{not json");
    test::writeFile(source / "video-templates/notes.txt", "not a template");

    const std::string reply = ok("import_templates", {{"source_dir", source.string()}});
    const Template stored = storedTemplate(reply.substr(reply.find('\n') + 1, 13));
    EXPECT_EQ(stored.name, "Escape");
    // This is where "../escape" would lead from the template folder. The next check does the same
    // for the video's "../../vt", two levels above the video store.
    EXPECT_FALSE(fs::exists(library / "escape"));
    EXPECT_FALSE(fs::exists(home / ".local/share/vt.json"));
    const std::vector<std::string> videoFiles = entries(library / "VideoTemplates");
    ASSERT_EQ(videoFiles.size(), 2u);
    for (const std::string& name : videoFiles) {
        const VideoTemplate video = storedVideo(fs::path(name).stem().string());
        // Whatever id a video came with, the file is named after the id stored in it, so reading
        // it back by its file name finds the same video.
        EXPECT_EQ(name, video.id + ".json");
        if (video.name != "Climber") continue;
        // A fresh id in the store, the scene following its template to its new id.
        EXPECT_TRUE(video.id.starts_with("vt_") && video.id.size() == 11 && video.id != "vt_lost") << video.id;
        EXPECT_EQ(video.scenes[0].templateId, stored.id);
        EXPECT_NE(reply.find("\n" + video.id + " — Climber"), std::string::npos) << reply;
    }
    // The lost one keeps its id; the scenes that show nothing are named.
    EXPECT_NE(reply.find("\nvt_lost — Lost"), std::string::npos) << reply;
    // Scenes are counted from 1, so the missing ones at indexes 1 and 2 are called Scene 2 and
    // Scene 3.
    EXPECT_NE(reply.find("\nWARNING: video template vt_lost: Scene 2 (nowhere), Scene 3 (gone) show templates that "
                         "exist nowhere; those scenes will not render."),
              std::string::npos)
        << reply;
    // The list ends with broken.json, so notes.txt is not reported after it: a file without the
    // .json ending is no failed template.
    EXPECT_TRUE(reply.ends_with("\nSkipped video template files: broken.json")) << reply;

    // The store's own folder comes in once per template, not over its own copies.
    const std::size_t count = entries(templates).size();
    // The source and the destination are the same folder. It holds two templates by now, the post
    // and the imported one; each must be copied once, giving four, and the copies made on the way
    // must not be picked up in turn.
    const std::string again = ok("import_templates", {{"source_dir", templates.string()}});
    EXPECT_TRUE(again.starts_with("Imported 2 template(s):\n")) << again;
    EXPECT_EQ(entries(templates).size(), count + 2);
}

// Here the id "../AgentWorkspace" leads from the template folder to a real directory holding a
// document. The template itself is the flat file climber.json, and that alone may be removed.
TEST_F(TemplateStoreToolsE2E, DeletingAnIdThatClimbsOutRemovesOnlyItsOwnFile) {
    // The default workspace is a sibling of the template store.
    fs::create_directories(library / "AgentWorkspace/keep.corvane");
    test::writeFile(library / "AgentWorkspace/keep.corvane/manifest.json", "{}");
    Template climber = squarePost();
    climber.id = "../AgentWorkspace";
    climber.name = "Climber";
    climber.folder.reset();
    test::writeFile(templates / "climber.json", storedJsonText(climber.encode()));

    EXPECT_EQ(ok("delete_template", {{"template_id", "../AgentWorkspace"}}),
              "Deleted template 'Climber' (../AgentWorkspace).");
    // The document's manifest has to be intact, not merely the folder still present.
    EXPECT_EQ(test::readFile(library / "AgentWorkspace/keep.corvane/manifest.json"), "{}");
    EXPECT_EQ(entries(templates), std::vector<std::string>{"post"});
}

} // namespace
} // namespace corvane

// The template fill, preview, inspection and listing tools driven through the
// built server, on user templates and palettes placed in a throw-away home.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "templates/Template.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <set>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodedImageItem;
using test::solidPng;

// Each call draws a fresh UUID, so layers stay distinct even when their names match. Leaving the
// role out gives a layer that is no slot: Background and Logo are built that way, and so the slot
// list of the promo template starts at Title.
Layer layerAt(std::string name, LayerContent content, double x, double y, double w, double h,
              std::optional<TemplateSlotRole> role = std::nullopt) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    l.content = std::move(content);
    l.slotRole = role;
    return l;
}

// Position and size are fixed apart from y: the box starts at x 40 and is 1000 wide and 200 high.
// The family is the one ListFontsMarksTheBundledFamily expects to be bundled, so the text does not
// lean on fonts installed on the host.
Layer textLayer(std::string name, std::string text, float size, double y) {
    TextContent t;
    t.text = std::move(text);
    t.fontFamily = "Archivo";
    t.fontSize = size;
    return layerAt(std::move(name), t, 40, y, 1000, 200, TemplateSlotRole::text);
}

// The shape is 1080 by 1080 whatever the canvas, so on the 300x200 template it overhangs and still
// covers everything. With paletteRole set, the fill takes the paint colour of a palette, which is
// what makes a template palette-swappable; without it, asking for a palette is refused.
Layer backgroundLayer(ColorValue colour, bool paletteRole) {
    ShapeContent s;
    s.fillColor = colour;
    Layer l = layerAt("Background", s, 0, 0, 1080, 1080);
    if (paletteRole) l.paletteRole = LayerPaletteRoles{TemplatePaletteRole::paint, std::nullopt, std::nullopt};
    return l;
}

// The layer order given here is kept and runs from back to front, so a background has to come
// first. The canvas itself is opaque white, and the marketing category shows up again as
// "[marketing]" in the listing.
Template templateOf(std::string id, std::string name, std::int64_t w, std::int64_t h, std::vector<Layer> layers) {
    Template t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.category = TemplateCategory::marketing;
    t.canvas.width = w;
    t.canvas.height = h;
    t.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    t.layers = std::move(layers);
    return t;
}

// "promo": a titled card with a photo slot, a stored logo and a data bar.
Template promoTemplate() {
    // This id must match the asset reference below and the key of the payload handed to
    // placeTemplate, since it ties the layer to its stored bytes. The photo content has no asset
    // id and stays an empty slot until a fill supplies a picture.
    ImageContent logo;
    logo.assetId = "logo";
    ImageContent photo;
    ShapeContent bar;
    bar.fillColor = ColorValue{0, 0, 0, 1};
    // The inspection test addresses these by position. Among slots the order is Title, Caption,
    // Photo, Bar, so slots[2] is Photo and slots[3] is Bar; among layers Logo is layers[4]. Adding
    // or moving a layer shifts those indexes and the "6 layers" in the listing.
    Template t = templateOf("promo", "Spring Promo", 1080, 1080,
                            {backgroundLayer({0.9f, 0.9f, 0.9f, 1}, true), textLayer("Title", "Big news", 72, 40),
                             textLayer("Caption", "Small print", 24, 300),
                             layerAt("Photo", photo, 340, 440, 400, 400, TemplateSlotRole::image),
                             layerAt("Logo", logo, 960, 960, 80, 80),
                             layerAt("Bar", bar, 40, 1000, 400, 20, TemplateSlotRole::value)});
    AssetReference ref;
    ref.id = "logo";
    ref.filename = "logo.png";
    ref.size = {2, 2};
    t.assets = std::vector<AssetReference>{ref};
    return t;
}

// The view borrows the bitmap's pixels, so the bitmap must live until encodeJpeg returns. The
// stride is in bytes at four per pixel: 64 wide gives 256.
std::string redJpeg() {
    const Bitmap bitmap = test::solidBitmap(64, 48, 255, 0, 0);
    RasterView view;
    view.width = bitmap.width;
    view.height = bitmap.height;
    view.rgba = bitmap.pixels.data();
    view.stride = static_cast<std::size_t>(bitmap.width) * 4;
    return encodeJpeg(view, JpegOptions{});
}

// A difference of 2 per channel is accepted, because JPEG coding and scaling can move a solid
// colour slightly. Alpha is not compared.
void expectColour(const Bitmap& pixels, int x, int y, int r, int g, int b, const char* what) {
    const std::uint8_t* p = pixels.at(x, y);
    EXPECT_NEAR(p[0], r, 2) << what;
    EXPECT_NEAR(p[1], g, 2) << what;
    EXPECT_NEAR(p[2], b, 2) << what;
}

class TemplateFillToolsE2E : public test::ServerFixture {
protected:
    // Base members are initialised before this one, so dataHome is ready here. This only forms the
    // path; the palette test creates the folder itself.
    fs::path palettes = dataHome / "Corvane/Palettes";
    // Kept as a member so that a test can compare the bytes in a filled document with exactly
    // those that were placed.
    std::string logoPng = solidPng(2, 2, 0, 0, 255);

    // Templates go into the throw-away home before the base set-up runs. The four ids cover
    // separate needs: promo has every slot kind, small is below the default preview size, square
    // is above the largest one, and huge breaks the canvas limit. ListTemplatesHeaders counts on
    // all four being present.
    void SetUp() override {
        placeTemplate(promoTemplate(), {{"logo", logoPng}});
        placeTemplate(templateOf("small", "Small Card", 300, 200, {backgroundLayer({0, 0.5f, 0, 1}, false)}));
        placeTemplate(templateOf("square", "Square", 1080, 1080, {backgroundLayer({0, 0, 0, 1}, false)}));
        placeTemplate(templateOf("huge", "Huge", 100000, 100, {}));
        ServerFixture::SetUp();
    }

    // A missing folder gives an empty list instead of the exception directory_iterator would
    // throw, so a refused batch can be checked even if its output folder was not created. Sorting
    // is needed because directory order is unspecified.
    std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TemplateFillToolsE2E, FillTemplateStoresThePicturesAsReadAndCarriesTheLogo) {
    const std::string jpeg = redJpeg();
    test::writeFile(home / "photo.jpg", jpeg);
    // "headline" is not a layer name but a field that stands for the Title slot, so "Hello" must
    // land there. "Ghost" matches nothing, which gives a warning and does not stop the fill.
    const std::string reply = ok("fill_template", {{"document", "card"},
                                                   {"template_id", "promo"},
                                                   {"texts", {{"headline", "Hello"}, {"Ghost", "boo"}}},
                                                   {"image_paths", {{"Photo", (home / "photo.jpg").string()}}},
                                                   {"values", {{"Bar", 0.5}}}});
    EXPECT_EQ(reply,
              "Created card.corvane from 'Spring Promo' with 2 text and 1 image slots filled. Warnings: no slot "
              "named \"Ghost\"");

    // The bundle is read straight from disk, so these checks do not depend on what the server says
    // about its own document.
    const ProjectBundleIO::Contents contents = ProjectBundleIO::read(workspace / "card.corvane");
    std::string photoId;
    for (const Layer& layer : contents.project.layers) {
        if (layer.name == "Title") {
            EXPECT_EQ(std::get<TextContent>(layer.content).text, "Hello");
        }
        // The id given to the new picture is not known beforehand, so it is taken from the layer
        // and then used to look up the payload.
        if (layer.name == "Photo") photoId = std::get<ImageContent>(layer.content).assetId;
    }
    ASSERT_FALSE(photoId.empty());
    EXPECT_EQ(contents.assetPayloads.at(photoId), jpeg);  // byte for byte, under "<id>.png"
    EXPECT_EQ(contents.assetPayloads.at("logo"), logoPng);
    // The count is asserted first because the next line indexes the second entry.
    ASSERT_EQ(contents.project.assets.size(), 2u);
    EXPECT_EQ(contents.project.assets[1].id, "logo");

    // The filled document shows the picture.
    const DecodedImage preview =
        decodedImageItem(call("render_preview", {{"document", "card"}, {"max_dimension", 1080}}).content);
    ASSERT_EQ(preview.pixels.width, 1080);
    // The preview is as large as the canvas, so layer coordinates are pixel coordinates. Photo
    // starts at (340, 440) and is 400 square, which puts its centre at (540, 640), below the
    // Caption box that ends at y 500.
    expectColour(preview.pixels, 540, 640, 255, 0, 0, "photo slot centre in the document");

    EXPECT_EQ(refused("fill_template", {{"document", "card"}, {"template_id", "nope"}}), "Unknown template_id \"nope\". Use list_templates.");
    EXPECT_EQ(refused("fill_template", {{"document", "../out"}, {"template_id", "promo"}}),
              "Path escapes the workspace: ../out");
}

TEST_F(TemplateFillToolsE2E, BatchNamesFilesAndReportsEachFill) {
    const std::string reply = ok("render_template_batch",
                                 {{"template_id", "promo"},
                                  {"output_dir", "out"},
                                  {"values", {{"Bar", 1}}},
                                  {"filenames", {"a.jpg", "b.txt"}},
                                  {"fills", {{{"texts", {{"Title", "One"}}}}, {{"texts", {{"Caption", "Two"}}}},
                                             json::object()}}});
    // The reply is compared as text and holds resolved paths, so the workspace path must be
    // resolved too, or a symbolic link in the temporary folder would make the two differ.
    const fs::path out = fs::canonical(workspace) / "out";
    // A .jpg ending is replaced, while .txt counts as part of the name and gets .png appended. The
    // third fill has no file name and takes the template id and its position counted from 1.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"a.png", "b.txt.png", "promo_3.png"}));
    // A fill with no texts or images of its own is reported as a warning instead of a plain line,
    // even though the call as a whole passes a value for Bar.
    EXPECT_EQ(reply, "Wrote 3 assets:\n" + (out / "a.png").string() + "\n" + (out / "b.txt.png").string() + "\n" +
                         (out / "promo_3.png").string() +
                         "\nfill 1 (a.png): 1 text and 0 image slots filled\nfill 2 (b.txt.png): 1 text and 0 image "
                         "slots filled\nWarnings: fill 3 (promo_3.png): 0 text and 0 image slots filled \u2014 this "
                         "asset is unchanged template placeholder content");

    // Progress goes to stderr, in tens, each step once.
    std::vector<std::string> progress;
    // Other lines on stderr are skipped. Stopping at 100% avoids waiting five more seconds for a
    // line that will not come, and the loop also ends if no line arrives.
    while (std::optional<std::string> line = server->readErrorLine(std::chrono::seconds(5))) {
        if (line->rfind("render_template_batch: ", 0) == 0) progress.push_back(*line);
        if (*line == "render_template_batch: 100%") break;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "render_template_batch: 100%");
    // A set drops duplicates, so equal sizes mean that no step was printed twice.
    EXPECT_EQ(std::set<std::string>(progress.begin(), progress.end()).size(), progress.size());

    // Two fills that end as one file are both kept, and the reply names the files written.
    const std::string same = ok("render_template_batch", {{"template_id", "small"},
                                                          {"output_dir", "same"},
                                                          {"filenames", {"a", "a.png"}},
                                                          {"fills", {json::object(), json::object()}}});
    // Both "a" and "a.png" lead to a.png, so the second gets the suffix _2 instead of overwriting
    // the first.
    EXPECT_EQ(filesIn(workspace / "same"), (std::vector<std::string>{"a.png", "a_2.png"}));
    EXPECT_NE(same.find("fill 2 (a_2.png): 0 text"), std::string::npos) << same;
}

TEST_F(TemplateFillToolsE2E, BatchRefusalsWriteNoFile) {
    struct Case {
        const char* what;
        json arguments;
        std::string message;
    };
    // Several cases put the fault after a good entry, so a batch that checked each fill just
    // before writing it would leave files behind. Messages count filenames from 0 and fills from
    // 1, hence "filenames[1] (fill 2)". The NUL name is built with an explicit length of 3,
    // because a plain literal would end at "a".
    const Case cases[] = {
        {"a bad value in fill 3",
         {{"template_id", "promo"}, {"output_dir", "bad"},
          {"fills", {json::object(), json::object(), {{"values", {{"Bar", 7}}}}}}},
         "values.Bar = 7.0 is out of range \u2014 pass a fraction between 0 and 1"},
        {"a name with a slash",
         {{"template_id", "promo"}, {"output_dir", "bad"}, {"filenames", {"ok", "../up"}},
          {"fills", {json::object(), json::object()}}},
         "filenames[1] (fill 2) \"../up\" must be a plain file name inside output_dir (no \"/\" or NUL)"},
        {"a name with a NUL",
         {{"template_id", "promo"}, {"output_dir", "bad"}, {"filenames", {std::string("a\0b", 3)}},
          {"fills", {json::object()}}},
         "filenames[0] (fill 1) \"a?b\" must be a plain file name inside output_dir (no \"/\" or NUL)"},
        {"no fills", {{"template_id", "promo"}, {"output_dir", "bad"}, {"fills", json::array()}},
         "fills (non-empty array of {texts, image_paths} objects) is required"},
        {"a per-fill null text_fit overrides the call's",
         {{"template_id", "promo"}, {"output_dir", "bad"}, {"text_fit", "strict"},
          {"fills", {{{"text_fit", nullptr}}}}},
         "text_fit must be \"shrink\" or \"strict\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused("render_template_batch", c.arguments), c.message) << c.what;
        EXPECT_TRUE(filesIn(workspace / "bad").empty()) << c.what;
        // From the output folder "bad", the name "../up" would resolve to up.png directly in the
        // workspace, a place the folder check above cannot see.
        EXPECT_FALSE(fs::exists(workspace / "up.png")) << c.what;
    }
}

TEST_F(TemplateFillToolsE2E, PreviewSizesKindsAndLimits) {
    struct Case {
        const char* what;
        json arguments;
        int width, height;
    };
    // The 1080 square is larger than the cap, so 5000 coming back as 1024 shows the clamp and not
    // the canvas size. The small card is already under the default of 360 and keeps its 300x200.
    const Case cases[] = {
        {"the default long side", {{"template_id", "square"}}, 360, 360},
        {"at least 64", {{"template_id", "square"}, {"max_dimension", 10}}, 64, 64},
        {"at most 1024", {{"template_id", "square"}, {"max_dimension", 5000}}, 1024, 1024},
        {"never enlarged", {{"template_id", "small"}}, 300, 200},
    };
    for (const Case& c : cases) {
        const DecodedImage image = decodedImageItem(call("preview_template", c.arguments).content);
        EXPECT_EQ(image.pixels.width, c.width) << c.what;
        EXPECT_EQ(image.pixels.height, c.height) << c.what;
    }

    // values {} makes a filled preview: no bar warning, but the fill's own warnings.
    const test::Reply filled = call("preview_template", {{"template_id", "promo"}, {"values", json::object()},
                                                        {"texts", {{"Ghost", "x"}}}});
    EXPECT_EQ(filled.text, "promo \u2014 Spring Promo 1080x1080\nWarnings: no slot named \"Ghost\"");
    // text_fit alone leaves the preview plain, but a word outside the two is still refused.
    EXPECT_EQ(ok("preview_template", {{"template_id", "promo"}, {"text_fit", "strict"}}),
              "promo \u2014 Spring Promo 1080x1080");
    EXPECT_EQ(refused("preview_template", {{"template_id", "promo"}, {"text_fit", "grow"}}),
              "text_fit must be \"shrink\" or \"strict\"");
    // 100000 by 100 is 10 megapixels, well under the area limit, so it is the side limit that
    // refuses this canvas.
    EXPECT_EQ(refused("preview_template", {{"template_id", "huge"}}),
              "Template huge has a 100000x100 canvas \u2014 over the limit of 16384 px a side and 100 MP");
    EXPECT_EQ(ok("preview_template", {{"template_id", "small"}}), "small \u2014 Small Card 300x200");
}

TEST_F(TemplateFillToolsE2E, PreviewShowsTheFillAndThePalette) {
    test::writeFile(home / "red.png", solidPng(40, 40, 255, 0, 0));
    const DecodedImage filled = decodedImageItem(call(
        "preview_template",
        {{"template_id", "promo"}, {"max_dimension", 1024}, {"image_paths", {{"Photo", (home / "red.png").string()}}}}).content);
    ASSERT_EQ(filled.pixels.width, 1024);
    // Layer coordinates must be scaled to the smaller preview. The factor is about 0.948, so the
    // photo centre (540, 640) becomes (512, 606) and the logo centre (1000, 1000) becomes (948,
    // 948).
    const double s = 1024.0 / 1080.0;
    expectColour(filled.pixels, static_cast<int>(540 * s), static_cast<int>(640 * s), 255, 0, 0, "photo slot centre");
    expectColour(filled.pixels, static_cast<int>(1000 * s), static_cast<int>(1000 * s), 0, 0, 255, "stored logo");

    fs::create_directories(palettes);
    // The palette is written after set-up, so the server has to find it when asked. Its paint
    // colour is pure red, far from the light grey the background has by default.
    test::writeFile(palettes / "user_red.json",
                    R"({"id": "user_red", "name": "Red", "family": "Mine", "paintColor": {"r": 1, "g": 0, "b": 0, "a": 1},
                        "ink": {"r": 0, "g": 0, "b": 0, "a": 1}, "sub": {"r": 0, "g": 0, "b": 0, "a": 1},
                        "accent": {"r": 0, "g": 0, "b": 1, "a": 1}, "acc": {"r": 1, "g": 1, "b": 1, "a": 1}})");
    const DecodedImage painted =
        decodedImageItem(call("preview_template", {{"template_id", "promo"}, {"palette", "user_red"}}).content);
    // At the default size of 360 the layers nearest this corner start about 13 pixels in, so (2,
    // 2) shows background alone.
    expectColour(painted.pixels, 2, 2, 255, 0, 0, "background corner");
    EXPECT_EQ(refused("preview_template", {{"template_id", "small"}, {"palette", "user_red"}}),
              "Template small is not palette-swappable (see list_templates).");

    const std::string palettesReply = ok("list_palettes", json::object());
    // The accent has blue at 1 and the rest at 0, which must print as #0000FF. The leading newline
    // ties the match to the start of a line.
    EXPECT_NE(palettesReply.find("\nuser_red \u2014 Red [Mine] (user) paint:solid ink:#000000 accent:#0000FF"),
              std::string::npos)
        << palettesReply;
}

TEST_F(TemplateFillToolsE2E, InspectDescribesTheTemplate) {
    Template family = templateOf("fam", "Family Card", 500, 400, {});
    family.familyId = "series";
    TextContent t;
    t.text = "Inner";
    // 12.5 is exact in binary, so the float survives the trip through JSON and can be compared for
    // equality.
    t.fontSize = 12.5f;
    // The text layer sits inside a group, so the test also covers the nested "children" output.
    family.layers = {layerAt("Group", LayerList{layerAt("Inner", t, 1, 2, 3, 4)}, 0, 0, 10, 10)};
    placeTemplate(family, {});

    const json promo = json::parse(ok("inspect_template", {{"template_id", "promo"}}));
    // Keys for unset properties are left out altogether. The family template below sets just its
    // id, so there the object is present and its role and order are null.
    EXPECT_FALSE(promo.contains("folder"));
    EXPECT_FALSE(promo.contains("family"));
    EXPECT_EQ(promo["palette_swappable"], true);
    EXPECT_EQ(promo["slots"][2], (json{{"name", "Photo"}, {"role", "image"}, {"default_text", nullptr}}));
    EXPECT_EQ(promo["slots"][3]["role"], "value");
    EXPECT_EQ(promo["fields"]["headline"], "Title");
    EXPECT_EQ(promo["layers"][4], (json{{"name", "Logo"}, {"kind", "image"}, {"has_pixels", true}, {"opacity", 1},
                                        {"frame", {{"x", 960}, {"y", 960}, {"width", 80}, {"height", 80}}}}));

    const json fam = json::parse(ok("inspect_template", {{"template_id", "fam"}}));
    EXPECT_EQ(fam["family"], (json{{"id", "series"}, {"role", nullptr}, {"order", nullptr}}));
    EXPECT_EQ(fam["layers"][0]["children"][0]["font"]["size"], 12.5);
    EXPECT_EQ(fam["layers"][0]["children"][0]["text"], "Inner");
    EXPECT_EQ(refused("inspect_template", json::object()), "template_id is required");
}

TEST_F(TemplateFillToolsE2E, ListTemplatesHeaders) {
    const std::string all = ok("list_templates", json::object());
    // Every template on a line of its own, without a header: the built-in
    // catalogue, then the user's, sorted by name.
    EXPECT_NE(all.find("huge \u2014 Huge [marketing] 100000x100, 0 layers"), std::string::npos) << all;
    // The last line has no newline after it, so the number of templates is one more than the
    // number of newlines. The four placed by the fixture plus at least one built-in explain the
    // check for more than 4.
    const std::size_t count = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    EXPECT_GT(count, 4u);
    EXPECT_NE(all.find("\npromo \u2014 Spring Promo [marketing] 1080x1080, 6 layers"), std::string::npos);
    EXPECT_NE(all.find("[palette-swappable] | slots: text \"Title\" (default: \"Big news\"), text \"Caption\" "
                       "(default: \"Small print\"), image \"Photo\", bar \"Bar\" (values: 0\u20131) | fields: "
                       "headline\u2192\"Title\""),
              std::string::npos)
        << all;

    // The expected reply is the header followed by the first line of the full list, so a limit
    // must keep the order and cut from the end.
    EXPECT_EQ(ok("list_templates", {{"limit", 1}}),
              "Showing 1 of " + std::to_string(count) +
                  " matching templates (truncated by limit: 1) \u2014 raise limit or narrow with "
              "folder/query to see the rest.\n" +
                  all.substr(0, all.find('\n')));
    // Limits that are not a count below the matches list everything.
    for (const json& limit : {json(0), json(-2), json(count)})
        EXPECT_EQ(ok("list_templates", {{"limit", limit}}), all) << limit;
    const std::string query = ok("list_templates", {{"query", "SPRING PROMO"}});
    // Searching backwards from position 0 tests for a prefix. The upper-case query must match
    // "Spring Promo", and the header repeats the query as typed, with "template" in the singular.
    EXPECT_EQ(query.rfind("1 template matching query \"SPRING PROMO\".\npromo \u2014", 0), 0u) << query;
    EXPECT_EQ(ok("list_templates", {{"folder", "Nowhere"}}),
              "No templates matching folder \"Nowhere\". " + std::to_string(count) +
                  " templates exist in total \u2014 check folder/query, or omit them to see everything.");
}

TEST_F(TemplateFillToolsE2E, ListFontsMarksTheBundledFamily) {
    // The filter ignores case. Just the start of the reply is compared, so whatever follows the
    // family name and its mark may vary.
    EXPECT_EQ(ok("list_fonts", {{"filter", "ARCHIVO"}}).rfind("Archivo (bundled)", 0), 0u);
    EXPECT_EQ(ok("list_fonts", {{"filter", "no such family here"}}),
              "No font families match. Install brand fonts in ~/.local/share/fonts, then they appear here.");
}

} // namespace
} // namespace corvane

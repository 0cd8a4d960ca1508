// render_carousel driven through the built server, on user templates placed
// in a throw-away home: slide planning, refusals, file naming, the number
// chip and the seamless mesh across slides.
#include "ServerFixture.hpp"
#include "base/Record.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodedFile;

// Base of the layer builders here; x, y, w and h are canvas pixels. Leaving out the role keeps
// slotRole empty, so the layer is plain decoration and not a slot.
Layer layerAt(std::string name, LayerContent content, double x, double y, double w, double h,
              std::optional<TemplateSlotRole> role = std::nullopt) {
    Layer l;
    // A fresh id per layer keeps layers apart even when they share a name, as the two "Background"
    // shapes of "layered" do.
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    l.content = std::move(content);
    l.slotRole = role;
    return l;
}

// Sets just the fill, so the kind of shape stays whatever ShapeContent defaults to. The tests rely
// on it filling its whole box.
Layer shapeAt(std::string name, ColorValue colour, double x, double y, double w, double h) {
    ShapeContent s;
    s.fillColor = colour;
    return layerAt(std::move(name), s, x, y, w, h);
}

// Margins of 40 px on both sides: a width of 1080 gives a box from x 40 to 1040. It spans y 600 to
// 800, well below the number chip that is probed near the top. The layer name "Title" is the key
// that a slide's "texts" must use.
Layer titleSlot(double width) {
    TextContent t;
    t.text = "Title";
    t.fontFamily = "Archivo";
    t.fontSize = 60;
    t.color = ColorValue{0, 0, 0, 1};
    return layerAt("Title", t, 40, 600, width - 80, 200, TemplateSlotRole::text);
}

// Canvas sizes are not checked here, which lets SetUp build zero, negative and oversized
// templates. The white canvas colour shows wherever no layer covers it.
Template templateOf(std::string id, std::int64_t w, std::int64_t h, std::vector<Layer> layers) {
    Template t;
    t.id = id;
    // The id is copied on the line above and moved from here, so these two lines must stay in this
    // order.
    t.name = std::move(id);
    t.category = TemplateCategory::socialMedia;
    t.canvas.width = w;
    t.canvas.height = h;
    t.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    t.layers = std::move(layers);
    return t;
}

// Members share one 540 x 1350 canvas, so they can be mixed in a carousel. The flat colour tells
// which member a rendered slide came from.
Template familyMember(std::string id, std::string family, std::optional<std::string> role, ColorValue colour) {
    Template t = templateOf(std::move(id), 540, 1350, {shapeAt("Background", colour, 0, 0, 540, 1350)});
    t.familyId = std::move(family);
    t.familyRole = std::move(role);
    return t;
}

// Each channel is fully on or off, so a rendered fill reads as 0 or 255 and one template can't be
// mistaken for another.
const ColorValue red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

// Compares the three colour channels and leaves alpha out. The checks don't stop the test, so a
// wrong pixel reports each channel that is off.
void expectColour(const Bitmap& pixels, int x, int y, int r, int g, int b, int tolerance, const std::string& what) {
    const std::uint8_t* p = pixels.at(x, y);
    EXPECT_NEAR(p[0], r, tolerance) << what << " at (" << x << ", " << y << ")";
    EXPECT_NEAR(p[1], g, tolerance) << what << " at (" << x << ", " << y << ")";
    EXPECT_NEAR(p[2], b, tolerance) << what << " at (" << x << ", " << y << ")";
}

// The largest channel difference between column `a` of `left` and column `b` of `right`.
int columnDifference(const Bitmap& left, int a, const Bitmap& right, int b) {
    // Rows are counted on the left bitmap, so the right one must be at least as tall; callers
    // assert the sizes first. The bytes widen to int before subtracting, so a negative difference
    // survives until abs.
    int most = 0;
    for (int y = 0; y < left.height; ++y)
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(left.at(a, y)[c] - right.at(b, y)[c]));
    return most;
}

class CarouselToolsE2E : public test::ServerFixture {
protected:
    // Runs anew for each test. The templates are placed before the base SetUp, so whatever that
    // brings up finds them already on disk.
    void SetUp() override {
        placeTemplate(templateOf("white", 1080, 1350, {titleSlot(1080)}));
        placeTemplate(templateOf("tall", 540, 1350, {shapeAt("Background", red, 0, 0, 540, 1350)}));
        // Differs from "tall" in both dimensions, which gives the mixed canvas size refusal its
        // second template.
        placeTemplate(templateOf("square", 1080, 1080, {shapeAt("Background", red, 0, 0, 1080, 1080)}));
        placeTemplate(templateOf("wide", 2800, 400, {shapeAt("Background", red, 0, 0, 2800, 400)}));
        // A small "Background" is passed over; the full-canvas one above it goes.
        placeTemplate(templateOf("layered", 540, 1350,
                                 {shapeAt("Background", blue, 0, 0, 540, 600),
                                  shapeAt("Background", red, 0, 0, 540, 1350)}));
        // Differs from "tall" in the layer name's first letter as well as the colour, to show that
        // the match on "Background" is case-sensitive.
        placeTemplate(templateOf("lowercase", 540, 1350, {shapeAt("background", green, 0, 0, 540, 1350)}));
        // 20000 x 100 is just 2 MP, so it breaks the 16384 px side limit and not the 100 MP one.
        placeTemplate(templateOf("huge", 20000, 100, {}));
        // This one and "negative" can be placed and looked up like other templates; the calls
        // using them fail at rendering, with or without a mesh.
        placeTemplate(templateOf("empty", 0, 1350, {}));
        placeTemplate(templateOf("negative", -5, 1350, {}));
        placeTemplate(familyMember("s_cover", "Series", "cover", red));
        placeTemplate(familyMember("s_content", "Series", "content", green));
        placeTemplate(familyMember("s_cta", "Series", "cta", blue));
        // This family has no content member, so two slides can be planned from it but a third
        // would leave the middle without a template.
        placeTemplate(familyMember("d_cover", "duo", "cover", red));
        placeTemplate(familyMember("d_cta", "duo", "cta", blue));
        ServerFixture::SetUp();
    }

    // A missing folder gives an empty list, so a check that nothing was written passes whether or
    // not the folder was created. Sorting is needed because directory iteration has no fixed
    // order.
    std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Replies print resolved paths, so the expected ones are resolved too. The workspace must
    // exist for canonical to succeed, but the folder need not, as it is appended afterwards.
    fs::path out(const std::string& folder) const { return fs::canonical(workspace) / folder; }
};

// Builds a JSON array of {} entries. They must be objects, since a default json value is null and
// would not count as a slide.
json emptySlides(std::size_t count) { return json(std::vector<json>(count, json::object())); }

TEST_F(CarouselToolsE2E, RefusalsNameTheProblemAndWriteNothing) {
    // Each row spoils one part of an otherwise usable call, and the reply must match the message
    // exactly. Three rows share the first message because missing, empty and wrongly typed slides
    // are treated alike.
    const struct {
        const char* what;
        json arguments;
        std::string message;
    } cases[] = {
        {"no slides", {{"template_id", "tall"}, {"output_dir", "out"}},
         "slides (non-empty array of {texts, image_paths} objects) is required"},
        {"empty slides", {{"slides", json::array()}, {"template_id", "tall"}, {"output_dir", "out"}},
         "slides (non-empty array of {texts, image_paths} objects) is required"},
        {"slides not objects", {{"slides", {1, 2}}, {"template_id", "tall"}, {"output_dir", "out"}},
         "slides (non-empty array of {texts, image_paths} objects) is required"},
        {"one slide", {{"slides", emptySlides(1)}, {"template_id", "tall"}, {"output_dir", "out"}},
         "carousels are 2\u201320 slides (got 1); Instagram caps at 20, YouTube Shorts at 10"},
        {"21 slides", {{"slides", emptySlides(21)}, {"template_id", "tall"}, {"output_dir", "out"}},
         "carousels are 2\u201320 slides (got 21); Instagram caps at 20, YouTube Shorts at 10"},
        {"family with a null template_id",
         {{"slides", emptySlides(3)}, {"family", "Series"}, {"template_id", nullptr}, {"output_dir", "out"}},
         "family is mutually exclusive with template_id/template_ids"},
        {"family of cover and cta only", {{"slides", emptySlides(3)}, {"family", "duo"}, {"output_dir", "out"}},
         "family has only cover/cta templates \u2014 add content members or reduce slides to 2"},
        {"template_ids length",
         {{"slides", emptySlides(2)}, {"template_ids", {"tall", "tall", "tall"}}, {"output_dir", "out"}},
         "template_ids must have exactly one entry per slide (3 ids vs 2 slides)"},
        {"unknown id in the list", {{"slides", emptySlides(2)}, {"template_ids", {"tall", "nope"}}, {"output_dir", "out"}},
         "Unknown template_id \"nope\". Use list_templates."},
        {"template_ids not all strings fall back",
         {{"slides", emptySlides(2)}, {"template_ids", {"tall", 5}}, {"output_dir", "out"}}, "template_id is required"},
        {"canvas sizes differ",
         {{"slides", emptySlides(2)}, {"template_ids", {"tall", "square"}}, {"output_dir", "out"}},
         "all slide templates must share one canvas size"},
        {"unknown palette",
         {{"slides", emptySlides(2)}, {"template_id", "tall"}, {"palette", "nope"}, {"output_dir", "out"}},
         "Unknown palette \"nope\". Use list_palettes."},
        {"too few mesh colours",
         {{"slides", emptySlides(2)}, {"template_id", "tall"}, {"seamless_colors", {"#FF0000"}}, {"output_dir", "out"}},
         "need at least 2 colors for a mesh (got 1)"},
        {"seed past 64 bits",
         {{"slides", emptySlides(2)}, {"template_id", "tall"}, {"seamless", true}, {"seamless_seed", 1e30},
          {"output_dir", "out"}},
         "seamless_seed must be a whole number within the 64-bit integer range"},
        {"canvas past the limits, before any mesh is drawn",
         {{"slides", emptySlides(2)}, {"template_id", "huge"}, {"seamless", true}, {"output_dir", "out"}},
         "Template huge has a 20000x100 canvas \u2014 over the limit of 16384 px a side and 100 MP"},
        {"mesh of no pixels", {{"slides", emptySlides(2)}, {"template_id", "empty"}, {"seamless", true}, {"output_dir", "out"}},
         "seamless mesh render failed"},
        {"mesh of a negative width",
         {{"slides", emptySlides(2)}, {"template_id", "negative"}, {"seamless", true}, {"output_dir", "out"}},
         "seamless mesh render failed"},
        {"no output_dir", {{"slides", emptySlides(2)}, {"template_id", "tall"}}, "output_dir is required"},
        {"output_dir outside", {{"slides", emptySlides(2)}, {"template_id", "tall"}, {"output_dir", "../elsewhere"}},
         "Output path escapes the workspace: ../elsewhere"},
        {"prefix with a slash",
         {{"slides", emptySlides(2)}, {"template_id", "tall"}, {"filename_prefix", "../x"}, {"output_dir", "out"}},
         "filename_prefix \"../x\" must be a plain file name part inside output_dir (no \"/\" or NUL)"},
    };
    // A failed expectation doesn't end the loop, so one run reports each row that is wrong,
    // labelled by its "what".
    for (const auto& c : cases) EXPECT_EQ(refused("render_carousel", c.arguments), c.message) << c.what;
    // One check after the loop is enough, because a file written by any row that names "out" would
    // still be there.
    EXPECT_EQ(filesIn(workspace / "out"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home / "elsewhere"));

    // The family's own letter case is not needed; the known families are listed sorted.
    const std::string unknown =
        refused("render_carousel", {{"slides", emptySlides(2)}, {"family", "nope"}, {"output_dir", "out"}});
    const std::string lead = "no templates in family 'nope' \u2014 known families: ";
    // rfind from position 0 tests for a prefix. It is an assertion because the splitting below
    // starts right after the lead.
    ASSERT_EQ(unknown.rfind(lead, 0), 0u) << unknown;
    std::vector<std::string> families;
    // Splits on ", ". For the last name find returns npos, which min turns into the string's end;
    // start then becomes size + 2 and ends the loop. For "a, bc" the starts are 0, 3 and 7,
    // counted from the lead's end.
    for (std::size_t start = lead.size(); start <= unknown.size();) {
        const std::size_t comma = std::min(unknown.find(", ", start), unknown.size());
        families.push_back(unknown.substr(start, comma - start));
        start = comma + 2;
    }
    // The order is by character code, so "Series" comes before "duo"; a sort that ignored case
    // would fail here.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end())) << unknown;
    // A set drops repeats, so equal sizes prove that a family is listed once however many members
    // it has.
    EXPECT_EQ(std::set<std::string>(families.begin(), families.end()).size(), families.size()) << unknown;
    // Looks for these two and tolerates other families in the list.
    for (const char* family : {"Series", "duo"})
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << unknown;

    // Without a mesh a canvas of no pixels fails at its first slide.
    EXPECT_EQ(refused("render_carousel",
                      {{"slides", emptySlides(2)}, {"template_id", "negative"}, {"output_dir", "none"}}),
              "compositing failed for slide 1");
    EXPECT_EQ(filesIn(workspace / "none"), std::vector<std::string>{});

    // A failing slide ends the call and leaves the slides before it.
    const std::string broken =
        refused("render_carousel", {{"slides", {json::object(), {{"image_fit", "squash"}}}},
                                    {"template_id", "tall"},
                                    {"output_dir", "partial"}});
    // The wording of this refusal is left open; what matters is the file that stays behind.
    EXPECT_FALSE(broken.empty());
    // Slide 1 is on disk before slide 2 fails, so files are written slide by slide and not rolled
    // back.
    EXPECT_EQ(filesIn(workspace / "partial"), std::vector<std::string>{"slide_01.png"});
}

TEST_F(CarouselToolsE2E, FilesAreNamedEncodedAndReported) {
    // Slide 1 sends no texts and is warned about its sample text. Slide 2 fills "Title", so its
    // one warning is for the slot that does not exist. The upper-case format must still give a
    // lower-case extension.
    const std::string reply =
        ok("render_carousel",
           {{"slides", {json::object(), {{"texts", {{"Title", "Second"}, {"Ghost", "boo"}}}}}},
            {"template_id", "white"},
            {"output_dir", "png"},
            {"format", "PNG"}});
    const fs::path png = out("png");
    EXPECT_EQ(reply, "Carousel: 2 slides (1080x1350) \u2192\n" + (png / "slide_01.png").string() + "\n" +
                         (png / "slide_02.png").string() +
                         "\nWarnings: slide 1 (slide_01.png): kept the template's sample text in \"Title\" \u2014 fill "
                         "it or the slide shows the sample copy; slide 2 (slide_02.png): no slot named \"Ghost\"");
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(test::readFile(png / "slide_01.png").substr(1, 3), "PNG");

    std::vector<std::string> progress;
    // Skips unrelated lines and stops at 100%. A read that gives no line also ends the loop, and
    // the checks below then fail instead of the test hanging.
    while (std::optional<std::string> line = server->readErrorLine(std::chrono::seconds(5))) {
        if (line->rfind("render_carousel: ", 0) == 0) progress.push_back(*line);
        if (*line == "render_carousel: 100%") break;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "render_carousel: 100%");
    // No progress line may be sent twice.
    EXPECT_EQ(std::set<std::string>(progress.begin(), progress.end()).size(), progress.size());

    // "JPG" in any case is JPEG; template_ids wins and template_id is never looked up.
    const std::string jpeg = ok("render_carousel", {{"slides", emptySlides(11)},
                                                    {"template_ids", std::vector<std::string>(11, "white")},
                                                    {"template_id", "nope"},
                                                    {"output_dir", "jpg"},
                                                    {"filename_prefix", "promo"},
                                                    {"format", "JPG"},
                                                    {"jpg_quality", 0.05}});
    std::vector<std::string> expected;
    // Numbers are padded to two digits, so sorted names are also in slide order: promo_09.jpg,
    // promo_10.jpg, promo_11.jpg.
    for (int n = 1; n <= 11; ++n) expected.push_back(std::string("promo_") + (n < 10 ? "0" : "") + std::to_string(n) + ".jpg");
    EXPECT_EQ(filesIn(workspace / "jpg"), expected);
    // FF D8 is the marker that opens a JPEG file, so the content is checked and not just the
    // extension.
    EXPECT_EQ(test::readFile(workspace / "jpg" / "promo_11.jpg").substr(0, 2), "\xFF\xD8");
    // Eleven slides is one past the cap of 10, and the call still succeeds with a note.
    EXPECT_NE(jpeg.find("\nNote: YouTube Shorts carousels cap at 10 images"), std::string::npos) << jpeg;
    // Quality 0.05 is held at 0.1, which the reply says and which still decodes at the full size.
    EXPECT_NE(jpeg.find("\njpg_quality 0.05 clamped to 0.1"), std::string::npos) << jpeg;
    EXPECT_EQ(decodedFile(workspace / "jpg" / "promo_01.jpg").pixels.width, 1080);
}

TEST_F(CarouselToolsE2E, FamilyPlansCoverContentAndCallToAction) {
    // The family is found in another letter case; an empty family counts as absent.
    ok("render_carousel", {{"slides", emptySlides(4)}, {"family", "SERIES"}, {"output_dir", "family"}});
    // Four slides are planned as cover, content, content, cta: the single content member is reused
    // for the middle ones.
    const int expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int n = 1; n <= 4; ++n) {
        const DecodedImage slide = decodedFile(workspace / "family" / ("slide_0" + std::to_string(n) + ".png"));
        // (270, 675) is the centre of the 540 x 1350 slide.
        expectColour(slide.pixels, 270, 675, expected[n - 1][0], expected[n - 1][1], expected[n - 1][2], 1,
                     "slide " + std::to_string(n));
    }
    ok("render_carousel",
       {{"slides", emptySlides(2)}, {"family", ""}, {"template_id", "tall"}, {"output_dir", "fallback"}});
    // Both files exist, so the empty family neither clashed with template_id nor was looked up as
    // a name.
    EXPECT_EQ(filesIn(workspace / "fallback"), (std::vector<std::string>{"slide_01.png", "slide_02.png"}));
}

// The expected 211 also pins down the blending: mixing the sRGB values directly would give 0.65 x
// 255, about 166, far outside the tolerance of 3.
TEST_F(CarouselToolsE2E, NumberChipSitsTopRightInTranslucentBlack) {
    ok("render_carousel",
       {{"slides", emptySlides(12)}, {"template_id", "white"}, {"numbering", true}, {"output_dir", "chips"}});
    const DecodedImage slide = decodedFile(workspace / "chips" / "slide_03.png");
    ASSERT_EQ(slide.pixels.width, 1080);
    ASSERT_EQ(slide.pixels.height, 1350);
    // Black at 0.35 over white, mixed in linear light: 0.65 linear is 211 in sRGB.
    expectColour(slide.pixels, 894, 91, 211, 211, 211, 3, "chip, clear of the digits");
    // The canvas is still pure white here, so the chip must end before x 1050; the next probe sets
    // the same kind of bound for its top edge.
    expectColour(slide.pixels, 1050, 91, 255, 255, 255, 1, "right of the chip");
    expectColour(slide.pixels, 960, 40, 255, 255, 255, 1, "above the chip");
    // The white "3/12" is drawn inside the chip.
    int whiteInChip = 0;
    // Scans 33 rows by 120 columns. The chip itself is near 211, so a red value above 240 can only
    // come from the digits.
    for (int y = 75; y < 108; ++y)
        for (int x = 900; x < 1020; ++x) whiteInChip += slide.pixels.at(x, y)[0] > 240 ? 1 : 0;
    // The threshold is low against the 3960 pixels scanned, so the exact glyph shapes don't
    // matter.
    EXPECT_GT(whiteInChip, 50);
}

TEST_F(CarouselToolsE2E, SeamlessSlicesEqualOneMeshAcrossTheCanvas) {
    // The same colours, seed and style go to both tools below; a difference in any of them would
    // make the comparison meaningless.
    const json colours = {"#1E3A8A", "#F97316", "#10B981", "#E11D48"};
    // Giving seamless_colors is enough to get a mesh; "seamless" itself is not passed.
    ok("render_carousel", {{"slides", emptySlides(2)},
                           {"template_id", "tall"},
                           {"seamless_colors", colours},
                           {"seamless_seed", 7},
                           {"seamless_style", "vibrant"},
                           {"output_dir", "mesh"}});

    ProjectBundleIO::Contents contents;
    // Two slides of 540 px side by side make 1080, so the single document covers the same area as
    // the carousel.
    contents.project.canvas.width = 1080;
    contents.project.canvas.height = 1350;
    contents.project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    ProjectBundleIO::write(contents, workspace / "whole.corvane");
    ok("add_mesh_background", {{"document", "whole"}, {"colors", colours}, {"seed", 7}, {"style", "vibrant"}});
    ok("export_image", {{"document", "whole"}, {"output", "whole.png"}});

    const DecodedImage whole = decodedFile(workspace / "whole.png");
    const DecodedImage left = decodedFile(workspace / "mesh" / "slide_01.png");
    const DecodedImage right = decodedFile(workspace / "mesh" / "slide_02.png");
    ASSERT_EQ(whole.pixels.width, 1080);
    ASSERT_EQ(left.pixels.width, 540);
    ASSERT_EQ(right.pixels.width, 540);
    int worst = 0;
    for (int y = 0; y < 1350; ++y)
        for (int x = 0; x < 1080; ++x) {
            const std::uint8_t* a = whole.pixels.at(x, y);
            // Columns from 540 on belong to the second slide: x 540 is its column 0 and x 1079 its
            // column 539.
            const std::uint8_t* b = x < 540 ? left.pixels.at(x, y) : right.pixels.at(x - 540, y);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
        }
    // One step per channel is allowed for rounding.
    EXPECT_LE(worst, 1);
    // The template's red background gave way to the mesh.
    const std::uint8_t* corner = left.pixels.at(5, 5);
    // Fails only when all three channels are close to pure red, so a mesh colour that is merely
    // reddish passes.
    EXPECT_FALSE(corner[0] > 250 && corner[1] < 5 && corner[2] < 5);
}

TEST_F(CarouselToolsE2E, SeamlessCarouselWiderThanOneBitmapCanBe) {
    // 12 x 2800 = 33600 px in all, past the widest bitmap the drawing library makes.
    const std::string reply = ok("render_carousel", {{"slides", emptySlides(12)},
                                                     {"template_id", "wide"},
                                                     {"seamless", true},
                                                     {"seamless_seed", 3},
                                                     {"output_dir", "wide"}});
    // Just the first line is compared, since the file paths follow it.
    EXPECT_EQ(reply.rfind("Carousel: 12 slides (2800x400, seamless mesh) \u2192\n", 0), 0u) << reply;
    std::vector<Bitmap> slides;
    for (int n = 1; n <= 12; ++n) {
        DecodedImage slide = decodedFile(workspace / "wide" / ((n < 10 ? "slide_0" : "slide_") + std::to_string(n) + ".png"));
        ASSERT_EQ(slide.pixels.width, 2800);
        // Fixed sizes keep the column comparisons below within both bitmaps.
        ASSERT_EQ(slide.pixels.height, 400);
        slides.push_back(std::move(slide.pixels));
    }
    // The largest step between neighbouring columns within a slide is the yardstick for the seams.
    // Every seventh column is sampled, about 400 pairs per slide, to limit the work.
    int inside = 0;
    for (const Bitmap& slide : slides)
        for (int x = 1; x < 2800; x += 7) inside = std::max(inside, columnDifference(slide, x - 1, slide, x));
    // Twelve slides have eleven seams, each between column 2799 of one slide and column 0 of the
    // next. A seam may not jump more than the mesh does within a slide; the floor of 1 leaves room
    // for rounding where the mesh is almost flat.
    for (std::size_t i = 0; i + 1 < slides.size(); ++i)
        EXPECT_LE(columnDifference(slides[i], 2799, slides[i + 1], 0), std::max(inside, 1)) << "seam after slide " << i + 1;
}

TEST_F(CarouselToolsE2E, OnlyAFullCanvasBackgroundShapeGivesWayToTheMesh) {
    // Two equal colours meet the minimum of two and make the mesh flat black, so its pixels are
    // known without fixing a seed. The templates differ in layers but share one canvas size, as a
    // mixed list must.
    ok("render_carousel", {{"slides", emptySlides(2)},
                           {"template_ids", {"layered", "lowercase"}},
                           {"seamless_colors", {"#000000", "#000000"}},
                           {"output_dir", "kept"}});
    const DecodedImage layered = decodedFile(workspace / "kept" / "slide_01.png");
    const DecodedImage lowercase = decodedFile(workspace / "kept" / "slide_02.png");
    // (270, 300) lies inside the blue shape, which ends at y 600. The red layer is stacked over
    // it, so seeing blue also shows that the red one is gone.
    expectColour(layered.pixels, 270, 300, 0, 0, 255, 1, "the small Background stays");
    // y 1000 is below the blue shape, so nothing in the template covers the mesh here.
    expectColour(layered.pixels, 270, 1000, 0, 0, 0, 1, "the full one gave way to the black mesh");
    expectColour(lowercase.pixels, 270, 700, 0, 255, 0, 1, "a lower-case background covers the mesh");
}

} // namespace
} // namespace corvane

// inpaint_layer through the built server: its refusals and clamps, the
// reply's counts and names, and the filled pixels (text read by the real
// recogniser from pictures drawn by the text engine).
#include "ServerFixture.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "sensitive/SensitiveTestImages.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The 400x300 frame deliberately differs from the pixel sizes of the pictures used below, such as
// 160x120. Regions therefore prove to be measured in image pixels: a 20x20 region counts as 400
// px, with no scaling by the frame. The id is new on each call, so a caller that needs it later
// must keep the layer or read the document back.
Layer imageLayer(std::string name, std::string assetId) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform.width = 400;
    layer.transform.height = 300;
    ImageContent content;
    content.assetId = std::move(assetId);
    layer.content = content;
    return layer;
}

// Vertical stripes 8 px wide, dark grey and light grey, opaque.
Bitmap stripes(int width, int height) {
    // Columns 0 to 7 are dark (60), 8 to 15 light (200), and so on. The pattern depends on x
    // alone, so a hole in it has one obvious continuation that a test can check column by column.
    Bitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out.at(x, y);
            p[0] = p[1] = p[2] = (x / 8) % 2 ? 200 : 60;
            p[3] = 255;
        }
    return out;
}

// Fills the half-open box from (x0, y0) up to but not including (x0 + w, y0 + h). There is no
// clipping here, so the box must lie inside the bitmap. Alpha is set to 255 as well, which keeps
// the picture opaque.
void paint(Bitmap& bitmap, int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = bitmap.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
}

// The string is only a byte container for the asset payload. Building it from two iterators keeps
// the zero bytes that a PNG contains. The encode result is dereferenced directly, so the bitmap
// has to be one the encoder accepts.
std::string png(const Bitmap& bitmap) {
    auto bytes = encodePng(bitmap, AlphaMode::straight);
    return std::string(bytes->begin(), bytes->end());
}

// Gives the tests one-asset documents: writeDocument stores a picture under the id "a1", which the
// photo layer refers to, and stored decodes whatever the server left under that same id. The three
// places that spell "a1" must stay in step, or the layer points at no asset and the lookup in
// stored throws.
class InpaintToolsE2E : public test::ServerFixture {
protected:
    Layer photo = imageLayer("Photo", "a1");
    Layer secretName = imageLayer("ops@example.com", "a1");

    void writeDocument(const std::string& name, LayerList layers, const std::string& payload) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        // The asset record claims 1x1 pixels and one byte whatever the payload holds. The replies
        // still speak of a 640x480 px image, so the size has to come from the decoded picture and
        // not from this record.
        AssetReference a;
        a.id = "a1";
        a.filename = "a1.png";
        a.originalName = "photo.png";
        a.size = {1, 1};
        a.fileSize = 1;
        contents.project.assets.push_back(a);
        contents.assetPayloads = {{"a1", payload}};
        // The qualified name is needed because this method hides the inherited one; it hands the
        // finished contents to the fixture.
        ServerFixture::writeDocument(name, contents);
    }
    DecodedImage stored(const std::string& name) const {
        ProjectBundleIO::Contents contents = readDocument(name);
        // This refers to bytes owned by the local contents, so decoding has to finish before the
        // function returns. A missing payload makes at() throw, which fails the test.
        const std::string& bytes = contents.assetPayloads.at("a1");
        return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
};

json region(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Runs a table of argument sets against two documents, then one extra call for a reply of more
// than one line. The successful cases repaint the shared "doc" picture and later cases go on using
// it, so expected values may depend on its size and its text but not on untouched pixels.
TEST_F(InpaintToolsE2E, RefusalsAndClampsFollowTheArguments) {
    Layer text;
    text.id = makeUuid();
    text.name = "ops@example.com";
    text.content = TextContent{};
    // The text sits in the upper half, clear of the regions at y = 70, so filling those does not
    // remove what auto_text has to read in the cases looking for "Price".
    std::vector<test::DrawnLine> drawn{{"SUMMER SALE 50%", 20, 20}};
    Bitmap picture = test::drawTextPicture(160, 120, drawn, 16);
    // Covers the lower half, y 60 to 119, with one flat colour, so the small regions at y = 70 lie
    // in a plain area.
    paint(picture, 0, 60, 160, 60, 90, 140, 90);
    writeDocument("doc", {photo, text}, png(picture));
    writeDocument("wide", {imageLayer("Wide", "a1")}, png(test::flatPicture(640, 480, 128)));
    // The layer was created inside the call above and its id was not kept, so it is read back from
    // the written bundle.
    const std::string wideId = ProjectBundleIO::read(bundle("wide")).project.layers[0].id;

    const std::string outside =
        "all regions fall outside the 640x480 px image — regions are IMAGE PIXELS with a TOP-LEFT origin, measured against "
        "the layer's own pixel size, not its canvas frame";
    struct Case {
        std::string name;
        // Merged over the default document and layer_id in the loop. A key given here replaces the
        // default, which is how some cases reach the "wide" document or the text layer.
        json arguments;
        bool error;
        std::string reply;  // the whole message, or the first line of a reply
    };
    // With the default padding of 6 this 20x20 region grows to 32x32 = 1024 px. Padding -3 is
    // raised to 0 and gives 400, and 2.9 is cut to 2 and gives 24x24 = 576.
    const json one = json::array({region(10, 70, 20, 20)});
    // Areas are counted after padding and merging. Padding 100 is capped at 64, so a 4x4 region
    // becomes 132x132 = 17424 px. Two 10x10 regions grow to 22x22 each: apart they make 968 px in
    // 2 areas, while x 4 to 26 and 19 to 41 merge into 37x22 = 814. The left half is 9600 of 19200
    // px, exactly 50%, and passes; padded it is 86x120 = 10320 px, or 53.75%, reported as 53%.
    const std::vector<Case> cases{
        {"nothing", json::object(), true,
         "nothing to remove: pass regions ([{x,y,width,height}] in image pixels, top-left origin) and/or auto_text: true"},
        {"filter without auto_text", {{"regions", one}, {"text_contains", "sale"}}, true,
         "text_contains only applies with auto_text: true"},
        {"filter with auto_text false", {{"regions", one}, {"auto_text", false}, {"text_contains", "sale"}}, true,
         "text_contains only applies with auto_text: true"},
        {"no such text", {{"auto_text", true}, {"text_contains", "Price"}}, true,
         "auto_text found no text containing \"Price\" and no regions were given — nothing was changed"},
        {"null filter accepted", {{"regions", one}, {"text_contains", nullptr}}, false,
         "Filled 1024 px in 1 area(s) on \"Photo\" (1 region(s), padding 6 px). Render a preview to inspect."},
        {"padding -3", {{"regions", one}, {"padding", -3}}, false,
         "Filled 400 px in 1 area(s) on \"Photo\" (1 region(s), padding 0 px). Render a preview to inspect."},
        {"padding 2.9", {{"regions", one}, {"padding", 2.9}}, false,
         "Filled 576 px in 1 area(s) on \"Photo\" (1 region(s), padding 2 px). Render a preview to inspect."},
        {"padding 100", {{"document", "wide"}, {"layer_id", wideId}, {"regions", json::array({region(300, 200, 4, 4)})}, {"padding", 100}},
         false, "Filled 17424 px in 1 area(s) on \"Wide\" (1 region(s), padding 64 px). Render a preview to inspect."},
        {"apart", {{"regions", json::array({region(10, 70, 10, 10), region(120, 70, 10, 10)})}}, false,
         "Filled 968 px in 2 area(s) on \"Photo\" (2 region(s), padding 6 px). Render a preview to inspect."},
        {"overlapping", {{"regions", json::array({region(10, 70, 10, 10), region(25, 70, 10, 10)})}}, false,
         "Filled 814 px in 1 area(s) on \"Photo\" (2 region(s), padding 6 px). Render a preview to inspect."},
        {"left half, no padding", {{"regions", json::array({region(0, 0, 80, 120)})}, {"padding", 0}}, false,
         "Filled 9600 px in 1 area(s) on \"Photo\" (1 region(s), padding 0 px). Render a preview to inspect."},
        {"left half, padding", {{"regions", json::array({region(0, 0, 80, 120)})}}, true,
         "regions cover 53% of the image — content-aware fill needs most of the picture intact to copy from (limit 50%)"},
        {"not an image", {{"layer_id", text.id}, {"regions", one}}, true,
         "layer " + text.id + " (\"\u2022\u2022\u2022\u2022.com\") is not an image layer — only image layers have pixels to fill"},
        {"missing layer", {{"layer_id", "NOPE"}, {"regions", one}}, true, "No layer NOPE in doc"},
        {"outside", {{"document", "wide"}, {"layer_id", wideId}, {"regions", json::array({region(700, 10, 20, 20)})}}, true,
         outside},
        // Edges far beyond any integer are clipped to the picture first.
        {"far outside", {{"document", "wide"}, {"layer_id", wideId}, {"regions", json::array({region(1e300, 10, 20, 20)})}}, true,
         outside},
        {"everything", {{"regions", json::array({region(-1e300, -1e300, 2e300, 2e300)})}}, true,
         "regions cover 100% of the image — content-aware fill needs most of the picture intact to copy from (limit 50%)"},
    };
    for (const Case& c : cases) {
        // The id is sent in lower case to show that layer lookup ignores case. Cases that bring
        // their own layer_id override it.
        json arguments = {{"document", "doc"}, {"layer_id", lowercased(photo.id)}};
        arguments.update(c.arguments);
        const Reply r = call("inpaint_layer", arguments);
        EXPECT_EQ(r.isError, c.error) << c.name << ": " << r.text;
        // Compares up to the first line break. When there is none, find returns npos and substr
        // yields the whole text, so one-line refusals are compared in full.
        EXPECT_EQ(r.text.substr(0, r.text.find('\n')), c.reply) << c.name;
    }
    // Text read but none asked for by a region: the reply says only explicit regions were filled.
    const std::string empty = ok("inpaint_layer", {{"document", "doc"},
                                                   {"layer_id", photo.id},
                                                   {"auto_text", true},
                                                   {"text_contains", "Price"},
                                                   {"regions", one}});
    // The same unmatched filter without regions is refused in the table above. Here the explicit
    // region keeps the call useful, so it succeeds and mentions the empty search in its last line.
    EXPECT_THAT(empty, testing::EndsWith("\nauto_text found nothing; only explicit regions were filled."));
}

// Checks both sides of a fill: pixels outside the padded hole must stay identical, and pixels
// inside must lose the red square and carry the stripes on. Because the asset is shared, the reply
// also has to name the other layers whose look changed.
TEST_F(InpaintToolsE2E, FillsOnlyTheHoleAndNamesTheLayersSharingIt) {
    Bitmap picture = stripes(160, 120);
    paint(picture, 60, 40, 24, 24, 255, 0, 0);
    writeDocument("doc", {photo}, png(picture));
    // Two copies sharing the pixels, one named after an e-mail address.
    for (const std::string& id : {photo.id, photo.id}) {
        // Duplicating the same source twice gives three layers on one asset, the original and two
        // copies.
        json reply = server->callTool("duplicate_layer", {{"document", "doc"}, {"layer_id", id}});
        ASSERT_FALSE(reply["result"].value("isError", false)) << reply.dump();
    }
    ProjectBundleIO::Contents contents = readDocument("doc");
    ASSERT_EQ(contents.project.layers.size(), 3u);
    // Only the first copy found is renamed; the loop stops there, so the note has to list one
    // e-mail-like name and one ordinary name.
    for (Layer& layer : contents.project.layers)
        if (layer.id != photo.id) {
            layer.name = "ops@example.com";
            break;
        }
    // The renamed document is written straight to disk, so it must be in place before the next
    // call for the note to show the new name.
    ProjectBundleIO::write(contents, bundle("doc"));

    const Reply filled = call("inpaint_layer", {{"document", "doc"},
                                                {"layer_id", photo.id},
                                                {"regions", json::array({region(60, 40, 24, 24)})}});
    ASSERT_FALSE(filled.isError) << filled.text;
    const std::string& reply = filled.text;
    // The 24x24 square grows by the default 6 px on each side, giving 36x36 = 1296 px.
    EXPECT_THAT(reply, StartsWith("Filled 1296 px in 1 area(s) on \"Photo\" (1 region(s), padding 6 px)."));
    EXPECT_THAT(reply, HasSubstr("\nNOTE: 2 other layer(s) share these pixels (duplicate_layer shares assets) and changed too: "));
    // The masked form keeps only the ending of the e-mail-like name. The next check makes sure
    // that its local part does not appear anywhere in the reply.
    EXPECT_THAT(reply, HasSubstr("\"\u2022\u2022\u2022\u2022.com\""));
    EXPECT_EQ(reply.find("ops@"), std::string::npos);
    // Searches from the note onwards, since the first line names the edited layer rightly. The
    // closing quote is part of the pattern, so a copy called "Photo copy" does not match.
    EXPECT_EQ(reply.find("\"Photo\"", reply.find("NOTE")), std::string::npos);

    // PNG is lossless, so the decoded result can be compared byte for byte with the picture that
    // was written.
    DecodedImage after = stored("doc");
    ASSERT_EQ(after.pixels.width, 160);
    ASSERT_EQ(after.pixels.height, 120);
    const int x0 = 54, y0 = 34, x1 = 90, y1 = 70;  // the hole: the square grown by 6
    std::int64_t redLeft = 0, changedOutside = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const std::uint8_t* p = after.pixels.at(x, y);
            const std::uint8_t* q = picture.at(x, y);
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (!inside && (p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || p[3] != q[3])) ++changedOutside;
            // Counts reddish pixels. Neither grey qualifies: the dark one has red 60, below the
            // first limit, and the light one has green 200, above the second.
            if (p[0] > 150 && p[1] < 100) ++redLeft;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(redLeft, 0);
    // The stripes continue through the hole: along a row, dark and light
    // columns alternate in 8-px runs as they do outside it.
    std::int64_t matching = 0;
    // Row 52 is the middle of the hole, the farthest from its top and bottom edges. The limit of
    // 130 is halfway between the two greys, 60 and 200.
    for (int x = x0; x < x1; ++x) {
        const int grey = after.pixels.at(x, 52)[0];
        matching += (x / 8) % 2 ? grey > 130 : grey < 130;
    }
    // Of the 36 columns at least 27 must match, which leaves room for blurred or slightly shifted
    // stripe edges.
    EXPECT_GE(matching, (x1 - x0) * 3 / 4);
}

// Removes all ten lines at once, then repeats on a restored picture with a filter. The expected
// list follows the drawing order from top to bottom, so the test also pins the reading order.
TEST_F(InpaintToolsE2E, AutoTextRemovesEveryLineAndListsTheFirstEight) {
    std::vector<test::DrawnLine> drawn;
    const std::vector<std::string> texts{"Inbox zero today",   "Meeting at noon",  "Lunch with Sam",   "Quarterly report",
                                         "Budget review",      "Call the bank",    "Design critique",  "Weekly planning",
                                         "Team retrospective", "Release notes"};
    // Lines start 48 px apart, so the last one begins at y = 20 + 9 * 48 = 452, still inside the
    // 500 px picture.
    for (std::size_t i = 0; i < texts.size(); ++i) drawn.push_back({texts[i], 30, 20 + 48.0 * static_cast<double>(i)});
    Bitmap screenshot = test::drawTextPicture(520, 500, drawn, 24);
    writeDocument("shot", {photo}, png(screenshot));

    const Reply removed = call("inpaint_layer", {{"document", "shot"}, {"layer_id", photo.id}, {"auto_text", true}});
    ASSERT_FALSE(removed.isError) << removed.text;
    const std::string& reply = removed.text;
    EXPECT_THAT(reply, HasSubstr("(10 region(s), padding 6 px)"));
    std::string listed;
    // Builds the quoted, comma-separated list of the first eight texts. The reply gives the full
    // count of 10 and replaces the remaining two with an ellipsis.
    for (std::size_t i = 0; i < 8; ++i) listed += (i ? ", \"" : "\"") + texts[i] + "\"";
    EXPECT_THAT(reply, HasSubstr("\nauto_text removed 10 line(s): " + listed + ", \u2026."));

    DecodedImage after = stored("shot");
    // Counts pixels darker than mid-grey inside the boxes of the drawn lines. None may remain, so
    // a line that was listed but only partly filled would still fail.
    std::int64_t dark = 0;
    for (const test::DrawnLine& line : drawn)
        for (int y = static_cast<int>(line.y); y < static_cast<int>(line.y + line.height); ++y)
            for (int x = static_cast<int>(line.x); x < static_cast<int>(line.x + line.width); ++x)
                dark += after.pixels.at(x, y)[0] < 128;
    EXPECT_EQ(dark, 0);

    // A filter keeps the other lines: only the one containing it goes.
    writeDocument("shot", {photo}, png(screenshot));
    const Reply filtered = call("inpaint_layer", {{"document", "shot"},
                                                  {"layer_id", photo.id},
                                                  {"auto_text", true},
                                                  {"text_contains", " BANK "}});
    ASSERT_FALSE(filtered.isError) << filtered.text;
    // The filter " BANK " matches a line that ends in "bank", so it has to be trimmed and compared
    // without regard to case.
    EXPECT_THAT(filtered.text, HasSubstr("\nauto_text removed 1 line(s): \"Call the bank\"."));
}

// Detection fails while the explicit region is perfectly usable. The call must refuse as a whole
// instead of filling that region and skipping the text.
TEST_F(InpaintToolsE2E, ARecogniserThatCannotLoadChangesNothing) {
    writeDocument("doc", {photo}, png(stripes(80, 60)));
    const std::string before = readDocument("doc").assetPayloads.at("a1");
    // No language data where the engine looks for it.
    startServer(CORVANE_SERVER_BINARY, {{"TESSDATA_PREFIX", (home / "no-tessdata").string()}});
    const std::string reply = refused("inpaint_layer", {{"document", "doc"},
                                                        {"layer_id", photo.id},
                                                        {"auto_text", true},
                                                        {"regions", json::array({region(10, 10, 8, 8)})}});
    // The reason in the brackets comes from below the tool, so only the fixed text on both sides
    // of it is pinned.
    EXPECT_THAT(reply, StartsWith("text detection failed ("));
    EXPECT_THAT(reply, testing::EndsWith(") — nothing was changed"));
    // Compares the encoded bytes and not just the pixels, so even a rewrite of the same picture
    // with another encoding would show.
    EXPECT_EQ(readDocument("doc").assetPayloads.at("a1"), before);
}

} // namespace
} // namespace corvane

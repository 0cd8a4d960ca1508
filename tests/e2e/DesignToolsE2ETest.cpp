// Photo frames, device mockups and the screenshot beautifier driven through
// the built server, on documents written straight into the test workspace.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBase64;
using test::decodeBytes;
using test::Reply;
using ::testing::StartsWith;

// The text comes in by value, so the caller keeps its own spelling. The cast to unsigned char is
// needed because std::tolower is undefined for negative char values. Tests send layer ids through
// here to show that a tool finds a layer whatever the case of the id.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Fills the bitmap byte by byte, repeating the four channel values, so byte 5 gets rgba[1]. The
// default colour is opaque, which makes premultiplied and straight values equal: a decoded pixel
// can be compared directly with the 200 passed in.
std::string png(int width, int height, std::array<std::uint8_t, 4> rgba = {200, 40, 40, 255}) {
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = rgba[i % 4];
    auto bytes = encodePng(bitmap, AlphaMode::premultiplied, 1);
    // A failed encode comes back as an empty string, so it would show up only later, in a tool
    // that reads the payload.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Each call draws a fresh id, so a test has to keep the returned layer to address it in a tool
// call or find it in the saved document.
Layer layer(std::string name, LayerTransform transform, LayerContent content) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = transform;
    l.content = std::move(content);
    return l;
}

// The layer holds only the asset's id. Several layers can therefore share one asset, and the id
// may name an asset that has no stored pixels.
Layer imageLayer(std::string name, const std::string& assetId, LayerTransform transform,
                 std::optional<CropRect> crop = std::nullopt) {
    ImageContent image;
    image.assetId = assetId;
    image.crop = crop;
    return layer(std::move(name), transform, image);
}

Layer textLayer(std::string name) {
    TextContent text;
    text.text = "Hello";
    text.fontFamily = "DejaVu Sans";
    text.fontSize = 24;
    return layer(std::move(name), {0, 0, 100, 40}, text);
}

Layer backgroundLayer() {
    ShapeContent shape;
    shape.fillColor = ColorValue{1, 1, 1, 1};
    return layer("Background", {0, 0, 400, 300}, shape);
}

// The size is what the caller states; it is not measured from pixels. A fileSize of 1 matches no
// real PNG, so comparing it with the payload's length passes only after a tool has written a new
// count.
AssetReference asset(const std::string& id, double w, double h) {
    AssetReference a;
    a.id = id;
    a.filename = id + ".png";
    a.originalName = "photo.png";
    a.size = {w, h};
    a.fileSize = 1;
    return a;
}

// Searches depth first and tests a layer before its children. The pointer refers into the list
// passed in, so that list must outlive it; an absent id gives nullptr.
const Layer* findIn(const LayerList& layers, const std::string& id) {
    for (const Layer& l : layers) {
        if (l.id == id) return &l;
        if (const auto* children = std::get_if<LayerList>(&l.content))
            if (const Layer* found = findIn(*children, id)) return found;
    }
    return nullptr;
}

// Lists the top level only, in stored order, which runs from the bottom layer to the top one.
std::vector<std::string> names(const LayerList& layers) {
    std::vector<std::string> out;
    for (const Layer& l : layers) out.push_back(l.name);
    return out;
}

class DesignToolsE2E : public test::ServerFixture {
protected:
    // Puts the layers on a fixed 400x300 canvas. Payloads are keyed by asset id, and an asset
    // listed without a payload becomes a record with no pixels. Writing to a name again gives the
    // test a fresh starting document.
    void writeDocument(const std::string& name, LayerList layers, std::vector<AssetReference> assets = {},
                       std::map<std::string, std::string> payloads = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        contents.project.assets = std::move(assets);
        contents.assetPayloads = std::move(payloads);
        // The qualified name is required: this class's writeDocument hides the fixture's, and an
        // unqualified call would not accept a Contents value.
        ServerFixture::writeDocument(name, contents);
    }
    std::vector<std::string> lines(const std::string& tool) {
        std::vector<std::string> out;
        std::string text = ok(tool, json::object());
        std::size_t start = 0;
        // The search result is assigned in the loop condition, and start then moves past the
        // newline. For "a\nb" the loop stores "a" with end at 1, sets start to 2 and stops.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        // The rest is stored even when empty, so a newline at the end of a reply would add an
        // entry and upset the counts the catalogue test expects.
        out.push_back(text.substr(start));
        return out;
    }
};

// ---- catalogues ---------------------------------------------------------------

TEST_F(DesignToolsE2E, CataloguesListTheirEntries) {
    const auto frames = lines("list_frames");
    // Only the count and the two ends are compared. Adding or removing a catalogue entry means
    // changing the number here, while a swap in the middle goes unnoticed.
    ASSERT_EQ(frames.size(), 18u);
    EXPECT_EQ(frames.front(), "simple-thin-black \u2014 Thin Black [Simple]");
    EXPECT_EQ(frames.back(), "shadow-inner \u2014 Inner Shadow [Shadow]");
    const auto mockups = lines("list_mockups");
    ASSERT_EQ(mockups.size(), 11u);
    EXPECT_EQ(mockups.front(), "macbook-pro-16 \u2014 MacBook Pro 16\"");
    const auto styles = lines("list_beautify_styles");
    ASSERT_EQ(styles.size(), 22u);
    EXPECT_EQ(styles.front(), "Ocean Blue");
    EXPECT_EQ(styles.back(), "Mesh \u00b7 Graphite");
}

// ---- apply_frame ----------------------------------------------------------------

TEST_F(DesignToolsE2E, ApplyFrameBakesTheFrameIntoThePixels) {
    // The layer shows the 1000x800 picture at half size, so changes to the pixels and changes to
    // the layer's frame can be told apart.
    Layer photo = imageLayer("Photo", "A1", {20, 30, 500, 400});
    writeDocument("doc", {photo}, {asset("A1", 1000, 800)}, {{"A1", png(1000, 800)}});

    EXPECT_EQ(ok("apply_frame", {{"document", "doc"}, {"layer_id", lower(photo.id)}, {"frame_id", "simple-thin-black"}}),
              "Applied frame 'Thin Black' (pixels now 1004x804)");
    auto saved = readDocument("doc");
    const Layer& framed = saved.project.layers[0];
    // The layer keeps its position and width, and its height follows the new pixel ratio: 500 *
    // 804 / 1004 is about 400.4 rather than 400.
    EXPECT_DOUBLE_EQ(framed.transform.x, 20);
    EXPECT_DOUBLE_EQ(framed.transform.width, 500);
    EXPECT_NEAR(framed.transform.height, 500.0 * 804 / 1004, 1e-9);
    EXPECT_EQ(saved.project.assets[0].size, (AssetSize{1004, 804}));
    EXPECT_EQ(saved.project.assets[0].fileSize, static_cast<std::int64_t>(saved.assetPayloads["A1"].size()));
    DecodedImage pixels = decodeBytes(saved.assetPayloads["A1"]);
    // The frame adds two pixels on each side, so the corner is black frame, while the middle still
    // has the photo's red value of 200.
    EXPECT_EQ(pixels.pixels.at(0, 0)[0], 0);
    EXPECT_EQ(pixels.pixels.at(500, 400)[0], 200);

    // Framing again frames the framed pixels.
    EXPECT_EQ(ok("apply_frame", {{"document", "doc"}, {"layer_id", photo.id}, {"frame_id", "simple-thin-black"}}),
              "Applied frame 'Thin Black' (pixels now 1008x808)");
}

TEST_F(DesignToolsE2E, ApplyFrameRefusals) {
    Layer photo = imageLayer("Photo", "A1", {0, 0, 100, 100});
    Layer grouped = imageLayer("Grouped", "A2", {0, 0, 50, 50});
    Layer group = layer("Group", {0, 0, 200, 200}, LayerList{grouped});
    Layer text = textLayer("Text");
    // The asset is listed in the document but gets no payload, which is what leads to the "no
    // pixels" refusal.
    Layer empty = imageLayer("No pixels", "MISSING", {0, 0, 10, 10});
    Layer wide = imageLayer("Wide", "WIDE", {0, 0, 100, 1});
    writeDocument("doc", {photo, group, text, empty, wide},
                  {asset("A1", 40, 40), asset("A2", 30, 20), asset("MISSING", 5, 5), asset("WIDE", 16383, 1)},
                  {{"A1", png(40, 40)}, {"A2", png(30, 20)}, {"WIDE", png(16383, 1)}});

    const std::string unknown = makeUuid();
    // Both the layer id and the frame id are unknown here. The expected message names the frame,
    // which fixes the order of the checks: frame_id comes before the layer lookup.
    EXPECT_EQ(refused("apply_frame", "doc", {{"document", "doc"}, {"layer_id", unknown}, {"frame_id", "gold"}}),
              "Unknown frame_id \"gold\". Use list_frames.");
    // Ids are echoed as sent; each fault is named for what it is.
    const std::pair<std::string, std::string> faults[] = {
        {text.id, "layer " + lower(text.id) + " is a text layer, not an image layer"},
        {empty.id, "layer " + lower(empty.id) + " has no pixels to frame"},
        {unknown, "No layer " + lower(unknown) + " in doc"},
    };
    for (const auto& [id, message] : faults)
        EXPECT_EQ(refused("apply_frame", "doc",
                          {{"document", "doc"}, {"layer_id", lower(id)}, {"frame_id", "simple-thin-black"}}),
                  message);
    // 16383 + 4 would pass the largest side a picture may have.
    EXPECT_EQ(refused("apply_frame", "doc", {{"document", "doc"}, {"layer_id", wide.id}, {"frame_id", "simple-thin-black"}}),
              "Framed picture would be 16387x5 pixels, over the limit of 16384 per side");
    // Only the start of the message is compared, so the text after it may change without breaking
    // the test.
    EXPECT_THAT(call("apply_frame", {{"document", "nowhere"}, {"layer_id", photo.id}, {"frame_id", "simple-thin-black"}}).text,
                StartsWith("No document at nowhere. "));

    // A picture inside a group can be framed.
    EXPECT_EQ(ok("apply_frame", {{"document", "doc"}, {"layer_id", grouped.id}, {"frame_id", "decorative-polaroid"}}),
              "Applied frame 'Polaroid' (pixels now 80x100)");
}

// Three layers share one asset, and framing rewrites that asset for all of them. Polaroid adds 25
// pixels to each side and 30 more below, so 200x200 becomes 250x280.
TEST_F(DesignToolsE2E, ApplyFrameClearsTheFramedCropAndMovesTheOthers) {
    Layer framedLayer = imageLayer("Framed", "A1", {0, 0, 100, 50}, CropRect{10, 20, 100, 50});
    // The sibling must go on showing the same part of the photo. Its crop moves from x 10 to 35 by
    // the side border, and from y 20 to 75 by 25 plus the 30 below the photo, which fits a y
    // counted from the bottom edge.
    Layer sibling = imageLayer("Sibling", "A1", {0, 0, 100, 50}, CropRect{10, 20, 100, 50});
    // This layer is framed last. It starts from the shared pixels that are already 250x280, so the
    // thin frame gives 254x284.
    Layer whole = imageLayer("Whole", "A1", {0, 0, 100, 100});
    writeDocument("doc", {framedLayer, sibling, whole}, {asset("A1", 200, 200)}, {{"A1", png(200, 200)}});

    EXPECT_EQ(ok("apply_frame", {{"document", "doc"}, {"layer_id", framedLayer.id}, {"frame_id", "decorative-polaroid"}}),
              "Applied frame 'Polaroid' (pixels now 250x280)\n"
              "The layer's crop was cleared: the frame goes around the whole picture.");
    const auto saved = readDocument("doc");
    EXPECT_FALSE(std::get<ImageContent>(findIn(saved.project.layers, framedLayer.id)->content).crop);
    // Border 4 + mat 12 + shadow margin 9 (blur 6, offset 3) beside the photo; 30 more mat below it.
    EXPECT_EQ(std::get<ImageContent>(findIn(saved.project.layers, sibling.id)->content).crop,
              (CropRect{35, 75, 100, 50}));
    // A layer without a crop shows the whole picture, so it needs no adjustment and shows the new
    // frame as well.
    EXPECT_FALSE(std::get<ImageContent>(findIn(saved.project.layers, whole.id)->content).crop);

    // Without a crop on the framed layer the reply has one line.
    EXPECT_EQ(ok("apply_frame", {{"document", "doc"}, {"layer_id", whole.id}, {"frame_id", "simple-thin-black"}}),
              "Applied frame 'Thin Black' (pixels now 254x284)");
}

// ---- apply_mockup -----------------------------------------------------------------

TEST_F(DesignToolsE2E, ApplyMockupPutsTheScreenshotIntoTheDevice) {
    // A layer below the screenshot makes the insertion order visible: the device frame has to land
    // between the two, and the overlay above the screenshot.
    Layer background = backgroundLayer();
    Layer shot = imageLayer("Screenshot", "SHOT", {10, 10, 200, 400});
    writeDocument("doc", {background, shot}, {asset("SHOT", 660, 1434)},
                  {{"SHOT", png(660, 1434, {20, 180, 60, 255})}});

    EXPECT_EQ(ok("apply_mockup", {{"document", "doc"}, {"layer_id", lower(shot.id)}, {"device_id", "iphone-17-pro"}}),
              "Framed in iPhone 17 Pro (6.9\") (screen fit: fill). Render a preview to inspect.");
    auto saved = readDocument("doc");
    EXPECT_EQ(names(saved.project.layers),
              (std::vector<std::string>{"Background", "iPhone 17 Pro (6.9\") Frame", "Screenshot",
                                        "iPhone 17 Pro (6.9\") Island Overlay"}));
    // The canvas takes the size of the framed device and no longer has the 400x300 that
    // writeDocument gave it.
    EXPECT_EQ(saved.project.canvas.width, 1612);
    EXPECT_EQ(saved.project.canvas.height, 3160);
    // Every new asset is stored with its pixels and their byte count; the
    // earlier screenshot keeps its record.
    ASSERT_EQ(saved.project.assets.size(), 4u);
    EXPECT_EQ(saved.project.assets[0].id, "SHOT");
    for (const AssetReference& a : saved.project.assets) {
        // The screenshot's record still holds the made-up fileSize of 1, so the byte count check
        // would fail on it.
        if (a.id == "SHOT") continue;
        // This has to stop the test, because operator[] on the next line would quietly add an
        // empty payload for a missing id.
        ASSERT_TRUE(saved.assetPayloads.count(a.id)) << a.id;
        EXPECT_EQ(a.fileSize, static_cast<std::int64_t>(saved.assetPayloads[a.id].size()));
    }

    // The limit equals the taller side of the canvas, so the preview is not scaled down and its
    // pixel positions are canvas positions.
    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 3160}});
    ASSERT_FALSE(preview.isError) << preview.text;
    const DecodedImage image = decodeBytes(decodeBase64(preview.content[0]["data"].get<std::string>()));
    // This is the centre of the 1612x3160 canvas, which lies on the screenshot. The tolerance of 2
    // leaves room for rounding when the picture is scaled and blended.
    const std::uint8_t* mid = image.pixels.at(806, 1580);
    EXPECT_NEAR(mid[0], 20, 2);
    EXPECT_NEAR(mid[1], 180, 2);
    EXPECT_NEAR(mid[2], 60, 2);

    // A second mockup wraps the first one's screenshot again.
    ok("apply_mockup", {{"document", "doc"}, {"layer_id", shot.id}, {"device_id", "macbook-pro-16"}});
    saved = readDocument("doc");
    // The second device adds one layer below the screenshot and one above it. Four layers become
    // six, and the screenshot moves from index 2 to index 3.
    EXPECT_EQ(saved.project.layers.size(), 6u);
    EXPECT_EQ(saved.project.layers[3].name, "Screenshot");
    EXPECT_EQ(saved.project.canvas.width, 4134);
}

TEST_F(DesignToolsE2E, ApplyMockupFitAndRefusals) {
    Layer shot = imageLayer("Screenshot", "SHOT", {0, 0, 100, 100});
    Layer grouped = imageLayer("Inner", "SHOT", {0, 0, 10, 10});
    Layer group = layer("Group", {0, 0, 100, 100}, LayerList{grouped});
    writeDocument("doc", {shot, group}, {asset("SHOT", 100, 100)}, {{"SHOT", png(100, 100)}});

    EXPECT_EQ(refused("apply_mockup", "doc", {{"document", "doc"}, {"layer_id", shot.id}, {"device_id", "nokia"}}),
              "Unknown device_id \"nokia\". Use list_mockups.");
    // Unlike apply_frame, which accepts a picture inside a group, a mockup needs the layer at the
    // top level.
    EXPECT_EQ(refused("apply_mockup", "doc", {{"document", "doc"}, {"layer_id", grouped.id}, {"device_id", "iphone-17"}}),
              "layer " + grouped.id + " must be a TOP-LEVEL image layer for mockups");

    // A fit word outside the two is refused, not read as fill.
    for (const json& fit : {json("FIT"), json(3)})
        EXPECT_EQ(refused("apply_mockup", "doc", {{"document", "doc"}, {"layer_id", shot.id}, {"device_id", "iphone-17"}, {"fit", fit}}),
                  "fit must be one of: fill, fit (got " + fit.dump() + ")");
    // A null fit counts as not given and falls back to fill.
    for (const json& fit : {json("fill"), json(nullptr)}) {
        // A successful call changes the document, so each pass writes it anew. Otherwise index 1
        // would not be the screenshot lying just above a single device frame.
        writeDocument("doc", {shot}, {asset("SHOT", 100, 100)}, {{"SHOT", png(100, 100)}});
        EXPECT_EQ(ok("apply_mockup", {{"document", "doc"}, {"layer_id", shot.id}, {"device_id", "iphone-17"}, {"fit", fit}}),
                  "Framed in iPhone 17 (6.3\") (screen fit: fill). Render a preview to inspect.");
        EXPECT_EQ(readDocument("doc").project.layers[1].transform, (LayerTransform{132, 132, 1206, 2622}));
    }
    writeDocument("doc", {shot}, {asset("SHOT", 100, 100)}, {{"SHOT", png(100, 100)}});
    EXPECT_EQ(ok("apply_mockup", {{"document", "doc"}, {"layer_id", shot.id}, {"device_id", "iphone-17"}, {"fit", "fit"}}),
              "Framed in iPhone 17 (6.3\") (screen fit: fit). Render a preview to inspect.");
    const auto saved = readDocument("doc");
    // The square picture keeps its shape at the full screen width of 1206 and is centred in the
    // height: 132 + (2622 - 1206) / 2 = 840.
    EXPECT_EQ(saved.project.layers[1].transform, (LayerTransform{132, 840, 1206, 1206}));
    EXPECT_EQ(saved.project.assets.size(), 3u);
}

// ---- beautify_layer -----------------------------------------------------------------

TEST_F(DesignToolsE2E, BeautifyLayerChecksItsArgumentsInOrder) {
    Layer shot = imageLayer("Screenshot", "SHOT", {0, 0, 400, 300});
    // Accepted cases resize the canvas and add a backdrop, so every case has to start from the
    // untouched 400x300 document.
    const auto reset = [&] {
        writeDocument("doc", {shot}, {asset("SHOT", 400, 300)}, {{"SHOT", png(400, 300)}});
    };
    // The padding field is the value the result is checked against. Its default of 0.15 is what
    // the tool uses when the arguments leave padding out, as in the radius cases.
    struct Case {
        json arguments;
        std::string error;  // empty: accepted
        double padding = 0.15;
    };
    const std::vector<Case> cases = {
        {{{"padding", 0.05}}, "", 0.05},
        {{{"padding", 0.4}}, "", 0.4},
        {{{"padding", 0.041}}, "padding must be between 0.05 and 0.4 (got 0.041)"},
        {{{"padding", 0.5}}, "padding must be between 0.05 and 0.4 (got 0.5)"},
        // A number written as text is the number the agent meant.
        {{{"padding", "0.2"}}, "", 0.2},
        {{{"padding", "wide"}}, "padding must be a number (got \"wide\")"},
        {{{"corner_radius", 0}}, ""},
        {{{"corner_radius", 40}}, ""},
        {{{"corner_radius", -1}}, "corner_radius must be between 0 and 40 (got -1)"},
        {{{"shadow_radius", 50}}, ""},
        {{{"shadow_radius", 50.5}}, "shadow_radius must be between 0 and 50 (got 50.5)"},
        {{{"style", "ocean blue"}}, "Unknown style \"ocean blue\" \u2014 did you mean \"Ocean Blue\"? Use list_beautify_styles."},
        {{{"style", "Nope"}}, "Unknown style \"Nope\". Use list_beautify_styles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        reset();
        json arguments = c.arguments;
        arguments["document"] = "doc";
        arguments["layer_id"] = shot.id;
        if (!c.error.empty()) {
            EXPECT_EQ(refused("beautify_layer", "doc", arguments), c.error);
            continue;
        }
        EXPECT_EQ(ok("beautify_layer", arguments), "Beautified. Render a preview to inspect.");
        // Padding goes on both sides, so 0.15 gives 400 * 1.3 = 520. Adding 0.5 before the cast
        // rounds to the nearest integer, so a product a hair below 520 is not cut to 519.
        EXPECT_EQ(readDocument("doc").project.canvas.width, static_cast<std::int64_t>(400 * (1 + 2 * c.padding) + 0.5));
    }

    reset();
    writeDocument("grouped", {layer("Group", {0, 0, 100, 100}, LayerList{shot})}, {asset("SHOT", 400, 300)},
                  {{"SHOT", png(400, 300)}});
    EXPECT_EQ(refused("beautify_layer", "grouped", {{"document", "grouped"}, {"layer_id", shot.id}}),
              "layer " + shot.id + " must be a TOP-LEVEL image layer to beautify");
}

TEST_F(DesignToolsE2E, BeautifyLayerPaintsTheNamedOrDefaultBackdrop) {
    Layer shot = imageLayer("Screenshot", "SHOT", {0, 0, 400, 300});
    writeDocument("doc", {shot}, {asset("SHOT", 400, 300)}, {{"SHOT", png(400, 300)}});
    // The reply names a style only when the call gave one; compare the Sunset call below.
    EXPECT_EQ(ok("beautify_layer", {{"document", "doc"}, {"layer_id", lower(shot.id)}}),
              "Beautified. Render a preview to inspect.");
    auto saved = readDocument("doc");
    ASSERT_EQ(saved.project.layers.size(), 2u);
    // This reference points into saved, which is assigned again further down. It must not be used
    // after that.
    const auto& background = std::get<ShapeContent>(saved.project.layers[0].content);
    ASSERT_TRUE(background.fillGradient);
    EXPECT_EQ(background.fillGradient->stops.front().color.hexString(), "#0575E6");
    EXPECT_EQ(background.fillGradient->stops.back().color.hexString(), "#021B79");

    // Without a fresh document, the backdrop from the first call would still be among the layers
    // when index 0 is read.
    writeDocument("doc", {shot}, {asset("SHOT", 400, 300)}, {{"SHOT", png(400, 300)}});
    EXPECT_EQ(ok("beautify_layer", {{"document", "doc"}, {"layer_id", shot.id}, {"style", "Sunset"}}),
              "Beautified (Sunset). Render a preview to inspect.");
    saved = readDocument("doc");
    EXPECT_EQ(std::get<ShapeContent>(saved.project.layers[0].content).fillGradient->stops.front().color.hexString(),
              "#F2994A");
    EXPECT_EQ(saved.project.assets.size(), 1u);  // a gradient backdrop adds no asset
}

} // namespace
} // namespace corvane

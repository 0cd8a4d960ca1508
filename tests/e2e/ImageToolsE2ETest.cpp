// The image-layer tools driven through the built server: adjustments, filter
// presets, crops, HSL bands and tone curves (which change only the layer's
// record), and auto-enhance, clone/heal and perspective (which rewrite the
// asset's pixels).
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/ColorSpace.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/FilterPreset.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Rgb = std::array<int, 3>;

// The four numbers go in by position as x, y, width, height. Everything else in the transform
// keeps its default.
LayerTransform frame(double x, double y, double w, double h) {
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    return t;
}

// Each call draws a fresh id, so two layers with the same name stay distinct. Tests must keep the
// returned layer, because its id is what they pass to the tools and search for afterwards.
Layer makeLayer(std::string name, LayerTransform transform, LayerContent content) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = transform;
    layer.content = std::move(content);
    return layer;
}

// The asset id is only a reference here, and nothing checks that such an asset exists. Tests use
// that on purpose: a layer pointing at "gone" is an image layer without pixels. The default 100 x
// 100 frame is unrelated to the picture's pixel size.
Layer imageLayer(std::string name, std::string assetId, LayerTransform transform = frame(0, 0, 100, 100)) {
    ImageContent image;
    image.assetId = std::move(assetId);
    return makeLayer(std::move(name), transform, image);
}

Layer textLayer(std::string name) {
    TextContent text;
    text.text = "Hello";
    text.fontFamily = "DejaVu Sans";
    text.fontSize = 24;
    return makeLayer(std::move(name), frame(0, 0, 100, 40), text);
}

// Used to pass layer ids in lower case, which shows that the tools match ids without regard to
// case. The cast to unsigned char is needed because tolower is undefined for negative values other
// than EOF.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An opaque picture whose colour at each pixel (top-down) `paint` gives.
Bitmap picture(int width, int height, const std::function<Rgb(int, int)>& paint) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = paint(x, y);
            std::uint8_t* p = bitmap.at(x, y);
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
            // With alpha at 255, premultiplied and straight colour are the same bytes, so png()
            // can declare the bitmap premultiplied without changing any colour that paint gave.
            p[3] = 255;
        }
    return bitmap;
}

// A failed encode gives an empty string instead of stopping the test, so the failure shows up
// later, when the payload is used as an image.
std::string png(const Bitmap& bitmap) {
    auto bytes = encodePng(bitmap, AlphaMode::premultiplied);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The span only borrows the string's bytes, and decodeImage gets them as unsigned 8-bit values.
// The string has to outlive the call, which a temporary argument does.
Bitmap decoded(const std::string& bytes) {
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).pixels;
}

// Alpha is dropped, and the channels are widened to int so that NearRgb can subtract them and get
// negative differences.
Rgb pixelAt(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.at(x, y);
    return {p[0], p[1], p[2]};
}

// The 8-bit code of a mix of two codes in linear light, `share` of `top`.
int mixed(int top, int bottom, double share) {
    // Both codes are decoded to linear light before weighting, because blending the codes
    // themselves gives a darker result. For example, mixed(200, 40, 0.5) is about 149, while the
    // plain average of the codes would be 120.
    const double linear = share * srgb8ToLinear(static_cast<std::uint8_t>(top)) +
                          (1 - share) * srgb8ToLinear(static_cast<std::uint8_t>(bottom));
    return linearToSrgb8(static_cast<float>(linear));
}

// The tolerance applies to each channel separately, not to a combined distance, and 0 demands an
// exact match. The first channel that is too far off ends the comparison, after the whole colour
// has been printed.
MATCHER_P2(NearRgb, expected, tolerance, "") {
    for (int c = 0; c < 3; ++c)
        if (std::abs(arg[static_cast<std::size_t>(c)] - expected[static_cast<std::size_t>(c)]) > tolerance) {
            *result_listener << "got (" << arg[0] << ", " << arg[1] << ", " << arg[2] << ")";
            return false;
        }
    return true;
}

// Searches depth first, going into a group's children before moving on to its next sibling. The id
// must match in exact case, so callers pass the id from the original Layer even when the tool was
// given a lower-case one. The pointer leads into `layers` and dies with that list; null means not
// found.
const Layer* findIn(const LayerList& layers, const std::string& id) {
    for (const Layer& layer : layers) {
        if (layer.id == id) return &layer;
        if (const auto* children = std::get_if<LayerList>(&layer.content))
            if (const Layer* found = findIn(*children, id)) return found;
    }
    return nullptr;
}

// The helpers prepare a document before a tool call and read the stored bundle back after it, so a
// test can check what was written as well as what the tool replied.
class ImageToolsE2E : public test::ServerFixture {
protected:
    // A document named `name` whose asset "photo" holds `bitmap`, shown by
    // the returned image layer (first) beside a text layer.
    struct PhotoDocument {
        // These are copies taken before any tool runs. Their ids stay valid for later calls, but
        // their content goes stale with the first edit, so current values have to come from
        // imageOf.
        Layer photo;
        Layer text;
    };
    // The id "photo" has to agree in three places: the layer's assetId, the asset record and the
    // payload key. Tests that loop over cases call this again with the same name to start from
    // unedited pixels.
    PhotoDocument writePhoto(const std::string& name, const Bitmap& bitmap) {
        PhotoDocument d{imageLayer("Photo", "photo"), textLayer("Title")};
        AssetReference asset;
        asset.id = "photo";
        asset.filename = "photo.png";
        asset.originalName = "photo.png";
        asset.size = {static_cast<double>(bitmap.width), static_cast<double>(bitmap.height)};
        writeDocument(name, {d.photo, d.text}, {asset}, {{"photo", png(bitmap)}});
        return d;
    }
    // Puts the layers on a fixed 200 x 100 canvas. Assets and payloads default to none, which
    // gives image layers whose asset does not exist. This overload hides the base class's function
    // of the same name, hence the qualified call at the end.
    void writeDocument(const std::string& name, LayerList layers, std::vector<AssetReference> assets = {},
                       std::map<std::string, std::string> payloads = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 200;
        contents.project.canvas.height = 100;
        contents.project.layers = std::move(layers);
        contents.project.assets = std::move(assets);
        contents.assetPayloads = std::move(payloads);
        ServerFixture::writeDocument(name, contents);
    }
    // Reads the document anew on each call, so it shows the stored state. It uses EXPECT and a
    // default value because gtest's ASSERT macros need a function returning void. A layer of
    // another type makes std::get throw, which also fails the test.
    ImageContent imageOf(const std::string& document, const std::string& id) const {
        const ProjectBundleIO::Contents contents = readDocument(document);
        const Layer* layer = findIn(contents.project.layers, id);
        EXPECT_NE(layer, nullptr);
        return layer ? std::get<ImageContent>(layer->content) : ImageContent{};
    }
    // Decodes the asset's stored bytes, not a rendering, so crops and adjustments on the layer do
    // not show here. An unknown asset id throws from at().
    Bitmap assetPixels(const std::string& document, const std::string& assetId = "photo") const {
        return decoded(readDocument(document).assetPayloads.at(assetId));
    }
    // Goes through render_preview, so unlike assetPixels it shows the effect of adjustments that
    // live only in the layer's record.
    Bitmap preview(const std::string& document) {
        return test::decodedImageItem(call("render_preview", {{"document", document}}).content).pixels;
    }
};

Bitmap grey(int width, int height, int level) {
    return picture(width, height, [&](int, int) { return Rgb{level, level, level}; });
}

// ---- set_adjustments --------------------------------------------------------

TEST_F(ImageToolsE2E, SetAdjustmentsStoresEachNumberUncheckedAndIgnoresOtherTypes) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    using Field = float Adjustments::*;
    // Pairs the tool's argument name with the member it should land in, so one table drives both
    // the request and the check.
    struct Case {
        const char* key;
        Field field;
    } fields[] = {
        {"exposure", &Adjustments::exposure},     {"brightness", &Adjustments::brightness},
        {"contrast", &Adjustments::contrast},     {"saturation", &Adjustments::saturation},
        {"vibrance", &Adjustments::vibrance},     {"highlights", &Adjustments::highlights},
        {"shadows", &Adjustments::shadows},       {"whites", &Adjustments::whites},
        {"blacks", &Adjustments::blacks},         {"temperature", &Adjustments::temperature},
        {"tint", &Adjustments::tint},             {"hue", &Adjustments::hue},
        {"sharpness", &Adjustments::sharpness},   {"blur_radius", &Adjustments::blurRadius},
        {"noise_reduction", &Adjustments::noiseReduction},
    };
    json arguments = {{"document", "doc"}, {"layer_id", lower(d.photo.id)}};
    float value = 0.25f;
    // The fifteen fields get 1.25, 2.25 and so on up to 15.25. All differ, so a value stored in
    // the wrong field is noticed, and quarters are exact in float, so the later comparison needs
    // no tolerance.
    for (const Case& c : fields) arguments[c.key] = (value += 1);
    EXPECT_EQ(ok("set_adjustments", arguments), "Adjustments updated");
    Adjustments stored = imageOf("doc", d.photo.id).adjustments;
    value = 0.25f;
    // Restarts the same sequence, which works only while both loops walk `fields` in the same
    // order.
    for (const Case& c : fields) EXPECT_EQ(stored.*(c.field), value += 1) << c.key;

    // No clamping; a number written as text is the number, null leaves the field alone.
    ok("set_adjustments", {{"document", "doc"}, {"layer_id", d.photo.id}, {"hue", 720}, {"exposure", "1"},
                           {"contrast", nullptr}});
    const Adjustments after = imageOf("doc", d.photo.id).adjustments;
    EXPECT_EQ(after.hue, 720);
    EXPECT_EQ(after.exposure, 1);
    // Contrast was sent as null and tint was not sent at all, so both must still hold the values
    // of the first call, 3.25 and 11.25.
    EXPECT_EQ(after.contrast, stored.contrast);
    EXPECT_EQ(after.tint, stored.tint);
    // Anything else is refused naming the argument, and nothing is written.
    EXPECT_EQ(refused("set_adjustments", "doc", {{"document", "doc"}, {"layer_id", d.photo.id}, {"tint", json::array({1})}}),
              "tint must be a number (got [1])");
    EXPECT_EQ(refused("set_adjustments", "doc", {{"document", "doc"}, {"layer_id", d.photo.id}, {"exposure", "lots"}}),
              "exposure must be a number (got \"lots\")");

    // Only the document and the layer: written all the same, nothing changed.
    EXPECT_EQ(ok("set_adjustments", {{"document", "doc"}, {"layer_id", d.photo.id}}), "Adjustments updated");
    // Comparing the whole struct with the state before the two refusals also shows that neither of
    // them changed an adjustment.
    EXPECT_EQ(imageOf("doc", d.photo.id).adjustments, after);
}

TEST_F(ImageToolsE2E, EditingToolsFindImageLayersAnywhereAndRefuseTheRest) {
    const PhotoDocument d = writePhoto("flat", grey(8, 8, 128));
    Layer nested = imageLayer("Nested", "photo");
    Layer group = makeLayer("Group", frame(0, 0, 100, 100), LayerList{nested});
    // This document has no assets, so the nested layer's "photo" points at nothing.
    // set_adjustments must work all the same, since it edits only the record and never needs
    // pixels.
    writeDocument("tree", {group});

    ok("set_adjustments", {{"document", "tree"}, {"layer_id", lower(nested.id)}, {"exposure", 1}});
    EXPECT_EQ(imageOf("tree", nested.id).adjustments.exposure, 1);

    // A well-formed id that no layer has, so the request gets as far as the lookup and fails
    // there.
    const std::string missing = makeUuid();
    struct Case {
        std::string document, id, message;
    } cases[] = {{"flat", d.text.id, "layer " + d.text.id + " is a text layer, not an image layer"},
                 {"tree", group.id, "layer " + group.id + " is a group layer, not an image layer"},
                 {"flat", lower(missing), "No layer " + lower(missing) + " in flat"}};
    // Every tool's own arguments are valid, which leaves the layer as the only thing to refuse.
    // Crossed with the three cases this makes twelve refusals, and the wording must be the same
    // for all four tools.
    const std::pair<const char*, json> tools[] = {{"set_adjustments", {{"exposure", 1}}},
                                                  {"crop_layer", {{"rect", {{"width", 5}, {"height", 5}}}}},
                                                  {"set_hsl", {{"band", "red"}, {"hue", 5}}},
                                                  {"apply_filter", {{"filter_id", "vivid"}}}};
    for (const Case& c : cases)
        for (const auto& [tool, extra] : tools) {
            json arguments = extra;
            arguments["document"] = c.document;
            arguments["layer_id"] = c.id;
            EXPECT_EQ(refused(tool, c.document, arguments), c.message) << tool;
        }

    // Only the start of the reply is pinned; what follows that sentence is left free to change.
    EXPECT_THAT(call("set_adjustments", {{"document", "nowhere"}, {"layer_id", d.photo.id}}).text,
                StartsWith("No document at nowhere. "));
    EXPECT_EQ(refused("set_adjustments", "flat", {{"document", "flat"}}), "layer_id is required");
    EXPECT_EQ(call("set_adjustments", {{"layer_id", d.photo.id}}).text, "document is required");
}

TEST_F(ImageToolsE2E, ANumberBeyondFloatRangeIsRefusedAndTheBundleStillReads) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    // 1e39 is a valid double but exceeds the largest float, about 3.4e38, so storing it would give
    // infinity. JSON has no infinity and the library writes it as null, so such a value could not
    // survive a save.
    Reply r = call("set_adjustments", {{"document", "doc"}, {"layer_id", d.photo.id}, {"exposure", 1e39}});
    EXPECT_TRUE(r.isError) << r.text;
    EXPECT_THAT(r.text, HasSubstr("exposure"));
    EXPECT_EQ(imageOf("doc", d.photo.id).adjustments, Adjustments{});
    // A further edit has to load the document first, so its success shows that the refused number
    // left the bundle readable.
    EXPECT_EQ(ok("set_adjustments", {{"document", "doc"}, {"layer_id", d.photo.id}, {"exposure", 2}}),
              "Adjustments updated");
}

TEST_F(ImageToolsE2E, ExposureBrightensThePreview) {
    const PhotoDocument d = writePhoto("doc", grey(100, 100, 60));
    const int before = pixelAt(preview("doc"), 50, 50)[0];
    ok("set_adjustments", {{"document", "doc"}, {"layer_id", d.photo.id}, {"exposure", 1}});
    // The probe (50, 50) is inside the photo's 100 x 100 frame but outside the title's frame,
    // which is 40 high, so no text covers it. The margin of 20 codes keeps a rounding difference
    // from passing as brightening.
    EXPECT_GT(pixelAt(preview("doc"), 50, 50)[0], before + 20);
}

// ---- filters ----------------------------------------------------------------

TEST_F(ImageToolsE2E, ListFiltersPrintsThePresetTableInOrder) {
    const std::string text = ok("list_filters", json::object());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // The loop ends at the last newline, so the rest of the text is added here. A trailing newline
    // would therefore add an empty line and fail the count.
    lines.push_back(text.substr(start));
    // ASSERT is used so that the test stops on a short list instead of indexing past its end
    // below.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.front(), "vivid \u2014 Vivid [Popular]");
    EXPECT_EQ(lines[13], "soft_bw \u2014 Soft B&W [B&W]");
    EXPECT_EQ(lines.back(), "neon \u2014 Neon [Creative]");
}

TEST_F(ImageToolsE2E, ApplyFilterReplacesTheWholeAdjustmentsAndKeepsTheRest) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    // Checked before the document is looked at; ids are case-sensitive.
    EXPECT_EQ(call("apply_filter", {{"document", "nowhere"}, {"layer_id", d.photo.id}, {"filter_id", "Warm_Glow"}}).text,
              "Unknown filter_id \"Warm_Glow\" \u2014 did you mean \"warm_glow\"? Use list_filters.");
    EXPECT_EQ(call("apply_filter", {{"document", "nowhere"}, {"layer_id", d.photo.id}}).text, "filter_id is required");

    // The crop, the curve and the HSL band are set first so that the filter has something to keep
    // and something to wipe. Without them the checks below would pass on defaults alone.
    ok("crop_layer", {{"document", "doc"}, {"layer_id", d.photo.id}, {"rect", {{"width", 4}, {"height", 4}}}});
    ok("set_tone_curve",
       {{"document", "doc"}, {"layer_id", d.photo.id}, {"channel", "red"}, {"points", {{0, 0.2}, {1, 0.8}}}});
    ok("set_hsl", {{"document", "doc"}, {"layer_id", d.photo.id}, {"band", "green"}, {"hue", 10}});
    const ImageContent before = imageOf("doc", d.photo.id);

    EXPECT_EQ(ok("apply_filter", {{"document", "doc"}, {"layer_id", d.photo.id}, {"filter_id", "warm_glow"}}),
              "Applied 'Warm Glow'");
    const ImageContent after = imageOf("doc", d.photo.id);
    // Equality with the preset covers the whole struct, so the green HSL band set above must be
    // gone as well. The curve gets its own check below because it was visibly changed before.
    EXPECT_EQ(after.adjustments, FilterPreset::find("warm_glow")->adjustments);
    EXPECT_EQ(after.adjustments.toneCurves.red, ToneCurve::identity());
    EXPECT_EQ(after.crop, before.crop);
    EXPECT_EQ(after.effects, before.effects);
}

// ---- crop_layer ----------------------------------------------------------------

TEST_F(ImageToolsE2E, CropIsTakenTopDownAndStoredFromTheBottom) {
    // The two pictures differ in height, and neither matches its layer's 100 x 100 frame. A
    // conversion using the frame, or the wrong asset's height, gives a different stored y.
    const PhotoDocument tall = writePhoto("tall", grey(400, 1000, 128));
    const PhotoDocument wide = writePhoto("wide", grey(800, 600, 128));
    const std::string warning =
        "\nWARNING: that rect leaves the asset's 800x600 px bounds \u2014 the crop is the overlap only. Pixel "
        "coordinates are NOT the layer's frame on the canvas; get_document prints the pixel size next to \"image\".";
    struct Case {
        std::string document, id;
        json rect;
        CropRect stored;
        std::string reply;
    } cases[] = {
        {"tall", tall.photo.id, {{"x", 10}, {"y", 100}, {"width", 300}, {"height", 200}}, {10, 700, 300, 200},
         "Cropped to (10,100 300x200) in IMAGE PIXELS, top-left origin"},
        {"wide", wide.photo.id, {{"x", 700}, {"y", 0}, {"width", 200}, {"height", 100}}, {700, 500, 200, 100},
         "Cropped to (700,0 200x100) in IMAGE PIXELS, top-left origin" + warning},
        {"wide", wide.photo.id, {{"x", 10.9}, {"y", 20.5}, {"width", 100.7}, {"height", 50.2}},
         {10.9, 600 - 20.5 - 50.2, 100.7, 50.2}, "Cropped to (10,20 100x50) in IMAGE PIXELS, top-left origin"},
        // A missing x or y counts as 0; a negative one leaves the bounds.
        {"wide", wide.photo.id, {{"y", -5}, {"width", 10}, {"height", 10}}, {0, 595, 10, 10},
         "Cropped to (0,-5 10x10) in IMAGE PIXELS, top-left origin" + warning},
        // Integer parts saturate instead of overflowing.
        {"wide", wide.photo.id, {{"x", 1e300}, {"y", 0}, {"width", 1}, {"height", 1}}, {1e300, 599, 1, 1},
         "Cropped to (9223372036854775807,0 1x1) in IMAGE PIXELS, top-left origin" + warning},
    };
    // The stored y is image height - y - height: 1000 - 100 - 200 = 700 for the tall picture, and
    // 600 - (-5) - 10 = 595 for the negative y. The "wide" rows run on one layer, each replacing
    // the crop before it, so the result must come from the asset's full size and not from the
    // current crop.
    for (const Case& c : cases) {
        EXPECT_EQ(ok("crop_layer", {{"document", c.document}, {"layer_id", c.id}, {"rect", c.rect}}), c.reply);
        // The record keeps the numbers as given, fractions included, while the reply prints only
        // integer parts: 10.9 is stored as 10.9 and shown as 10. A rect outside the bounds is also
        // stored unclipped, with the overlap only mentioned in the warning.
        EXPECT_EQ(imageOf(c.document, c.id).crop, c.stored) << c.rect.dump();
    }

    // No rect or null clears the crop; a rectangle written another way is refused and clears nothing.
    ok("crop_layer", {{"document", "wide"}, {"layer_id", wide.photo.id}, {"rect", {{"width", 5}, {"height", 5}}}});
    EXPECT_EQ(refused("crop_layer", "wide", {{"document", "wide"}, {"layer_id", wide.photo.id}, {"rect", "0,0,10,10"}}),
              "rect must be an object {x, y, width, height} (got \"0,0,10,10\")");
    EXPECT_EQ(refused("crop_layer", "wide", {{"document", "wide"}, {"layer_id", wide.photo.id}, {"rect", {0, 0, 10, 10}}}),
              "rect must be an object {x, y, width, height} (got [0,0,10,10])");
    // The crop set before the two malformed calls is still there, so a bad rect is not taken as a
    // request to clear.
    EXPECT_TRUE(imageOf("wide", wide.photo.id).crop.has_value());
    EXPECT_EQ(ok("crop_layer", {{"document", "wide"}, {"layer_id", wide.photo.id}, {"rect", nullptr}}), "Crop cleared");
    EXPECT_FALSE(imageOf("wide", wide.photo.id).crop.has_value());
    // By now the crop is already gone, so clearing twice succeeds with the same reply.
    EXPECT_EQ(ok("crop_layer", {{"document", "wide"}, {"layer_id", wide.photo.id}}), "Crop cleared");
}

TEST_F(ImageToolsE2E, CropRefusesAnEmptyRectAndALayerWithoutPixels) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    Layer orphan = imageLayer("Orphan", "gone");
    writeDocument("orphan", {orphan});
    // The second rect has no height at all. Unlike a missing x or y, which counts as 0 and is
    // accepted, a missing size is refused just as an explicit 0 is.
    for (const json& rect : {json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}}, json{{"width", 10}}})
        EXPECT_EQ(refused("crop_layer", "doc", {{"document", "doc"}, {"layer_id", d.photo.id}, {"rect", rect}}),
                  "rect needs positive width/height");
    // The rect is valid, so only the absent asset can be the reason. The id goes in as lower case,
    // but the reply must name the layer by its stored id.
    EXPECT_EQ(refused("crop_layer", "orphan",
                      {{"document", "orphan"}, {"layer_id", lower(orphan.id)}, {"rect", {{"width", 5}, {"height", 5}}}}),
              "layer " + orphan.id + " has no pixels to crop");
    // Clearing needs no pixels.
    EXPECT_EQ(ok("crop_layer", {{"document", "orphan"}, {"layer_id", orphan.id}}), "Crop cleared");
}

// ---- set_hsl / set_tone_curve ---------------------------------------------------

TEST_F(ImageToolsE2E, SetHslKeepsUngivenValuesAndDropsAllZeroBands) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    // Adds the case's values to the fixed document and layer arguments. It goes through ok(), so
    // it suits only calls that are expected to succeed.
    auto hsl = [&](json extra) {
        json arguments = {{"document", "doc"}, {"layer_id", d.photo.id}};
        arguments.update(extra);
        return ok("set_hsl", arguments);
    };
    // Returns a copy read from the stored document each time. The copy matters, because the
    // ImageContent it comes from is a temporary.
    auto channels = [&] { return imageOf("doc", d.photo.id).adjustments.hslGrading.channels; };

    EXPECT_EQ(hsl({{"band", "blue"}, {"hue", 15}}), "HSL blue: hue 15.0, sat 0.0, lum 0.0");
    EXPECT_EQ(hsl({{"band", "blue"}, {"saturation", 0.2}}), "HSL blue: hue 15.0, sat 0.2, lum 0.0");
    // The second call gave only a saturation, so the hue of 15 from the first must remain. The
    // stored values are floats, hence 0.2f and not 0.2.
    EXPECT_EQ(channels().at(HSLChannel::blue), (HSLChannelAdjustment{15, 0.2f, 0}));
    EXPECT_EQ(hsl({{"band", "red"}, {"hue", 400}, {"luminance", -0.1}}), "HSL red: hue 400.0, sat 0.0, lum -0.1");
    // A hue of 400 is kept as it is, neither clamped nor wrapped round to 40.
    EXPECT_EQ(channels().at(HSLChannel::red).hue, 400);

    EXPECT_EQ(hsl({{"band", "blue"}, {"hue", 0}, {"saturation", 0}, {"luminance", 0}}),
              "HSL blue: hue 0.0, sat 0.0, lum 0.0");
    // Once all three values are zero the band has no effect, and its entry is removed from the map
    // instead of being kept as zeros. Tests for an unset band must therefore look for a missing
    // key; at() would throw.
    EXPECT_EQ(channels().count(HSLChannel::blue), 0u);
    EXPECT_EQ(channels().count(HSLChannel::red), 1u);

    // The band is checked before the document.
    EXPECT_EQ(call("set_hsl", {{"document", "nowhere"}, {"layer_id", d.photo.id}, {"band", "Red"}}).text,
              "band must be one of: red, orange, yellow, green, aqua, blue, purple, magenta");
    EXPECT_EQ(call("set_hsl", {{"document", "nowhere"}, {"layer_id", d.photo.id}}).text, "band is required");
}

TEST_F(ImageToolsE2E, SetToneCurveChecksPointsFirstAndTheChannelOnTheLayer) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    // The first message covers the list as a whole: one point, six points, a string instead of an
    // array, or an element that is no array. The second covers what is inside a point: a third
    // number, a value outside 0-1, or a number written as text.
    const std::string shape = "points must be 2-5 [x,y] pairs, each 0-1";
    const std::string values = "each point is [x,y] with values 0-1";
    struct Case {
        json points;
        std::string message;
    } cases[] = {
        {json::array({{0, 0}}), shape},
        {json::array({{0, 0}, {0.2, 0.2}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}, {1, 1}}), shape},
        {"[[0,0],[1,1]]", shape},
        {json::array({{0, 0}, 1}), shape},
        {json::array({{0, 0}, {1.2, 1}}), values},
        {json::array({{0, 0, 0}, {1, 1}}), values},
        {json::array({{0, -0.01}, {1, 1}}), values},
        {json::array({{0, "0"}, {1, 1}}), values},
    };
    for (const Case& c : cases)  // before the document is looked at
        EXPECT_EQ(call("set_tone_curve", {{"document", "nowhere"}, {"channel", "red"}, {"points", c.points}}).text,
                  c.message)
            << c.points.dump();

    EXPECT_EQ(ok("set_tone_curve", {{"document", "doc"}, {"layer_id", d.photo.id}, {"channel", "red"},
                                    {"points", {{0, 0}, {0.5, 0.6}, {1, 1}}}}),
              "Tone curve red set (3 points)");
    ok("set_tone_curve",
       {{"document", "doc"}, {"layer_id", d.photo.id}, {"channel", "rgb"}, {"points", {{1, 1}, {0, 0}}}});
    const ToneCurves curves = imageOf("doc", d.photo.id).adjustments.toneCurves;
    // The rgb points were sent from right to left and must come back in that order, so the tool
    // stores them as given and does not sort by x.
    EXPECT_EQ(curves.rgb.points, (std::vector<ToneCurvePoint>{{1, 1}, {0, 0}}));
    EXPECT_EQ(curves.red.points, (std::vector<ToneCurvePoint>{{0, 0}, {0.5, 0.6}, {1, 1}}));
    EXPECT_EQ(curves.green, ToneCurve::identity());

    // Both refusals below use valid points and the bad channel "luma". With a real layer the
    // channel is named, with an unknown layer the layer is, which fixes the order as points, then
    // layer, then channel.
    const json points = {{0, 0}, {1, 1}};
    EXPECT_EQ(refused("set_tone_curve", "doc",
                      {{"document", "doc"}, {"layer_id", d.photo.id}, {"channel", "luma"}, {"points", points}}),
              "channel must be rgb/red/green/blue");
    const std::string missing = makeUuid();
    EXPECT_EQ(refused("set_tone_curve", "doc",
                      {{"document", "doc"}, {"layer_id", missing}, {"channel", "luma"}, {"points", points}}),
              "No layer " + missing + " in doc");
}

// ---- auto_enhance --------------------------------------------------------------

TEST_F(ImageToolsE2E, AutoEnhanceRewritesTheSharedAsset) {
    const PhotoDocument d = writePhoto("doc", grey(64, 48, 128));
    // Kept as encoded bytes, so the later comparison shows that the payload itself was replaced
    // and not just the layer's record.
    const std::string before = readDocument("doc").assetPayloads.at("photo");
    // Must come before auto_enhance: the test is about a second layer that already refers to the
    // asset when its pixels change.
    ok("duplicate_layer", {{"document", "doc"}, {"layer_id", d.photo.id}});
    EXPECT_EQ(ok("auto_enhance", {{"document", "doc"}, {"layer_id", d.photo.id}}),
              "Auto-enhanced (levels, saturation). Render a preview to inspect.");
    const ProjectBundleIO::Contents after = readDocument("doc");
    EXPECT_NE(after.assetPayloads.at("photo"), before);
    // The copy made before shares the asset, so it shows the new pixels too.
    std::size_t showing = 0;
    for (const Layer& layer : after.project.layers)
        if (const auto* image = std::get_if<ImageContent>(&layer.content); image && image->assetId == "photo")
            ++showing;
    // Had the tool given the enhanced layer a new asset of its own, only the duplicate would still
    // refer to "photo" and the count would be 1.
    EXPECT_EQ(showing, 2u);
    const Bitmap pixels = assetPixels("doc");
    EXPECT_EQ(pixels.width, 64);
    EXPECT_EQ(pixels.height, 48);
    // The asset record carries the byte size of its payload, so a tool that rewrites the pixels
    // has to update it in the same step.
    EXPECT_EQ(after.project.assets[0].fileSize, static_cast<std::int64_t>(after.assetPayloads.at("photo").size()));
}

TEST_F(ImageToolsE2E, PixelToolsNeedAnImageLayerWithPixels) {
    const PhotoDocument d = writePhoto("doc", grey(8, 8, 128));
    Layer orphan = imageLayer("Orphan", "gone");
    writeDocument("orphan", {orphan});
    const std::string missing = makeUuid();
    // The arguments are valid for the 8 x 8 photo, so only the layer can cause a refusal. Unlike
    // the record-only tools, these three also refuse an image layer whose asset is missing.
    const std::pair<const char*, json> tools[] = {
        {"auto_enhance", json::object()},
        {"clone_heal", {{"source", {1, 1}}, {"path", {{2, 2}}}}},
        {"apply_perspective",
         {{"top_left", {0, 0}}, {"top_right", {8, 0}}, {"bottom_left", {0, 8}}, {"bottom_right", {8, 8}}}}};
    struct Case {
        std::string document, id, message;
    } cases[] = {{"doc", d.text.id, "layer " + d.text.id + " is a text layer, not an image layer"},
                 {"doc", lower(missing), "No layer " + lower(missing) + " in doc"},
                 {"orphan", orphan.id, "layer " + orphan.id + " has no pixels"}};
    for (const Case& c : cases)
        for (const auto& [tool, extra] : tools) {
            json arguments = extra;
            arguments["document"] = c.document;
            arguments["layer_id"] = c.id;
            EXPECT_EQ(refused(tool, c.document, arguments), c.message) << tool;
        }
}

// ---- clone_heal ----------------------------------------------------------------

// 400 x 200: red left of x = 200, blue from there on.
Bitmap redBlue() {
    // Stamps are mostly copied from around x = 100 to around x = 300, each well inside one colour,
    // so any red on the right must come from the tool. Green is 40 on both sides and stays 40 in
    // every mix.
    return picture(400, 200, [](int x, int) { return x < 200 ? Rgb{200, 40, 40} : Rgb{40, 40, 200}; });
}
const Rgb red{200, 40, 40}, blue{40, 40, 200};

TEST_F(ImageToolsE2E, CloneCopiesASoftDiscFromTheSource) {
    const PhotoDocument d = writePhoto("doc", redBlue());
    // Neither brush size nor hardness is given, so this also pins the defaults: brush 40, meaning
    // a radius of 20, and full strength out to 14, which is 0.7 of it.
    EXPECT_EQ(ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", "clone"},
                                {"source", {100, 100}}, {"path", {{300, 100}}}}),
              "Cloned along 1 points (brush 40). Render a preview to inspect.");
    const Bitmap out = assetPixels("doc");
    // Pixel (x, y) has its centre at (x + 0.5, y + 0.5): r0 = 14, r = 20.
    EXPECT_THAT(pixelAt(out, 300, 100), NearRgb(red, 1));
    // The centre of pixel 312 is at 312.5, or 12.5 from the stamp, still inside the full-strength
    // disc of radius 14.
    EXPECT_THAT(pixelAt(out, 312, 100), NearRgb(red, 1));
    // 16.5 from the centre: 2.5 / 6 of the way out.
    const double share = 1 - 2.5 / 6;
    // The strength falls linearly from 1 at 14 to 0 at 20, so 16.5 out leaves about 0.58 of the
    // source, mixed in linear light. The half pixel between the row's centre and the stamp's
    // changes the distance by less than 0.01, which the tolerance absorbs.
    EXPECT_THAT(pixelAt(out, 316, 100), NearRgb((Rgb{mixed(200, 40, share), 40, mixed(40, 200, share)}), 1));
    // These pixel centres are 21.5, 21.5 and 20.5 from the stamp, just past its rim. Tolerance 0
    // means that pixels outside the stamp must come through the rewrite with unchanged codes.
    for (auto [x, y] : {std::pair{321, 100}, {300, 121}, {279, 100}}) EXPECT_THAT(pixelAt(out, x, y), NearRgb(blue, 0));
    EXPECT_THAT(pixelAt(out, 100, 100), NearRgb(red, 0));  // the source is untouched

    // A stamp across the seam of two 256-px blocks of the working buffer is
    // whole on both sides of it.
    ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", "clone"}, {"source", {100, 100}},
                      {"path", {{256, 100}}}});
    const Bitmap seam = assetPixels("doc");
    // The probes lie at most 10.5 from the new centre at 256, within the full-strength disc, so
    // each must be red. The earlier stamp reaches only from 280 to 320 and cannot be what colours
    // them.
    for (int x : {245, 250, 255, 256, 261, 266}) EXPECT_THAT(pixelAt(seam, x, 100), NearRgb(red, 1)) << x;
    EXPECT_THAT(pixelAt(seam, 256, 125), NearRgb(blue, 0));
}

TEST_F(ImageToolsE2E, HardnessShapesTheStampsEdge) {
    struct Case {
        double hardness;
        int x;         // probe on the stamp's row, right of its centre at 300.5
        double share;  // of the source colour
    } cases[] = {
        {1, 319, 1},                 // 19 out: inside the hard disc
        {1, 320, 0},                 // 20 out: on the rim, outside
        {0, 310, 1 - 10.0 / 20},     // a cone: halfway out, half strength
        {0, 315, 1 - 15.0 / 20},
    };
    // Source and path both sit on pixel centres, so the distances are whole numbers: pixel 319 has
    // its centre at 319.5, 19 from 300.5. The document is written anew for each case, as stamps
    // from an earlier one would add to the mix.
    for (const Case& c : cases) {
        const PhotoDocument d = writePhoto("doc", redBlue());
        ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", "clone"}, {"source", {100.5, 100.5}},
                          {"path", {{300.5, 100.5}}}, {"hardness", c.hardness}});
        EXPECT_THAT(pixelAt(assetPixels("doc"), c.x, 100),
                    NearRgb((Rgb{mixed(200, 40, c.share), 40, mixed(40, 200, c.share)}), 1))
            << "hardness " << c.hardness << " at x " << c.x;
    }
}

TEST_F(ImageToolsE2E, StampsAreSpacedAQuarterBrushApart) {
    // Hard stamps at half opacity: a pixel covered by n stamps shows 1 - 0.5^n
    // of the source, so coverage counts reveal where the stamps went.
    auto coverage = [](int n) { return 1 - std::pow(0.5, n); };
    auto expected = [&](int n) { return Rgb{mixed(200, 40, coverage(n)), 40, mixed(40, 200, coverage(n))}; };

    const PhotoDocument d = writePhoto("doc", redBlue());
    json path = json::array();
    // Gives 21 points one pixel apart, far closer than the spacing of 40 / 4 = 10. Stamping at
    // every point would cover the probes many more times than the counts expected below.
    for (int x = 300; x <= 320; ++x) path.push_back({x + 0.5, 100.5});
    // The reply counts the points of the path, 21, and not the stamps actually laid, of which
    // there are three.
    EXPECT_EQ(ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", "clone"},
                                {"source", {100.5, 100.5}}, {"path", path}, {"hardness", 1}, {"opacity", 0.5}}),
              "Cloned along 21 points (brush 40). Render a preview to inspect.");
    const Bitmap out = assetPixels("doc");
    // Stamps at 300, 310 and 320 only.
    EXPECT_THAT(pixelAt(out, 285, 100), NearRgb(expected(1), 1));  // 300
    EXPECT_THAT(pixelAt(out, 295, 100), NearRgb(expected(2), 1));  // 300, 310
    // The centre of this pixel is 5, 5 and 15 from the three stamps, all inside the hard radius of
    // 20. For x = 285 the distances are 15, 25 and 35, which leaves one.
    EXPECT_THAT(pixelAt(out, 305, 100), NearRgb(expected(3), 1));  // all three
    EXPECT_THAT(pixelAt(out, 335, 100), NearRgb(expected(1), 1));  // 320

    // Brush 2: the spacing floor of 1 px stamps at 300 and 301, not at 300.5.
    const PhotoDocument small = writePhoto("small", redBlue());
    ok("clone_heal", {{"document", "small"}, {"layer_id", small.photo.id}, {"mode", "clone"}, {"source", {100, 100}},
                      {"path", {{300, 100}, {300.5, 100}, {301, 100}}}, {"brush_size", 2}, {"hardness", 1},
                      {"opacity", 0.5}});
    // A quarter of brush 2 would be 0.5, which the floor raises to 1. This pixel's centre, (300.5,
    // 99.5), is about 0.71 from both stamps and inside their radius of 1. A stamp at 300.5 would
    // cover it as well and make the count 3.
    EXPECT_THAT(pixelAt(assetPixels("small"), 300, 99), NearRgb(expected(2), 1));
}

TEST_F(ImageToolsE2E, HealShiftsTheCopyByTheDifferenceOfTheAverages) {
    // Source: 140 left of x = 100, 180 from there; destination area: 60.
    const Bitmap source = picture(400, 200, [](int x, int) {
        // The boundary at x = 100 runs through the middle of the source disc, so its average takes
        // 140 and 180 in equal parts, while the destination is flat at 60.
        const int v = x >= 200 ? 60 : x < 100 ? 140 : 180;
        return Rgb{v, v, v};
    });
    // The engine averages in linear light and reports the mean sRGB-encoded.
    const double average =
        255 * linearToSrgb((srgb8ToLinear(140) + srgb8ToLinear(180)) / 2);
    // Clone copies the codes as they are. Heal also shifts them by destination average minus
    // source average: the source averages about 161.6, so the shift is about -101.6, turning 140
    // into 38 and 180 into 78. The step of 40 between the halves is kept.
    struct Case {
        const char* mode;
        int left, right;  // at 290 (copied from 90) and 310 (from 110)
    } cases[] = {
        {"clone", 140, 180},
        {"heal", static_cast<int>(std::lround(140 + 60 - average)), static_cast<int>(std::lround(180 + 60 - average))},
    };
    for (const Case& c : cases) {
        const PhotoDocument d = writePhoto("doc", source);
        ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", c.mode}, {"source", {100, 100}},
                          {"path", {{300, 100}}}});
        const Bitmap out = assetPixels("doc");
        // Both probes are within the full-strength disc, 9.5 and 10.5 from the stamp's centre, so
        // the soft edge plays no part in the expected values.
        EXPECT_THAT(pixelAt(out, 290, 100), NearRgb((Rgb{c.left, c.left, c.left}), 1)) << c.mode;
        EXPECT_THAT(pixelAt(out, 310, 100), NearRgb((Rgb{c.right, c.right, c.right}), 1)) << c.mode;
    }
}

TEST_F(ImageToolsE2E, StampsAtTheEdgeAndLongPathsKeepTheAsset) {
    const PhotoDocument d = writePhoto("doc", redBlue());
    // With a radius of 40, stamps at these two opposite corners hang well over the picture's
    // edges. The asset must neither grow nor shrink because of it.
    ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"source", {100, 100}},
                      {"path", {{399, 1}, {0, 199}}}, {"brush_size", 80}});
    Bitmap out = assetPixels("doc");
    EXPECT_EQ(out.width, 400);
    EXPECT_EQ(out.height, 200);
    EXPECT_EQ(readDocument("doc").project.assets[0].size, (AssetSize{400, 200}));

    json path = json::array();
    // The points run from 250 to just under 350 in steps of 0.002, so the path is long in count
    // but short in distance. Together with the enormous brush this tests that the call finishes;
    // the reply shows the brush size saturated at the largest 64-bit integer.
    for (int i = 0; i < 50000; ++i) path.push_back({250 + i * 0.002, 100});
    EXPECT_EQ(ok("clone_heal", {{"document", "doc"}, {"layer_id", d.photo.id}, {"mode", "clone"},
                                {"source", {50, 100}}, {"path", path}, {"brush_size", 1e300}}),
              "Cloned along 50000 points (brush 9223372036854775807). Render a preview to inspect.");
    EXPECT_EQ(assetPixels("doc").width, 400);
}

TEST_F(ImageToolsE2E, CloneHealReadsItsArgumentsInOrder) {
    const PhotoDocument d = writePhoto("doc", redBlue());
    const std::string sourceMessage = "source is [x,y] in image pixels (top-down)";
    const std::string pathMessage = "path is [[x,y],\u2026] destination points in image pixels (top-down)";
    // Each row spoils just one of the two arguments, and a null json marks one that is left out
    // altogether. A flat list such as [1, 2] fails as a path, while a list of arrays with a bad
    // entry gets the message about its points. Unlike set_adjustments, a number written as text is
    // refused.
    struct Case {
        json source, path;
        std::string message;
    } cases[] = {
        {json::array({10}), json::array({{1, 2}}), sourceMessage},
        {"10,10", json::array({{1, 2}}), sourceMessage},
        {json(), json::array({{1, 2}}), "source is required \u2014 [x,y] in image pixels (top-down)"},
        {json::array({10, 10}), json::array(), pathMessage},
        {json::array({10, 10}), json::array({1, 2}), pathMessage},
        {json::array({10, 10}), json(), "path is required \u2014 [[x,y],\u2026] destination points in image pixels (top-down)"},
        {json::array({10, 10}), json::array({{1, 2, 3}}), "path points are [x,y] pairs"},
        {json::array({10, 10}), json::array({{1, 2}, {"1", 2}}), "path points are [x,y] pairs"},
    };
    for (const Case& c : cases) {
        json arguments = {{"document", "doc"}, {"layer_id", d.photo.id}};
        // Null is skipped instead of sent, so the server sees an absent argument and answers "is
        // required".
        if (!c.source.is_null()) arguments["source"] = c.source;
        if (!c.path.is_null()) arguments["path"] = c.path;
        EXPECT_EQ(refused("clone_heal", "doc", arguments), c.message) << arguments.dump();
    }
}

// ---- apply_perspective -----------------------------------------------------------

Bitmap checkerboard(int side, int cell) {
    // Integer division gives the cell's column and row, and the parity of their sum picks the
    // shade. The cell at the top left is dark, 20.
    return picture(side, side, [&](int x, int y) {
        const int v = (x / cell + y / cell) % 2 ? 230 : 20;
        return Rgb{v, v, v};
    });
}

// The corners come row by row: top left, top right, bottom left, bottom right. Listing them around
// the outline instead would swap the bottom two and twist the quadrilateral. The mode is left out,
// so callers that need "correct" add it themselves.
json cornerArguments(const std::string& id, std::array<std::array<double, 2>, 4> c) {
    return {{"document", "doc"}, {"layer_id", id}, {"top_left", c[0]}, {"top_right", c[1]}, {"bottom_left", c[2]},
            {"bottom_right", c[3]}};
}

TEST_F(ImageToolsE2E, PerspectiveWarpsAndCorrectionUndoesIt) {
    const Bitmap board = checkerboard(64, 8);
    const PhotoDocument d = writePhoto("doc", board);
    const std::array<std::array<double, 2>, 4> upright{{{0, 0}, {64, 0}, {0, 64}, {64, 64}}};

    // Leaving out the mode means "apply", as the reply shows. The corners are the picture's own,
    // so nothing moves and the pixels must match exactly, without any softening from resampling.
    EXPECT_EQ(ok("apply_perspective", cornerArguments(d.photo.id, upright)),
              "Perspective apply applied (pixels now 64x64)");
    EXPECT_EQ(assetPixels("doc").pixels, board.pixels);

    // A keystone, then its correction.
    const std::array<std::array<double, 2>, 4> keystone{{{8, 0}, {56, 0}, {0, 64}, {64, 64}}};
    json warp = cornerArguments(d.photo.id, keystone);
    warp["mode"] = 7;
    EXPECT_EQ(refused("apply_perspective", "doc", warp), "mode must be one of: apply, correct (got 7)");
    warp["mode"] = "apply";
    EXPECT_EQ(ok("apply_perspective", warp), "Perspective apply applied (pixels now 64x64)");
    EXPECT_NE(assetPixels("doc").pixels, board.pixels);
    // The correction is given the same corners the warp used and maps that quadrilateral back to a
    // rectangle. Its width is the bottom edge, 64, since the top is only 48. Its height is the
    // square root of 8² + 64², about 64.5, rounded up to 65.
    json correct = cornerArguments(d.photo.id, keystone);
    correct["mode"] = "correct";
    // The rectangle takes the longer of each pair of opposite edges: the
    // slanted left edge is 64.5 px long.
    EXPECT_EQ(ok("apply_perspective", correct), "Perspective correct applied (pixels now 64x65)");

    const Bitmap back = assetPixels("doc");
    // The loop below indexes rows by this size, so a wrong size has to end the test here.
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 65);
    // Two resamplings soften the cell edges; inside the cells the board is back.
    double error = 0;
    int compared = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Skips the outermost ring of each 8 x 8 cell, where resampling blends in the
            // neighbouring shade. That leaves 6 x 6 pixels in each of the 64 cells.
            if (x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7) continue;
            ++compared;
            // Scales the row's centre from 64 to 64.5 and adds half a pixel. Row 10 becomes 10.5 *
            // 64.5 / 64 + 0.5, about 11.08, so it is compared with row 11. The min keeps the index
            // within the 65 rows.
            const int row = std::min(64, static_cast<int>((y + 0.5) * 64.5 / 64 + 0.5));
            error += std::abs(static_cast<int>(back.at(x, row)[0]) - static_cast<int>(board.at(x, y)[0]));
        }
    // The two shades are 210 apart, so a mean error below 8 allows for soft edges but not for
    // cells that moved or swapped shades.
    EXPECT_LT(error / compared, 8) << "mean error inside the cells";
}

TEST_F(ImageToolsE2E, PerspectiveRefusesBadCornersAndResultsItCannotStore) {
    const PhotoDocument d = writePhoto("doc", checkerboard(64, 8));
    json arguments = {{"document", "doc"}, {"layer_id", d.photo.id}, {"top_left", {0, 0}}, {"top_right", {64, 0}},
                      {"bottom_left", {0, 64}}};
    EXPECT_EQ(refused("apply_perspective", "doc", arguments), "bottom_right is required \u2014 [x,y] in image pixels (top-down)");
    // bottom_right is still missing at this point, yet the reply is about top_right, so the
    // corners are checked in turn and the first bad one is reported.
    arguments["top_right"] = {64};
    EXPECT_EQ(refused("apply_perspective", "doc", arguments), "top_right is [x,y] in image pixels (top-down)");

    EXPECT_EQ(refused("apply_perspective", "doc", cornerArguments(d.photo.id, {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}})),
              "perspective result is empty \u2014 the four corners must enclose an area");
    // The limit must be checked on the size that the corners imply. They span 20000 pixels across,
    // although the picture itself is only 64 wide.
    EXPECT_EQ(refused("apply_perspective", "doc",
                      cornerArguments(d.photo.id, {{{0, 0}, {20000, 10}, {0, 64}, {20000, 64}}})),
              "perspective result would be 20000x64 px \u2014 over the 16384 px a side an image layer can hold; bring "
              "the corners closer together");
    // The next call works.
    EXPECT_THAT(ok("apply_perspective", cornerArguments(d.photo.id, {{{0, 0}, {32, 0}, {0, 32}, {32, 32}}})),
                HasSubstr("pixels now"));
}

} // namespace
} // namespace corvane

// The layer-editing, mask and drawing tools driven through the built server,
// on documents written straight into the test workspace.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Arguments run x, y, width, height, with the rotation in degrees last. Whole transforms are
// compared against such values, so a field changed by accident also fails a test.
LayerTransform frame(double x, double y, double w, double h, double rotation = 0) {
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.rotation = rotation;
    return t;
}

// Every layer gets its own new id. Passing a layer to writeDocument copies it, so the local
// variable still holds the id and the original state for later comparisons.
Layer makeLayer(std::string name, LayerTransform transform, LayerContent content) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = transform;
    layer.content = std::move(content);
    return layer;
}

// The font and its size are fixed because the fit tests depend on them: the reply "font kept at
// 24" quotes this size.
Layer textLayer(std::string name, std::string copy, LayerTransform transform) {
    TextContent text;
    text.text = std::move(copy);
    text.fontFamily = "DejaVu Sans";
    text.fontSize = 24;
    return makeLayer(std::move(name), transform, text);
}

// A blue polygon with six sides gives the restyling test values that visibly differ from what it
// sets. The default frame serves tests in which position does not matter.
Layer shapeLayer(std::string name, LayerTransform transform = frame(10, 10, 100, 50)) {
    ShapeContent shape;
    shape.shapeType = ShapeType::polygon;
    shape.fillColor = ColorValue{0, 0, 1, 1};
    shape.sides = 6;
    return makeLayer(std::move(name), transform, shape);
}

// The asset id links the layer to a record made by asset(). Layers given the same id share one
// picture, which the removal tests rely on.
Layer imageLayer(std::string name, std::string assetId) {
    ImageContent image;
    image.assetId = std::move(assetId);
    image.shadow = LayerShadow{};
    return makeLayer(std::move(name), frame(0, 0, 64, 64), image);
}

Layer drawingLayer(std::string name) { return makeLayer(std::move(name), frame(0, 0, 50, 50), DrawingContent{}); }

// A group is a layer whose content is a list of layers. Child frames are in the same coordinates
// as the group's own frame, not relative to it.
Layer groupLayer(std::string name, LayerTransform transform, LayerList children) {
    return makeLayer(std::move(name), transform, std::move(children));
}

// The file name has to be the id plus ".png", since the removal tests look for exactly that file
// in the bundle's assets folder.
AssetReference asset(std::string id) {
    AssetReference a;
    a.id = id;
    a.filename = id + ".png";
    a.originalName = "photo.png";
    a.size = {64, 64};
    a.fileSize = 9;
    return a;
}

// Sets all four channels to 200, alpha included, which is valid premultiplied data because no
// colour exceeds its alpha. A failed encode yields an empty string, which then surfaces in the
// tool's reply.
std::string pngBase64(int width, int height) {
    Bitmap bitmap(width, height);
    for (auto& byte : bitmap.pixels) byte = 200;
    auto png = encodePng(bitmap, AlphaMode::premultiplied);
    return test::base64(png ? std::string(png->begin(), png->end()) : std::string());
}

// The id the adding tools print after "Added ... layer ".
std::string addedId(const std::string& reply) {
    // Takes the 36 characters after the first " layer ", the length of a UUID in text form. In
    // "Added drawing layer <id> (2 strokes)" that leaves out the trailing count.
    const std::string marker = " layer ";
    return reply.substr(reply.find(marker) + marker.size(), 36);
}

// Used to send ids in another case than the stored one. The cast to unsigned char is needed
// because tolower is undefined for negative char values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const Layer* findIn(const LayerList& layers, const std::string& id) {
    for (const Layer& layer : layers) {
        if (layer.id == id) return &layer;
        if (const auto* children = std::get_if<LayerList>(&layer.content))
            if (const Layer* found = findIn(*children, id)) return found;
    }
    return nullptr;
}

// The list runs from back to front: the last name belongs to the topmost layer.
std::vector<std::string> names(const LayerList& layers) {
    std::vector<std::string> out;
    for (const Layer& layer : layers) out.push_back(layer.name);
    return out;
}

// Throws if the layer is not a group. The result refers into the group, so a test that keeps it
// must first hold the layer in a variable and not take it from a temporary.
const LayerList& children(const Layer& group) { return std::get<LayerList>(group.content); }

// Hides the fixture's writeDocument behind one that takes layers, asset records and payloads. It
// puts them on a 400x300 canvas and writes the bundle without going through the server, so tests
// can start from states the tools themselves would not produce.
class LayerEditToolsE2E : public test::ServerFixture {
protected:
    void writeDocument(const std::string& name, LayerList layers, std::vector<AssetReference> assets = {},
                       std::map<std::string, std::string> payloads = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        contents.project.assets = std::move(assets);
        // Payloads are plain strings, and several tests store text such as "png-bytes" that is no
        // picture at all. That works as long as the tool under test does not decode the asset.
        contents.assetPayloads = std::move(payloads);
        ServerFixture::writeDocument(name, contents);
    }
};

// ---- set_layer_transform ---------------------------------------------------

TEST_F(LayerEditToolsE2E, SetLayerTransformPatchesOnlyTheGivenFields) {
    // The odd position and the rotation of 15 are there so that a patch which reset an omitted
    // field to a default would show.
    Layer shape = shapeLayer("Box", frame(30, 40, 100, 50, 15));
    writeDocument("doc", {shape});

    // The id goes in as lower case and comes back in its stored form, so lookup ignores case while
    // replies quote the document.
    EXPECT_EQ(ok("set_layer_transform", {{"document", "doc"}, {"layer_id", lower(shape.id)}, {"frame", {{"x", 10}}}}),
              "Updated transform of " + shape.id);
    EXPECT_EQ(readDocument("doc").project.layers[0].transform, frame(10, 40, 100, 50, 15));

    // Sizes are not bounded here; a zero width is stored as given.
    ok("set_layer_transform", {{"document", "doc"}, {"layer_id", shape.id}, {"frame", {{"width", 0}, {"y", "7"}}}});
    EXPECT_EQ(readDocument("doc").project.layers[0].transform, frame(10, 7, 0, 50, 15));

    // A frame that is not an object gets the same message as one that is absent.
    EXPECT_EQ(refused("set_layer_transform", "doc", {{"document", "doc"}, {"layer_id", shape.id}, {"frame", "x=1"}}),
              "frame is required");
    EXPECT_EQ(refused("set_layer_transform", "doc", {{"document", "doc"}, {"layer_id", shape.id}}),
              "frame is required");
    const std::string missing = makeUuid();
    EXPECT_EQ(refused("set_layer_transform", "doc",
                      {{"document", "doc"}, {"layer_id", missing}, {"frame", {{"x", 1}}}}),
              "No layer " + missing + " in doc");
    // There is no such document to compare before and after, so this uses the plain call and
    // checks only the start of the message.
    EXPECT_THAT(call("set_layer_transform", {{"document", "nowhere"}, {"layer_id", shape.id}, {"frame", {{"x", 1}}}})
                    .text,
                StartsWith("No document at nowhere. "));
}

TEST_F(LayerEditToolsE2E, RotatedGroupCarriesItsChildren) {
    // Group centre (100, 50); the child's centre sits 50 px right of it.
    Layer child = shapeLayer("Child", frame(130, 40, 40, 20, 5));
    // Both the nested group and this child have their centre at (100, 50), the pivot of the
    // rotation. Turning them changes their angle but not their position, which separates the two
    // effects.
    Layer inner = shapeLayer("Inner", frame(90, 45, 20, 10));
    Layer nested = groupLayer("Nested", frame(80, 40, 40, 20), {inner});
    Layer group = groupLayer("Group", frame(0, 0, 200, 100), {child, nested});
    writeDocument("doc", {group});

    // Only the group's rotation is patched. The children have to be rewritten with it, because
    // their stored frames do not depend on the group's.
    ok("set_layer_transform", {{"document", "doc"}, {"layer_id", group.id}, {"frame", {{"rotation", 30}}}});
    const Layer saved = readDocument("doc").project.layers[0];
    EXPECT_EQ(saved.transform, frame(0, 0, 200, 100, 30));
    const LayerTransform& moved = children(saved)[0].transform;
    const double a = 30 * std::numbers::pi / 180;
    // With the offset (50, 0) and 30 degrees, the child's centre moves to about (143.3, 25). A
    // positive angle lowers y here, hence the minus sign in the next check.
    EXPECT_NEAR(moved.x + moved.width / 2, 100 + 50 * std::cos(a), 1e-9);
    EXPECT_NEAR(moved.y + moved.height / 2, 50 - 50 * std::sin(a), 1e-9);
    EXPECT_DOUBLE_EQ(moved.width, 40);
    // The group's turn is added to the child's own angle: 5 + 30 = 35. The size stays the same.
    EXPECT_DOUBLE_EQ(moved.rotation, 35);
    // A nested group and its own child stay centred on the pivot and turn too.
    const Layer& savedNested = children(saved)[1];
    EXPECT_DOUBLE_EQ(savedNested.transform.rotation, 30);
    EXPECT_DOUBLE_EQ(children(savedNested)[0].transform.rotation, 30);
    EXPECT_NEAR(children(savedNested)[0].transform.x, 90, 1e-9);
}

// Children scale about the group's centre, and that centre moves when only the width changes,
// because x stays at 0. Both effects enter the expected position.
TEST_F(LayerEditToolsE2E, ResizedGroupScalesItsChildren) {
    Layer child = shapeLayer("Child", frame(130, 40, 40, 20));
    Layer group = groupLayer("Group", frame(0, 0, 200, 100), {child});
    writeDocument("doc", {group});

    // Widening from 200 to 400 doubles horizontal sizes and moves the centre from x = 100 to x =
    // 200.
    EXPECT_EQ(ok("set_layer_props", {{"document", "doc"}, {"layer_id", group.id}, {"frame", {{"width", 400}}}}),
              "Updated " + group.id + " \u2014 frame now 0,0 400x100");
    const LayerTransform t = children(readDocument("doc").project.layers[0])[0].transform;
    EXPECT_DOUBLE_EQ(t.width, 80);
    // The child's centre was 50 px right of the old centre, so it must now be 100 px right of the
    // new one, at x = 300. With a width of 80 that puts its left edge at 260.
    EXPECT_DOUBLE_EQ(t.x + t.width / 2 - 200, 2 * 50);  // distance from the group's centre doubled
    EXPECT_DOUBLE_EQ(t.height, 20);
}

// ---- set_layer_props --------------------------------------------------------

TEST_F(LayerEditToolsE2E, SetLayerPropsPatchesCommonFieldsAnywhereInTheTree) {
    Layer shape = shapeLayer("Box");
    Layer group = groupLayer("Group", frame(0, 0, 200, 200), {shape});
    writeDocument("doc", {group});

    struct Case {
        json value;
        float stored;
    };
    // Opacity is clamped to the range 0 to 1 and not refused: 1.7 becomes 1 and -0.2 becomes 0.
    // The string "0.5" is read as a number.
    for (const Case& c : {Case{1.7, 1.0f}, Case{-0.2, 0.0f}, Case{0.85, 0.85f}, Case{"0.5", 0.5f}}) {
        ok("set_layer_props", {{"document", "doc"}, {"layer_id", shape.id}, {"opacity", c.value}});
        EXPECT_EQ(children(readDocument("doc").project.layers[0])[0].opacity, c.stored) << c.value;
    }
    // Several fields go in one call on a layer inside a group. The reply carries no frame part
    // because no frame was passed.
    EXPECT_EQ(ok("set_layer_props", {{"document", "doc"},
                                     {"layer_id", lower(shape.id)},
                                     {"visible", false},
                                     {"name", "Renamed"},
                                     {"blend_mode", "screen"}}),
              "Updated " + shape.id);
    // Keeps the group in a variable, since the child below is a reference into it.
    const Layer outer = readDocument("doc").project.layers[0];
    const Layer& saved = children(outer)[0];
    EXPECT_FALSE(saved.visible);
    EXPECT_EQ(saved.name, "Renamed");
    EXPECT_EQ(saved.blendMode, BlendMode::screen);
    // The enclosing group must keep its own name and frame, which shows that the patch reached the
    // child and nothing above it.
    EXPECT_EQ(outer.name, "Group");
    EXPECT_EQ(outer.transform, group.transform);
}

// When a call contains more than one mistake, the order of the checks decides which message comes
// back, so several cases combine two problems. The document holds one layer of each kind because
// the checks depend on it.
TEST_F(LayerEditToolsE2E, SetLayerPropsRefusalsComeInOrderAndWriteNothing) {
    Layer shape = shapeLayer("Box");
    Layer text = textLayer("Title", "Hi", frame(0, 0, 300, 100));
    Layer image = imageLayer("Photo", "A1");
    Layer drawing = drawingLayer("Doodle");
    Layer group = groupLayer("Group", frame(0, 0, 10, 10), {});
    writeDocument("doc", {shape, text, image, drawing, group}, {asset("A1")}, {{"A1", "png-bytes"}});
    // The refusal starts with the name of the offending key, so the cases put "fill" or "sides" in
    // front of this shared ending.
    const std::string notApplicable =
        " does not apply to this layer \u2014 it is neither a text nor a shape layer. Only opacity, visible, name, "
        "blend_mode and frame do.";

    struct Case {
        std::string layer;
        json arguments;
        std::string message;
    };
    const std::string missing = makeUuid();
    // An unknown layer is reported before a bad blend mode, and a bad colour before a bad blend
    // mode too. The case with opacity 0.3 pairs a valid value with an invalid one, which must not
    // be half applied. For the drawing layer the message names sides and passes over stroke_width.
    // A null shadow on a group is refused as well, so null does not count as absent here.
    const std::vector<Case> cases = {
        {missing, {{"blend_mode", "Multiply"}}, "No layer " + missing + " in doc"},
        {shape.id, {{"fill", "#12"}, {"blend_mode", "Multiply"}}, "color must be #RRGGBB or #RRGGBBAA, got '#12'"},
        {shape.id,
         {{"opacity", 0.3}, {"blend_mode", "Multiply"}},
         "unknown blend_mode 'Multiply'. Valid: normal, multiply, screen, overlay, darken, lighten, colorDodge, "
         "colorBurn, softLight, hardLight, difference, exclusion, hue, saturation"},
        {text.id, {{"weight", "fat"}}, "weight must be one of: ultraLight, thin, light, regular, medium, semibold, bold, "
                                       "heavy, black"},
        {text.id, {{"fit", "GROW"}}, "fit must be shrink, grow or none"},
        {image.id, {{"fill", "#FF0000"}}, "fill" + notApplicable},
        {drawing.id, {{"stroke_width", 3}, {"sides", 5}}, "sides" + notApplicable},
        {image.id, {{"shadow", "soft"}}, "shadow must be true, false, or {blur, offset_x, offset_y, opacity, color}"},
        {text.id, {{"shadow", true}}, "shadow applies to shape and image layers; text has its own text shadow effect."},
        {drawing.id, {{"shadow", true}}, "shadow applies to shape and image layers only."},
        {group.id, {{"shadow", nullptr}}, "shadow applies to shape and image layers only."},
    };
    for (const Case& c : cases) {
        json arguments = c.arguments;
        arguments["document"] = "doc";
        arguments["layer_id"] = c.layer;
        EXPECT_EQ(refused("set_layer_props", "doc", arguments), c.message) << arguments.dump();
    }
    // Keys a layer kind does not use are ignored without a word.
    ok("set_layer_props", {{"document", "doc"}, {"layer_id", image.id}, {"color", "#FF0000"}, {"stroke_width", 3}});
    // The whole layer is compared, so an ignored key may not leave a trace in any field. Index 2
    // is the image layer in the order written above.
    EXPECT_EQ(readDocument("doc").project.layers[2], image);
}

TEST_F(LayerEditToolsE2E, SetLayerPropsRestylesShapes) {
    Layer shape = shapeLayer("Box");
    // A gradient is set first so that the test can see a plain colour remove it; otherwise the
    // gradient check below would pass without proving anything.
    std::get<ShapeContent>(shape.content).fillGradient = GradientFill{};
    writeDocument("doc", {shape});

    // A shape takes color as its fill when fill is absent. Out-of-range numbers are raised to the
    // nearest valid value: a stroke width of -4 becomes 0 and 2 sides become 3.
    ok("set_layer_props", {{"document", "doc"},
                           {"layer_id", shape.id},
                           {"color", "#FF0000"},
                           {"stroke", "#00FF0080"},
                           {"stroke_width", -4},
                           {"corner_radius", 6.5},
                           {"sides", 2},
                           {"shadow", true}});
    const auto s = std::get<ShapeContent>(readDocument("doc").project.layers[0].content);
    EXPECT_EQ(s.fillColor, (ColorValue{1, 0, 0, 1}));
    EXPECT_FALSE(s.fillGradient.has_value());
    // The last two hex digits are alpha: 80 in hex is 128, stored as 128/255, or about 0.502.
    EXPECT_EQ(s.strokeColor, (ColorValue{0, 1, 0, 128.0f / 255}));
    EXPECT_EQ(s.strokeWidth, 0);
    EXPECT_EQ(s.cornerRadius, 6.5f);
    EXPECT_EQ(s.sides, 3);
    ASSERT_TRUE(s.shadow.has_value());
    // A shadow of true takes the default shadow, with radius 24 and a vertical offset of 12.
    EXPECT_EQ(s.shadow->radius, 24);
    EXPECT_EQ(s.shadow->offsetY, 12);

    // fill wins over color.
    ok("set_layer_props", {{"document", "doc"},
                           {"layer_id", shape.id},
                           {"fill", "#0000FF"},
                           {"color", "#FF0000"},
                           {"shadow", false}});
    const auto t = std::get<ShapeContent>(readDocument("doc").project.layers[0].content);
    // The first call left the fill red, so finding blue shows that fill was applied and that color
    // did not overwrite it.
    EXPECT_EQ(t.fillColor, (ColorValue{0, 0, 1, 1}));
    // The second call does not mention sides, so the value raised to 3 earlier must still be
    // there.
    EXPECT_EQ(t.sides, 3);
    EXPECT_FALSE(t.shadow.has_value());
}

TEST_F(LayerEditToolsE2E, SetLayerPropsSetsAndRemovesImageShadows) {
    Layer image = imageLayer("Photo", "A1");
    writeDocument("doc", {image}, {asset("A1")}, {{"A1", "png-bytes"}});
    // An object describes the shadow in detail. A negative blur is raised to 0, and the short key
    // x is accepted for the horizontal offset.
    ok("set_layer_props", {{"document", "doc"}, {"layer_id", image.id}, {"shadow", {{"blur", -3}, {"x", 4}}}});
    auto shadow = std::get<ImageContent>(readDocument("doc").project.layers[0].content).shadow;
    ASSERT_TRUE(shadow.has_value());
    EXPECT_EQ(shadow->radius, 0);
    EXPECT_EQ(shadow->offsetX, 4);
    // A value of false removes the shadow entirely instead of storing one that is disabled.
    ok("set_layer_props", {{"document", "doc"}, {"layer_id", image.id}, {"shadow", false}});
    EXPECT_FALSE(std::get<ImageContent>(readDocument("doc").project.layers[0].content).shadow.has_value());
}

TEST_F(LayerEditToolsE2E, SetLayerPropsEditsTextAndReportsFit) {
    // The first layer has ample room and must give replies without a warning. The second does not
    // fit, so the two together show that the warning depends on the text and its frame.
    Layer fitting = textLayer("Title", "Hello", frame(0, 0, 300, 100));
    // Far too much copy for its frame.
    Layer crowded = textLayer("Body", "many words of copy that will not fit in this frame at all", frame(0, 0, 160, 30));
    writeDocument("doc", {fitting, crowded});
    const std::string overflow =
        "\nWARNING: text overflows the frame \u2014 lines beyond it are dropped. Enlarge the frame or reduce font_size "
        "(see measure_text).";

    // Text, size and colour change in one call and the result still fits 300x100, so the whole
    // reply is the plain first line.
    EXPECT_EQ(ok("set_layer_props", {{"document", "doc"},
                                     {"layer_id", fitting.id},
                                     {"text", "Bye"},
                                     {"font_size", 30},
                                     {"color", "#FF0000"}}),
              "Updated " + fitting.id);
    const auto t = std::get<TextContent>(readDocument("doc").project.layers[0].content);
    EXPECT_EQ(t.text, "Bye");
    EXPECT_EQ(t.fontSize, 30);
    EXPECT_EQ(t.color, (ColorValue{1, 0, 0, 1}));

    // Overflow is reported on every call on the layer, whatever it changed.
    EXPECT_EQ(ok("set_layer_props", {{"document", "doc"}, {"layer_id", crowded.id}, {"opacity", 0.5}}),
              "Updated " + crowded.id + overflow);

    // "grow" raises the frame; the frame piece shows it before growing.
    std::string grown = ok("set_layer_props", {{"document", "doc"},
                                               {"layer_id", crowded.id},
                                               {"frame", {{"x", 5.9}}},
                                               {"fit", "grow"}});
    // The x value 5.9 is printed as 5. The frame part still says 160x30 although the first part
    // reports a greater height, because it describes the frame before growing.
    EXPECT_THAT(grown, StartsWith("Updated " + crowded.id + "\nFrame grown 30 \u2192 "));
    EXPECT_THAT(grown, HasSubstr("px tall to fit the text (font kept at 24). \u2014 frame now 5,0 160x30"));
    // Growing resolves the overflow, so the warning that this layer produced one call earlier must
    // be gone.
    EXPECT_THAT(grown, ::testing::Not(HasSubstr("WARNING")));
    EXPECT_GT(readDocument("doc").project.layers[1].transform.height, 30);

    // An unknown font family is not refused. The call succeeds and the reply warns that another
    // font will be used for rendering.
    EXPECT_EQ(ok("set_layer_props", {{"document", "doc"}, {"layer_id", fitting.id}, {"font_family", "No Such Face"}}),
              "Updated " + fitting.id +
                  "\nWARNING: font 'No Such Face' is not installed \u2014 renders with the system font (see list_fonts).");
}

// ---- remove_layer -----------------------------------------------------------

TEST_F(LayerEditToolsE2E, RemoveLayerTakesSubtreesAndLeavesEmptyGroups) {
    Layer only = shapeLayer("Only");
    Layer holder = groupLayer("Holder", frame(0, 0, 10, 10), {only});
    Layer inner = shapeLayer("Inner");
    Layer doomed = groupLayer("Doomed", frame(0, 0, 10, 10), {inner});
    Layer keep = shapeLayer("Keep");
    writeDocument("doc", {holder, doomed, keep});

    EXPECT_EQ(ok("remove_layer", {{"document", "doc"}, {"layer_id", lower(doomed.id)}}), "Removed " + doomed.id);
    ok("remove_layer", {{"document", "doc"}, {"layer_id", only.id}});
    const LayerList layers = readDocument("doc").project.layers;
    EXPECT_EQ(names(layers), (std::vector<std::string>{"Holder", "Keep"}));
    // The emptied group must still hold a layer list; otherwise children() would throw.
    EXPECT_TRUE(children(layers[0]).empty());

    // This layer was never removed by its own id. That it can no longer be found shows that it
    // went together with its group.
    EXPECT_EQ(refused("remove_layer", "doc", {{"document", "doc"}, {"layer_id", inner.id}}),
              "No layer " + inner.id + " in doc");
}

// Two image layers share one asset, one at the top level and one inside a group. Whether the asset
// is still in use can therefore only be decided by looking through the whole tree.
TEST_F(LayerEditToolsE2E, RemoveLayerDropsAnAssetOnlyWithItsLastImageLayer) {
    Layer first = imageLayer("First", "A1");
    Layer second = imageLayer("Second", "A1");
    Layer other = imageLayer("Other", "B2");
    Layer group = groupLayer("Group", frame(0, 0, 64, 64), {second});
    writeDocument("doc", {first, group, other}, {asset("A1"), asset("B2")},
                  {{"A1", "a-bytes"}, {"B2", "b-bytes"}});

    // The remaining user of A1 sits inside the group. A search of the top level alone would miss
    // it and drop the asset too early.
    ok("remove_layer", {{"document", "doc"}, {"layer_id", first.id}});
    ProjectBundleIO::Contents contents = readDocument("doc");
    ASSERT_EQ(contents.project.assets.size(), 2u);
    EXPECT_EQ(contents.assetPayloads.at("A1"), "a-bytes");

    // Removing the group takes the asset's last user: record and bytes go together.
    ok("remove_layer", {{"document", "doc"}, {"layer_id", group.id}});
    // The second asset is the control: its record, payload and file must survive the cleanup of
    // the first.
    contents = readDocument("doc");
    ASSERT_EQ(contents.project.assets.size(), 1u);
    EXPECT_EQ(contents.project.assets[0].id, "B2");
    EXPECT_EQ(contents.assetPayloads.size(), 1u);
    EXPECT_FALSE(fs::exists(bundle("doc") / "assets" / "A1.png"));
    EXPECT_TRUE(fs::exists(bundle("doc") / "assets" / "B2.png"));
}

// ---- duplicate_layer ----------------------------------------------------------

TEST_F(LayerEditToolsE2E, DuplicateLayerCopiesAboveTheSourceWithOffset) {
    Layer below = shapeLayer("Below");
    Layer title = shapeLayer("Title", frame(10, 20, 100, 50, 15));
    // The mask and the lock are set so that the copy has something beyond the basic fields to
    // carry over, and the comparison of whole layers below covers both.
    title.mask = LayerMask{};
    title.locked = true;
    Layer above = shapeLayer("Above");
    Layer group = groupLayer("Group", frame(0, 0, 300, 300), {below, title, above});
    writeDocument("doc", {group});

    const std::string reply = ok("duplicate_layer", {{"document", "doc"}, {"layer_id", lower(title.id)}});
    const LayerList siblings = children(readDocument("doc").project.layers[0]);
    // The copy lands directly after its source, inside the same group, and not at the end of the
    // list.
    ASSERT_EQ(names(siblings), (std::vector<std::string>{"Below", "Title", "Title copy", "Above"}));
    const Layer& copy = siblings[2];
    EXPECT_EQ(reply, "Duplicated layer \u2192 " + copy.id + " ('Title copy', offset +20,+20)");
    // Without offsets in the call, 20 is added on both axes, so (10, 20) becomes (30, 40). Size
    // and rotation are kept.
    EXPECT_EQ(copy.transform, frame(30, 40, 100, 50, 15));
    // Parsing returns the id in its canonical upper-case form, so equality means that the new id
    // was already stored that way.
    EXPECT_EQ(parseUuid(copy.id), copy.id);
    EXPECT_NE(copy.id, title.id);
    // Starts from the source and replaces only what may differ: id, name and transform. Any other
    // difference in the copy makes the comparison fail.
    Layer expected = title;
    expected.id = copy.id;
    expected.name = "Title copy";
    expected.transform = copy.transform;
    EXPECT_EQ(copy, expected);

    // An explicit offset of 0 must not be taken for a missing one, which would move the copy by
    // 20.
    ok("duplicate_layer", {{"document", "doc"}, {"layer_id", below.id}, {"offset_x", 0}, {"offset_y", 0}});
    const Layer exact = children(readDocument("doc").project.layers[0])[1];
    EXPECT_EQ(exact.name, "Below copy");
    EXPECT_EQ(exact.transform, below.transform);

    // The fraction -5.7 is cut towards zero to -5 in the reply, and the string "9" is read as a
    // number.
    EXPECT_THAT(ok("duplicate_layer", {{"document", "doc"}, {"layer_id", above.id}, {"offset_x", -5.7}, {"offset_y", "9"}}),
                HasSubstr("('Above copy', offset +-5,+9)"));

    const std::string missing = makeUuid();
    EXPECT_EQ(refused("duplicate_layer", "doc", {{"document", "doc"}, {"layer_id", missing}}),
              "No layer " + missing + " in doc");
}

// Ids must be unique in a document, so copying a group has to give new ones to all its
// descendants. Their frames must also move, because child coordinates are not relative to the
// group.
TEST_F(LayerEditToolsE2E, DuplicatedGroupGetsFreshIdsAtEveryDepth) {
    Layer leaf = shapeLayer("Leaf", frame(20, 20, 10, 10));
    Layer inner = groupLayer("Inner", frame(10, 10, 40, 40), {leaf});
    Layer sibling = textLayer("Caption", "Hi", frame(60, 60, 30, 20));
    Layer group = groupLayer("Outer", frame(0, 0, 100, 100), {inner, sibling});
    writeDocument("doc", {group});

    ok("duplicate_layer", {{"document", "doc"}, {"layer_id", group.id}, {"offset_x", 7}, {"offset_y", -3}});
    const LayerList layers = readDocument("doc").project.layers;
    ASSERT_EQ(names(layers), (std::vector<std::string>{"Outer", "Outer copy"}));
    const Layer& copy = layers[1];
    EXPECT_EQ(copy.transform, frame(7, -3, 100, 100));

    std::set<std::string> ids;
    // Walks the original and the copy side by side. It is a std::function captured by reference so
    // that the lambda can call itself for the children.
    std::function<void(const Layer&, const Layer&)> compare = [&](const Layer& original, const Layer& duplicate) {
        EXPECT_NE(duplicate.id, original.id);
        EXPECT_EQ(parseUuid(duplicate.id), duplicate.id) << "not an upper-case UUID: " << duplicate.id;
        // The set collects ids from all depths, and insert reports false for one seen before, so
        // two copied layers with the same id are caught.
        EXPECT_TRUE(ids.insert(duplicate.id).second);
        // The same offset applies at each depth: the leaf at x = 20 must be found at 27, and its y
        // of 20 at 17.
        EXPECT_NEAR(duplicate.transform.x, original.transform.x + 7, 1e-9);
        EXPECT_NEAR(duplicate.transform.y, original.transform.y - 3, 1e-9);
        if (const auto* kids = std::get_if<LayerList>(&original.content)) {
            const auto& copies = children(duplicate);
            ASSERT_EQ(copies.size(), kids->size());
            for (std::size_t i = 0; i < kids->size(); ++i) compare((*kids)[i], copies[i]);
        }
    };
    compare(group, copy);
    EXPECT_EQ(children(copy)[0].name, "Inner");  // only the copied layer itself is renamed
    // Duplicating may not change the source in any way, including its nested layers.
    EXPECT_EQ(layers[0], group);
}

// ---- reorder_layer ------------------------------------------------------------

TEST_F(LayerEditToolsE2E, ReorderLayerMovesAmongSiblings) {
    const Layer a = shapeLayer("A"), b = shapeLayer("B"), c = shapeLayer("C"), d = shapeLayer("D");
    struct Case {
        std::string layer;
        json extra;
        std::vector<std::string> order;
    };
    // The expected lists run from back to front. For move_to_index the layer is taken out first: A
    // leaves B, C, D, and index 2 then puts it between C and D. Index -3 is raised to the start
    // and 99 is lowered to the end.
    const std::vector<Case> cases = {
        {b.id, {{"mode", "bring_to_front"}}, {"A", "C", "D", "B"}},
        {c.id, {{"mode", "send_to_back"}}, {"C", "A", "B", "D"}},
        {b.id, {{"mode", "move_above"}, {"target_layer", lower(c.id)}}, {"A", "C", "B", "D"}},
        {c.id, {{"mode", "move_below"}, {"target_layer", b.id}}, {"A", "C", "B", "D"}},
        {a.id, {{"mode", "move_above"}, {"target_layer", d.id}}, {"B", "C", "D", "A"}},
        {d.id, {{"mode", "move_to_index"}, {"index", -3}}, {"D", "A", "B", "C"}},
        {a.id, {{"mode", "move_to_index"}, {"index", 99}}, {"B", "C", "D", "A"}},
        {a.id, {{"mode", "move_to_index"}, {"index", 2}}, {"B", "C", "A", "D"}},
    };
    for (const Case& step : cases) {
        // Writes the starting order again for each case, so the cases do not build on one another
        // and may be added or moved freely.
        writeDocument("doc", {a, b, c, d});
        json arguments = step.extra;
        arguments["document"] = "doc";
        arguments["layer_id"] = lower(step.layer);
        // The layer id is sent in lower case and quoted in its stored form, together with the mode
        // exactly as it was passed.
        EXPECT_EQ(ok("reorder_layer", arguments),
                  "Reordered " + step.layer + " (" + step.extra["mode"].get<std::string>() + ")");
        EXPECT_EQ(names(readDocument("doc").project.layers), step.order) << arguments.dump();
    }
}

TEST_F(LayerEditToolsE2E, ReorderLayerStaysInsideTheGroupAndRefusesOthers) {
    const Layer x = shapeLayer("X"), y = shapeLayer("Y"), outside = shapeLayer("Outside");
    const Layer group = groupLayer("Group", frame(0, 0, 10, 10), {x, y});
    writeDocument("doc", {outside, group});

    // The front means the end of the layer's own group. The next checks show the top level
    // unchanged and only the two children swapped.
    ok("reorder_layer", {{"document", "doc"}, {"layer_id", x.id}, {"mode", "bring_to_front"}});
    const LayerList layers = readDocument("doc").project.layers;
    EXPECT_EQ(names(layers), (std::vector<std::string>{"Outside", "Group"}));
    EXPECT_EQ(names(children(layers[1])), (std::vector<std::string>{"Y", "X"}));

    const std::string missing = makeUuid();
    struct Case {
        std::string layer;
        json extra;
        std::string message;
    };
    const std::string sibling = "target_layer must be a SIBLING layer id (same group/top level)";
    // A target outside the group, the layer itself and a value that is no string share one
    // message. An index of 1.5 is refused and not cut to 1, and mode names are case-sensitive.
    // With both an unknown layer and an unknown mode, the layer is reported first.
    const std::vector<Case> cases = {
        {x.id, {{"mode", "move_above"}, {"target_layer", outside.id}}, sibling},
        {x.id, {{"mode", "move_below"}, {"target_layer", x.id}}, sibling},
        {x.id, {{"mode", "move_below"}, {"target_layer", 5}}, sibling},
        {x.id, {{"mode", "move_to_index"}, {"index", 1.5}}, "index must be an integer (got 1.5)"},
        {x.id, {{"mode", "Bring_To_Front"}}, "mode must be bring_to_front/send_to_back/move_above/move_below/move_to_index"},
        {missing, {{"mode", "sideways"}}, "No layer " + missing + " in doc"},
        {x.id, json::object(), "mode is required"},
    };
    for (const Case& step : cases) {
        json arguments = step.extra;
        arguments["document"] = "doc";
        arguments["layer_id"] = step.layer;
        EXPECT_EQ(refused("reorder_layer", "doc", arguments), step.message) << arguments.dump();
    }
}

// ---- set_layer_mask / clear_layer_mask --------------------------------------

struct Line {
    double left, right, y;
};

// Turns mask strokes into scan lines in their stored order. Along the way it checks that each has
// exactly two points at the same height, so the tests that use it need not repeat this.
std::vector<Line> lines(const LayerMask& mask) {
    std::vector<Line> out;
    for (const BrushStroke& stroke : mask.drawing.strokes) {
        EXPECT_EQ(stroke.points.size(), 2u);
        EXPECT_EQ(stroke.points[0].y, stroke.points[1].y);
        out.push_back({stroke.points[0].x, stroke.points[1].x, stroke.points[0].y});
    }
    return out;
}

// A mask is stored as brush strokes, so a rectangle becomes a stack of horizontal lines. They are
// half a brush apart, and this overlap leaves no gaps between them.
TEST_F(LayerEditToolsE2E, RectangleMaskHasOneStrokePerHalfBrush) {
    Layer target = shapeLayer("Target", frame(0, 0, 240, 120));
    Layer other = shapeLayer("Other");
    Layer group = groupLayer("Group", frame(0, 0, 240, 120), {target, other});
    writeDocument("doc", {group});

    // The mask goes to a layer inside a group, which lets the end of the test show that neither
    // the sibling nor the group received one.
    EXPECT_EQ(ok("set_layer_mask", {{"document", "doc"},
                                    {"layer_id", lower(target.id)},
                                    {"rect", {{"x", 0}, {"y", 0}, {"width", 240}, {"height", 120}}}}),
              "Masked " + target.id + " to a rectangle at (0,0,240,120)");
    const Layer outer = readDocument("doc").project.layers[0];
    const Layer& saved = children(outer)[0];
    ASSERT_TRUE(saved.mask.has_value());
    EXPECT_TRUE(saved.mask->isEnabled);
    EXPECT_FALSE(saved.mask->isInverted);
    const std::vector<Line> scan = lines(*saved.mask);
    // The brush is 10 wide, so lines are 5 apart. A height of 120 then gives 120 / 5 + 1 = 25
    // lines, with both the top and the bottom edge included.
    ASSERT_EQ(scan.size(), 25u);
    for (std::size_t i = 0; i < scan.size(); ++i) {
        EXPECT_EQ(scan[i].y, 5.0 * static_cast<double>(i));
        EXPECT_EQ(scan[i].left, 0);
        EXPECT_EQ(scan[i].right, 240);
    }
    std::set<std::string> ids;
    for (const BrushStroke& stroke : saved.mask->drawing.strokes) {
        EXPECT_EQ(stroke.brushSize, 10);
        // White strokes at full opacity, hardness and pressure mark the visible part of the layer
        // completely, with no soft edge.
        EXPECT_EQ(stroke.color, (ColorValue{1, 1, 1, 1}));
        EXPECT_EQ(stroke.brushType, BrushType::round);
        EXPECT_EQ(stroke.opacity, 1);
        EXPECT_EQ(stroke.hardness, 1);
        EXPECT_EQ(stroke.points[0].pressure, 1);
        EXPECT_TRUE(ids.insert(stroke.id).second);
    }
    EXPECT_EQ(children(outer)[1], other);
    EXPECT_FALSE(outer.mask.has_value());
}

TEST_F(LayerEditToolsE2E, EllipseMaskSkipsItsPolesAndSmallMasksUseTheBrushFloor) {
    Layer target = shapeLayer("Target", frame(0, 0, 240, 120));
    writeDocument("doc", {target});

    ok("set_layer_mask", {{"document", "doc"},
                          {"layer_id", target.id},
                          {"shape", "ellipse"},
                          {"rect", {{"width", 240}, {"height", 120}}}});
    std::vector<Line> scan = lines(*readDocument("doc").project.layers[0].mask);
    // The same 25 heights as for the rectangle, less the top and bottom ones, where the ellipse
    // has no width. Lines therefore run from y = 5 to y = 115.
    ASSERT_EQ(scan.size(), 23u);
    EXPECT_EQ(scan.front().y, 5);
    EXPECT_EQ(scan.back().y, 115);
    EXPECT_EQ(scan[11].y, 60);
    // Index 11 is at y = 5 + 11 * 5 = 60, the centre line, which spans the full width.
    EXPECT_EQ(scan[11].left, 0);
    EXPECT_EQ(scan[11].right, 240);
    // A line 5 px below the top: t = -55/60, half width 120 * sqrt(1 - t^2).
    EXPECT_NEAR(scan[0].left, 120 - 120 * std::sqrt(1 - (55.0 / 60) * (55.0 / 60)), 1e-9);

    // Replaces the ellipse set before. Without a shape argument the mask is a rectangle, so the
    // earlier choice is not remembered. The rectangle may start outside the layer, here at y = -5.
    EXPECT_EQ(ok("set_layer_mask", {{"document", "doc"},
                                    {"layer_id", target.id},
                                    {"invert", true},
                                    {"rect", {{"x", 10.9}, {"y", -5}, {"width", 40}, {"height", 40}}}}),
              "Masked " + target.id + " to a rectangle at (10,-5,40,40), inverted");
    const LayerMask small = *readDocument("doc").project.layers[0].mask;
    EXPECT_TRUE(small.isInverted);
    // A small area would call for a very thin brush, so its size does not go below 8. Lines are
    // then 4 apart, and a height of 40 gives 11 of them.
    EXPECT_EQ(small.drawing.strokes[0].brushSize, 8);
    scan = lines(small);
    ASSERT_EQ(scan.size(), 11u);  // y = -5, -1, ..., 35: a rectangle
    EXPECT_EQ(scan[10].y, 35);
    // The reply shows x as 10, but the strokes keep the fraction: 10.9 + 40 = 50.9.
    EXPECT_DOUBLE_EQ(scan[0].right, 50.9);

    // The string "false" is accepted as a boolean, while "yes" below is refused and not guessed
    // at.
    ok("set_layer_mask", {{"document", "doc"}, {"layer_id", target.id}, {"invert", "false"}, {"rect", {{"width", 40}, {"height", 40}}}});
    EXPECT_FALSE(readDocument("doc").project.layers[0].mask->isInverted);
    EXPECT_EQ(refused("set_layer_mask", "doc",
                      {{"document", "doc"}, {"layer_id", target.id}, {"invert", "yes"}, {"rect", {{"width", 40}, {"height", 40}}}}),
              "invert must be a boolean (got \"yes\")");
}

TEST_F(LayerEditToolsE2E, MaskRefusalsAndClearing) {
    Layer target = shapeLayer("Target");
    Layer plain = shapeLayer("Plain");
    // Starts with a mask so that the clearing at the end has something to remove; the other layer
    // has none.
    target.mask = LayerMask{};
    writeDocument("doc", {target, plain});
    const std::string rect = "rect{x,y,width,height} in layer-local coordinates is required";
    const std::string missing = makeUuid();

    // A zero width, a missing height and an array in place of an object all count as no usable
    // rectangle and get the same message.
    for (const json& bad : {json{{"width", 0}, {"height", 10}}, json{{"width", 10}}, json::array({10, 10})}) {
        EXPECT_EQ(refused("set_layer_mask", "doc", {{"document", "doc"}, {"layer_id", target.id}, {"rect", bad}}), rect)
            << bad.dump();
    }
    EXPECT_EQ(refused("set_layer_mask", "doc",
                      {{"document", "doc"}, {"layer_id", missing}, {"rect", {{"width", 10}, {"height", 10}}}}),
              "No layer " + missing + " in doc");
    // Scan lines grow with height over the brush: a sliver a million pixels tall is refused, not built.
    EXPECT_THAT(refused("set_layer_mask", "doc",
                        {{"document", "doc"}, {"layer_id", target.id}, {"rect", {{"width", 10}, {"height", 1e6}}}}),
                StartsWith("rect is too tall for a stroke mask"));
    // A tall but acceptable case: the narrow width keeps the brush at its minimum of 8, so 1000 /
    // 4 + 1 = 251 strokes are stored. At a million pixels it would be 250001.
    ok("set_layer_mask", {{"document", "doc"}, {"layer_id", target.id}, {"rect", {{"width", 10}, {"height", 1000}}}});
    EXPECT_EQ(readDocument("doc").project.layers[0].mask->drawing.strokes.size(), 251u);

    EXPECT_EQ(ok("clear_layer_mask", {{"document", "doc"}, {"layer_id", lower(target.id)}}), "Mask cleared on " + target.id);
    // Clearing a layer without a mask succeeds and leaves it unchanged, so callers need not check
    // first.
    EXPECT_EQ(ok("clear_layer_mask", {{"document", "doc"}, {"layer_id", plain.id}}), "Mask cleared on " + plain.id);
    const LayerList layers = readDocument("doc").project.layers;
    EXPECT_FALSE(layers[0].mask.has_value());
    EXPECT_EQ(layers[1], plain);
    EXPECT_EQ(refused("clear_layer_mask", "doc", {{"document", "doc"}, {"layer_id", missing}}),
              "No layer " + missing + " in doc");
    EXPECT_EQ(refused("clear_layer_mask", "doc", {{"document", "doc"}}), "layer_id is required");
}

// ---- add_drawing_layer --------------------------------------------------------

TEST_F(LayerEditToolsE2E, AddDrawingLayerAppendsStrokesOnTop) {
    // One layer already exists, so the test can tell that new drawings are added after it, in
    // front of it.
    writeDocument("doc", {shapeLayer("Base")});
    const std::string reply =
        ok("add_drawing_layer",
           {{"document", "doc"},
            {"frame", {{"x", 5}, {"y", 6}, {"width", 100}, {"height", 80}}},
            {"strokes",
             {{{"points", {{0, 0}, {10.5, 20}}}},
              {{"points", {{1, 2}, {3, 4}, {5, 6}}}, {"color", "#FF000080"}, {"size", 3}, {"opacity", 2}, {"hardness", 0}}}}});
    const LayerList layers = readDocument("doc").project.layers;
    ASSERT_EQ(layers.size(), 2u);
    const Layer& added = layers[1];
    EXPECT_EQ(reply, "Added drawing layer " + added.id + " (2 strokes)");
    // No name was given, so the layer is called "Drawing".
    EXPECT_EQ(added.name, "Drawing");
    EXPECT_EQ(added.transform, frame(5, 6, 100, 80));
    EXPECT_TRUE(added.visible);
    EXPECT_FALSE(added.mask.has_value());
    const auto& strokes = std::get<DrawingContent>(added.content).strokes;
    ASSERT_EQ(strokes.size(), 2u);
    // Points are given as x and y only; the third value is the pressure, stored as 1.
    EXPECT_EQ(strokes[0].points, (std::vector<StrokePoint>{{0, 0, 1}, {10.5, 20, 1}}));
    // The first stroke sets nothing but its points and so shows the defaults: opaque black, size
    // 10, opacity 1 and hardness 0.8. The second sets them all.
    EXPECT_EQ(strokes[0].color, (ColorValue{0, 0, 0, 1}));
    EXPECT_EQ(strokes[0].brushSize, 10);
    EXPECT_EQ(strokes[0].opacity, 1);
    EXPECT_EQ(strokes[0].hardness, 0.8f);
    EXPECT_EQ(strokes[1].color, (ColorValue{1, 0, 0, 128.0f / 255}));
    EXPECT_EQ(strokes[1].brushSize, 3);
    EXPECT_EQ(strokes[1].opacity, 2);  // stored as given
    // A hardness of 0 is a real value and must not be replaced by the default of 0.8.
    EXPECT_EQ(strokes[1].hardness, 0);
    EXPECT_NE(strokes[0].id, strokes[1].id);

    // The frame has no position and the stroke no settings, the least that the tool accepts here.
    ok("add_drawing_layer", {{"document", "doc"},
                             {"name", "Scribble"},
                             {"frame", {{"width", 1}, {"height", 1}}},
                             {"strokes", {{{"points", {{0, 0}, {1, 1}}}}}}});
    EXPECT_EQ(names(readDocument("doc").project.layers), (std::vector<std::string>{"Base", "Drawing", "Scribble"}));
}

TEST_F(LayerEditToolsE2E, AddDrawingLayerRefusesBadStrokesInArgumentOrder) {
    writeDocument("doc", {shapeLayer("Base")});
    const json goodFrame = {{"width", 10}, {"height", 10}};
    const json goodStroke = {{"points", {{0, 0}, {1, 1}}}};
    const std::string strokes = "strokes (array of {points, color, size}) is required";
    const std::string needs = "each stroke needs >= 2 [x,y] points (layer-local, top-down)";
    const std::string pairs = "points are [x,y] pairs";
    struct Case {
        json strokes;
        json frame;
        std::string message;
    };
    // A list that is empty or contains something other than an object fails as a whole. Points are
    // checked before the colour, so the stroke with only a colour is told about its points. An
    // entry that is no array fails the check for two points, while one with three numbers, or with
    // "2" as a string, fails the check for pairs. Coordinates are thus stricter than frame values,
    // where strings are accepted.
    const std::vector<Case> cases = {
        {json::array(), goodFrame, strokes},
        {json{goodStroke, 5}, goodFrame, strokes},
        {json{{{"points", {{0, 0}}}}}, goodFrame, needs},
        {json{{{"points", {{0, 0}, 5}}}}, goodFrame, needs},
        {json{goodStroke, {{"color", "#000"}}}, goodFrame, needs},
        {json{{{"points", {{0, 0}, {1, 2, 3}}}}}, goodFrame, pairs},
        {json{{{"points", {{0, 0}, {1, "2"}}}}}, goodFrame, pairs},
        {json{{{"points", {{0, 0}, {1, 2}}}, {"color", "red"}}}, goodFrame, "color must be #RRGGBB or #RRGGBBAA, got 'red'"},
        {json{goodStroke}, json{{"width", 0}, {"height", 10}}, "frame with positive width/height is required"},
    };
    for (const Case& step : cases) {
        // The arguments are built afresh for each case, so nothing from one case can reach the
        // next.
        json arguments = {{"document", "doc"}, {"strokes", step.strokes}, {"frame", step.frame}};
        EXPECT_EQ(refused("add_drawing_layer", "doc", arguments), step.message) << arguments.dump();
    }
    EXPECT_THAT(call("add_drawing_layer", {{"document", "none"}, {"strokes", json{goodStroke}}, {"frame", goodFrame}}).text,
                StartsWith("No document at none. "));
}

// ---- with the document tools ------------------------------------------------

TEST_F(LayerEditToolsE2E, EditsDocumentsMadeByTheDocumentTools) {
    // Here the document and its layers come from the server's own tools. This shows that what they
    // write, including real picture data and generated ids, can be edited by the tools tested
    // above.
    ok("create_document", {{"document", "flow"}, {"width", 400}, {"height", 300}});
    const std::string photo = addedId(ok("add_image_layer", {{"document", "flow"},
                                                             {"image_base64", pngBase64(8, 4)},
                                                             {"frame", {{"x", 0}, {"y", 0}, {"width", 80}, {"height", 40}}}}));
    const std::string title = addedId(ok("add_text_layer", {{"document", "flow"},
                                                            {"text", "Launch day"},
                                                            {"font_family", "DejaVu Sans"},
                                                            {"frame", {{"x", 10}, {"y", 10}, {"width", 300}, {"height", 80}}}}));
    const std::string copyReply = ok("duplicate_layer", {{"document", "flow"}, {"layer_id", photo}});
    // The arrow takes three bytes in UTF-8 and the space one, so the id starts 4 bytes after the
    // match.
    const std::string copy = copyReply.substr(copyReply.find("\u2192 ") + 4, 36);
    // The copy was placed above the photo and below the title. Sending the title to the back gives
    // the order title, photo, copy, which the indexes below rely on.
    ok("reorder_layer", {{"document", "flow"}, {"layer_id", title}, {"mode", "send_to_back"}});
    ok("set_layer_mask", {{"document", "flow"}, {"layer_id", copy}, {"shape", "ellipse"}, {"rect", {{"width", 80}, {"height", 40}}}});

    ProjectBundleIO::Contents contents = readDocument("flow");
    // The first two names are compared with themselves, so the names chosen by the adding tools
    // are not pinned. What is checked is the number of layers and that the copy is named after the
    // photo.
    EXPECT_EQ(names(contents.project.layers), (std::vector<std::string>{contents.project.layers[0].name,
                                                                        contents.project.layers[1].name,
                                                                        contents.project.layers[1].name + " copy"}));
    EXPECT_EQ(contents.project.layers[0].id, title);
    // There are two image layers but one asset record, because duplicating a layer shares its
    // picture.
    ASSERT_EQ(contents.project.assets.size(), 1u);
    const std::string assetId = contents.project.assets[0].id;
    EXPECT_EQ(std::get<ImageContent>(contents.project.layers[2].content).assetId, assetId);
    EXPECT_TRUE(contents.project.layers[2].mask.has_value());

    // The two image layers share one asset: it stays with the first removal and
    // goes, record and file, with the second.
    ok("remove_layer", {{"document", "flow"}, {"layer_id", photo}});
    EXPECT_TRUE(fs::exists(bundle("flow") / "assets" / (assetId + ".png")));
    ok("remove_layer", {{"document", "flow"}, {"layer_id", copy}});
    contents = readDocument("flow");
    EXPECT_TRUE(contents.project.assets.empty());
    EXPECT_FALSE(fs::exists(bundle("flow") / "assets" / (assetId + ".png")));
    // Removing both image layers must leave the text layer intact and the document readable.
    EXPECT_THAT(ok("get_document", {{"document", "flow"}}), HasSubstr("Launch day"));

    // The longer text at size 60 does not fit the 300x80 frame, so the font is reduced and the
    // frame kept, the opposite of what fit "grow" does.
    EXPECT_THAT(ok("set_layer_props", {{"document", "flow"},
                                       {"layer_id", title},
                                       {"text", "A much longer launch day headline for the poster"},
                                       {"font_size", 60},
                                       {"fit", "shrink"}}),
                StartsWith("Updated " + title + "\nFont auto-shrunk 60 \u2192 "));
    // The title is the only layer left, hence index 0. The smaller size must be stored, not merely
    // reported.
    EXPECT_LT(std::get<TextContent>(readDocument("flow").project.layers[0].content).fontSize, 60);
}

} // namespace
} // namespace corvane

/*
 * Checks that a stored project survives being read and written, and that a bad document is refused
 * with the path of the value at fault. Most tests start from JSON, either the large fixture or a
 * small literal, change a value through `with`, and pass the result to helpers that decode it and
 * compare or expect a failure. Separate tests cover values that the reader fills in, drops or
 * rewrites. Asset ids are collected both from the fixture's layers and from layer trees built in
 * memory.
 */
#include "model/Project.hpp"
#include "ModelTestSupport.hpp"
#include "TestSupport.hpp"

#include <nlohmann/json.hpp>

using namespace corvane;
using namespace corvane::test;

namespace {

Json fullDocument() { return parseJson(readFile(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/full-document.json")); }

Json minimalDocument() {
    return parseJson(R"({"version": "1.0",
        "canvas": {"width": 1080, "height": 1080, "dpi": 72, "colorProfile": "sRGB",
                   "backgroundColor": {"r": 1, "g": 1, "b": 1, "a": 1}},
        "layers": [], "assets": []})");
}

// Takes the document by value, so the caller's copy stays as it was. The non-const lookup creates
// a missing object key, which is how "/guides" or "/size/depth" gets into a document that lacks
// it.
Json with(Json j, const char* pointer, Json value) {
    j[Json::json_pointer(pointer)] = std::move(value);
    return j;
}

Layer imageLayer(const std::string& assetId) {
    ImageContent image;
    image.assetId = assetId;
    Layer l;
    l.content = image;
    return l;
}

Layer group(std::vector<Layer> children) {
    Layer l;
    l.content = LayerList(std::move(children));
    return l;
}

} // namespace

TEST(ProjectTest, FullDocumentReadsWritesAndReadsAgainEqual) {
    const Json stored = fullDocument();
    Project p = expectStable<Project>(stored);

    // Asserted rather than expected, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(p.layers.size(), 4u);
    EXPECT_EQ(p.canvas.colorProfile, ColorProfileType::displayP3);
    EXPECT_EQ(p.guides.size(), 2u);
    const auto& kinds = p.layers;
    EXPECT_EQ(kinds[0].content.type(), LayerType::image);
    EXPECT_EQ(kinds[1].content.type(), LayerType::shape);
    EXPECT_EQ(kinds[2].content.type(), LayerType::drawing);
    ASSERT_EQ(kinds[3].content.type(), LayerType::group);
    EXPECT_TRUE(kinds[0].mask && kinds[0].mask->isInverted);
    EXPECT_EQ(kinds[1].paletteRole->fill, TemplatePaletteRole::accent);

    // std::get throws when a layer holds another kind of content, so these lookups check the
    // nesting too: group 3 holds group 1, which holds an image.
    const auto& card = std::get<LayerList>(kinds[3].content);
    ASSERT_EQ(card.size(), 4u);
    EXPECT_EQ(std::get<TextContent>(card[0].content).verticalAlignment, TextVerticalAlignment::middle);
    const auto& inner = std::get<LayerList>(card[1].content);
    EXPECT_EQ(std::get<ImageContent>(inner[0].content).assetId, "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
    EXPECT_TRUE(inner[1].mask && !inner[1].mask->isEnabled);

    // The stored text of the written document reads back equal as well.
    Project again = Project::decode(RecordReader(Json::parse(storedJsonText(p.encode()))));
    EXPECT_TRUE(again == p);

    // The second id belongs to the image checked above, two groups down, so the search has to
    // descend. Comparing sets ignores order and repeats.
    EXPECT_EQ(Project::referencedAssetIds(p.layers),
              (std::set<std::string>{"7B0E1C52-6F1D-4C8A-9D1B-2E3F4A5B6C7D", "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"}));
}

TEST(ProjectTest, AWrongTypeDeepInTheTreeFailsTheDocument) {
    // `pointer` is where the bad value is planted and `path` is how the reader must name that
    // place. Both count from 0.
    struct {
        const char* pointer;
        Json value;
        const char* path;
    } cases[] = {
        {"/layers/3/content/data/1/content/data/1/content/data/fontSize", "big",
         "layers[3].content.data[1].content.data[1].content.data.fontSize"},
        {"/layers/3/content/data/1/content/data/0/content/data/adjustments/toneCurves/rgb/points/0", Json::array({0}),
         "layers[3].content.data[1].content.data[0].content.data.adjustments.toneCurves.rgb.points[0]"},
        {"/layers/3/content/data/1/content/data/1/mask/isEnabled", 1,
         "layers[3].content.data[1].content.data[1].mask.isEnabled"},
        {"/layers/0/mask/drawing/strokes/0/points/1/pressure", nullptr,
         "layers[0].mask.drawing.strokes[0].points[1].pressure"},
        {"/layers/1/content/data/customPath/elements/4", Json::object(), "layers[1].content.data.customPath.elements[4]"},
        {"/layers/3/content/data/3/blendMode", "Saturation", "layers[3].content.data[3].blendMode"},
        {"/assets/1/size/width", "512", "assets[1].size.width"},
        {"/guides/0/orientation", "diagonal", "guides[0].orientation"},
        {"/canvas/width", 1080.5, "canvas.width"},
    };
    // A fresh document for each case keeps a single fault in it. The near misses matter: 1 is not
    // a boolean, "512" is not a number, null is not a pressure and 1080.5 is not a whole width.
    for (const auto& c : cases) expectReadFailure<Project>(with(fullDocument(), c.pointer, c.value), c.path);
}

TEST(ProjectTest, GuidesDefaultToEmpty) {
    Json expected = minimalDocument();
    // A missing list and a null one both read as empty, and writing then spells out [].
    expected["guides"] = Json::array();
    expectRoundTrip<Project>(minimalDocument(), expected);
    expectRoundTrip<Project>(with(minimalDocument(), "/guides", nullptr), expected);
    // These four have no default. The reported path is the bare key because it sits at the top
    // level.
    for (const char* key : {"version", "canvas", "layers", "assets"}) {
        Json j = minimalDocument();
        j.erase(key);
        expectReadFailure<Project>(j, key);
    }
}

TEST(ProjectTest, CanvasProfiles) {
    EXPECT_EQ(enumCaseNames<ColorProfileType>(), (std::vector<std::string>{"sRGB", "adobeRGB", "displayP3", "system"}));
    // Names are matched with their case, so "SRGB" does not stand for "sRGB".
    EXPECT_EQ(enumFromName<ColorProfileType>("SRGB"), std::nullopt);
    expectReadFailure<Project>(with(minimalDocument(), "/canvas/colorProfile", "SRGB"), "canvas.colorProfile");
    CanvasSpec square = CanvasSpec::decode(RecordReader(minimalDocument()["canvas"]));
    CanvasSpec other = square;
    // The minimal document has 72 here; nothing else changes, so equality must take dpi into
    // account.
    other.dpi = 144;
    EXPECT_FALSE(square == other);
}

TEST(ProjectTest, AssetSizeIsReadAsAMapOfNumbers) {
    const Json asset = parseJson(R"({"id": "a", "filename": "a.png", "originalName": "a.png",
                                     "size": {"width": 640, "height": 480}, "colorProfile": "sRGB", "fileSize": 1234})");
    struct {
        Json size;
        double width, height;
    } cases[] = {
        {Json::object(), 0, 0},
        {parseJson(R"({"width": 640})"), 640, 0},
        {parseJson(R"({"width": 640, "height": 480, "depth": 3})"), 640, 480},
    };
    // An absent dimension reads as 0 and is written out, so {} becomes width 0 and height 0. The
    // extra `depth` is lost on writing, which is why that case is not tested as stable.
    for (const auto& c : cases) {
        AssetReference a = AssetReference::decode(RecordReader(with(asset, "/size", c.size)));
        EXPECT_EQ(a.size.width, c.width);
        EXPECT_EQ(a.size.height, c.height);
        EXPECT_EQ(a.encode()["size"], (Json{{"width", c.width}, {"height", c.height}}));
    }
    expectStable<AssetReference>(asset);
    // Although `depth` is dropped, its value must still be a number.
    expectReadFailure<AssetReference>(with(asset, "/size/depth", "3"), "size.depth");
    expectReadFailure<AssetReference>(with(asset, "/size/width", "640"), "size.width");
    expectReadFailure<AssetReference>(with(asset, "/fileSize", 12.5), "fileSize");
}

TEST(ProjectTest, GuideIdsAreStoredUpperCase) {
    const Json guide = parseJson(R"({"id": "0f9e8d7c-6b5a-4948-8372-615049382716", "orientation": "horizontal",
                                     "position": 12.5, "color": {"r": 0, "g": 0, "b": 1, "a": 1}})");
    // Input and expected output differ in the id's letter case alone.
    Guide g = expectRoundTrip<Guide>(guide, with(guide, "/id", "0F9E8D7C-6B5A-4948-8372-615049382716"));
    EXPECT_EQ(g.orientation, GuideOrientation::horizontal);
}

TEST(ProjectTest, ReferencedAssetIds) {
    EXPECT_TRUE(Project::referencedAssetIds({}).empty());

    // The empty mask and the text layer add no id. "A" occurs twice, once inside two groups and
    // once at the top, and is reported once.
    Layer masked = imageLayer("B");
    masked.mask = LayerMask{};
    Layer text;
    text.content = TextContent{};
    std::vector<Layer> layers{group({group({imageLayer("A")})}), masked, imageLayer("A"), text};
    EXPECT_EQ(Project::referencedAssetIds(layers), (std::set<std::string>{"A", "B"}));
}

/*
 * Checks how a Layer and its parts are read from JSON and written back. The cases start from one
 * complete stored layer and change single keys through a JSON pointer, then pass the result to the
 * shared round-trip or read-failure checks. Required parts such as content and mask must fail with
 * the exact key path, while the template annotations fall back to absent. The last tests build
 * trees of nested groups to check copying, error paths and the limit on depth.
 */
#include "model/Layer.hpp"
#include "ModelTestSupport.hpp"

#include <nlohmann/json.hpp>

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds the keys a layer is always written with and none of the optional ones, so expectStable can
// demand the same JSON back. The opacity of 0.5 is exact in binary floating point and cannot drift
// on the way through.
Json layerJson(const char* id = "11111111-2222-4333-8444-555555555555") {
    return Json{{"id", id},
                {"name", "Shape"},
                {"visible", true},
                {"locked", false},
                {"opacity", 0.5},
                {"blendMode", "overlay"},
                {"transform", parseJson(R"({"x": 1, "y": 2, "width": 30, "height": 40, "rotation": 15,
                                             "flipH": false, "flipV": false})")},
                {"content", {{"type", "drawing"}, {"data", {{"strokes", Json::array()}}}}}};
}

// Wraps from the inside out: depth 0 returns the child itself, and depth 2 gives a group holding a
// group holding the child. Moving the child at each step avoids copying the growing tree.
Json groupOf(Json child, int depth) {
    for (int i = 0; i < depth; ++i) {
        Json g = layerJson();
        Json data = Json::array();
        // Appended explicitly because a brace list with one element can be taken as a copy of that
        // element instead of an array around it.
        data.push_back(std::move(child));
        g["content"] = {{"type", "group"}, {"data", std::move(data)}};
        child = std::move(g);
    }
    return child;
}

// Takes the JSON by value, so the caller's copy stays as it was. Assigning through the pointer
// replaces an existing key or adds a missing one; passing nullptr stores a JSON null and does not
// remove the key.
Json with(Json j, const char* pointer, Json value) {
    j[Json::json_pointer(pointer)] = std::move(value);
    return j;
}

} // namespace

TEST(LayerTest, RoundTripsWithAndWithoutOptionalFields) {
    Layer plain = expectStable<Layer>(layerJson());
    EXPECT_FALSE(plain.mask || plain.slotRole || plain.paletteRole);
    EXPECT_EQ(plain.content.type(), LayerType::drawing);

    Json annotated = layerJson();
    annotated["mask"] = parseJson(R"({"drawing": {"strokes": []}, "isEnabled": true, "isInverted": false})");
    annotated["slotRole"] = "value";
    annotated["paletteRole"] = parseJson(R"({"fill": "paint", "stroke": "sub", "text": "acc"})");
    Layer full = expectStable<Layer>(annotated);
    EXPECT_EQ(full.slotRole, TemplateSlotRole::value);
    EXPECT_EQ(full.paletteRole->text, TemplatePaletteRole::acc);

    // Null optional fields read as absent; lower-case ids are kept upper case.
    Json nulls = with(with(with(layerJson("abcdef12-2222-4333-8444-55555555abcd"), "/mask", nullptr), "/slotRole", nullptr),
                      "/paletteRole", nullptr);
    // The expected output has none of the three keys, so a null that was read must not be written
    // back as null.
    Layer upper = expectRoundTrip<Layer>(nulls, layerJson("ABCDEF12-2222-4333-8444-55555555ABCD"));
    EXPECT_EQ(upper.id, "ABCDEF12-2222-4333-8444-55555555ABCD");
}

// An unknown name, a wrong type or a different letter case makes the annotation absent instead of
// failing the layer. The palette roles stand or fall together: a valid "fill" beside an unknown
// "text" gives no roles at all, while an empty object gives roles that are present but unset.
TEST(LayerTest, TemplateAnnotationsAreLenient) {
    struct {
        Json slotRole;     // null: key left out
        Json paletteRole;  // null: key left out
        std::optional<TemplateSlotRole> expectedSlot;
        std::optional<LayerPaletteRoles> expectedRoles;
    } cases[] = {
        {"headline", nullptr, std::nullopt, std::nullopt},
        {3, nullptr, std::nullopt, std::nullopt},
        {"Text", nullptr, std::nullopt, std::nullopt},
        {"text", nullptr, TemplateSlotRole::text, std::nullopt},
        {nullptr, parseJson(R"({"fill": "ink", "text": "headline"})"), std::nullopt, std::nullopt},
        {nullptr, parseJson(R"({"fill": "ink", "stroke": 7})"), std::nullopt, std::nullopt},
        {nullptr, "ink", std::nullopt, std::nullopt},
        {nullptr, parseJson(R"({"fill": "ink"})"), std::nullopt, LayerPaletteRoles{TemplatePaletteRole::ink, {}, {}}},
        {nullptr, Json::object(), std::nullopt, LayerPaletteRoles{}},
    };
    for (const auto& c : cases) {
        Json j = layerJson();
        // Null only marks the key as left out here, so these rows do not cover an explicit null;
        // the round-trip test does.
        if (!c.slotRole.is_null()) j["slotRole"] = c.slotRole;
        if (!c.paletteRole.is_null()) j["paletteRole"] = c.paletteRole;
        Layer l = Layer::decode(RecordReader(j));
        EXPECT_EQ(l.slotRole, c.expectedSlot) << j.dump();
        EXPECT_EQ(l.paletteRole, c.expectedRoles) << j.dump();
        // Everything else reads as usual.
        EXPECT_TRUE(l.transform == Layer::decode(RecordReader(layerJson())).transform);
        Json written = l.encode();
        // A value that was dropped on reading is gone after the next write, since its key is not
        // written either.
        EXPECT_EQ(written.contains("slotRole"), c.expectedSlot.has_value());
        // For the empty object the roles have a value, so the key must be written even though no
        // role is set.
        EXPECT_EQ(written.contains("paletteRole"), c.expectedRoles.has_value());
    }
    Layer fillOnly = Layer::decode(RecordReader(with(layerJson(), "/paletteRole", parseJson(R"({"fill": "ink"})"))));
    EXPECT_EQ(fillOnly.encode()["paletteRole"], parseJson(R"({"fill": "ink"})"));
    EXPECT_EQ(LayerPaletteRoles{}.encode(), Json::object());
}

TEST(LayerTest, TransformFlipsDefaultToFalse) {
    // Both flip keys are missing here. They read as false and are then written out explicitly, so
    // the written form has two keys more than the stored one.
    Json stored = parseJson(R"({"x": 1, "y": 2, "width": 3, "height": 4, "rotation": -90})");
    LayerTransform t = expectRoundTrip<LayerTransform>(
        stored, parseJson(R"({"x": 1, "y": 2, "width": 3, "height": 4, "rotation": -90, "flipH": false, "flipV": false})"));
    EXPECT_FALSE(t.flipH || t.flipV);
    expectRoundTrip<LayerTransform>(with(stored, "/flipH", nullptr), t.encode());
    expectStable<LayerTransform>(with(with(stored, "/flipH", true), "/flipV", false));
    LayerTransform flipped = t;
    flipped.flipV = true;
    EXPECT_FALSE(flipped == t);
}

TEST(LayerTest, ContentUnion) {
    Layer empty = expectStable<Layer>(with(layerJson(), "/content", parseJson(R"({"type": "group", "data": []})")));
    ASSERT_EQ(empty.content.type(), LayerType::group);
    EXPECT_TRUE(std::get<LayerList>(empty.content).empty());

    // Same payload shape under another kind is a different content.
    Layer drawing = Layer::decode(RecordReader(layerJson()));
    EXPECT_FALSE(drawing == empty);
    // Compared as a vector, so the order of the cases counts as well as their names.
    EXPECT_EQ(enumCaseNames<LayerType>(), (std::vector<std::string>{"image", "shape", "text", "drawing", "group"}));

    struct {
        Json content;
        const char* path;
    } failures[] = {
        {parseJson(R"({"type": "video", "data": {}})"), "content.type"},
        {parseJson(R"({"type": "Group", "data": []})"), "content.type"},
        {parseJson(R"({"type": "group"})"), "content.data"},
        {parseJson(R"({"type": "group", "data": {}})"), "content.data"},
        {parseJson(R"({"type": "drawing", "data": []})"), "content.data"},
        {parseJson(R"({"type": "text", "data": {"strokes": []}})"), "content.data.text"},
    };
    // The path names the deepest key at fault: missing or wrongly shaped data is reported at
    // content.data, but a text object without its "text" one step further down. "Group" fails
    // because kinds are matched by exact case.
    for (const auto& f : failures) expectReadFailure<Layer>(with(layerJson(), "/content", f.content), f.path);
}

// Unlike the template annotations, a damaged mask fails the whole layer, and the path tells a
// missing member from a mask of the wrong type.
TEST(LayerTest, MaskIsStrict) {
    expectReadFailure<Layer>(with(layerJson(), "/mask", parseJson(R"({"drawing": {"strokes": []}, "isEnabled": true})")),
                             "mask.isInverted");
    expectReadFailure<Layer>(with(layerJson(), "/mask", "none"), "mask");

    Layer masked = Layer::decode(RecordReader(
        with(layerJson(), "/mask", parseJson(R"({"drawing": {"strokes": []}, "isEnabled": true, "isInverted": false})"))));
    Layer disabled = masked;
    // If the copy shared its mask with the source, this change would reach both and they would
    // still compare equal.
    disabled.mask->isEnabled = false;
    EXPECT_FALSE(masked == disabled);
    Layer unmasked = masked;
    unmasked.mask.reset();
    EXPECT_FALSE(masked == unmasked);
}

TEST(LayerTest, DeepGroups) {
    Json deep = groupOf(layerJson(), 10);
    Layer l = expectStable<Layer>(deep);
    Layer copy = l;
    EXPECT_TRUE(copy == l);
    // Change the innermost layer's opacity: the whole trees differ.
    Layer* inner = &copy;
    while (auto* children = std::get_if<LayerList>(&inner->content)) inner = &children->front();
    // The walk above stops at the first layer that is not a group, here the drawing under ten
    // groups, and needs a child in every group on the way. Since only the copy is changed, the
    // inequality also shows that the children are not shared.
    inner->opacity = 0.25f;
    EXPECT_FALSE(copy == l);

    // One level is set here and the loop adds nine, which reaches the layer inside the tenth
    // group. The same place is spelled twice: as a reader's key path and as a JSON pointer.
    std::string path = "content.data[0]", pointer = "/content/data/0";
    for (int i = 1; i < 10; ++i) {
        path += ".content.data[0]";
        pointer += "/content/data/0";
    }
    expectReadFailure<Layer>(with(deep, (pointer + "/visible").c_str(), "yes"), path + ".visible");
}

TEST(LayerTest, ExcessiveNestingFailsInsteadOfOverflowing) {
    // Built without recursion so that neither building nor freeing it recurses deeply.
    Json ok = groupOf(layerJson(), Layer::maxGroupDepth);
    EXPECT_NO_THROW(Layer::decode(RecordReader(ok)));

    // Must stay above Layer::maxGroupDepth for the test to mean anything; the exact limit is
    // covered by the tree before it.
    Json tooDeep = groupOf(layerJson(), 5000);
    try {
        Layer::decode(RecordReader(tooDeep));
        ADD_FAILURE() << "reading succeeded";
    } catch (const RecordError& e) {
        // The check looks at the problem text, which expectReadFailure does not compare.
        EXPECT_NE(e.problem().find("nested"), std::string::npos) << e.what();
    }
    // The depth count is restored after a failure: a normal tree still reads.
    EXPECT_NO_THROW(Layer::decode(RecordReader(ok)));
}

#include "base/McpToolError.hpp"
#include "tools/support/ImageLayerArguments.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

// The message of a failed call, or nothing when it succeeds.
template <class F>
std::optional<std::string> failure(F&& call) {
    try {
        call();
    } catch (const McpToolError& e) {
        return e.message();
    }
    return std::nullopt;
}

const std::string kRegionsShape =
    "regions must be an array of objects — [{\"x\": …, \"y\": …, \"width\": …, \"height\": …}, …] — not [x, y] pairs "
    "(that's the convention clone_heal/apply_perspective use elsewhere in this tool set). Got: ";

TEST(ImageLayerArguments, ParseRegions) {
    struct Case {
        std::optional<Json> value;
        std::vector<PixelBox> regions;
        std::string message;  // empty: success
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, ""},
        {Json::array(), {}, ""},
        {Json::parse(R"([{"width":10,"height":5}])"), {{0, 0, 10, 5}}, ""},
        {Json::parse(R"([{"x":-4,"y":9000,"width":1,"height":1,"label":"k"},{"x":1.5,"y":2,"width":0.25,"height":3}])"),
         {{-4, 9000, 1, 1}, {1.5, 2, 0.25, 3}}, ""},
        {Json(nullptr), {}, kRegionsShape + "null"},
        {Json::parse(R"({"x":1,"width":2,"height":3})"), {}, kRegionsShape + R"({"height":3,"width":2,"x":1})"},
        {Json::parse("[[10,20]]"), {}, kRegionsShape + "[[10,20]]"},
        {Json::parse(R"([{"width":0,"height":5}])"), {}, R"(each region needs positive numeric width/height: {"height":5,"width":0})"},
        {Json::parse(R"([{"width":3,"height":-5}])"), {}, R"(each region needs positive numeric width/height: {"height":-5,"width":3})"},
        // width is checked before x is looked at
        {Json::parse(R"([{"x":"a","width":"10","height":5}])"), {},
         R"(each region needs positive numeric width/height: {"height":5,"width":"10","x":"a"})"},
        {Json::parse(R"([{"x":null,"width":1,"height":1}])"), {}, R"(region x must be a number, got null in {"height":1,"width":1,"x":null})"},
        {Json::parse(R"([{"y":"7","width":1,"height":1}])"), {}, R"(region y must be a number, got "7" in {"height":1,"width":1,"y":"7"})"},
        {Json::parse(R"([{"width":1,"height":1},{"width":1},{"width":2,"height":2}])"), {},
         R"(each region needs positive numeric width/height: {"width":1})"},
    };
    for (const Case& c : cases) {
        const Json* value = c.value ? &*c.value : nullptr;
        std::vector<PixelBox> got;
        std::optional<std::string> message = failure([&] { got = parseRegions(value); });
        EXPECT_EQ(message.value_or(""), c.message) << (c.value ? c.value->dump() : "missing");
        if (c.message.empty()) {
            EXPECT_EQ(got, c.regions);
        }
    }
    Json many = Json::array();
    for (int i = 0; i < 10001; ++i) many.push_back({{"width", 1}, {"height", 1}});
    EXPECT_EQ(failure([&] { parseRegions(&many); }), "regions holds 10001 rectangles — at most 10000 per call");
    many.erase(many.begin());
    EXPECT_EQ(parseRegions(&many).size(), 10000u);
}

TEST(ImageLayerArguments, ParseSensitiveKinds) {
    const std::vector<SensitiveKind> cases_ = enumCases<SensitiveKind>();
    const std::set<SensitiveKind> all(cases_.begin(), cases_.end());
    struct Case {
        std::string arguments;
        std::set<SensitiveKind> kinds;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{}", all, ""},
        {R"({"kinds":null})", all, ""},
        {R"({"kinds":"email"})", all, ""},
        {R"({"kinds":["email",3]})", all, ""},
        {R"({"kinds":[]})", {}, ""},
        {R"({"kinds":["face","email","face"]})", {SensitiveKind::face, SensitiveKind::email}, ""},
        {R"({"kinds":["email","Email"]})", {},
         "unknown kind \"Email\". Valid: email, apiKey, creditCard, iban, phone, ipAddress, urlWithToken, homePath, face"},
    };
    for (const Case& c : cases) {
        std::set<SensitiveKind> got;
        std::optional<std::string> message = failure([&] { got = parseSensitiveKinds(Json::parse(c.arguments)); });
        EXPECT_EQ(message.value_or(""), c.message) << c.arguments;
        if (c.message.empty()) {
            EXPECT_EQ(got, c.kinds) << c.arguments;
        }
    }
}

TEST(ImageLayerArguments, ParseRedactionStyleAndItsLabel) {
    struct Case {
        std::string arguments;
        std::string labelOrMessage;
    };
    const std::vector<Case> cases = {
        {"{}", "solid #000000"},
        {R"({"style":5,"color":"#FF000080","strength":3})", "solid #FF0000"},
        {R"({"style":"BLUR","strength":7.9})", "blur 7"},
        {R"({"style":"pixelate","strength":-3})", "pixelate -3"},
        {R"({"style":"pixelate","color":null,"strength":"big"})", "pixelate 12"},
        {R"({"style":"blur","strength":1e300})", "blur 9223372036854775807"},
        {R"({"style":" blur"})", "style must be solid, pixelate or blur"},
        {R"({"style":"solid","color":"red"})", "color must be #RRGGBB or #RRGGBBAA, got 'red'"},
        {R"({"style":"pixelate","color":"#FF0000"})",
         "color only applies to style: \"solid\" — pixelate has no fill colour to set. Use strength to control the block "
         "size, or switch to style: \"solid\"."},
        {R"({"style":"blur","color":"#FF0000"})",
         "color only applies to style: \"solid\" — blur has no fill colour to set. Use strength to control the blur "
         "radius, or switch to style: \"solid\"."},
    };
    for (const Case& c : cases) {
        std::string got;
        std::optional<std::string> message =
            failure([&] { got = redactionStyleLabel(parseRedactionStyle(Json::parse(c.arguments))); });
        EXPECT_EQ(message.value_or(got), c.labelOrMessage) << c.arguments;
    }
}

Layer imageLayer(std::string id, std::string name, std::string asset) {
    Layer layer;
    layer.id = std::move(id);
    layer.name = std::move(name);
    ImageContent content;
    content.assetId = std::move(asset);
    layer.content = content;
    return layer;
}

TEST(ImageLayerArguments, WalksVisitImageLayersDepthFirst) {
    Layer group;
    group.id = "G";
    group.name = "group";
    group.content = LayerList{imageLayer("B", "inner", "a1"), imageLayer("C", "inner copy", "a2")};
    Layer text;
    text.id = "T";
    text.content = TextContent{};
    const LayerList layers{imageLayer("A", "first", "a1"), group, text, imageLayer("D", "last", "a1")};

    std::vector<std::string> visited;
    forEachImageLayer(layers, [&](const Layer& layer, const ImageContent&) { visited.push_back(layer.id); });
    EXPECT_EQ(visited, (std::vector<std::string>{"A", "B", "C", "D"}));

    LayerList sharing;
    forEachImageLayer(layers, [&](const Layer& layer, const ImageContent& content) {
        collectLayersSharingAsset(layer, content, "a1", "B", sharing);
    });
    ASSERT_EQ(sharing.size(), 2u);
    EXPECT_EQ(sharing[0].id, "A");
    EXPECT_EQ(sharing[1].id, "D");

    EXPECT_EQ(imageLayersToScan(layers, std::nullopt).size(), 4u);
    auto one = imageLayersToScan(layers, std::string("C"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].content.assetId, "a2");
    EXPECT_EQ(failure([&] { imageLayersToScan(layers, std::string("G")); }),
              "layer G is not an image layer — text and shape layers have no pixels to scan.");
    EXPECT_EQ(failure([&] { imageLayersToScan(layers, std::string("Z")); }), "layer Z not found in the document");
}

TEST(ImageLayerArguments, LayerNamesAreMaskedAndShortened) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fourteen chars", "Fourteen chars"},
        {"Fifteen chars!!", "Fifteen chars!\u2026"},
        {"ops@corvane.dev", "\u2022\u2022\u2022\u2022.dev"},
        {"a@b.io shot", "\u2022\u2022\u2022\u2022 shot"},
        {"key AKIAIOSFODNN7EXAMPLE", "key \u2022\u2022\u2022\u2022MPLE"},
    };
    for (const auto& [name, masked] : cases) EXPECT_EQ(maskSensitiveText(name), masked) << name;

    EXPECT_EQ(layerNameList({imageLayer("ID1", "Photo", "a")}), "layer \"Photo\" ID1");
    EXPECT_EQ(layerNameList({imageLayer("ID1", "Photo", "a"), imageLayer("ID2", "Copy", "a")}),
              "layers \"Photo\" ID1, \"Copy\" ID2");
    EXPECT_EQ(layerNameList({}), "layers ");
}

TEST(ImageLayerArguments, FindingsAreGroupedAndCountedByKind) {
    std::vector<SensitiveFinding> findings{{SensitiveKind::email, {}, "x", 1}, {SensitiveKind::face, {}, std::nullopt, 1},
                                           {SensitiveKind::email, {}, "y", 1}};
    FindingGroups groups = groupFindingsByKind(findings);
    ASSERT_EQ(groups[SensitiveKind::email].size(), 2u);
    EXPECT_EQ(groups[SensitiveKind::email][1].preview, "y");
    std::vector<std::string> summary = kindCountSummary(groups);
    std::sort(summary.begin(), summary.end());
    EXPECT_EQ(summary, (std::vector<std::string>{"1x face", "2x email"}));
    EXPECT_TRUE(hasArgument(Json::parse(R"({"a":0})"), "a"));
    EXPECT_FALSE(hasArgument(Json::parse(R"({"a":null})"), "a"));
    EXPECT_FALSE(hasArgument(Json::parse("{}"), "a"));
}

} // namespace
} // namespace corvane

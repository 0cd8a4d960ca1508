#include "base/McpToolError.hpp"
#include "tools/support/DocumentToolSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const McpToolError& error) {
        return error.message();
    }
    return "<no failure>";
}

TEST(ImagePlacement, FitsCapsAndStretches) {
    struct Case {
        json arguments;
        double width, height;
        LayerTransform placed;
    };
    const std::vector<Case> cases = {
        {json::object(), 1000, 500, {0, 0, 1000, 500}},
        {{{"max_width", 400}}, 1000, 500, {0, 150, 400, 200}},
        {{{"max_height", 100}}, 1000, 500, {400, 0, 200, 100}},
        {{{"frame", {{"x", 0}, {"y", 0}, {"width", 500}, {"height", 500}}}}, 1000, 500, {0, 125, 500, 250}},
        {{{"frame", {{"width", 500}, {"height", 500}}}, {"fit", "STRETCH"}}, 1000, 500, {0, 0, 500, 500}},
        // Scaled up as well as down.
        {{{"frame", {{"x", 10}, {"width", 1000}, {"height", 500}}}}, 100, 100, {260, 0, 500, 500}},
        {{{"max_width", 2000}}, 1000, 500, {0, 0, 1000, 500}},
        {{{"max_width", 0}, {"max_height", "10"}}, 1000, 500, {0, 0, 1000, 500}},
        {{{"frame", {{"rotation", 30}}}, {"fit", "contain"}}, 10, 20, {0, 0, 10, 20, 30}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagePlacement(c.arguments, c.width, c.height), c.placed) << c.arguments.dump();
    // Another word would have been the aspect-kept placement without a word.
    EXPECT_EQ(failure([] { imagePlacement({{"fit", "cover"}}, 10, 20); }),
              "fit must be one of: contain, stretch (got \"cover\")");
    EXPECT_EQ(failure([] { imagePlacement({{"fit", 3}}, 10, 20); }), "fit must be one of: contain, stretch (got 3)");
}

TEST(ChoiceArgument, TakesAListedWordAndRefusesEverythingElse) {
    const std::initializer_list<std::string_view> words = {"left", "center", "right"};
    EXPECT_EQ(choiceArgument({{"alignment", "center"}}, "alignment", words), "center");
    EXPECT_EQ(choiceArgument(json::object(), "alignment", words), std::nullopt);
    EXPECT_EQ(choiceArgument({{"alignment", nullptr}}, "alignment", words), std::nullopt);
    for (const auto& [value, shown] : std::vector<std::pair<json, std::string>>{
             {"Center", "\"Center\""}, {"justified", "\"justified\""}, {2, "2"}, {json::array({"left"}), "[\"left\"]"}})
        EXPECT_EQ(failure([&] { choiceArgument({{"alignment", value}}, "alignment", words); }),
                  "alignment must be one of: left, center, right (got " + shown + ")");
}

TEST(ShadowArgument, ReadsEveryForm) {
    using Kind = ShadowArgument::Kind;
    EXPECT_EQ(parseShadowArgument(json::object()).kind, Kind::absent);
    EXPECT_EQ(parseShadowArgument({{"shadow", nullptr}}).kind, Kind::remove);
    EXPECT_EQ(parseShadowArgument({{"shadow", false}}).kind, Kind::remove);

    struct Case {
        json shadow;
        LayerShadow expected;
    };
    const std::vector<Case> cases = {
        {true, {24, 0.22, 0, 12, std::nullopt}},
        {json::object(), {24, 0.22, 0, 12, std::nullopt}},
        {{{"blur", -5}, {"opacity", 3}}, {0, 1, 0, 12, std::nullopt}},
        {{{"radius", 8}, {"x", 3}, {"y", -4}, {"opacity", -1}}, {8, 0, 3, -4, std::nullopt}},
        // The first spelling wins over its fallback.
        {{{"blur", 2}, {"radius", 9}, {"offset_x", 1}, {"x", 5}, {"offset_y", "7"}, {"y", 6}},
         {2, 0.22, 1, 6, std::nullopt}},
        {{{"color", "#ff0000"}}, {24, 0.22, 0, 12, ColorValue{1, 0, 0, 1}}},
    };
    for (const auto& c : cases) {
        ShadowArgument read = parseShadowArgument({{"shadow", c.shadow}});
        EXPECT_EQ(read.kind, Kind::set) << c.shadow.dump();
        EXPECT_EQ(read.shadow, c.expected) << c.shadow.dump();
    }
    const std::string message = "shadow must be true, false, or {blur, offset_x, offset_y, opacity, color}";
    for (const json& bad : {json("yes"), json(1), json::array()})
        EXPECT_EQ(failure([&] { parseShadowArgument({{"shadow", bad}}); }), message) << bad.dump();
    EXPECT_EQ(failure([] { parseShadowArgument({{"shadow", {{"color", "blue"}}}}); }),
              "color must be #RRGGBB or #RRGGBBAA, got 'blue'");
}

Layer coverLayer(const std::string& id, LayerContent content) {
    Layer layer;
    layer.id = id;
    layer.name = "Cover " + id;
    layer.transform = {0, 0, 100, 100};
    layer.content = std::move(content);
    return layer;
}

ShapeContent whiteRectangle() {
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = ColorValue{1, 1, 1, 1};
    return shape;
}

TEST(Occlusion, FullCanvasOpaqueNeedsEveryCondition) {
    const Layer base = coverLayer("A", whiteRectangle());
    EXPECT_TRUE(fullCanvasOpaque(base, 100, 100));
    Layer larger = base;
    larger.transform = {-10, -10, 130, 120};
    EXPECT_TRUE(fullCanvasOpaque(larger, 100, 100));

    std::vector<std::pair<std::string, std::function<void(Layer&)>>> spoilers = {
        {"hidden", [](Layer& l) { l.visible = false; }},
        {"opacity 0.99", [](Layer& l) { l.opacity = 0.99f; }},
        {"multiply", [](Layer& l) { l.blendMode = BlendMode::multiply; }},
        {"rotated", [](Layer& l) { l.transform.rotation = 0.5; }},
        {"short", [](Layer& l) { l.transform.height = 99.5; }},
        {"rounded", [](Layer& l) { std::get<ShapeContent>(l.content).cornerRadius = 1; }},
        {"ellipse", [](Layer& l) { std::get<ShapeContent>(l.content).shapeType = ShapeType::ellipse; }},
        {"no fill", [](Layer& l) { std::get<ShapeContent>(l.content).fillColor.reset(); }},
        {"translucent", [](Layer& l) { std::get<ShapeContent>(l.content).fillColor->a = 0.5f; }},
        {"translucent stop",
         [](Layer& l) {
             GradientFill gradient;
             gradient.stops = {{ColorValue{1, 1, 1, 1}, 0}, {ColorValue{1, 1, 1, 0.9f}, 1}};
             std::get<ShapeContent>(l.content).fillGradient = gradient;
         }},
        {"text", [](Layer& l) { l.content = TextContent{}; }},
        {"empty image slot", [](Layer& l) { l.content = ImageContent{}; }},
    };
    for (auto& [name, spoil] : spoilers) {
        Layer layer = base;
        spoil(layer);
        EXPECT_FALSE(fullCanvasOpaque(layer, 100, 100)) << name;
    }
    Layer gradient = base;
    std::get<ShapeContent>(gradient.content).fillColor.reset();
    std::get<ShapeContent>(gradient.content).fillGradient = GradientFill{};  // no stops counts as opaque
    EXPECT_TRUE(fullCanvasOpaque(gradient, 100, 100));
    ImageContent picture;
    picture.assetId = "PIC";
    EXPECT_TRUE(fullCanvasOpaque(coverLayer("I", picture), 100, 100));
}

TEST(Occlusion, WarnsAboutHiddenAndHidingLayers) {
    Project project;
    project.canvas.width = 100;
    project.canvas.height = 100;
    Layer small = coverLayer("S", TextContent{});
    Layer hidden = small;
    hidden.id = "H";
    hidden.visible = false;
    project.layers = {small, hidden, coverLayer("C", whiteRectangle())};

    EXPECT_EQ(occlusionWarnings("C", project),
              "WARNING: this layer covers the whole canvas and hides 1 layer(s) below it. reorder_layer send_to_back "
              "if it was meant to be the background.");
    EXPECT_EQ(occlusionWarnings("S", project),
              "WARNING: this layer is INVISIBLE \u2014 \"Cover C\" above it is an opaque full-canvas layer. Move it up "
              "(reorder_layer bring_to_front), remove \"Cover C\", or render_preview to confirm before building on "
              "top of it.");
    EXPECT_EQ(occlusionWarnings("nope", project), std::nullopt);

    Project alone;
    alone.canvas = project.canvas;
    alone.layers = {coverLayer("C", whiteRectangle())};
    EXPECT_EQ(occlusionWarnings("C", alone), std::nullopt);
    alone.layers.insert(alone.layers.begin(), hidden);
    EXPECT_EQ(occlusionWarnings("C", alone), std::nullopt);
}

TEST(TextStyle, AppliesArgumentsInOrder) {
    TextContent content = defaultTextContent("x");
    parseTextStyle({{"bold", true}, {"weight", "light"}, {"alignment", "right"}, {"font_size", 30.5},
                    {"line_spacing", -1}, {"letter_spacing", 2}, {"vertical_alignment", "bottom"},
                    {"font_family", 7}, {"text", "new"}},
                   content);
    EXPECT_EQ(content.text, "new");
    EXPECT_EQ(content.fontFamily, "Helvetica Neue");
    EXPECT_EQ(content.fontWeight, FontWeight::light);
    EXPECT_EQ(content.alignment, TextAlignment::right);
    EXPECT_EQ(content.fontSize, 30.5f);
    EXPECT_EQ(content.lineSpacing, -1);
    EXPECT_EQ(content.letterSpacing, 2);
    EXPECT_EQ(content.verticalAlignment, TextVerticalAlignment::bottom);

    TextContent plain = defaultTextContent("x");
    parseTextStyle({{"bold", false}, {"alignment", "center"}}, plain);
    EXPECT_EQ(plain.fontWeight, FontWeight::regular);
    EXPECT_EQ(plain.alignment, TextAlignment::center);
    parseTextStyle({{"bold", true}}, plain);
    EXPECT_EQ(plain.fontWeight, FontWeight::bold);
    EXPECT_EQ(plain.alignment, TextAlignment::center);
    // A word outside the three would have been read as left.
    EXPECT_EQ(failure([&] { parseTextStyle({{"alignment", "justified"}}, plain); }),
              "alignment must be one of: left, center, right (got \"justified\")");
}

TEST(ReplyNumbers, PrintTheWayRepliesNeed) {
    EXPECT_EQ(truncatedText(-0.7), "0");
    EXPECT_EQ(truncatedText(12.9), "12");
    EXPECT_EQ(truncatedText(std::nan("")), "0");
    EXPECT_EQ(truncatedText(1e300), "9223372036854775807");
    EXPECT_EQ(rotationText(15), "15.0");
    EXPECT_EQ(rotationText(-7.5), "-7.5");
    EXPECT_EQ(opacityText(0.85f), "0.85");
    EXPECT_EQ(opacityText(0.5f), "0.5");
}

} // namespace
} // namespace corvane

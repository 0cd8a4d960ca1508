/*
 * Turns a compact JSON table into complete Template values in one pass, adding the values that the
 * tables leave out. Control runs from readCompactTemplates down through readTemplate and
 * readLayer, which calls itself for groups, to the payload, enum and colour readers. A
 * RecordReader goes down with each step, so an error raised deep inside a group still names its
 * place in the table. The first error ends the read by throwing, so callers get either a full list
 * or none. The readers share no state.
 */
#include "templates/builtin/CompactTemplateData.hpp"

#include "base/Enum.hpp"
#include "base/Uuid.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <cctype>
#include <charconv>
#include <system_error>

namespace corvane {
namespace {

// Looks the text up among the names of E and takes exact table spellings as enumFromName defines
// them. There is no return after fail, so fail has to throw.
template <class E>
E readEnum(const RecordReader& r) {
    const std::string name = r.asString();
    if (auto value = enumFromName<E>(name)) return *value;
    r.fail("unknown value \"" + name + "\"");
}

// Reads the two hex digits that start at `at`; the caller must already have checked that both lie
// inside the text. Testing the end pointer catches a half-valid pair: "1G" parses as 1 without an
// error but stops after one character, so it is refused.
unsigned hexByte(const RecordReader& r, std::string_view text, std::size_t at) {
    unsigned value = 0;
    const char* first = text.data() + at;
    auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc{} || end != first + 2) r.fail("malformed colour \"" + std::string(text) + "\"");
    return value;
}

// Exactly `count` numbers.
std::vector<RecordReader> numbers(const RecordReader& r, std::size_t count) {
    auto items = r.asArray();
    if (items.size() != count) r.fail("expected " + std::to_string(count) + " numbers, found " + std::to_string(items.size()));
    // Called for its type check alone: a value that is not a number fails here with its own path,
    // before a caller picks the items by index.
    for (const auto& item : items) item.asDouble();
    return items;
}

// The keys read without optional are required, so a table has to state font, colour, alignment and
// both spacings for each text. The font is a positional triple, and its length is checked before
// the items are indexed.
TextContent readText(const RecordReader& r) {
    r.expectObject();
    TextContent text;
    text.text = r.string("text");
    auto font = r.at("font").asArray();
    if (font.size() != 3) r.at("font").fail("expected [family, size, weight]");
    text.fontFamily = font[0].asString();
    text.fontSize = font[1].asFloat();
    text.fontWeight = readEnum<FontWeight>(font[2]);
    text.color = readCompactColor(r.at("color"));
    text.alignment = readEnum<TextAlignment>(r.at("align"));
    text.lineSpacing = r.float32("line");
    text.letterSpacing = r.float32("letter");
    // Neutral effects are all zero, colours included: no shadow, no outline.
    text.effects.shadow.color = ColorValue{0, 0, 0, 0};
    text.effects.stroke.color = ColorValue{0, 0, 0, 0};
    return text;
}

ShapeContent readShape(const RecordReader& r) {
    r.expectObject();
    ShapeContent shape;
    shape.shapeType = readEnum<ShapeType>(r.at("type"));
    // A rectangle has four corners; other kinds keep the model's 0.
    shape.sides = shape.shapeType == ShapeType::rectangle ? 4 : 0;
    // Only the pair is refused. A shape with neither key passes and keeps the model's own fill.
    if (r.has("fill") && r.has("gradient")) r.fail("a shape has a fill colour or a gradient, not both");
    if (auto fill = r.optional("fill")) shape.fillColor = readCompactColor(*fill);
    if (auto gradient = r.optional("gradient")) {
        gradient->expectObject();
        auto stopItems = gradient->array("stops");
        std::vector<GradientStop> stops;
        stops.reserve(stopItems.size());
        for (const auto& item : stopItems) {
            auto pair = item.asArray();
            // The pair is checked before indexing, and the failure is reported on the stop itself,
            // so the path gives its position in the list.
            if (pair.size() != 2) item.fail("expected [colour, position]");
            stops.push_back(GradientStop{readCompactColor(pair[0]), pair[1].asFloat()});
        }
        shape.fillGradient = linearGradient(std::move(stops), gradient->float32("angle"));
    }
    // Set to transparent first, so a shape without "stroke" draws no outline whatever colour the
    // model starts with; a stroke in the table then overwrites it.
    shape.strokeColor = ColorValue{0, 0, 0, 0};
    if (auto stroke = r.optional("stroke")) {
        auto parts = stroke->asArray();
        if (parts.size() != 3) stroke->fail("expected [colour, width, style]");
        shape.strokeColor = readCompactColor(parts[0]);
        shape.strokeWidth = parts[1].asFloat();
        shape.strokeStyle = readEnum<StrokeStyle>(parts[2]);
    }
    if (auto radius = r.optFloat32("radius")) shape.cornerRadius = *radius;
    return shape;
}

// Builds one layer and, for a group, its children with depth + 1. Layers directly in a template
// come in at depth 0, and a layer at exactly maxGroupDepth is still accepted. The depth test runs
// before any child is read, which bounds the recursion.
Layer readLayer(const RecordReader& r, int depth) {
    r.expectObject();
    if (depth > Layer::maxGroupDepth) r.fail("groups nested too deeply");
    Layer layer;
    layer.name = r.string("name");
    auto frame = numbers(r.at("frame"), 4);
    layer.transform.x = frame[0].asDouble();
    layer.transform.y = frame[1].asDouble();
    layer.transform.width = frame[2].asDouble();
    layer.transform.height = frame[3].asDouble();
    if (auto opacity = r.optFloat32("opacity")) layer.opacity = *opacity;

    // Counting the keys first refuses both a layer with no payload and one with two. Without the
    // count, the chain below would take the first match and silently drop the other. It also lets
    // the last branch treat whatever remains as a group.
    int payloads = 0;
    for (const char* key : {"text", "shape", "image", "group"}) payloads += r.has(key) ? 1 : 0;
    if (payloads != 1) r.fail("a layer has exactly one of \"text\", \"shape\", \"image\" and \"group\"");
    if (auto text = r.optional("text")) {
        layer.content = readText(*text);
    } else if (auto shape = r.optional("shape")) {
        layer.content = readShape(*shape);
    } else if (auto image = r.optional("image")) {
        image->expectObject();
        ImageContent content;
        content.cornerRadius = image->number("radius");
        layer.content = std::move(content);
        // Only image layers get their slot role here; text layers are tagged later, when the
        // catalogue is assembled.
        layer.slotRole = TemplateSlotRole::image;
    } else {
        auto items = r.array("group");
        LayerList children;
        children.reserve(items.size());
        for (const auto& item : items) children.push_back(readLayer(item, depth + 1));
        layer.content = std::move(children);
    }
    // The id is made once the layer's content (a group's children included) is complete.
    layer.id = makeUuid();
    return layer;
}

Template readTemplate(const RecordReader& r) {
    r.expectObject();
    Template templ;
    templ.id = r.string("id");
    templ.name = r.string("name");
    templ.category = readEnum<TemplateCategory>(r.at("category"));
    auto size = numbers(r.at("size"), 2);
    templ.canvas.width = size[0].asInt();
    templ.canvas.height = size[1].asInt();
    // Checked after both sides are read, so zero and negative sizes are refused with the path of
    // "size" before any layer is built.
    if (templ.canvas.width <= 0 || templ.canvas.height <= 0) r.at("size").fail("canvas sides must be positive");
    templ.canvas.dpi = 72;
    templ.canvas.colorProfile = ColorProfileType::sRGB;
    templ.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    auto items = r.array("layers");
    templ.layers.reserve(items.size());
    for (const auto& item : items) templ.layers.push_back(readLayer(item, 0));
    return templ;
}

} // namespace

ColorValue readCompactColor(const RecordReader& r) {
    if (r.json().is_array()) {
        auto parts = numbers(r, 4);
        return ColorValue{parts[0].asFloat(), parts[1].asFloat(), parts[2].asFloat(), parts[3].asFloat()};
    }
    const std::string text = r.asString();
    const std::string_view view = text;
    const auto at = view.find('@');
    const std::string_view hex = view.substr(0, at);
    // The length test comes first for two reasons: an empty string never reaches hex[0], and the
    // hexByte calls below stay inside the text. Nine characters carry their own alpha byte, so
    // they can't be combined with '@'.
    if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#' || (at != std::string_view::npos && hex.size() != 7))
        r.fail("malformed colour \"" + text + "\"");
    ColorValue color{hexByteChannel(hexByte(r, view, 1)), hexByteChannel(hexByte(r, view, 3)),
                     hexByteChannel(hexByte(r, view, 5)), 1};
    if (hex.size() == 9) color.a = hexByteChannel(hexByte(r, view, 7));
    if (at != std::string_view::npos) {
        const std::string_view alpha = view.substr(at + 1);
        float value = 0;
        auto [end, error] = std::from_chars(alpha.data(), alpha.data() + alpha.size(), value);
        // The number must use up all the text after '@', so "0.5x" is refused, and so is an empty
        // alpha.
        if (error != std::errc{} || end != alpha.data() + alpha.size() || value < 0 || value > 1)
            r.fail("malformed colour \"" + text + "\"");
        color.a = value;
    }
    return color;
}

std::vector<Template> readCompactTemplates(std::string_view jsonText, const std::string& source) {
    Json json;
    try {
        json = Json::parse(jsonText);
    } catch (const Json::parse_error& e) {
        // Rethrown as RecordError so that callers handle one error type for broken JSON and for a
        // wrong record, both naming the source.
        throw RecordError(source, std::string("not valid JSON: ") + e.what());
    }
    const RecordReader root(json, source);
    auto items = root.asArray();
    std::vector<Template> templates;
    templates.reserve(items.size());
    for (const auto& item : items) templates.push_back(readTemplate(item));
    return templates;
}

} // namespace corvane

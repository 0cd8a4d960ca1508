/*
 * Expands compact JSON template tables into full Template objects. A table is loaded from the
 * embedded data, its colours and text defaults are checked, and each row is then laid over a copy
 * of a default layer record for its kind. The finished record goes through Template::decode, so
 * built-in templates pass the same decoding as any other record. Failures surface as RecordError
 * with the table name and the path of the row. The phone mock-up and the weekly address line are
 * themselves written as rows, so code that needs them as layers uses the same expansion.
 */
#include "templates/builtin/BuiltinTemplateData.hpp"

#include "base/EmbeddedData.hpp"
#include "base/Enum.hpp"
#include "base/Uuid.hpp"
#include "model/ImageContent.hpp"
#include "model/ShapeContent.hpp"
#include "model/TextContent.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <initializer_list>
#include <string>

namespace corvane {

namespace {

// The default layer record of each kind, the built-in conventions applied in
// one place: visible, unlocked, opaque, normal blending, unrotated, no mask
// and no palette roles; shapes without stroke; text in the normal style with
// no effects; images as empty image slots with neutral adjustments.
Json prototype(LayerContent content, std::optional<TemplateSlotRole> role) {
    Layer l;
    l.content = std::move(content);
    l.slotRole = role;
    // Working on the encoded form lets a row replace single keys and keep the remaining defaults.
    return l.encode();
}

Json shapePrototype(ShapeType type, std::int64_t sides) {
    ShapeContent s;
    s.shapeType = type;
    s.sides = sides;
    s.strokeColor = ColorValue{0, 0, 0, 0};
    return prototype(s, std::nullopt);
}

// Built on first use and then shared by all tables, so it must not be changed;
// TableExpander::layer copies it before writing.
const Json& rectanglePrototype() {
    static const Json p = shapePrototype(ShapeType::rectangle, 4);
    return p;
}

const Json& ellipsePrototype() {
    static const Json p = shapePrototype(ShapeType::ellipse, 0);
    return p;
}

const Json& imagePrototype() {
    static const Json p = prototype(ImageContent{}, TemplateSlotRole::image);
    return p;
}

const Json& textPrototype() {
    static const Json p = [] {
        TextContent t;
        // Zero alpha keeps both effects invisible, since a table row has no key to turn them off.
        t.effects.shadow.color = ColorValue{0, 0, 0, 0};
        t.effects.stroke.color = ColorValue{0, 0, 0, 0};
        return prototype(t, std::nullopt);
    }();
    return p;
}

// Keys allowed in a text row and also in "textDefaults". A new text property has to be added here
// as well as in expandRow, or rows that use it are rejected.
constexpr std::string_view kTextKeys[]{
    "kind", "name", "frame", "text", "font", "size", "weight", "color", "line", "align", "letter", "valign"};

// Reads one table; every failure names the table and the row's path.
class TableExpander {
public:
    // The two pointers are borrowed and may be null, meaning that the table has no colours or no
    // defaults. What they point to must outlive the expander.
    TableExpander(std::string_view table, const Json* colors, const Json* textDefaults)
        : table_(table), colors_(colors), textDefaults_(textDefaults) {}

    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw RecordError(table_ + ": " + path, problem);
    }

    const Json& object(const Json& v, const std::string& path) const {
        if (!v.is_object()) fail(path, "expected an object");
        return v;
    }

    // Needed beside the template because a braced list cannot be deduced as `Keys`; both forward
    // to onlyKeysOf.
    void onlyKeys(const Json& row, const std::string& path, std::initializer_list<std::string_view> allowed) const {
        onlyKeysOf(row, path, allowed);
    }
    template <class Keys>
    void onlyKeys(const Json& row, const std::string& path, const Keys& allowed) const {
        onlyKeysOf(row, path, allowed);
    }
    template <class Keys>
    void onlyKeysOf(const Json& row, const std::string& path, const Keys& allowed) const {
        // Rejecting unknown keys makes a misspelling fail: "colour" in a text row is reported
        // instead of leaving the colour to the default.
        for (const auto& [key, value] : row.items()) {
            bool known = false;
            for (auto a : allowed) known = known || a == key;
            if (!known) fail(path + "." + key, "unknown key");
        }
    }

    const Json& required(const Json& row, const std::string& path, const std::string& key) const {
        auto it = row.find(key);
        // An explicit null counts as missing. The returned reference points into `row` and is
        // valid only as long as it is.
        if (it == row.end() || it->is_null()) fail(path + "." + key, "missing");
        return *it;
    }

    Json number(const Json& v, const std::string& path) const {
        if (!v.is_number()) fail(path, "expected a number");
        // The JSON number is passed on unconverted, so an integer stays an integer and a decimal
        // keeps its full precision in the record.
        return v;
    }

    std::string text(const Json& v, const std::string& path) const {
        if (!v.is_string()) fail(path, "expected a string");
        return v.get<std::string>();
    }

    template <class E>
    Json enumeration(const Json& v, const std::string& path) const {
        auto name = text(v, path);
        // The name is only checked here and returned as text, because the record holds names and
        // the decoder turns them into values.
        if (!enumFromName<E>(name)) fail(path, "unknown value \"" + name + "\"");
        return name;
    }

    std::vector<double> numbers(const Json& v, const std::string& path, std::size_t count) const {
        // The count must match exactly: a frame of three or five numbers fails as a whole, before
        // its elements are looked at.
        if (!v.is_array() || v.size() != count) fail(path, "expected " + std::to_string(count) + " numbers");
        std::vector<double> out;
        for (std::size_t i = 0; i < count; ++i) {
            if (!v[i].is_number()) fail(path + "[" + std::to_string(i) + "]", "expected a number");
            out.push_back(v[i].get<double>());
        }
        return out;
    }

    // [r, g, b] or [r, g, b, a], or the name of a table colour.
    ColorValue color(const Json& v, const std::string& path) const {
        auto c = colorComponents(v, path);
        return ColorValue{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
    }

    // The colour record with the table's own numbers (read back at 32 bits).
    Json colorRecord(const Json& v, const std::string& path) const {
        auto c = colorComponents(v, path);
        return Json{{"r", c[0]}, {"g", c[1]}, {"b", c[2]}, {"a", c[3]}};
    }

    std::vector<double> colorComponents(const Json& v, const std::string& path) const {
        // A name is resolved through the table's colours, whose entry may again be a name. From
        // there on the error path reads "colors.<name>", pointing at the faulty definition and not
        // at the row using it.
        if (v.is_string()) {
            auto name = v.get<std::string>();
            if (!colors_ || !colors_->contains(name)) fail(path, "unknown colour \"" + name + "\"");
            return colorComponents((*colors_)[name], "colors." + name);
        }
        if (!v.is_array() || (v.size() != 3 && v.size() != 4)) fail(path, "expected a colour of 3 or 4 numbers");
        auto c = numbers(v, path, v.size());
        // Alpha defaults to opaque, so [0.2, 0.4, 0.6] becomes 0.2, 0.4, 0.6, 1 and callers can
        // rely on four components.
        if (c.size() == 3) c.push_back(1);
        return c;
    }

    Json gradient(const Json& v, const std::string& path) const {
        object(v, path);
        onlyKeys(v, path, {"angle", "from", "to", "stops"});
        auto angle = number(required(v, path, "angle"), path + ".angle").get<float>();
        // "stops" takes precedence: when it is present, "from" and "to" are not read. Without it
        // both are required and become the stops at 0 and 1.
        if (v.contains("stops")) {
            const Json& list = v["stops"];
            if (!list.is_array()) fail(path + ".stops", "expected an array");
            std::vector<GradientStop> stops;
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto at = path + ".stops[" + std::to_string(i) + "]";
                object(list[i], at);
                onlyKeys(list[i], at, {"color", "position"});
                stops.push_back(GradientStop{color(required(list[i], at, "color"), at + ".color"),
                                             number(required(list[i], at, "position"), at + ".position").get<float>()});
            }
            return linearGradient(std::move(stops), angle).encode();
        }
        auto from = color(required(v, path, "from"), path + ".from");
        auto to = color(required(v, path, "to"), path + ".to");
        return linearGradient({GradientStop{from, 0}, GradientStop{to, 1}}, angle).encode();
    }

    // A copy of the kind's default layer record with a fresh id, the name and the frame.
    Json layer(const Json& prototype, const std::string& name, const Json& frameValue, const std::string& path) const {
        auto f = numbers(frameValue, path + ".frame", 4);
        // A copy, because the prototype is shared. Id, name and transform are replaced whole, so
        // nothing of the prototype's own values for them remains.
        Json l = prototype;
        l["id"] = makeUuid();
        l["name"] = name;
        l["transform"] = Json{{"x", f[0]},        {"y", f[1]},        {"width", f[2]}, {"height", f[3]},
                              {"rotation", 0},    {"flipH", false},   {"flipV", false}};
        return l;
    }

    // One row, expanded to layer records appended to `out`.
    void expandRow(const Json& row, const std::string& path, Json& out) const {
        object(row, path);
        auto kind = text(required(row, path, "kind"), path + ".kind");
        // The two composite kinds are handled before "name" and "frame" are required, because
        // their rows carry neither. A phone row expands to five rows that are read with the path
        // of the original, so an error still names the row in the table.
        if (kind == "phone") {
            onlyKeys(row, path, {"kind", "body"});
            auto b = numbers(required(row, path, "body"), path + ".body", 4);
            for (const auto& row : phoneRows(b[0], b[1], b[2], b[3])) expandRow(row, path, out);
            return;
        }
        if (kind == "weeklyUrl") {
            onlyKeys(row, path, {"kind", "color"});
            // The colour is checked when the generated row comes back through the text branch, so
            // it may be a table colour name or numbers.
            expandRow(weeklyUrlRow(required(row, path, "color")), path, out);
            return;
        }
        auto name = text(required(row, path, "name"), path + ".name");
        const Json& frame = required(row, path, "frame");
        if (kind == "rectangle" || kind == "ellipse") {
            if (kind == "rectangle") onlyKeys(row, path, {"kind", "name", "frame", "fill", "gradient", "corner"});
            else onlyKeys(row, path, {"kind", "name", "frame", "fill", "gradient"});
            Json l = layer(kind == "rectangle" ? rectanglePrototype() : ellipsePrototype(), name, frame, path);
            Json& data = l["content"]["data"];
            // An absent key keeps the prototype's value. A null is not treated as absent: the key
            // is found and the check of its value fails.
            if (row.contains("fill")) data["fillColor"] = colorRecord(row["fill"], path + ".fill");
            if (row.contains("gradient")) data["fillGradient"] = gradient(row["gradient"], path + ".gradient");
            if (row.contains("corner")) data["cornerRadius"] = number(row["corner"], path + ".corner");
            out.push_back(std::move(l));
        } else if (kind == "image") {
            onlyKeys(row, path, {"kind", "name", "frame", "corner"});
            Json l = layer(imagePrototype(), name, frame, path);
            if (row.contains("corner")) l["content"]["data"]["cornerRadius"] = number(row["corner"], path + ".corner");
            out.push_back(std::move(l));
        } else if (kind == "text") {
            onlyKeys(row, path, kTextKeys);
            // The row's own value, else the table's text default.
            auto field = [&](const char* key) -> const Json* {
                // A null in the row also counts as found and hides the default. With a default
                // size of 24, a row with size 30 gets 30, a row without a size gets 24, and a row
                // with a null size fails as missing.
                auto it = row.find(key);
                if (it != row.end()) return &*it;
                if (textDefaults_) {
                    auto d = textDefaults_->find(key);
                    if (d != textDefaults_->end()) return &*d;
                }
                return nullptr;
            };
            auto need = [&](const char* key) -> const Json& {
                const Json* v = field(key);
                if (!v || v->is_null()) fail(path + "." + key, "missing");
                return *v;
            };
            Json l = layer(textPrototype(), name, frame, path);
            Json& data = l["content"]["data"];
            data["text"] = text(need("text"), path + ".text");
            data["fontFamily"] = text(need("font"), path + ".font");
            data["fontSize"] = number(need("size"), path + ".size");
            data["fontWeight"] = enumeration<FontWeight>(need("weight"), path + ".weight");
            data["color"] = colorRecord(need("color"), path + ".color");
            data["lineSpacing"] = number(need("line"), path + ".line");
            // These three may be absent from both the row and the defaults; the prototype's value
            // then stays.
            if (const Json* v = field("align")) data["alignment"] = enumeration<TextAlignment>(*v, path + ".align");
            if (const Json* v = field("letter")) data["letterSpacing"] = number(*v, path + ".letter");
            if (const Json* v = field("valign"))
                data["verticalAlignment"] = enumeration<TextVerticalAlignment>(*v, path + ".valign");
            out.push_back(std::move(l));
        } else {
            // Reached after the name and frame checks, so a row with an unknown kind and no name
            // is reported for the missing name first.
            fail(path + ".kind", "unknown kind \"" + kind + "\"");
        }
    }

    Template expandTemplate(const Json& row, const std::string& path) const {
        object(row, path);
        onlyKeys(row, path,
                 {"id", "name", "category", "canvas", "background", "familyId", "familyRole", "familyOrder", "layers"});
        // Canvas sizes are read as decimals and cut to whole pixels: 1080.5 becomes 1080.
        auto size = numbers(required(row, path, "canvas"), path + ".canvas", 2);
        CanvasSpec canvas;
        canvas.width = std::int64_t(size[0]);
        canvas.height = std::int64_t(size[1]);
        canvas.dpi = 72;
        canvas.colorProfile = ColorProfileType::sRGB;
        canvas.backgroundColor =
            row.contains("background") ? color(row["background"], path + ".background") : ColorValue{1, 1, 1, 1};
        // The template is gathered as a plain record first, with an empty layer array that the
        // rows below fill.
        Json record{{"id", text(required(row, path, "id"), path + ".id")},
                    {"name", text(required(row, path, "name"), path + ".name")},
                    {"category", enumeration<TemplateCategory>(required(row, path, "category"), path + ".category")},
                    {"canvas", canvas.encode()},
                    {"layers", Json::array()}};
        for (const char* key : {"familyId", "familyRole"})
            if (row.contains(key)) record[key] = text(row[key], path + "." + key);
        if (row.contains("familyOrder")) {
            // A number written with a decimal point, such as 1.0, is rejected too, since JSON
            // parsing stores it as a floating-point value.
            if (!row["familyOrder"].is_number_integer()) fail(path + ".familyOrder", "expected an integer");
            record["familyOrder"] = row["familyOrder"];
        }
        const Json& layers = required(row, path, "layers");
        if (!layers.is_array()) fail(path + ".layers", "expected an array");
        // Layers keep the order of the rows, but their count can be higher: a phone row adds five.
        for (std::size_t i = 0; i < layers.size(); ++i)
            expandRow(layers[i], path + ".layers[" + std::to_string(i) + "]", record["layers"]);
        // Errors raised by the decoder know the path but not the table, so the table name is added
        // here. Those from `fail` already carry it and are thrown outside this block.
        try {
            return Template::decode(RecordReader(record, path));
        } catch (const RecordError& e) {
            throw RecordError(table_ + ": " + e.path(), e.problem());
        }
    }

    // The mock-up scales with the body's width: a silver body, a black bezel
    // inset 1.6 %, the screen inset 4.2 % with the radii following the insets,
    // and the island and camera sized from the screen width.
    static std::vector<Json> phoneRows(double x, double y, double w, double h) {
        // For a body 1000 wide the bezel is inset 16 and the screen 42, which leaves a screen
        // width of 916. Subtracting the insets from the radius of 156.5 gives 140.5 and 114.5, so
        // the three corners share a centre. The height affects only the lengths of the body, bezel
        // and screen.
        const double radius = 0.1565 * w;
        const double bezel = 0.016 * w;
        const double inset = 0.042 * w;
        const double screen = w - 2 * inset;
        const double sx = x + inset, sy = y + inset, sh = h - 2 * inset;
        const double iw = 0.29 * screen, ih = 0.083 * screen;
        const double ix = sx + (screen - iw) / 2, iy = sy + 0.024 * screen;
        // The camera's right edge lies one diameter inside the island's right end: with an island
        // 265.6 by 76.0 the diameter is 39.5 and so is the gap.
        const double c = 0.52 * ih;
        // The order is the drawing order: the bezel covers the body, the screenshot covers the
        // bezel, and the island and camera lie over the screenshot.
        return {
            {{"kind", "rectangle"}, {"name", "Panel"}, {"frame", {x, y, w, h}}, {"fill", {0.63, 0.63, 0.65}},
             {"corner", radius}},
            {{"kind", "rectangle"},
             {"name", "Device Bezel"},
             {"frame", {x + bezel, y + bezel, w - 2 * bezel, h - 2 * bezel}},
             {"fill", {0.04, 0.04, 0.05}},
             {"corner", radius - bezel}},
            {{"kind", "image"}, {"name", "Screenshot"}, {"frame", {sx, sy, screen, sh}}, {"corner", radius - inset}},
            {{"kind", "rectangle"},
             {"name", "Dynamic Island"},
             {"frame", {ix, iy, iw, ih}},
             {"fill", {0.01, 0.01, 0.01}},
             {"corner", ih / 2}},
            {{"kind", "ellipse"},
             {"name", "Camera"},
             {"frame", {ix + iw - 2 * c, iy + (ih - c) / 2, c, c}},
             {"fill", {0.07, 0.08, 0.12}}},
        };
    }

    // The site address of every weekly carousel member; only the colour varies.
    static Json weeklyUrlRow(const Json& color) {
        // All text properties are spelled out because singleLayer reads this row without any table
        // defaults.
        return {{"kind", "text"},     {"name", "URL"},      {"frame", {90, 1170, 900, 60}},
                {"text", "tydzien.example"}, {"font", "Nunito"}, {"size", 30},
                {"weight", "semibold"}, {"color", color}, {"align", "left"},
                {"line", 1.1},        {"letter", 0}};
    }

private:
    std::string table_;
    const Json* colors_;
    const Json* textDefaults_;
};

// Meant for a row that yields one layer, as only the first is returned. There are no table colours
// or defaults here, so the row must give colours as numbers and, for text, all the required
// properties.
Layer singleLayer(const Json& row) {
    TableExpander expander("built-in", nullptr, nullptr);
    Json out = Json::array();
    expander.expandRow(row, "row", out);
    return Layer::decode(RecordReader(out.at(0)));
}

} // namespace

std::vector<Template> expandTemplateTable(std::string_view tableName, const Json& table) {
    // This first expander only checks the top level; the colours and defaults it validates are
    // then handed to the second one, which reads the templates.
    TableExpander top(tableName, nullptr, nullptr);
    top.object(table, "(root)");
    top.onlyKeys(table, "(root)", {"colors", "textDefaults", "templates"});
    const Json* colors = nullptr;
    // Points into `table`, which has to stay alive until the templates are built. The finished
    // templates hold their own values.
    if (table.contains("colors")) colors = &top.object(table["colors"], "colors");
    const Json* textDefaults = nullptr;
    if (table.contains("textDefaults")) {
        textDefaults = &top.object(table["textDefaults"], "textDefaults");
        // Only the keys are checked here. A default with a wrong value is reported by the first
        // row that falls back on it, under that row's path.
        top.onlyKeys(*textDefaults, "textDefaults", kTextKeys);
    }
    TableExpander expander(tableName, colors, textDefaults);
    const Json& templates = expander.required(table, "(root)", "templates");
    if (!templates.is_array()) expander.fail("templates", "expected an array");
    std::vector<Template> out;
    // The first faulty template throws, so a table is returned complete or not at all.
    for (std::size_t i = 0; i < templates.size(); ++i)
        out.push_back(expander.expandTemplate(templates[i], "templates[" + std::to_string(i) + "]"));
    return out;
}

Json loadDataTable(std::string_view tableName) {
    auto bytes = embeddedData(tableName);
    if (!bytes) throw RecordError(std::string(tableName), "no such built-in table");
    // Parsing runs with exceptions off, so broken JSON gives a discarded value and is reported as
    // a RecordError like an absent table.
    Json table = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (table.is_discarded()) throw RecordError(std::string(tableName), "not valid JSON");
    return table;
}

std::vector<Template> loadTemplateTable(std::string_view tableName) {
    return expandTemplateTable(tableName, loadDataTable(tableName));
}

std::vector<Layer> phoneMockupLayers(double x, double y, double w, double h) {
    std::vector<Layer> out;
    // Uses the same rows as the "phone" kind, so a change to phoneRows shows in both. Each call
    // returns five layers with new ids.
    for (const auto& row : TableExpander::phoneRows(x, y, w, h)) out.push_back(singleLayer(row));
    return out;
}

namespace TemplateLibrary {

Layer weeklyCarouselURLLayer(ColorValue color) {
    // The components pass through JSON as doubles, which hold a float exactly, so the colour
    // arrives unchanged.
    return singleLayer(TableExpander::weeklyUrlRow(Json::array({color.r, color.g, color.b, color.a})));
}

} // namespace TemplateLibrary

} // namespace corvane

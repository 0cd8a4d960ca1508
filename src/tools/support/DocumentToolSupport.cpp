/*
 * Turns the JSON arguments of document tools into model values, opens documents under a lock and
 * words the replies. The small readers at the top treat a missing key and a wrong type alike, as
 * no value, and the parsers build on them, so most badly typed fields are skipped while a wrong
 * choice word throws McpToolError. A tool working on a document goes through openDocument, which
 * resolves the name, locks and reads; requireImageLayer then picks a layer from what was read.
 * Layers are stored bottom to top, which the occlusion check relies on.
 */
#include "tools/support/DocumentToolSupport.hpp"

#include "base/Numeric.hpp"
#include "base/Enum.hpp"
#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "render/LayerCompositor.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/LayerTree.hpp"


#include <nlohmann/json.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace corvane {

namespace {

// The pointer refers into `object` and lives only as long as it does. A key holding JSON null
// gives a non-null pointer, so callers can tell an explicit null from a missing key, which
// parseShadowArgument depends on.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> numberMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value == nullptr ? std::nullopt : numberArgument(*value);
}

// Looks only at the outermost list, not inside groups, because the index is used to compare
// stacking order among siblings.
std::optional<std::size_t> topLevelIndex(const std::vector<Layer>& layers, std::string_view id) {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return i;
    return std::nullopt;
}

} // namespace

// A complete starting style, so that parseTextStyle run over it has to change only the fields the
// caller sent. Shadow and stroke start with alpha 0, which keeps them unseen until a colour is
// set.
TextContent defaultTextContent(std::string text) {
    TextContent content;
    content.text = std::move(text);
    content.fontFamily = "Helvetica Neue";
    content.fontSize = 48;
    content.fontWeight = FontWeight::regular;
    content.fontStyle = FontStyle::normal;
    content.color = ColorValue{0, 0, 0, 1};
    content.alignment = TextAlignment::left;
    content.lineSpacing = 1.2f;
    content.letterSpacing = 0;
    content.effects.shadow.color = ColorValue{0, 0, 0, 0};
    content.effects.stroke.color = ColorValue{0, 0, 0, 0};
    return content;
}

void checkTextLength(const std::string& text) {
    // Bytes bound the characters from above: most texts need no counting.
    if (text.size() <= maxTextCharacters) return;
    // Counts code points rather than bytes, so a text of two-byte letters may hold as many letters
    // as a plain ASCII one.
    const std::size_t characters = toUtf32(text).size();
    if (characters > maxTextCharacters)
        throw McpToolError("text is " + std::to_string(characters) + " characters; a text layer takes at most " +
                           std::to_string(maxTextCharacters) + " \u2014 split the copy over several layers");
}

// Lays the given fields over `content` and leaves the rest as they were, which serves new and
// existing layers alike. Fields are written one by one, so when a later one throws, the earlier
// ones have already changed; `content` should not be stored after an error.
void parseTextStyle(const Json& arguments, TextContent& content) {
    if (auto text = stringMember(arguments, "text")) {
        checkTextLength(*text);
        content.text = *text;
    }
    if (auto family = stringMember(arguments, "font_family")) content.fontFamily = *family;
    if (auto size = numberMember(arguments, "font_size")) content.fontSize = static_cast<float>(*size);
    // Only a true `bold` acts; false does not reset a heavier weight. `weight` is read afterwards
    // and wins, so bold true with weight "light" gives light.
    if (const Json* bold = member(arguments, "bold"); bold && bold->is_boolean() && bold->get<bool>())
        content.fontWeight = FontWeight::bold;
    if (auto weight = stringMember(arguments, "weight")) {
        auto parsed = enumFromName<FontWeight>(*weight);
        if (!parsed)
            throw McpToolError(
                "weight must be one of: ultraLight, thin, light, regular, medium, semibold, bold, heavy, black");
        content.fontWeight = *parsed;
    }
    // The dereference holds because parseColor is handed a text, for which it is declared to
    // return a colour or throw.
    if (auto color = stringMember(arguments, "color")) content.color = *parseColor(*color);
    if (auto alignment = choiceArgument(arguments, "alignment", {"left", "center", "right"})) {
        content.alignment = *alignment == "center" ? TextAlignment::center
                            : *alignment == "right" ? TextAlignment::right
                                                    : TextAlignment::left;
    }
    if (auto vertical = stringMember(arguments, "vertical_alignment")) {
        auto parsed = enumFromName<TextVerticalAlignment>(*vertical);
        if (!parsed) throw McpToolError("vertical_alignment must be top/middle/bottom");
        content.verticalAlignment = *parsed;
    }
    if (auto spacing = numberMember(arguments, "line_spacing")) content.lineSpacing = static_cast<float>(*spacing);
    if (auto spacing = numberMember(arguments, "letter_spacing")) content.letterSpacing = static_cast<float>(*spacing);
}

// Works in three steps whose order matters: the box starts at the picture's size and takes the
// frame's numbers, then the caps shrink it, and finally the picture is fitted into what is left.
LayerTransform imagePlacement(const Json& arguments, double pictureWidth, double pictureHeight) {
    LayerTransform frame;
    frame.width = pictureWidth;
    frame.height = pictureHeight;
    if (const Json* given = member(arguments, "frame"); given && given->is_object())
        frame = patchFrame(*given, frame);

    // The caps only ever shrink the box.
    if (auto cap = numberMember(arguments, "max_width"); cap && *cap > 0 && *cap < frame.width) frame.width = *cap;
    if (auto cap = numberMember(arguments, "max_height"); cap && *cap > 0 && *cap < frame.height) frame.height = *cap;

    std::string fit = "contain";
    // Null counts as absent and keeps "contain". A value that is not a text becomes the empty
    // word, which fails the check below and so gets the same refusal as an unknown word.
    if (const Json* given = member(arguments, "fit"); given != nullptr && !given->is_null()) {
        // Any letter case; another word would quietly give the aspect-kept placement.
        fit = given->is_string() ? lowercased(given->get<std::string>()) : std::string();
        if (fit != "contain" && fit != "stretch") throw McpToolError(choiceRefusal("fit", *given, {"contain", "stretch"}));
    }
    if (fit != "stretch" && pictureWidth > 0 && pictureHeight > 0 && frame.width > 0 && frame.height > 0) {
        // The smaller ratio keeps the whole picture inside the box, and the spare room is split
        // evenly on both sides. A picture of 800x600 in a 400x400 box at 0,0 has ratios 0.5 and
        // 0.67, so it is placed at 400x300 with y moved to 50. The size checks above prevent a
        // division by zero.
        const double scale = std::min(frame.width / pictureWidth, frame.height / pictureHeight);
        const double placedWidth = pictureWidth * scale, placedHeight = pictureHeight * scale;
        frame.x += (frame.width - placedWidth) / 2;
        frame.y += (frame.height - placedHeight) / 2;
        frame.width = placedWidth;
        frame.height = placedHeight;
    }
    frame.flipH = false;
    frame.flipV = false;
    return frame;
}

ShadowArgument parseShadowArgument(const Json& arguments) {
    const Json* value = member(arguments, "shadow");
    if (value == nullptr) return {};
    // Null and false both ask for removal, while a missing key returned earlier with a default
    // value, so a caller can tell "take it off" from "not mentioned".
    if (value->is_null() || (value->is_boolean() && !value->get<bool>())) return {ShadowArgument::Kind::remove, {}};

    // True and an object share these starting values, so {blur: 10} changes the radius alone and
    // keeps the offset of 12 and the opacity of 0.22.
    LayerShadow shadow;
    shadow.radius = 24;
    shadow.offsetX = 0;
    shadow.offsetY = 12;
    shadow.opacity = 0.22;
    if (value->is_boolean()) return {ShadowArgument::Kind::set, shadow};
    if (!value->is_object())
        throw McpToolError("shadow must be true, false, or {blur, offset_x, offset_y, opacity, color}");

    // The first name wins when it holds a number; otherwise the second is tried, so a `blur` of
    // the wrong type still lets `radius` count.
    auto firstNumber = [&](std::string_view key, std::string_view fallbackKey) {
        auto number = numberMember(*value, key);
        return number ? number : numberMember(*value, fallbackKey);
    };
    // A negative blur becomes 0, and opacity is held within 0 to 1, so 1.7 is stored as 1.
    if (auto radius = firstNumber("blur", "radius")) shadow.radius = std::max(*radius, 0.0);
    if (auto x = firstNumber("offset_x", "x")) shadow.offsetX = *x;
    if (auto y = firstNumber("offset_y", "y")) shadow.offsetY = *y;
    if (auto opacity = numberMember(*value, "opacity")) shadow.opacity = std::clamp(*opacity, 0.0, 1.0);
    if (auto color = stringMember(*value, "color")) shadow.color = parseColor(*color);
    return {ShadowArgument::Kind::set, shadow};
}

bool fullCanvasOpaque(const Layer& layer, double canvasWidth, double canvasHeight) {
    // Written as "not greater" so that an opacity that is not a number also fails the test.
    if (!layer.visible || !(layer.opacity > 0.99f) || layer.blendMode != BlendMode::normal) return false;
    const LayerTransform& t = layer.transform;
    // Any rotation rules the layer out, since the edge test below is only right for an upright
    // box.
    if (t.rotation != 0) return false;
    // All four edges must reach the canvas border or pass it. On a canvas 1080 wide, x -10 with
    // width 1090 ends at 1080 and covers it, while width 1080 ends at 1070 and does not.
    if (!(t.x <= 0 && t.y <= 0 && t.x + t.width >= canvasWidth && t.y + t.height >= canvasHeight)) return false;

    // An image is judged by having an asset, without looking at its pixels.
    if (const auto* image = std::get_if<ImageContent>(&layer.content)) return !image->assetId.empty();
    const auto* shape = std::get_if<ShapeContent>(&layer.content);
    if (shape == nullptr || shape->shapeType != ShapeType::rectangle || !(shape->cornerRadius < 1)) return false;
    // A gradient takes precedence over the plain fill, and one stop with a lower alpha is enough
    // to let layers below show through.
    if (shape->fillGradient)
        return std::all_of(shape->fillGradient->stops.begin(), shape->fillGradient->stops.end(),
                           [](const GradientStop& stop) { return stop.color.a > 0.99f; });
    return shape->fillColor && shape->fillColor->a > 0.99f;
}

// Gives at most one warning, and being hidden comes before hiding others. An id that is not at the
// top level, such as a layer inside a group, gives none.
std::optional<std::string> occlusionWarnings(std::string_view layerId, const Project& project) {
    const auto& layers = project.layers;
    auto index = topLevelIndex(layers, layerId);
    if (!index) return std::nullopt;
    const double w = static_cast<double>(project.canvas.width), h = static_cast<double>(project.canvas.height);

    // Later entries lie above earlier ones, so the search runs upward from the layer and names the
    // nearest one that covers it.
    for (std::size_t above = *index + 1; above < layers.size(); ++above) {
        if (!fullCanvasOpaque(layers[above], w, h)) continue;
        const std::string& name = layers[above].name;
        return "WARNING: this layer is INVISIBLE \u2014 \"" + name +
               "\" above it is an opaque full-canvas layer. Move it up (reorder_layer bring_to_front), remove \"" +
               name + "\", or render_preview to confirm before building on top of it.";
    }
    if (*index > 0 && fullCanvasOpaque(layers[*index], w, h)) {
        // Counts only visible layers below, so covering layers that were already switched off
        // raises no warning.
        const auto hidden = std::count_if(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(*index),
                                          [](const Layer& layer) { return layer.visible; });
        if (hidden > 0)
            return "WARNING: this layer covers the whole canvas and hides " + std::to_string(hidden) +
                   " layer(s) below it. reorder_layer send_to_back if it was meant to be the background.";
    }
    return std::nullopt;
}

FileLock lockDocument(const std::filesystem::path& bundle, const std::string& name, FileLock::Mode mode) {
    // The parent folder is created before the lock is taken, so that locking a document in a new
    // folder has a place to work in.
    if (bundle.has_parent_path()) std::filesystem::create_directories(bundle.parent_path());
    FileLock lock(FileLock::lockFileForBundle(bundle), name, mode);
    if (mode == FileLock::Mode::exclusive) {
        // Whoever held this lock before may have been killed mid-save: with
        // the lock held, any staging copy of this bundle is such a leftover.
        std::string prefix = ".";
        prefix += bundle.filename().string();
        prefix += ".tmp-";
        std::error_code error;
        const std::filesystem::path folder = bundle.has_parent_path() ? bundle.parent_path() : ".";
        for (std::filesystem::directory_iterator it(folder, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error)) {
            const std::string entry = it->path().filename().string();
            // A leftover is the prefix plus exactly 12 more characters: for a bundle named "a" the
            // prefix ".a.tmp-" has 7, so only names of 19 match. The exact length keeps other
            // files that merely begin the same way from being deleted.
            if (entry.size() == prefix.size() + 12 && entry.compare(0, prefix.size(), prefix) == 0) {
                std::error_code ignored;
                // Cleaning up is a side task, so a copy that cannot be removed does not stop the
                // caller from getting the lock.
                std::filesystem::remove_all(it->path(), ignored);
            }
        }
    }
    return lock;
}

OpenedDocument openDocument(const McpDocumentStore& store, const Json& arguments, FileLock::Mode mode) {
    const std::string name = requireString(arguments, "document");
    OpenedDocument opened;
    opened.name = name;
    opened.bundle = store.resolveDocument(name);
    std::error_code error;
    // Checked before locking because lockDocument creates missing parent folders, and a misspelt
    // name would otherwise leave empty folders behind.
    if (!std::filesystem::exists(opened.bundle, error))
        throw McpToolError("No document at " + name + ". " + store.notFoundHint(name));
    // The lock comes before the read, so that the contents belong to one save. In exclusive mode
    // it stays in the returned object, which the caller must keep alive until its own save is
    // finished.
    opened.lock.emplace(lockDocument(opened.bundle, name, mode));
    opened.contents = ProjectBundleIO::read(opened.bundle);
    // A reader needs the lock only while it reads (manifest and assets of one
    // save); holding it through a long render would stall every writer.
    if (mode == FileLock::Mode::shared) opened.lock.reset();
    return opened;
}

std::string noLayerMessage(std::string_view idAsSent, std::string_view document) {
    return "No layer " + std::string(idAsSent) + " in " + std::string(document);
}

std::string layerKindName(const Layer& layer) {
    if (std::holds_alternative<ImageContent>(layer.content)) return "image";
    if (std::holds_alternative<ShapeContent>(layer.content)) return "shape";
    if (std::holds_alternative<TextContent>(layer.content)) return "text";
    if (std::holds_alternative<DrawingContent>(layer.content)) return "drawing";
    return "group";
}

ImageLayerRef requireImageLayer(const OpenedDocument& document, const Json& arguments) {
    const std::string sent = requireString(arguments, "layer_id");
    ImageLayerRef ref;
    // The lookup uses the upper-case form, so the id may be sent in any letter case; error
    // messages repeat it as it was sent.
    ref.id = upperAscii(sent);
    std::optional<Layer> layer = findLayer(document.contents.project.layers, ref.id);
    if (!layer) throw McpToolError(noLayerMessage(sent, document.name));
    const auto* image = std::get_if<ImageContent>(&layer->content);
    if (image == nullptr)
        throw McpToolError("layer " + sent + " is a " + layerKindName(*layer) + " layer, not an image layer");
    // `image` points into `layer`, so the content has to be copied before the layer is moved away.
    // The result is a copy, and changing it does not alter the document that was read.
    ref.content = *image;
    ref.layer = std::move(*layer);
    return ref;
}

std::string unknownIdMessage(std::string_view key, std::string_view value, const std::vector<std::string>& known,
                             std::string_view listTool) {
    std::string message = "Unknown " + std::string(key) + " \"" + shortenedForMessage(value, 200) + "\"";
    // No id is longer than this; a longer value is no near spelling of one,
    // and working out its edit distance to every id would cost its length squared.
    constexpr std::size_t longestSpellable = 256;
    // One byte past the limit is enough here, since a longer value is not compared by containment
    // or edit distance.
    const std::string query = lowercased(value.substr(0, longestSpellable + 1));
    const bool spellable = value.size() <= longestSpellable;
    // Half the length of the value, but at least 2: "imge" allows 2 edits and a word of 10
    // characters allows 5.
    const std::size_t allowed = std::max<std::size_t>(2, graphemeCount(query) / 2);
    struct Candidate {
        std::size_t distance;
        const std::string* id;
    };
    std::vector<Candidate> candidates;
    for (const std::string& id : known) {
        const std::string lower = lowercased(id);
        // The same id in other letter case first, then ids holding the value (or held by it), then near spellings.
        const bool contains = spellable && !query.empty() &&
                              (lower.find(query) != std::string::npos || query.find(lower) != std::string::npos);
        // For an overlong value the count is set just past the limit, so the costly distance is
        // skipped and the last test below fails.
        const std::size_t edits = spellable ? editDistance(query, lower) : allowed + 1;
        if (lower == query) candidates.push_back({0, &id});
        else if (contains) candidates.push_back({1, &id});
        else if (edits <= allowed) candidates.push_back({1 + edits, &id});
    }
    // A stable sort keeps ids of equal rank in the order of `known`; the nearest three are then
    // shown.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    if (!candidates.empty()) {
        message += " \u2014 did you mean ";
        for (std::size_t i = 0; i < candidates.size() && i < 3; ++i)
            message += (i ? ", \"" : "\"") + *candidates[i].id + "\"";
        return message + "? Use " + std::string(listTool) + ".";
    }
    return message + ". Use " + std::string(listTool) + ".";
}

std::optional<std::int64_t> integerArgument(const Json& arguments, std::string_view key) {
    const Json* value = member(arguments, key);
    if (value == nullptr) return std::nullopt;
    // The unsigned test has to come first, because the library also reports unsigned numbers as
    // integers. Values above the signed range stop at its maximum instead of turning negative. A
    // float such as 3.0 gives nothing.
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

// Unlike the plain readers, this one throws on a wrong type as well as on a wrong word; only a
// missing key or null gives nothing. Words are compared exactly, so "Left" is refused where "left"
// is allowed.
std::optional<std::string> choiceArgument(const Json& arguments, std::string_view key,
                                          std::initializer_list<std::string_view> allowed) {
    const Json* value = member(arguments, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (value->is_string()) {
        const std::string& word = value->get_ref<const std::string&>();
        for (std::string_view choice : allowed)
            if (word == choice) return word;
    }
    throw McpToolError(choiceRefusal(key, *value, allowed));
}

std::string choiceRefusal(std::string_view key, const Json& value, std::initializer_list<std::string_view> allowed) {
    std::string words;
    for (std::string_view choice : allowed) words += (words.empty() ? "" : ", ") + std::string(choice);
    // The value is shown as JSON, so a text keeps its quotes and differs visibly from a number.
    // Broken UTF-8 is replaced because dump would otherwise throw its own error in place of this
    // message.
    const std::string shown = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return std::string(key) + " must be one of: " + words + " (got " + shortenedForMessage(shown, 80) + ")";
}

std::string bundleName(const std::string& document) {
    constexpr std::string_view extension = McpDocumentStore::bundleExtension;
    // The length test guards the subtraction: on a name shorter than the extension it would wrap
    // around. A name that already ends in the extension comes back unchanged, so applying this
    // twice does no harm.
    if (document.size() >= extension.size() &&
        document.compare(document.size() - extension.size(), extension.size(), extension) == 0)
        return document;
    return document + std::string(extension);
}

std::string truncatedText(double value) { return std::to_string(saturatingInt64(value)); }

std::string rotationText(double degrees) { return shortestDecimalText(degrees); }

std::string opacityText(float opacity) {
    char buffer[32];
    // Formats the float directly, giving the shortest text that reads back as the same float: 0.3f
    // gives "0.3", where widening it to double first would bring out extra digits.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, opacity);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

} // namespace corvane


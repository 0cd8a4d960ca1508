// The SVG reader: expat events turned into the picture of an SVGDocument.
#include "svg/SVGImporter.hpp"

#include "model/CorvaneError.hpp"


#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// The result is a view into text, empty when text holds nothing but blanks. Line breaks are not
// blanks by default; closeElement passes a wider set for text content.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII text can be where char is signed.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The search resumes at the cut, not at the start. The string in what must not be empty: find
// would keep succeeding without erasing anything and the loop would not end.
std::string removingAll(std::string_view text, std::string_view what) {
    std::string out(text);
    for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at)) out.erase(at, what.size());
    return out;
}

// Cuts at any one of the separator characters and drops empty pieces, so "1, 2,,3" cut at ", "
// gives 1, 2 and 3. The pieces are views into text, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// Null means the attribute is not set, which callers tell apart from one set to an empty value.
// The pointer is good as long as the map keeps that entry.
const std::string* attributeOf(const SVGAttributes& attributes, std::string_view name) {
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

// A number attribute: missing reads as `missing`, unreadable as `fallback`.
double numberOr(const SVGAttributes& attributes, std::string_view name, double fallback) {
    const std::string* value = attributeOf(attributes, name);
    if (!value) return fallback;
    return SVGImporter::readNumber(*value).value_or(fallback);
}

// Numbers beyond the range of float are refused before the cast, since converting them would be
// undefined behaviour.
std::optional<float> readFloat(std::string_view text) {
    std::optional<double> v = SVGImporter::readNumber(text);
    if (!v || std::fabs(*v) > 3.4e38) return std::nullopt;
    return static_cast<float>(*v);
}

float floatOr(const SVGAttributes& attributes, std::string_view name, float fallback) {
    const std::string* value = attributeOf(attributes, name);
    if (!value) return fallback;
    return readFloat(*value).value_or(fallback);
}

// Properties an element takes from its nearest enclosing g or svg when it
// does not set them itself.
constexpr std::string_view kInherited[] = {"fill",        "stroke",    "stroke-width", "stroke-dasharray", "color",
                                           "font-family", "font-size", "fill-opacity", "stroke-opacity"};

// Elements whose content is never drawn where it stands: it is used by
// reference (clipping, masking, patterns, markers, symbols, filters).
bool holdsReferencedContent(std::string_view name) {
    // openElement raises clipDepth_ and closeElement lowers it on this same test, so a name added
    // here takes effect on both sides and the count stays balanced.
    return name == "clipPath" || name == "mask" || name == "pattern" || name == "marker" || name == "symbol" ||
           name == "filter" || name == "foreignObject";
}

// An opacity property: 0...1, 1 when missing or unreadable.
float opacityOf(const std::optional<std::string>& text) {
    // Blanks are trimmed first because readNumber accepts none. "1.5" becomes 1 and "-0.2" becomes
    // 0.
    if (!text) return 1;
    const std::optional<double> v = SVGImporter::readNumber(trimmed(*text));
    return v ? static_cast<float>(std::clamp(*v, 0.0, 1.0)) : 1.0f;
}

// The id a paint value refers to: url(#id), url('#id') or url("#id"), with
// or without a fallback colour after it.
std::optional<std::string> paintReference(std::string_view value, std::string* fallback = nullptr) {
    // For "url('#a') red" the result is "a" and the fallback is "red". Nothing is returned for a
    // value that is not a url or does not point to a "#" id, and the fallback string is then left
    // untouched.
    value = trimmed(value);
    if (!value.starts_with("url(")) return std::nullopt;
    const auto close = value.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = trimmed(value.substr(4, close - 4));
    if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"')) inside = inside.substr(1, inside.size() - 2);
    if (!inside.starts_with("#")) return std::nullopt;
    if (fallback) *fallback = std::string(trimmed(value.substr(close + 1)));
    return std::string(inside.substr(1));
}

// The element's own value of an inherited property: inline style first.
std::optional<std::string> ownProperty(const SVGAttributes& attributes, std::string_view name) {
    // Style outranks the attribute, as in CSS. No enclosing element is consulted here; resolved
    // adds inheritance for the properties in kInherited, while opacity and the like are read
    // straight from this function.
    if (const std::string* style = attributeOf(attributes, "style"))
        if (auto value = SVGImporter::styleProperty(name, *style)) return value;
    if (const std::string* value = attributeOf(attributes, name)) return *value;
    return std::nullopt;
}

// The features an element uses that import does not draw, by their names
// in the reply.
void noteDroppedProperties(const SVGAttributes& attributes, SVGDroppedFeatures& dropped) {
    // A property set to "none" or to blanks draws the same as one not set, so it is not reported.
    auto uses = [&](std::string_view property) {
        const std::optional<std::string> value = ownProperty(attributes, property);
        return value && trimmed(*value) != "none" && !trimmed(*value).empty();
    };
    if (uses("clip-path")) ++dropped["clip paths"];
    if (uses("mask")) ++dropped["masks"];
    if (uses("filter")) ++dropped["filters"];
    // The four marker properties are joined in one test, so an element that sets several of them
    // counts once.
    if (uses("marker") || uses("marker-start") || uses("marker-mid") || uses("marker-end")) ++dropped["markers"];
    // Shares its entry with the style element, which openElement reports under the same words.
    if (attributeOf(attributes, "class")) ++dropped["<style> rules and classes"];
}

// Channels run from 0 to 1, as in ColorValue, and namedColor adds an alpha of 1.
struct NamedColor {
    std::string_view name;
    float r, g, b;
};

// Names are in lower case because parseSVGColor lowers its text before the lookup. Channel values
// are rounded to three places: 0.502 stands for 128/255.
constexpr NamedColor kNamedColors[] = {
    {"black", 0, 0, 0},           {"white", 1, 1, 1},
    {"red", 1, 0, 0},             {"green", 0, 0.502f, 0},
    {"blue", 0, 0, 1},            {"yellow", 1, 1, 0},
    {"cyan", 0, 1, 1},            {"aqua", 0, 1, 1},
    {"gray", 0.502f, 0.502f, 0.502f}, {"grey", 0.502f, 0.502f, 0.502f},
    {"orange", 1, 0.647f, 0},     {"purple", 0.502f, 0, 0.502f},
    {"pink", 1, 0.753f, 0.796f},  {"brown", 0.647f, 0.165f, 0.165f},
    {"magenta", 1, 0, 1},         {"fuchsia", 1, 0, 1},
    {"lime", 0, 1, 0},            {"navy", 0, 0, 0.502f},
    {"olive", 0.502f, 0.502f, 0}, {"teal", 0, 0.502f, 0.502f},
    {"maroon", 0.502f, 0, 0},     {"silver", 0.753f, 0.753f, 0.753f},
    {"gold", 1, 0.843f, 0},       {"indigo", 0.294f, 0, 0.51f},
    {"violet", 0.933f, 0.51f, 0.933f}, {"coral", 1, 0.498f, 0.314f},
    {"salmon", 0.98f, 0.502f, 0.447f}, {"khaki", 0.941f, 0.902f, 0.549f},
    {"plum", 0.867f, 0.627f, 0.867f},  {"orchid", 0.855f, 0.439f, 0.839f},
    {"tan", 0.824f, 0.706f, 0.549f},   {"sienna", 0.627f, 0.322f, 0.176f},
    {"crimson", 0.863f, 0.078f, 0.235f}, {"turquoise", 0.251f, 0.878f, 0.816f},
    {"tomato", 1, 0.388f, 0.278f},     {"chocolate", 0.824f, 0.412f, 0.118f},
    {"firebrick", 0.698f, 0.133f, 0.133f}, {"darkred", 0.545f, 0, 0},
    {"darkgreen", 0, 0.392f, 0},       {"darkblue", 0, 0, 0.545f},
    {"lightgray", 0.827f, 0.827f, 0.827f}, {"lightgrey", 0.827f, 0.827f, 0.827f},
    {"darkgray", 0.663f, 0.663f, 0.663f},  {"darkgrey", 0.663f, 0.663f, 0.663f},
};

// Values stay as text because their meaning depends on gradientUnits and the viewport, which
// placedGradient applies later. A key that is not set stays absent, so resolvedGradient can fill
// it from the href chain.
std::map<std::string, std::string, std::less<>> gradientAttributes(const SVGAttributes& attributes) {
    static constexpr std::string_view kKept[] = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy",
                                                 "gradientUnits", "gradientTransform", "href", "xlink:href"};
    std::map<std::string, std::string, std::less<>> out;
    for (std::string_view key : kKept)
        if (const std::string* value = attributeOf(attributes, key)) out.emplace(key, *value);
    return out;
}

// Returns -1 for a character that is no hex digit, which parseHexColor turns into a refusal of the
// whole colour.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// ---- the parse ---------------------------------------------------------------------------------

SVGImporter::SVGImporter() = default;
SVGImporter::~SVGImporter() = default;

void SVGImporter::startElement(const char* name, const char** attributes) {
    SVGAttributes map;
    // expat hands over names and values in turn, ended by a null pointer, hence the step of two.
    for (int i = 0; attributes[i]; i += 2) map.emplace(attributes[i], attributes[i + 1]);
    openElement(name, map);
}

void SVGImporter::endElement(const char* name) { closeElement(name); }

// The parse drives this object through its element and character events, which fill document_.
// Layers are built after the parse has ended without a failure; otherwise the reason is thrown as
// an import error.
SVGImporter::Result SVGImporter::importSVG(std::string_view bytes) {
    if (std::optional<std::string> failure = parseGuardedXml(bytes, *this))
        throw CorvaneError::importFailed("SVG parsing failed: " + *failure);
    return buildLayers();
}

// ---- events ------------------------------------------------------------------------------------

void SVGImporter::openElement(const std::string& name, const SVGAttributes& attributes) {
    // Once the import has been stopped, later events are ignored here, in characters and in
    // closeElement alike, so the counters and stacks need not balance from then on.
    if (stopReason()) return;
    // Counts elements of any name, known or not, and closeElement takes one off before it looks at
    // the name. An early return below must therefore not skip this line.
    if (++depth_ > maxDepth) {
        stop("elements nested deeper than " + std::to_string(maxDepth) + " levels \u2014 import with rasterize: true");
        return;
    }
    // What lies inside referenced content, definitions included, is read
    // only for gradients; it is drawn by reference or not at all.
    const bool drawn = defsDepth_ == 0 && clipDepth_ == 0;
    if (drawn) noteDroppedProperties(attributes, document_.dropped);
    if (holdsReferencedContent(name)) {
        // drawn was worked out before this step, so it describes the surroundings of the element
        // and not its own content. That is why a foreignObject standing in the drawing is still
        // reported below.
        ++clipDepth_;
        // Pattern ids are collected whether or not the pattern stands in a drawn place, since
        // patterns commonly sit inside defs.
        if (name == "pattern")
            if (const std::string* id = attributeOf(attributes, "id")) patternIds_.insert(*id);
        if (name == "foreignObject" && drawn) dropped("foreign objects");
        return;
    }
    // The names this list shares with holdsReferencedContent have already returned above, so the
    // last branch below is reached by animate, animateTransform, animateMotion and set. Returning
    // skips this element alone: its children still arrive as events of their own.
    if (unsupportedElements().contains(name)) {
        if (!drawn) return;
        if (name == "style") dropped("<style> rules and classes");
        else if (name == "use") dropped("use/symbol references");
        else if (name == "image") dropped("embedded images");
        else dropped("animations");
        return;
    }
    if (name == "svg") {
        ++svgDepth_;
        // Children read their inherited values from the top of inheritedStack_, so the enclosing
        // values are copied, overlaid with this element's, and pushed. closeElement pops the entry
        // again, for the outermost svg as well.
        const SVGAttributes own = resolved(attributes);
        SVGAttributes inherited = inheritedStack_.back();
        for (std::string_view key : kInherited)
            if (auto it = own.find(key); it != own.end()) inherited[std::string(key)] = it->second;
        inheritedStack_.push_back(std::move(inherited));
        // "100px" reads as 100. Other units and per cents do not parse and leave the size unset.
        auto size = [&](std::string_view key) -> std::optional<double> {
            const std::string* value = attributeOf(attributes, key);
            if (!value) return std::nullopt;
            return readNumber(removingAll(*value, "px"));
        };
        // The outermost svg sets the document's size and pushes no node list, transform or
        // opacity. Its direct children therefore go straight into document_.nodes.
        if (svgDepth_ == 1) {
            if (const std::string* box = attributeOf(attributes, "viewBox")) document_.viewBox = parseViewBox(*box);
            document_.width = size("width");
            document_.height = size("height");
            return;
        }
        // A nested svg is a group at its x and y, its view box mapped onto its size.
        PathTransform t = PathTransform::translation(numberOr(attributes, "x", 0), numberOr(attributes, "y", 0));
        const std::optional<double> w = size("width"), h = size("height");
        if (const std::string* text = attributeOf(attributes, "viewBox")) {
            const SVGRect box = parseViewBox(*text);
            if (box.width > 0 && box.height > 0) {
                const double sx = w && *w > 0 ? *w / box.width : 1, sy = h && *h > 0 ? *h / box.height : 1;
                // Read from right to left: the view box's corner goes to the origin, is scaled,
                // then moved to x and y. With x 10, y 0, size 200 by 100 and view box "5 5 100
                // 50", the point (15, 10) becomes (10, 5), then (20, 10), then (30, 10).
                t = t.after(PathTransform::scale(sx, sy)).after(PathTransform::translation(-box.x, -box.y));
            }
        }
        // The node list, transform and opacity are pushed together here and for g, and
        // closeElement pops them together to form one group.
        nodeStack_.emplace_back();
        groupTransformStack_.push_back(t);
        groupOpacityStack_.push_back(opacityOf(ownProperty(attributes, "opacity")));
        return;
    }
    if (name == "defs") {
        ++defsDepth_;
        return;
    }
    if (name == "linearGradient") {
        const std::string* id = attributeOf(attributes, "id");
        // A gradient without an id cannot be referred to. With currentGradient_ left empty, its
        // stops and its closing tag are passed over too.
        if (!id) return;
        // These numbers serve the definition's angle alone. placedGradient does not read that
        // angle; it works out its own from the attribute texts kept beside it.
        const double x1 = numberOr(attributes, "x1", 0), y1 = numberOr(attributes, "y1", 0);
        const double x2 = numberOr(attributes, "x2", 1), y2 = numberOr(attributes, "y2", 0);
        currentGradient_ = OpenGradient{*id, {}, GradientType::linear,
                                        static_cast<float>(std::atan2(y2 - y1, x2 - x1) * 180 / std::numbers::pi),
                                        gradientAttributes(attributes)};
        return;
    }
    if (name == "radialGradient") {
        const std::string* id = attributeOf(attributes, "id");
        if (!id) return;
        currentGradient_ = OpenGradient{*id, {}, GradientType::radial, 0, gradientAttributes(attributes)};
        return;
    }
    if (name == "stop") {
        if (!currentGradient_) return;
        float position = 0;
        // "50%" and "0.5" both give 0.5; a missing or unreadable offset leaves the stop at 0.
        const std::string offset = attributeOf(attributes, "offset") ? *attributeOf(attributes, "offset") : "0";
        const std::string_view text = trimmed(offset);
        if (!text.empty() && text.back() == '%') {
            if (auto v = readNumber(text.substr(0, text.size() - 1))) position = static_cast<float>(*v / 100);
        } else if (auto v = readNumber(text)) {
            position = static_cast<float>(*v);
        }
        // Keeps positions within the gradient, so "150%" ends up at 1. Putting them in order is
        // left to resolvedGradient.
        position = std::clamp(position, 0.0f, 1.0f);
        std::string colorText = "black";
        if (const std::string* color = attributeOf(attributes, "stop-color"))
            colorText = *color;
        else if (const std::string* style = attributeOf(attributes, "style"))
            colorText = styleProperty("stop-color", *style).value_or("black");
        // currentColor means the color property in force at the stop, which may come from an
        // enclosing g or svg, hence the call to resolved.
        if (lowered(trimmed(colorText)) == "currentcolor") colorText = resolved(attributes)["color"];
        ColorValue color = parseSVGColor(colorText).value_or(ColorValue{0, 0, 0, 1});
        // The two alphas multiply: a colour with alpha 0.5 under a stop-opacity of 0.5 ends at
        // 0.25.
        color.a *= opacityOf(ownProperty(attributes, "stop-opacity"));
        currentGradient_->stops.push_back(GradientStop{color, position});
        return;
    }
    if (name == "g") {
        const SVGAttributes own = resolved(attributes);
        SVGAttributes inherited = inheritedStack_.back();
        for (std::string_view key : kInherited)
            if (auto it = own.find(key); it != own.end()) inherited[std::string(key)] = it->second;
        inheritedStack_.push_back(std::move(inherited));
        nodeStack_.emplace_back();
        const std::string* transform = attributeOf(attributes, "transform");
        // A g without a transform still pushes an identity, so that the transform stack stays
        // level with the node stack.
        groupTransformStack_.push_back(transform ? parseTransformList(*transform) : PathTransform{});
        // Opacity is missing from kInherited on purpose of the model: it belongs to the group as a
        // whole, and handing it to the children too would apply it twice.
        groupOpacityStack_.push_back(opacityOf(ownProperty(attributes, "opacity")));
        return;
    }
    auto shape = [&](auto node) {
        // The order of the test matters: inside defs the count is not raised, so definitions do
        // not use up the limit. Passing the limit stops the whole import, not just this shape.
        if (defsDepth_ == 0 && ++drawableCount_ > maxDrawableElements) {
            stop("more than " + std::to_string(maxDrawableElements) + " drawable elements \u2014 import with rasterize: true");
            return;
        }
        // The element's raw attributes go along because appendShape reads transform and opacity
        // from them; the paint is already inside the node.
        appendShape(std::move(node), attributes);
    };
    // Fill and stroke are read from this resolved copy, which includes inherited and style values.
    // Geometry is read from the raw attributes, since it is not inherited.
    const SVGAttributes paint = resolved(attributes);
    if (name == "rect") {
        shape(svg::Rect{numberOr(attributes, "x", 0), numberOr(attributes, "y", 0), numberOr(attributes, "width", 0),
                        numberOr(attributes, "height", 0), numberOr(attributes, "rx", 0), numberOr(attributes, "ry", 0),
                        parseFill(paint), parseStroke(paint)});
    } else if (name == "circle") {
        shape(svg::Circle{numberOr(attributes, "cx", 0), numberOr(attributes, "cy", 0), numberOr(attributes, "r", 0),
                          parseFill(paint), parseStroke(paint)});
    } else if (name == "ellipse") {
        shape(svg::Ellipse{numberOr(attributes, "cx", 0), numberOr(attributes, "cy", 0), numberOr(attributes, "rx", 0),
                           numberOr(attributes, "ry", 0), parseFill(paint), parseStroke(paint)});
    } else if (name == "line") {
        shape(svg::Line{numberOr(attributes, "x1", 0), numberOr(attributes, "y1", 0), numberOr(attributes, "x2", 0),
                        numberOr(attributes, "y2", 0), parseStroke(paint)});
    } else if (name == "polygon" || name == "polyline") {
        const std::string* points = attributeOf(attributes, "points");
        std::vector<SVGPoint> list = parsePoints(points ? *points : "");
        if (name == "polygon")
            shape(svg::Polygon{std::move(list), parseFill(paint), parseStroke(paint)});
        else
            shape(svg::Polyline{std::move(list), parseStroke(paint)});
    } else if (name == "path") {
        const std::string* d = attributeOf(attributes, "d");
        shape(svg::Path{d ? *d : "", parseFill(paint), parseStroke(paint)});
    } else if (name == "text") {
        // The content arrives after this event, through characters, so the node is built in
        // closeElement. Clearing also throws away whatever text stood between earlier elements.
        currentText_.clear();
        currentTextAttrs_ = paint;
    }
}

// expat may deliver one run of text in several calls, so pieces are appended. Text of elements
// nested in a text element joins the same string, because opening them does not clear it.
void SVGImporter::characters(std::string_view text) {
    if (stopReason() || insideCData_) return;
    currentText_.append(text);
}

// Tests names in the same order as openElement, so that what was raised or pushed for an element
// is what gets lowered or popped.
void SVGImporter::closeElement(const std::string& name) {
    if (stopReason()) return;
    --depth_;
    if (holdsReferencedContent(name)) {
        clipDepth_ = std::max(0, clipDepth_ - 1);
        return;
    }
    if (unsupportedElements().contains(name)) return;
    if (name == "defs") {
        defsDepth_ = std::max(0, defsDepth_ - 1);
    } else if (name == "linearGradient" || name == "radialGradient") {
        if (!currentGradient_) return;
        SVGGradientDef def{currentGradient_->id, currentGradient_->type, std::move(currentGradient_->stops),
                           currentGradient_->angle, std::move(currentGradient_->attributes)};
        // The move happens in the assignment itself, after the key has been looked up, so def.id
        // is still intact as the key. A later gradient with the same id replaces the earlier one.
        document_.gradientDefs[def.id] = std::move(def);
        currentGradient_.reset();
    } else if (name == "g" || (name == "svg" && svgDepth_ > 1)) {
        // The bottom entry is kept, because resolved and openElement call back() on this stack
        // without checking for an empty one.
        if (inheritedStack_.size() > 1) inheritedStack_.pop_back();
        if (name == "svg") --svgDepth_;
        if (nodeStack_.size() < 2) return;
        std::vector<SVGNode> children = std::move(nodeStack_.back());
        nodeStack_.pop_back();
        PathTransform transform;
        if (!groupTransformStack_.empty()) {
            transform = groupTransformStack_.back();
            groupTransformStack_.pop_back();
        }
        float opacity = 1;
        if (!groupOpacityStack_.empty()) {
            opacity = groupOpacityStack_.back();
            groupOpacityStack_.pop_back();
        }
        // The group's own list has been popped by now, so the group lands in its parent's list.
        // Inside defs or referenced content appendNode discards it with all its children.
        appendNode(svg::Group{std::move(children), transform, opacity});
    } else if (name == "svg") {
        if (inheritedStack_.size() > 1) inheritedStack_.pop_back();
        --svgDepth_;
    } else if (name == "text") {
        // Here line breaks count as blanks too, as files often indent text content. A text element
        // left empty by this is neither drawn nor counted.
        const std::string content(trimmed(currentText_, " \t\r\n"));
        if (!content.empty()) {
            if (defsDepth_ == 0 && ++drawableCount_ > maxDrawableElements) {
                stop("more than " + std::to_string(maxDrawableElements) + " drawable elements \u2014 import with rasterize: true");
                return;
            }
            // These attributes were resolved when the element opened, so font and fill include
            // values inherited from enclosing elements.
            const SVGAttributes& a = currentTextAttrs_;
            const std::string* family = attributeOf(a, "font-family");
            svg::Text text{content, numberOr(a, "x", 0), numberOr(a, "y", 0), family ? *family : "Helvetica",
                           numberOr(a, "font-size", 16), parseFill(a)};
            // The element's own transform is not applied to text, its opacity is.
            if (attributeOf(a, "transform")) dropped("transforms on text");
            const float opacity = opacityOf(ownProperty(a, "opacity"));
            // The text node is built without an opacity, so a translucent one is wrapped in a
            // group with an identity transform that carries it.
            if (opacity < 1) {
                std::vector<SVGNode> children;
                children.push_back(std::move(text));
                appendNode(svg::Group{std::move(children), PathTransform{}, opacity});
            } else {
                appendNode(std::move(text));
            }
        }
        currentText_.clear();
        currentTextAttrs_.clear();
    }
}

// Shape nodes carry neither transform nor opacity. A group of one child is put around the shape
// when either is needed; otherwise the node is added bare, which keeps the tree flat.
void SVGImporter::appendShape(SVGNode node, const SVGAttributes& attributes) {
    const std::string* transform = attributeOf(attributes, "transform");
    const float opacity = opacityOf(ownProperty(attributes, "opacity"));
    if (transform || opacity < 1) {
        std::vector<SVGNode> children;
        children.push_back(std::move(node));
        appendNode(svg::Group{std::move(children), transform ? parseTransformList(*transform) : PathTransform{}, opacity});
        return;
    }
    appendNode(std::move(node));
}

void SVGImporter::appendNode(SVGNode node) {
    // The one place where content of defs and of referenced elements is thrown away. Groups and
    // shapes there are still built on the way, which keeps the stacks balanced.
    if (defsDepth_ > 0 || clipDepth_ > 0) return;
    if (nodeStack_.size() < 2)
        document_.nodes.push_back(std::move(node));
    else
        nodeStack_.back().push_back(std::move(node));
}

// Gives a copy in which the inherited properties are plain attributes: the element's style comes
// first, then its attribute, then the enclosing value. With style "fill:red" the copy's fill is
// "red", so parseFill and parseStroke need not know about style. Other attributes pass through
// unchanged.
SVGAttributes SVGImporter::resolved(const SVGAttributes& attributes) const {
    SVGAttributes out = attributes;
    const SVGAttributes& inherited = inheritedStack_.back();
    for (std::string_view key : kInherited) {
        std::optional<std::string> value = ownProperty(attributes, key);
        if (!value)
            if (auto it = inherited.find(key); it != inherited.end()) value = it->second;
        if (value)
            out[std::string(key)] = *value;
        else
            out.erase(std::string(key));
    }
    // Must follow the loop, which settles color itself; black stands in when no element sets one.
    const std::string color = out.contains("color") ? out["color"] : "black";
    for (std::string_view key : {"fill", "stroke"})
        if (auto it = out.find(key); it != out.end() && lowered(trimmed(it->second)) == "currentcolor") it->second = color;
    return out;
}

// ---- values ------------------------------------------------------------------------------------

const std::set<std::string, std::less<>>& SVGImporter::unsupportedElements() {
    static const std::set<std::string, std::less<>> names{"filter", "mask",    "clipPath",         "style",
                                                          "use",    "symbol",  "animate",          "animateTransform",
                                                          "animateMotion", "set", "image",         "foreignObject"};
    return names;
}

// The whole text must be one number: ".5" and "1e3" are read, while "12px", " 4" and "1e" are
// refused. Callers strip blanks and units beforehand where they allow them.
std::optional<double> SVGImporter::readNumber(std::string_view text) {
    // Decimal forms only: strtod's inf, nan and hexadecimal forms are not
    // lengths, and a non-finite frame could not be stored.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and "+"
    // do not.
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++expDigits;
        if (expDigits == 0) return std::nullopt;
        i = j;
    }
    if (i != text.size()) return std::nullopt;
    const char* begin = text.data();
    // from_chars does not accept a leading plus sign. The text cannot be empty here, as at least
    // one digit was found.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // A number too large for a double, such as "1e999", is reported as an error by from_chars and
    // refused here.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

SVGRect SVGImporter::parseViewBox(std::string_view text) {
    std::vector<double> numbers;
    for (std::string_view piece : splitAt(text, " "))
        if (auto v = readNumber(piece)) numbers.push_back(*v);
    // Numbers past the fourth are ignored. With fewer than four the result is a default rectangle,
    // and the nested svg code applies a view box when both its sides are above zero.
    if (numbers.size() < 4) return {};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::vector<SVGPoint> SVGImporter::parsePoints(std::string_view text) {
    std::vector<double> numbers;
    for (std::string_view piece : splitAt(text, ", "))
        if (auto v = readNumber(piece)) numbers.push_back(*v);
    std::vector<SVGPoint> points;
    if (numbers.size() < 2) return points;
    // A number left without a partner is dropped: "0,0 10,5 7" gives the two points (0, 0) and
    // (10, 5).
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

// An empty result means no colour: "none", or a hex or rgb form that cannot be read. Lowering the
// text first lets the prefixes and the name table match in any case.
std::optional<ColorValue> SVGImporter::parseSVGColor(std::string_view text) {
    const std::string value = lowered(trimmed(text));
    if (value.starts_with("#")) return parseHexColor(value);
    if (value.starts_with("rgb(") || value.starts_with("rgba(")) return parseRGBFunction(value);
    return namedColor(value);
}

std::optional<ColorValue> SVGImporter::parseHexColor(std::string_view text) {
    if (text.starts_with("#")) text.remove_prefix(1);
    std::string digits(text);
    // The short forms double each digit: #abc is #aabbcc, #abcd is #aabbccdd.
    if (digits.size() == 3 || digits.size() == 4) {
        std::string doubled;
        for (char c : digits) doubled += {c, c};
        digits = doubled;
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // Alpha starts at 1 and is overwritten when there are eight digits. "#ff8000" gives 1, 128/255
    // or about 0.502, and 0.
    float channels[4] = {0, 0, 0, 1};
    for (std::size_t k = 0; k < digits.size() / 2; ++k) {
        const int hi = hexDigit(digits[2 * k]), lo = hexDigit(digits[2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return ColorValue{channels[0], channels[1], channels[2], channels[3]};
}

std::optional<ColorValue> SVGImporter::parseRGBFunction(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    // Both the comma form and the blank-separated form with "/" before alpha.
    std::vector<std::string_view> pieces = splitAt(inside, inside.find(',') != std::string_view::npos ? "," : " /");
    std::vector<float> values;
    // Pieces past the fourth are ignored. "rgb(255 0 0 / 50%)" splits into 255, 0, 0 and 50%,
    // giving red with alpha 0.5.
    for (std::size_t k = 0; k < pieces.size() && k < 4; ++k) {
        std::string_view piece = trimmed(pieces[k]);
        const bool percent = piece.ends_with('%');
        if (percent) piece.remove_suffix(1);
        std::optional<float> v = readFloat(piece);
        // One unreadable channel refuses the whole colour; skipping it would shift the later
        // channels into the wrong places.
        if (!v) return std::nullopt;
        // Channels are 0...255 or per cent; alpha is a fraction or per cent.
        float fraction = percent ? *v / 100 : (k < 3 ? *v / 255 : *v);
        values.push_back(std::clamp(fraction, 0.0f, 1.0f));
    }
    if (values.size() < 3) return std::nullopt;
    return ColorValue{values[0], values[1], values[2], values.size() > 3 ? values[3] : 1.0f};
}

// "none" gives no colour, while a name that is not in the table gives opaque black.
std::optional<ColorValue> SVGImporter::namedColor(std::string_view text) {
    if (text == "none") return std::nullopt;
    for (const NamedColor& c : kNamedColors)
        if (c.name == text) return ColorValue{c.r, c.g, c.b, 1};
    return ColorValue{0, 0, 0, 1};
}

// Expects attributes that have been through resolved, since style and enclosing elements are not
// looked at here. A missing fill is black, the SVG default.
SVGFill SVGImporter::parseFill(const SVGAttributes& attributes) {
    SVGFill fill;
    const std::string* value = attributeOf(attributes, "fill");
    const std::string text = value ? *value : "black";
    if (text == "none") {
        fill.opacity = 0;
        return fill;
    }
    std::string fallback;
    // Both the reference and the colour after it are kept, because whether the id leads to a
    // gradient is not known until the document has been read.
    if (std::optional<std::string> reference = paintReference(text, &fallback)) {
        fill.gradientRef = std::move(reference);
        // The colour after the reference paints when the reference fails.
        if (!fallback.empty() && fallback != "none") fill.color = parseSVGColor(fallback);
    } else {
        fill.color = parseSVGColor(text);
    }
    // Applies to a colour and a gradient alike. "none" has returned before this line, so its
    // opacity of 0 is not replaced by the default of 1.
    fill.opacity = floatOr(attributes, "fill-opacity", 1);
    return fill;
}

// Unlike a fill, a stroke that is not set gets neither a colour nor a reference, as SVG draws no
// outline by default. "none" ends the same way through parseSVGColor.
SVGStroke SVGImporter::parseStroke(const SVGAttributes& attributes) {
    SVGStroke stroke;
    if (const std::string* value = attributeOf(attributes, "stroke")) {
        if (std::optional<std::string> reference = paintReference(*value))
            stroke.gradientRef = std::move(reference);
        else
            stroke.color = parseSVGColor(*value);
    }
    stroke.width = floatOr(attributes, "stroke-width", 1);
    if (const std::string* dashes = attributeOf(attributes, "stroke-dasharray")) {
        std::vector<float> list;
        for (std::string_view piece : splitAt(*dashes, ","))
            if (auto v = readFloat(trimmed(piece))) list.push_back(*v);
        // Assigned whenever the attribute is present, even if no piece could be read and the list
        // is empty.
        stroke.dashArray = std::move(list);
    }
    stroke.opacity = floatOr(attributes, "stroke-opacity", 1);
    return stroke;
}

// In "fill:red; stroke:blue" the key "stroke:" is found after a blank and gives "blue". The colon
// is part of the key, so a search for fill does not stop at fill-opacity.
std::optional<std::string> SVGImporter::styleProperty(std::string_view name, std::string_view style) {
    const std::string key = std::string(name) + ":";
    std::size_t at = style.find(key);
    // A longer property that ends in the name (fill in stop-fill) is not it.
    while (at != std::string_view::npos && at > 0 && style[at - 1] != ';' && style[at - 1] != ' ' && style[at - 1] != '\t')
        at = style.find(key, at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = style.substr(at + key.size());
    // The last declaration may lack a semicolon; find then returns npos and substr keeps the rest
    // of the text.
    rest = rest.substr(0, rest.find(';'));
    return std::string(trimmed(rest));
}

PathTransform SVGImporter::parseTransformList(std::string_view text) {
    // A hand-written scan of "name(values)": a regular expression engine
    // would recurse per character of a long attribute.
    static constexpr std::string_view kNames[] = {"translate", "rotate", "scale", "matrix", "skewX", "skewY"};
    PathTransform result;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view matched;
        for (std::string_view name : kNames)
            if (text.substr(i, name.size()) == name && i + name.size() < text.size() && text[i + name.size()] == '(') {
                matched = name;
                break;
            }
        // Moves on by one character, which passes over blanks and commas between items as well as
        // words that are not in the list.
        if (matched.empty()) {
            ++i;
            continue;
        }
        const std::size_t open = i + matched.size() + 1;
        const std::size_t close = text.find(')', open);
        if (close == std::string_view::npos || close == open) {
            i = open;
            continue;
        }
        std::vector<double> v;
        // Commas and blanks, line breaks included, may separate the values; pieces that are not
        // numbers are left out.
        for (std::string_view piece : splitAt(text.substr(open, close - open), ", \t\r\n"))
            if (auto n = readNumber(trimmed(piece))) v.push_back(*n);
        i = close + 1;
        std::optional<PathTransform> item;
        if (matched == "translate" && !v.empty()) {
            item = PathTransform::translation(v[0], v.size() > 1 ? v[1] : 0);
        } else if (matched == "rotate" && !v.empty()) {
            const double r = v[0] * std::numbers::pi / 180;
            const PathTransform rotation{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            // With a centre given, it is moved to the origin, the turn is made, and it is moved
            // back. For "rotate(90 10 0)" the point (20, 0) becomes (10, 0), then (0, 10), then
            // (10, 10).
            if (v.size() >= 3)
                item = PathTransform::translation(v[1], v[2]).after(rotation).after(PathTransform::translation(-v[1], -v[2]));
            else
                item = rotation;
        } else if (matched == "scale" && !v.empty()) {
            // A single factor scales both axes, whereas a translate with one value leaves y alone.
            item = PathTransform::scale(v[0], v.size() > 1 ? v[1] : v[0]);
        } else if (matched == "matrix" && v.size() >= 6) {
            item = PathTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        // The rightmost item acts on a point first, as SVG requires. For "translate(10) scale(2)"
        // x = 1 becomes 2 and then 12; composing the other way round would give 22.
        if (item) result = result.after(*item);
    }
    return result;
}

} // namespace corvane

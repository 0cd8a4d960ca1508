#include "templates/TextCollisionResolver.hpp"

#include "base/Unicode.hpp"
#include "render/DesignEngine.hpp"
#include "render/TextFitting.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace corvane {

namespace {

// Boxes that share less than this much in either direction only touch
// (antialiasing of neighbouring glyph rims).
constexpr double kTouch = 0.5;
// A frame lying within a shape's frame by this much still sits on it.
constexpr double kWithinSlack = 1.0;
constexpr float kStep = 0.95f;

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

bool overlaps(const Box& a, const Box& b) {
    return std::min(a.right, b.right) - std::max(a.left, b.left) > kTouch &&
           std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > kTouch;
}

bool anyOverlap(const std::vector<Box>& a, const std::vector<Box>& b) {
    for (const Box& x : a)
        for (const Box& y : b)
            if (overlaps(x, y)) return true;
    return false;
}

bool anyOverlap(const std::vector<Box>& a, const Box& b) {
    return std::any_of(a.begin(), a.end(), [&](const Box& x) { return overlaps(x, b); });
}

// The frame's box on the canvas; a rotated frame by the box around it.
Box frameBox(const LayerTransform& t) {
    if (t.rotation == 0 || !std::isfinite(t.rotation)) return {t.x, t.y, t.x + t.width, t.y + t.height};
    const double a = t.rotation * M_PI / 180;
    const double w = std::abs(t.width * std::cos(a)) + std::abs(t.height * std::sin(a));
    const double h = std::abs(t.width * std::sin(a)) + std::abs(t.height * std::cos(a));
    const double cx = t.x + t.width / 2, cy = t.y + t.height / 2;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

bool within(const Box& inner, const Box& outer) {
    return inner.left >= outer.left - kWithinSlack && inner.top >= outer.top - kWithinSlack &&
           inner.right <= outer.right + kWithinSlack && inner.bottom <= outer.bottom + kWithinSlack;
}

bool shows(const Layer& layer) { return layer.visible && layer.opacity > 0.01f; }

bool topAligned(const Layer& layer) {
    const auto* text = std::get_if<TextContent>(&layer.content);
    return text && text->verticalAlignment.value_or(TextVerticalAlignment::top) == TextVerticalAlignment::top;
}

const TextContent* textOf(const Layer& layer) { return std::get_if<TextContent>(&layer.content); }

// Shapes and pictures are obstacles by their frames; groups and drawings
// are left out (a group's frame says little about where it paints).
bool paintsFrame(const Layer& layer) {
    if (!shows(layer)) return false;
    if (std::holds_alternative<ImageContent>(layer.content)) return true;
    if (const auto* shape = std::get_if<ShapeContent>(&layer.content)) {
        if (shape->fillGradient && !shape->fillGradient->stops.empty()) return true;
        if (shape->fillColor && shape->fillColor->a > 0.01f) return true;
        return shape->strokeWidth > 0 && shape->strokeColor.a > 0.01f;
    }
    return false;
}

// The name's stem when it ends in a number ("Item 3" -> "Item").
std::optional<std::string> numberedStem(const std::string& name) {
    std::size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
    if (end == name.size() || end == 0) return std::nullopt;
    std::string stem = name.substr(0, end);
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '_' || stem.back() == '-')) stem.pop_back();
    if (stem.empty()) return std::nullopt;
    return stem;
}

bool hasDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A short mark that reads as the unit of a number beside it: "%", "×", "x", "k", "+".
bool looksLikeUnit(const std::string& text) {
    const std::string trimmed = trimWhitespace(text);
    if (trimmed.empty() || graphemeCount(trimmed) > 2 || hasDigit(trimmed)) return false;
    return true;
}

class Resolution {
public:
    Resolution(const std::vector<Layer>& designed, std::vector<Layer>& layers, const std::vector<bool>& filled)
        : designed_(designed), layers_(layers), filled_(filled), ink_(layers.size()), designedInk_(layers.size()),
          touched_(layers.size(), false), fit_(layers.size()) {}

    bool isFilledText(std::size_t i) const {
        return i < filled_.size() && filled_[i] && textOf(layers_[i]) != nullptr;
    }

    const std::vector<Box>& ink(std::size_t i) {
        // A layer the fill left alone draws what the template drew.
        if (!touched_[i] && !isFilledText(i)) return designedInk(i);
        if (!ink_[i]) ink_[i] = measure(layers_[i]);
        return *ink_[i];
    }
    const std::vector<Box>& designedInk(std::size_t i) {
        if (!designedInk_[i]) designedInk_[i] = measure(designed_[i]);
        return *designedInk_[i];
    }
    void changed(std::size_t i) {
        ink_[i].reset();
        fit_[i].reset();
        touched_[i] = true;
    }
    // What the fit of filled text i found at its size, until the size changes.
    void fitted(std::size_t i, const TemplateInstantiator::FittedText& fit) { fit_[i] = fit; }
    const std::optional<TemplateInstantiator::FittedText>& fitOf(std::size_t i) const { return fit_[i]; }

    // Where the fit put the lines of filled text i (top-aligned only), with
    // room for glyphs that reach past a tight line box; none when unknown.
    std::optional<Box> roomBox(std::size_t i) const {
        const auto& fit = fit_[i];
        if (!fit || !topAligned(layers_[i])) return std::nullopt;
        const LayerTransform& t = layers_[i].transform;
        const double reach = fit->room.height + 0.3 * textOf(layers_[i])->fontSize + 2;
        return Box{t.x, t.y, t.x + t.width, t.y + std::min(t.height, reach)};
    }

    // True when filled text i is drawn over layer j, and the two were not
    // meant to overlap.
    bool hits(std::size_t i, std::size_t j) {
        if (i == j || !shows(layers_[j])) return false;
        // Drawn lines stay inside their frames: frames apart cannot collide.
        const Box other = frameBox(layers_[j].transform);
        if (!overlaps(frameBox(layers_[i].transform), other)) return false;
        // Nor can lines whose room, as the fit laid them out from the top of
        // the frame, stays clear of the other frame: no ink to measure.
        if (const std::optional<Box> room = roomBox(i); room && !overlaps(*room, roomBox(j).value_or(other))) return false;
        if (textOf(layers_[j]) != nullptr) {
            if (!anyOverlap(ink(i), ink(j))) return false;
            return !anyOverlap(designedInk(i), designedInk(j));
        }
        if (!paintsFrame(layers_[j])) return false;
        if (within(frameBox(layers_[i].transform), other)) return false;
        if (!anyOverlap(ink(i), other)) return false;
        return !anyOverlap(designedInk(i), frameBox(designed_[j].transform));
    }

    // The first pair (filled text, other layer) drawn over each other that is
    // not in `settled`.
    std::optional<std::pair<std::size_t, std::size_t>> nextCollision(
        const std::set<std::pair<std::size_t, std::size_t>>& settled) {
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            if (!isFilledText(i)) continue;
            for (std::size_t j = 0; j < layers_.size(); ++j) {
                if (settled.contains(ordered(i, j))) continue;
                if (hits(i, j)) return std::pair{i, j};
            }
        }
        return std::nullopt;
    }

    static std::pair<std::size_t, std::size_t> ordered(std::size_t a, std::size_t b) { return {std::min(a, b), std::max(a, b)}; }

private:
    std::vector<Box> measure(const Layer& layer) const {
        std::vector<Box> boxes;
        const TextContent* text = textOf(layer);
        if (text == nullptr || !shows(layer)) return boxes;
        const LayerTransform& t = layer.transform;
        // Rotated copy is placed by hand; its lines are not compared.
        if (t.rotation != 0) return boxes;
        for (const TextInkBox& b : engine_.drawnInk(*text, t.width, t.height))
            boxes.push_back({t.x + b.left, t.y + b.top, t.x + b.right, t.y + b.bottom});
        return boxes;
    }

    const std::vector<Layer>& designed_;
    std::vector<Layer>& layers_;
    const std::vector<bool>& filled_;
    std::vector<std::optional<std::vector<Box>>> ink_;
    std::vector<std::optional<std::vector<Box>>> designedInk_;
    std::vector<bool> touched_;
    std::vector<std::optional<TemplateInstantiator::FittedText>> fit_;
    DesignEngine engine_;
};

// A unit and the number it follows, with the designed room between the
// number's drawn end and the unit's frame.
struct UnitPair {
    std::size_t number = 0;
    std::size_t unit = 0;
    double gap = 0;
};

double inkRight(const std::vector<Box>& boxes, double fallback) {
    if (boxes.empty()) return fallback;
    double right = boxes.front().right;
    for (const Box& b : boxes) right = std::max(right, b.right);
    return right;
}

std::vector<UnitPair> unitPairs(const std::vector<Layer>& designed, Resolution& resolution) {
    std::vector<UnitPair> pairs;
    for (std::size_t u = 0; u < designed.size(); ++u) {
        const TextContent* unit = textOf(designed[u]);
        if (unit == nullptr || designed[u].transform.rotation != 0) continue;
        std::optional<std::size_t> number;
        const std::string& name = designed[u].name;
        constexpr std::string_view suffix = " Unit";
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            const std::string base = name.substr(0, name.size() - suffix.size());
            for (std::size_t m = 0; m < designed.size(); ++m)
                if (m != u && designed[m].name == base && textOf(designed[m]) != nullptr) number = m;
        } else if (u > 0 && looksLikeUnit(unit->text)) {
            // The number is the text just below it in the stack, on the same
            // row, ending about where the unit starts.
            const Layer& m = designed[u - 1];
            const TextContent* digits = textOf(m);
            const Box a = frameBox(m.transform), b = frameBox(designed[u].transform);
            const bool sameRow = std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
            if (digits != nullptr && hasDigit(digits->text) && sameRow && b.left >= a.left &&
                b.left <= a.right + digits->fontSize)
                number = u - 1;
        }
        if (!number) continue;
        const Layer& m = designed[*number];
        const double end = inkRight(resolution.designedInk(*number), m.transform.x + m.transform.width);
        pairs.push_back({*number, u, designed[u].transform.x - end});
    }
    return pairs;
}

struct SiblingGroup {
    std::vector<std::size_t> members;
};

// Text slots of one list: numbered names of one stem, set in the same face,
// in boxes of one width.
std::vector<SiblingGroup> siblingGroups(const std::vector<Layer>& designed) {
    std::map<std::tuple<std::string, std::string, int>, SiblingGroup> groups;
    for (std::size_t i = 0; i < designed.size(); ++i) {
        const Layer& layer = designed[i];
        const TextContent* text = textOf(layer);
        if (text == nullptr || layer.slotRole != TemplateSlotRole::text) continue;
        const std::optional<std::string> stem = numberedStem(layer.name);
        if (!stem) continue;
        groups[{*stem, text->fontFamily, static_cast<int>(text->fontWeight)}].members.push_back(i);
    }
    std::vector<SiblingGroup> out;
    for (auto& [key, group] : groups) {
        if (group.members.size() < 2) continue;
        // The items of a list stand in boxes of one width; names that share a
        // stem over boxes of different widths are different roles.
        double lo = designed[group.members.front()].transform.width, hi = lo;
        for (std::size_t i : group.members) {
            lo = std::min(lo, designed[i].transform.width);
            hi = std::max(hi, designed[i].transform.width);
        }
        if (!(hi <= lo * 1.02)) continue;
        out.push_back(std::move(group));
    }
    return out;
}

void setSize(Layer& layer, float size) {
    if (auto* text = std::get_if<TextContent>(&layer.content)) text->fontSize = size;
}

float sizeOf(const Layer& layer) { return textOf(layer) ? textOf(layer)->fontSize : 0; }

} // namespace

bool TextFitReport::collides(const std::string& layer) const {
    return std::any_of(collisions.begin(), collisions.end(),
                       [&](const TextCollision& c) { return c.layer == layer || c.other == layer; });
}

TextFitReport TextCollisionResolver::resolve(const std::vector<Layer>& designed, std::vector<Layer>& layers,
                                            const std::vector<bool>& filled, bool shrink) {
    TextFitReport report;
    if (designed.size() != layers.size()) return report;
    Resolution resolution(designed, layers, filled);
    std::vector<float> floors(layers.size(), 0);
    bool anyFilled = false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!resolution.isFilledText(i)) continue;
        anyFilled = true;
        TextContent& text = std::get<TextContent>(layers[i].content);
        const float designedSize = sizeOf(designed[i]);
        floors[i] = designedSize * TemplateInstantiator::fitFloorFactor(text.text);
        if (shrink) {
            const TemplateInstantiator::FittedText fitted =
                TemplateInstantiator::fitText(text, layers[i].transform.width, layers[i].transform.height);
            text.fontSize = fitted.size;
            resolution.fitted(i, fitted);
        }
    }
    if (!anyFilled) return report;

    // Items of one list share the smallest size any of them needs.
    std::vector<std::optional<std::size_t>> groupOf(layers.size());
    const std::vector<SiblingGroup> groups = siblingGroups(designed);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& members = groups[g].members;
        const bool touched = std::any_of(members.begin(), members.end(), [&](std::size_t i) { return resolution.isFilledText(i); });
        if (!touched || !shrink) continue;
        float smallest = sizeOf(layers[members.front()]);
        for (std::size_t i : members) {
            smallest = std::min(smallest, sizeOf(layers[i]));
            groupOf[i] = g;
        }
        for (std::size_t i : members) {
            setSize(layers[i], smallest);
            floors[i] = std::max(floors[i], sizeOf(designed[i]) * 0.4f);
            resolution.changed(i);
        }
    }

    const std::vector<UnitPair> units = unitPairs(designed, resolution);
    const auto placeUnits = [&](std::size_t number) {
        for (const UnitPair& pair : units) {
            if (pair.number != number) continue;
            if (!resolution.isFilledText(pair.number) && !resolution.isFilledText(pair.unit)) continue;
            const Layer& m = layers[pair.number];
            layers[pair.unit].transform.x = inkRight(resolution.ink(pair.number), m.transform.x + m.transform.width) + pair.gap;
            resolution.changed(pair.unit);
        }
    };
    for (const UnitPair& pair : units) placeUnits(pair.number);

    const auto canShrink = [&](std::size_t i) { return shrink && resolution.isFilledText(i) && sizeOf(layers[i]) > floors[i]; };
    const auto shrinkOnce = [&](std::size_t i) {
        const float size = std::max(sizeOf(layers[i]) * kStep, floors[i]);
        if (groupOf[i]) {
            for (std::size_t k : groups[*groupOf[i]].members) {
                setSize(layers[k], std::max(size, floors[k]));
                resolution.changed(k);
                placeUnits(k);
            }
        } else {
            setSize(layers[i], size);
            resolution.changed(i);
            placeUnits(i);
        }
    };

    // Shrink one of each colliding pair a step at a time: the upper text of
    // two filled ones (its lines run down into the other's), else the filled
    // one; a pair neither can shrink out of is kept and reported.
    std::set<std::pair<std::size_t, std::size_t>> settled;
    std::vector<std::pair<std::size_t, std::size_t>> left;
    for (int guard = 0; guard < 2000; ++guard) {
        const auto collision = resolution.nextCollision(settled);
        if (!collision) break;
        const auto [i, j] = *collision;
        std::vector<std::size_t> order{i};
        if (resolution.isFilledText(j)) {
            if (layers[j].transform.y < layers[i].transform.y) order.insert(order.begin(), j);
            else order.push_back(j);
        }
        const auto pick = std::find_if(order.begin(), order.end(), canShrink);
        if (pick == order.end()) {
            settled.insert(Resolution::ordered(i, j));
            left.emplace_back(i, j);
            continue;
        }
        shrinkOnce(*pick);
    }
    for (const auto& [i, j] : left)
        if (resolution.hits(i, j)) report.collisions.push_back({layers[i].name, layers[j].name});

    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!resolution.isFilledText(i)) continue;
        const TextContent& text = std::get<TextContent>(layers[i].content);
        TextFitOutcome outcome;
        outcome.index = i;
        outcome.layer = layers[i].name;
        outcome.designedSize = sizeOf(designed[i]);
        outcome.fittedSize = text.fontSize;
        const auto& fit = resolution.fitOf(i);
        outcome.fits = fit ? fit->fits
                           : TemplateInstantiator::textFits(text, layers[i].transform.width, layers[i].transform.height);
        report.texts.push_back(std::move(outcome));
    }
    return report;
}

std::string TextCollisionResolver::warning(const TextCollision& collision) {
    std::string what = collision.layer;
    std::transform(what.begin(), what.end(), what.begin(), [](unsigned char c) { return std::tolower(c); });
    return "\"" + collision.layer + "\" overlaps \"" + collision.other + "\" \u2014 shorten the " + what +
           " or pick a template with a bigger box (the text is drawn over the other layer)";
}

} // namespace corvane

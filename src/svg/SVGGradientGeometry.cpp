/*
 * Turns a gradient definition of an SVG file into a fill that a layer can draw. resolvedGradient
 * comes first: it merges in what the href chain supplies and leaves the stop positions in
 * non-decreasing order, which colorAt depends on. placedGradient then builds a single matrix from
 * gradient space to the canvas, works out which stretch of the gradient the layer's axis covers,
 * and has restopped cut or extend the stops to it. Where the geometry gives nothing to span, it
 * returns early with a flat fill of two equal stops.
 */
#include "svg/SVGGradientGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace corvane {

namespace {

const std::string* attributeOf(const SVGGradientDef& g, std::string_view name) {
    auto found = g.attributes.find(name);
    return found == g.attributes.end() ? nullptr : &found->second;
}

// A plain href wins over xlink:href, and a value that is not a "#" fragment gives an empty view,
// which ends the chain. The view points into the definition's own string, so g must outlive it.
std::string_view hrefOf(const SVGGradientDef& g) {
    const std::string* href = attributeOf(g, "href");
    if (!href) href = attributeOf(g, "xlink:href");
    if (!href) return {};
    std::string_view text = *href;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text.starts_with("#") ? text.substr(1) : std::string_view{};
}

ColorValue mix(const ColorValue& a, const ColorValue& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The colour at position t of stops sorted by position, the end colours
// holding beyond the ends.
ColorValue colorAt(const std::vector<GradientStop>& stops, double t) {
    // The stops must not be empty, since front() is read unchecked.
    if (t <= stops.front().position) return stops.front().color;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t > stops[i].position) continue;
        const double span = stops[i].position - stops[i - 1].position;
        const float f = span > 0 ? static_cast<float>((t - stops[i - 1].position) / span) : 1.0f;
        return mix(stops[i - 1].color, stops[i].color, f);
    }
    return stops.back().color;
}

// Stops at positions t of the file's gradient laid onto the layer's axis,
// where s = (t - t0) / (t1 - t0): the colours at the layer's two ends and
// every stop between them.
std::vector<GradientStop> restopped(const std::vector<GradientStop>& stops, double t0, double t1) {
    std::vector<GradientStop> out;
    // The end colours are sampled, so a stretch that begins between two file stops still starts on
    // the blended colour. With t0 = -0.5 and t1 = 1.5, a file stop at 0 lands at 0.25 and one at 1
    // lands at 0.75.
    out.push_back({colorAt(stops, t0), 0});
    for (const GradientStop& s : stops) {
        const double at = (s.position - t0) / (t1 - t0);
        if (at > 0 && at < 1) out.push_back({s.color, static_cast<float>(at)});
    }
    out.push_back({colorAt(stops, t1), 1});
    return out;
}

std::vector<GradientStop> flat(const ColorValue& color) { return {{color, 0}, {color, 1}}; }

} // namespace

std::optional<SVGGradientDef> resolvedGradient(const std::map<std::string, SVGGradientDef>& definitions,
                                               const std::string& id) {
    auto found = definitions.find(id);
    if (found == definitions.end()) return std::nullopt;
    // The type stays that of the definition asked for; the chain supplies stops and attributes
    // alone.
    SVGGradientDef out = found->second;
    std::set<std::string, std::less<>> visited{id};
    bool haveStops = !out.stops.empty();
    for (std::string_view next = hrefOf(found->second); !next.empty();) {
        if (visited.contains(next)) break;
        auto parent = definitions.find(std::string(next));
        if (parent == definitions.end()) break;
        visited.emplace(next);
        if (!haveStops && !parent->second.stops.empty()) out.stops = parent->second.stops, haveStops = true;
        // emplace leaves a key that is already there, so the nearest gradient's value stands.
        for (const auto& [key, value] : parent->second.attributes) out.attributes.emplace(key, value);
        next = hrefOf(parent->second);
    }
    // A stop placed before the one ahead of it is moved up to it.
    for (std::size_t i = 1; i < out.stops.size(); ++i)
        out.stops[i].position = std::max(out.stops[i].position, out.stops[i - 1].position);
    return out;
}

GradientFill placedGradient(const SVGGradientDef& gradient, const GradientPlacement& p, bool& focalDropped) {
    GradientFill out;
    out.type = gradient.type;
    std::vector<GradientStop> stops = gradient.stops;
    for (GradientStop& s : stops) s.color.a *= p.opacity;
    if (stops.empty()) {
        // A gradient without stops paints nothing.
        out.stops = flat(ColorValue{0, 0, 0, 0});
        return out;
    }
    if (stops.size() == 1) {
        out.stops = flat(stops[0].color);
        return out;
    }
    const std::string* units = attributeOf(gradient, "gradientUnits");
    const bool userSpace = units && *units == "userSpaceOnUse";
    // Fallbacks are fractions, so in user space they are scaled by the viewport length. "50%"
    // reads as 0.5 in box units and as 100 against a viewport of 200.
    auto coordinate = [&](std::string_view name, double fallback, double viewport) {
        const std::string* text = attributeOf(gradient, name);
        if (!text) return userSpace ? fallback * viewport : fallback;
        std::string value(*text);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (value.ends_with('%')) {
            const std::optional<double> v = SVGImporter::readNumber(value.substr(0, value.size() - 1));
            return (v ? *v / 100 : fallback) * (userSpace ? viewport : 1);
        }
        if (value.ends_with("px")) value.resize(value.size() - 2);
        return SVGImporter::readNumber(value).value_or(userSpace ? fallback * viewport : fallback);
    };
    const std::string* transformText = attributeOf(gradient, "gradientTransform");
    const PathTransform own = transformText ? SVGImporter::parseTransformList(*transformText) : PathTransform{};
    PathTransform box;
    if (!userSpace) {
        if (!(p.box.width > 0) || !(p.box.height > 0)) {
            // A box gradient on an element with no area has nothing to span.
            out.stops = flat(stops.back().color);
            return out;
        }
        box = PathTransform::translation(p.box.x, p.box.y).after(PathTransform::scale(p.box.width, p.box.height));
    }
    // The gradient's own transform acts first, then the box, then the way to the canvas; the order
    // matters.
    const PathTransform m = p.toCanvas.after(box.after(own));
    const double det = m.a * m.d - m.b * m.c;
    const double vw = p.viewportWidth, vh = p.viewportHeight;
    const double cx = p.frame.x + p.frame.width / 2, cy = p.frame.y + p.frame.height / 2;
    // Without an inverse the canvas cannot be mapped back into gradient space, so the last colour
    // fills the layer.
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) {
        out.stops = flat(stops.back().color);
        return out;
    }

    if (gradient.type == GradientType::linear) {
        const double x1 = coordinate("x1", 0, vw), y1 = coordinate("y1", 0, vh);
        const double x2 = coordinate("x2", 1, vw), y2 = coordinate("y2", 0, vh);
        const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
        if (!(length2 > 0)) {
            // A gradient of no length paints its last colour.
            out.stops = flat(stops.back().color);
            return out;
        }
        // t(q) = (M⁻¹q − p1)·d / |d|²; its gradient in canvas space is the
        // inverse transpose of M's linear part applied to d / |d|².
        const double gx = (m.d * dx - m.b * dy) / det / length2, gy = (-m.c * dx + m.a * dy) / det / length2;
        const double slope = std::hypot(gx, gy);
        // Takes the frame's centre back through the inverse of m; tc is the gradient position
        // found there.
        const double qx = cx - m.tx, qy = cy - m.ty;
        const double ux = (m.d * qx - m.c * qy) / det, uy = (-m.b * qx + m.a * qy) / det;
        const double tc = ((ux - x1) * dx + (uy - y1) * dy) / length2;
        const double half = std::hypot(p.frame.width, p.frame.height) / 2;
        if (!(slope > 0) || !std::isfinite(slope) || !(half > 0)) {
            out.stops = flat(colorAt(stops, tc));
            return out;
        }
        // The layer's angle turns counter-clockwise as seen; canvas y runs down.
        out.angle = static_cast<float>(std::atan2(-gy, gx) * 180 / std::numbers::pi);
        if (out.angle == 0) out.angle = 0;  // no "-0"
        // The axis is as long as the frame's diagonal. For a 60 by 80 box that fills its frame and
        // a gradient from x 0 to 1, tc is 0.5, slope 1/60 and half 50, so the axis runs from
        // -0.333 to 1.333 and the stops at 0 and 1 move to 0.2 and 0.8.
        out.stops = restopped(stops, tc - half * slope, tc + half * slope);
        return out;
    }

    const double fcx = coordinate("cx", 0.5, vw), fcy = coordinate("cy", 0.5, vh);
    // Per cents of a radius measure the viewport's diagonal over the square root of 2, so a square
    // viewport of side 100 gives 100.
    const double r = coordinate("r", 0.5, std::hypot(vw, vh) / std::numbers::sqrt2);
    const std::string* fx = attributeOf(gradient, "fx");
    const std::string* fy = attributeOf(gradient, "fy");
    if ((fx && std::fabs(coordinate("fx", 0.5, vw) - fcx) > 1e-9) || (fy && std::fabs(coordinate("fy", 0.5, vh) - fcy) > 1e-9))
        focalDropped = true;
    // The root of the determinant is the one scale that keeps the circle's area when the axes
    // scale differently: r = 0.5 in a 100 by 50 box gives about 35.4.
    const double radius = r * std::sqrt(std::fabs(det));
    // With reach 50 and radius 25 the stretch runs to t = 2, so a file stop at 1 lands halfway out
    // and its colour holds to the edge.
    const double reach = std::max(p.frame.width, p.frame.height) / 2;
    if (!(radius > 0) || !std::isfinite(radius) || !(reach > 0)) {
        out.stops = flat(stops.back().color);
        return out;
    }
    // The layer's circle reaches `reach`; the file's reaches `radius`.
    out.stops = restopped(stops, 0, reach / radius);
    return out;
}

} // namespace corvane

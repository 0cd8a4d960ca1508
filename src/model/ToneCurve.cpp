/*
 * Stores tone curves as JSON and evaluates one curve at a given input. evaluate clamps the input,
 * sorts a copy of the points, finds the segment around the input, solves that segment's x
 * polynomial for the parameter t and returns its y at t. The record itself keeps its points in
 * stored order, which also counts in comparisons.
 */
#include "model/ToneCurve.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>

namespace corvane {

namespace {

ToneCurvePoint decodePoint(const RecordReader& r) {
    auto xy = r.asArray();
    // The count is checked before the two elements are read by index.
    if (xy.size() != 2) r.fail("expected a point [x, y] of two numbers");
    return ToneCurvePoint{xy[0].asDouble(), xy[1].asDouble()};
}

// With this argument order a NaN comes out as 0, since std::max returns its first argument when
// the comparison is false.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

} // namespace

ToneCurve ToneCurve::decode(const RecordReader& r) {
    r.expectObject();
    return ToneCurve{r.list<ToneCurvePoint>("points", decodePoint)};
}

Json ToneCurve::encode() const {
    // Starting from an explicit array keeps a curve without points as [] instead of null.
    Json pts = Json::array();
    for (const auto& p : points) pts.push_back(Json::array({jsonDouble(p.x), jsonDouble(p.y)}));
    return Json{{"points", std::move(pts)}};
}

const ToneCurve& ToneCurve::identity() {
    static const ToneCurve curve{{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}};
    return curve;
}

float ToneCurve::evaluate(float input) const {
    float x = input > 1.0f ? 1.0f : (input < 0.0f ? 0.0f : input);
    // Fewer than two points define no segment, so such a curve passes the clamped input through.
    if (points.size() < 2) return x;
    if (*this == identity()) return x;

    std::vector<ToneCurvePoint> p = points;
    // The stable sort keeps points with equal x in their stored order, so the result for
    // duplicates is repeatable.
    std::stable_sort(p.begin(), p.end(), [](const ToneCurvePoint& a, const ToneCurvePoint& b) { return a.x < b.x; });
    const std::size_t n = p.size();

    if (x <= static_cast<float>(p[0].x)) return clamp01(static_cast<float>(p[0].y));
    if (x >= static_cast<float>(p[n - 1].x)) return clamp01(static_cast<float>(p[n - 1].y));

    std::size_t i = 0;
    bool found = false;
    for (; i + 1 < n; ++i) {
        if (x >= static_cast<float>(p[i].x) && x <= static_cast<float>(p[i + 1].x)) {
            found = true;
            break;
        }
    }
    // Reached when no comparison held, as with a NaN input.
    if (!found) return clamp01(static_cast<float>(p[n - 1].y));

    const ToneCurvePoint& p0 = p[i];
    const ToneCurvePoint& p1 = p[i + 1];
    // At either end the missing neighbour is replaced by the end point itself. For (0,0),
    // (0.5,0.8), (1,1) and x = 0.25, the first segment gets the control points (0.083, 0.133) and
    // (0.333, 0.633).
    const ToneCurvePoint& prev = i == 0 ? p0 : p[i - 1];
    const ToneCurvePoint& next = i + 1 == n - 1 ? p1 : p[i + 2];

    // Uniform Catmull-Rom segment written as a cubic Bezier.
    const double c1x = p0.x + (p1.x - prev.x) / 6.0;
    const double c1y = p0.y + (p1.y - prev.y) / 6.0;
    const double c2x = p1.x - (next.x - p0.x) / 6.0;
    const double c2y = p1.y - (next.y - p0.y) / 6.0;

    auto bezier = [](double a, double b, double c, double d, double t) {
        const double u = 1.0 - t;
        return a * (u * u * u) + b * (3.0 * t * u * u) + c * (3.0 * t * t * u) + d * (t * t * t);
    };

    const double target = static_cast<double>(x);
    double lo = 0.0, hi = 1.0;
    // Bisection keeps the crossing of the target between lo and hi. After 24 halvings the interval
    // is 2^-24 wide, about the precision of a float near 1.
    for (int step = 0; step < 24; ++step) {
        const double t = (lo + hi) / 2.0;
        if (bezier(p0.x, c1x, c2x, p1.x, t) < target)
            lo = t;
        else
            hi = t;
    }
    const double t = (lo + hi) / 2.0;
    return clamp01(static_cast<float>(bezier(p0.y, c1y, c2y, p1.y, t)));
}

ToneCurves ToneCurves::decode(const RecordReader& r) {
    r.expectObject();
    return ToneCurves{ToneCurve::decode(r.object("rgb")), ToneCurve::decode(r.object("red")),
                      ToneCurve::decode(r.object("green")), ToneCurve::decode(r.object("blue"))};
}

Json ToneCurves::encode() const {
    return Json{{"rgb", rgb.encode()}, {"red", red.encode()}, {"green", green.encode()}, {"blue", blue.encode()}};
}

} // namespace corvane

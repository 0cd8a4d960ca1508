#pragma once
#include "base/Record.hpp"

#include <vector>

namespace corvane {

struct ToneCurvePoint {
    double x = 0;
    double y = 0;
    bool operator==(const ToneCurvePoint&) const = default;
};

// One curve over 0...1, its points in stored order (never sorted in the record).
// Each point is stored as a JSON array [x, y].
struct ToneCurve {
    std::vector<ToneCurvePoint> points;

    static ToneCurve decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ToneCurve&) const = default;

    // (0,0), (0.25,0.25), (0.5,0.5), (0.75,0.75), (1,1); built once, shared.
    static const ToneCurve& identity();

    // The curve's output for x, within 0...1: a uniform Catmull-Rom spline through
    // the sorted points, flat outside the first and last point.
    float evaluate(float x) const;
};

// The four curves of an Adjustments value.
struct ToneCurves {
    ToneCurve rgb = ToneCurve::identity();
    ToneCurve red = ToneCurve::identity();
    ToneCurve green = ToneCurve::identity();
    ToneCurve blue = ToneCurve::identity();

    static ToneCurves decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ToneCurves&) const = default;
};

} // namespace corvane

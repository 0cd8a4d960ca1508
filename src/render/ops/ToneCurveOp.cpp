// A five-point tone curve on each colour channel.
//
// The curve is the interpolating spline of the model's tone curves through the
// five points, flat before the first and after the last point. It is applied
// in a perceptual version of the working space: each straight channel v is
// read as p = sqrt(v), mapped, and squared back. The spline is sampled once
// into a table of 4097 values and read with linear interpolation.
#include "imagecore/ops/PointOp.hpp"
#include "model/ToneCurve.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

constexpr int kTableSteps = 4096;

class ToneCurveFilter final : public PointOp {
public:
    ToneCurveFilter(Image in, const std::array<Point, 5>& points)
        : PointOp(photoops::toneCurveInfo(), std::move(in),
                  {{"inputPoint0", point(points[0])},
                   {"inputPoint1", point(points[1])},
                   {"inputPoint2", point(points[2])},
                   {"inputPoint3", point(points[3])},
                   {"inputPoint4", point(points[4])}}),
          table_(kTableSteps + 1) {
        ToneCurve curve;
        for (const Point& p : points) curve.points.push_back({p.x, p.y});
        for (int i = 0; i <= kTableSteps; ++i) table_[static_cast<std::size_t>(i)] = curve.evaluate(static_cast<float>(i) / kTableSteps);
    }

    void kernel(float* px, int count) const override {
        for (int i = 0; i < count; ++i, px += 4)
            for (int c = 0; c < 3; ++c) {
                float p = std::sqrt(clamp01(px[c])) * kTableSteps;
                int k = std::min(static_cast<int>(p), kTableSteps - 1);
                float t = p - static_cast<float>(k);
                float q = table_[static_cast<std::size_t>(k)] + t * (table_[static_cast<std::size_t>(k) + 1] - table_[static_cast<std::size_t>(k)]);
                px[c] = q * q;
            }
    }

private:
    std::vector<float> table_;
};

} // namespace

const OpInfo& photoops::toneCurveInfo() {
    static const OpInfo info{"CIToneCurve",
                             "spline through five points on each channel, in a gamma-2 version of the working space",
                             {{"inputPoint0", "vector", "x, y"},
                              {"inputPoint1", "vector", "x, y"},
                              {"inputPoint2", "vector", "x, y"},
                              {"inputPoint3", "vector", "x, y"},
                              {"inputPoint4", "vector", "x, y"}},
                             {"inputImage"}};
    return info;
}

Image toneCurve(const Image& image, const std::array<Point, 5>& points) {
    for (const Point& p : points)
        if (!finite(p)) return image;
    return make<ToneCurveFilter>(image, points);
}

} // namespace corvane

// Zoom blur: streaks pointing at a centre, as if the lens zoomed during the
// exposure.
//
// The streak of a pixel at p runs from p towards the centre c over the
// fraction f = amount / R of the way, where R is the distance from c to the
// farthest corner of the input's extent (so the farthest pixels get streaks
// of `amount` pixels, those near the centre almost none); f is held below 0.9.
// The pixel is the mean of bilinear samples c + (p - c)(1 - f t) for t evenly
// spaced in 0...1, one per pixel of streak length (at least one, at most 256).
// The output keeps the input's extent.
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

class ZoomBlur final : public ImageOp {
public:
    ZoomBlur(Image in, double amount, Point center, double fraction)
        : ImageOp(photoops::zoomBlurInfo(), {in}, {{"inputCenter", point(center)}, {"inputAmount", amount}}),
          center_(center), fraction_(fraction) {
        setExtent(in.extent());
    }

    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        const double k = 1 - fraction_;
        double minX = out.x, minY = out.y, maxX = out.maxX(), maxY = out.maxY();
        const double xs[2] = {double(out.x), double(out.maxX())}, ys[2] = {double(out.y), double(out.maxY())};
        for (double x : xs)
            for (double y : ys) {
                double qx = center_.x + (x - center_.x) * k, qy = center_.y + (y - center_.y) * k;
                minX = std::min(minX, qx), maxX = std::max(maxX, qx);
                minY = std::min(minY, qy), maxY = std::max(maxY, qy);
            }
        return withinInput(input(0), pixelsEnclosing(Rect{minX, minY, maxX, maxY}).grownBy(1, 1));
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* o = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, o += 4) {
                const double px = x + 0.5 - center_.x, py = y + 0.5 - center_.y;
                const double length = std::hypot(px, py) * fraction_;
                const int n = std::clamp(static_cast<int>(std::ceil(length)) + 1, 1, 256);
                float acc[4] = {0, 0, 0, 0}, s[4];
                for (int k = 0; k < n; ++k) {
                    double f = n == 1 ? 1.0 : 1 - fraction_ * k / (n - 1);
                    sampleBilinear(src, center_.x + px * f, center_.y + py * f, s);
                    for (int c = 0; c < 4; ++c) acc[c] += s[c];
                }
                for (int c = 0; c < 4; ++c) o[c] = acc[c] / static_cast<float>(n);
            }
        }
    }

private:
    Point center_;
    double fraction_;
};

} // namespace

const OpInfo& photoops::zoomBlurInfo() {
    static const OpInfo info{"CIZoomBlur",
                             "streaks towards a centre, `amount` pixels long at the farthest corner",
                             {{"inputCenter", "vector", "x, y; default the centre of the extent"},
                              {"inputAmount", "number", "streak length at the farthest corner, pixels"}},
                             {"inputImage"}};
    return info;
}

Image zoomBlur(const Image& image, double amount, std::optional<Point> center) {
    const Rect e = image.extent();
    if (!finite(amount) || amount <= 0 || e.isEmpty() || e.isInfinite()) return image;
    const Point c = center.value_or(centreOf(e));
    if (!finite(c)) return image;
    double reach = 0;
    for (double x : {e.minX, e.maxX})
        for (double y : {e.minY, e.maxY}) reach = std::max(reach, std::hypot(x - c.x, y - c.y));
    if (!(reach > 0)) return image;
    return make<ZoomBlur>(image, amount, c, std::min(amount / reach, 0.9));
}

} // namespace corvane

// Vignette: a smooth darkening towards the corners of the image.
//
// With d the distance of a pixel centre from the centre of the input's
// extent, in units of the half diagonal (0 at the centre, 1 at the corners),
// the falloff starts at s = radius / 2 and is complete 0.75 further out:
//
//   v = smoothstep(s, s + 0.75, d),   f = 1 - intensity v   (intensity -1...1)
//
// The colour is multiplied by f^2, i.e. by f in gamma-2 lightness; a negative
// intensity brightens the corners instead. Alpha is kept.
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

namespace corvane {
namespace {

using namespace photosupport;

class Vignette final : public ImageOp {
public:
    Vignette(Image in, double intensity, double radius)
        : ImageOp(photoops::vignetteInfo(), {in}, {{"inputIntensity", intensity}, {"inputRadius", radius}}),
          intensity_(std::clamp(static_cast<float>(intensity), -1.0f, 1.0f)) {
        const Rect e = in.extent();
        setExtent(e);
        centre_ = centreOf(e);
        halfDiagonal_ = std::hypot(e.width(), e.height()) / 2;
        start_ = static_cast<float>(radius / 2);
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        const float inv = static_cast<float>(1 / halfDiagonal_);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* p = src.at(dst.rect.x, y);
            float* o = dst.row(y);
            const float dy = static_cast<float>(y + 0.5 - centre_.y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, p += 4, o += 4) {
                const float dx = static_cast<float>(x + 0.5 - centre_.x);
                float d = std::sqrt(dx * dx + dy * dy) * inv;
                float f = std::max(0.0f, 1 - intensity_ * smoothstep(start_, start_ + 0.75f, d));
                f *= f;
                o[0] = p[0] * f;
                o[1] = p[1] * f;
                o[2] = p[2] * f;
                o[3] = p[3];
            }
        }
    }

    bool fillsEveryPixel() const override { return true; }

private:
    float intensity_;
    Point centre_;
    double halfDiagonal_ = 1;
    float start_ = 0;
};

} // namespace

const OpInfo& photoops::vignetteInfo() {
    static const OpInfo info{"CIVignette",
                             "darkens towards the corners of the extent",
                             {{"inputIntensity", "number", "-1...1"}, {"inputRadius", "number", "where the falloff starts, 2 x half-diagonals"}},
                             {"inputImage"}};
    return info;
}

Image vignette(const Image& image, double intensity, double radius) {
    const Rect e = image.extent();
    if (!finite(intensity) || !finite(radius) || e.isEmpty() || e.isInfinite()) return image;
    return make<Vignette>(image, intensity, radius);
}

} // namespace corvane

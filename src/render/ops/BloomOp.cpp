// Bloom: a soft glow around the light parts of the image.
//
// The glow is the image's Gaussian blur (the core's "CIGaussianBlur" with the
// bloom radius); it is screened over the image with strength `intensity`
// (held to 0...1), per premultiplied channel alpha included:
//
//   out = x + i g - x i g
//
// which brightens towards the glow without ever passing full white. The extent
// is that of the glow, the image grown by the blur's reach.
#include "imagecore/Ops.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

namespace corvane {
namespace {

using namespace photosupport;

// Wider glows are drawn at this radius: the blur reads three radii around
// every tile, and beyond this the glow is an even wash anyway.
constexpr double kMaxRadius = 200;

class Bloom final : public ImageOp {
public:
    Bloom(Image in, Image glow, double intensity, double radius)
        : ImageOp(photoops::bloomInfo(), {in, glow}, {{"inputIntensity", intensity}, {"inputRadius", radius}}),
          intensity_(clamp01(static_cast<float>(intensity))) {
        setExtent(in.extent().united(glow.extent()));
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& image = in.tile(0);
        const Tile& glow = in.tile(1);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* p = image.at(dst.rect.x, y);
            const float* g = glow.at(dst.rect.x, y);
            float* o = dst.row(y);
            for (int i = 0, n = dst.rect.width * 4; i < n; ++i) {
                float ig = intensity_ * g[i];
                o[i] = p[i] + ig - p[i] * ig;
            }
        }
    }

private:
    float intensity_;
};

} // namespace

const OpInfo& photoops::bloomInfo() {
    static const OpInfo info{"CIBloom",
                             "the blurred image screened over the image",
                             {{"inputIntensity", "number", "0...1"}, {"inputRadius", "number", "glow blur radius, pixels"}},
                             {"inputImage", "inputGlowImage"}};
    return info;
}

Image bloom(const Image& image, double intensity, double radius) {
    if (!finite(intensity) || !finite(radius) || radius < 0) return image;
    Image glow = gaussianBlur(image, std::min(radius, kMaxRadius));
    return make<Bloom>(image, glow, intensity, radius);
}

} // namespace corvane

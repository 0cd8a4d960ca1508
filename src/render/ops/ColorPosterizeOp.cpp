// Posterize: each colour channel snapped to `levels` evenly spaced values of
// the encoded (sRGB) scale, black and white included:
//
//   e' = round(e (levels - 1)) / (levels - 1),   e = sRGB encoding of the channel
//
// Working on encoded values makes the steps look even; in linear light the
// dark tones would all fall into the first step.
#include "imagecore/ops/PointOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

namespace corvane {
namespace {

using namespace photosupport;

class ColorPosterize final : public PointOp {
public:
    ColorPosterize(Image in, double levels)
        : PointOp(photoops::colorPosterizeInfo(), std::move(in), {{"inputLevels", levels}}),
          steps_(static_cast<float>(levels - 1)) {}

    void kernel(float* px, int count) const override {
        for (int i = 0; i < count; ++i, px += 4)
            for (int c = 0; c < 3; ++c) {
                float e = clamp01(linearToSrgb(clamp01(px[c])));
                px[c] = srgbToLinear(std::round(e * steps_) / steps_);
            }
    }

private:
    float steps_;
};

} // namespace

const OpInfo& photoops::colorPosterizeInfo() {
    static const OpInfo info{"CIColorPosterize",
                             "each channel reduced to evenly spaced levels of the sRGB scale",
                             {{"inputLevels", "number", "levels per channel, at least 2"}},
                             {"inputImage"}};
    return info;
}

Image colorPosterize(const Image& image, double levels) {
    if (!finite(levels) || levels < 2) return image;
    return make<ColorPosterize>(image, levels);
}

} // namespace corvane

// Vibrance: a saturation change that favours the muted colours.
//
// With Y the linear luma of the straight colour c, and s = max(c) - min(c)
// (held to 0...1) its chroma, each channel becomes
//
//   c' = Y + (c - Y) (1 + amount (1 - s))
//
// so greys and pale colours move the most and colours near full chroma barely
// at all; a negative amount mutes the pale colours first.
#include "imagecore/ops/PointOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

namespace corvane {
namespace {

using namespace photosupport;

class Vibrance final : public PointOp {
public:
    Vibrance(Image in, double amount)
        : PointOp(photoops::vibranceInfo(), std::move(in), {{"inputAmount", amount}}),
          amount_(std::clamp(static_cast<float>(amount), -1.0f, 1.0f)) {}

    void kernel(float* px, int count) const override {
        for (int i = 0; i < count; ++i, px += 4) {
            float y = luma(px);
            float mx = std::max({px[0], px[1], px[2]}), mn = std::min({px[0], px[1], px[2]});
            float f = 1 + amount_ * (1 - clamp01(mx - mn));
            for (int c = 0; c < 3; ++c) px[c] = y + (px[c] - y) * f;
        }
    }

private:
    float amount_;
};

} // namespace

const OpInfo& photoops::vibranceInfo() {
    static const OpInfo info{"CIVibrance",
                             "saturation change weighted towards the less saturated colours",
                             {{"inputAmount", "number", "-1...1"}},
                             {"inputImage"}};
    return info;
}

Image vibrance(const Image& image, double amount) {
    if (!finite(amount)) return image;
    return make<Vibrance>(image, amount);
}

} // namespace corvane

// Highlight recovery and shadow lift, per pixel, on perceptual lightness.
//
// With Y the linear luma of the straight colour and p = sqrt(Y) (a gamma-2
// lightness, Y held to 0...1), h = 1 - highlightAmount (0...1) and
// s = shadowAmount (-1...1):
//
//   p' = p + s p (1 - p)^2 - 1.5 h p^2 (1 - p)
//
// The shadow term peaks in the dark tones and the highlight term in the light
// ones; both vanish at black and white, and p' stays monotonic over the whole
// parameter range. The colour is scaled by (p' / p)^2, which changes the luma
// to p'^2 and keeps the hue and the channel ratios.
#include "imagecore/ops/PointOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

namespace corvane {
namespace {

using namespace photosupport;

class HighlightShadowAdjust final : public PointOp {
public:
    HighlightShadowAdjust(Image in, double highlightAmount, double shadowAmount)
        : PointOp(photoops::highlightShadowAdjustInfo(), std::move(in),
                  {{"inputHighlightAmount", highlightAmount}, {"inputShadowAmount", shadowAmount}}),
          h_(1.0f - clamp01(static_cast<float>(highlightAmount))),
          s_(std::clamp(static_cast<float>(shadowAmount), -1.0f, 1.0f)) {}

    void kernel(float* px, int count) const override {
        for (int i = 0; i < count; ++i, px += 4) {
            float y = luma(px);
            if (!(y > 1e-12f) || y >= 1.0f) continue;
            float p = std::sqrt(y), q = 1 - p;
            float p2 = p + s_ * p * q * q - 1.5f * h_ * p * p * q;
            float f = p2 / p;
            f *= f;
            px[0] *= f;
            px[1] *= f;
            px[2] *= f;
        }
    }

private:
    float h_, s_;
};

} // namespace

const OpInfo& photoops::highlightShadowAdjustInfo() {
    static const OpInfo info{"CIHighlightShadowAdjust",
                             "darkens highlights and lifts or deepens shadows on perceptual lightness",
                             {{"inputHighlightAmount", "number", "1 leaves highlights, 0 darkens them most"},
                              {"inputShadowAmount", "number", "-1...1, positive lifts the shadows"}},
                             {"inputImage"}};
    return info;
}

Image highlightShadowAdjust(const Image& image, double highlightAmount, double shadowAmount) {
    if (!finite(highlightAmount) || !finite(shadowAmount)) return image;
    return make<HighlightShadowAdjust>(image, highlightAmount, shadowAmount);
}

} // namespace corvane

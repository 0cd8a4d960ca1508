/*
 * Applies saturation, then brightness, then contrast to the three colour channels and leaves alpha
 * alone. The factory returns the image unchanged if one of the settings is not finite. The op's
 * parameters keep the doubles, while the kernel works with float copies.
 */
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class ColorControls final : public PointOp {
public:
    ColorControls(const Image& in, double saturation, double brightness, double contrast)
        : PointOp(opinfo::colorControls(), in,
                  {{"inputSaturation", saturation}, {"inputBrightness", brightness}, {"inputContrast", contrast}}),
          saturation_(static_cast<float>(saturation)), brightness_(static_cast<float>(brightness)), contrast_(static_cast<float>(contrast)) {}
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4) {
            // Taken before the channel loop, which overwrites p; computed inside it, green and
            // blue would be measured against a luma that includes the new red.
            float l = kLumaWeights[0] * p[i] + kLumaWeights[1] * p[i + 1] + kLumaWeights[2] * p[i + 2];
            for (int c = 0; c < 3; ++c) {
                // Saturation 0 leaves the luma in all three channels, and a value above 1 moves
                // them further from it.
                float v = l + (p[i + c] - l) * saturation_;
                v += brightness_;
                // Brightness is already in v, so contrast scales it too: 0.5 with brightness 0.1
                // and contrast 2 gives 0.7, not 0.6. Nothing is clamped.
                p[i + c] = (v - 0.5f) * contrast_ + 0.5f;
            }
        }
    }

private:
    float saturation_, brightness_, contrast_;
};

} // namespace

const OpInfo& opinfo::colorControls() {
    static const OpInfo info{"CIColorControls", "saturation (mix with luma), brightness (added), contrast (about 0.5)",
                             {{"inputSaturation", "number", "1 keeps"}, {"inputBrightness", "number", "0 keeps"},
                              {"inputContrast", "number", "1 keeps"}},
                             {"inputImage"}};
    return info;
}

Image colorControls(const Image& image, double saturation, double brightness, double contrast) {
    if (!opsupport::finite(saturation) || !opsupport::finite(brightness) || !opsupport::finite(contrast)) return image;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<ColorControls>(image, saturation, brightness, contrast);
}

} // namespace corvane

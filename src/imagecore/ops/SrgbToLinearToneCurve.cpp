/*
 * Decodes sRGB-encoded colour to linear values, one pixel at a time; PointOp supplies straight
 * colour and premultiplies the result, so partly transparent pixels are decoded by their true
 * colour.
 */
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class SrgbToLinearToneCurve final : public PointOp {
public:
    explicit SrgbToLinearToneCurve(const Image& in) : PointOp(opinfo::srgbToLinear(), in, {}) {}
    // Only the first three of every four floats go through the curve; alpha is coverage, not an
    // encoded colour.
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4)
            for (int c = 0; c < 3; ++c) p[i + c] = srgbToLinear(p[i + c]);
    }
};

} // namespace

const OpInfo& opinfo::srgbToLinear() {
    static const OpInfo info{"CISRGBToneCurveToLinear", "the sRGB curve on straight colour: sRGB-encoded values to linear", {}, {"inputImage"}};
    return info;
}

Image srgbToneCurveToLinear(const Image& image) {
    if (image.isEmpty()) return clearImage();
    return opsupport::make<SrgbToLinearToneCurve>(image);
}

} // namespace corvane

/*
 * Encodes linear colour with the sRGB curve, one pixel at a time; PointOp unpremultiplies before
 * the kernel and premultiplies after it, so the curve acts on straight colour.
 */
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class LinearToSrgbToneCurve final : public PointOp {
public:
    explicit LinearToSrgbToneCurve(const Image& in) : PointOp(opinfo::linearToSrgb(), in, {}) {}
    // The step of four with only three channels touched leaves alpha as it was, so coverage does
    // not change.
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4)
            for (int c = 0; c < 3; ++c) p[i + c] = linearToSrgb(p[i + c]);
    }
};

} // namespace

const OpInfo& opinfo::linearToSrgb() {
    static const OpInfo info{"CILinearToSRGBToneCurve", "the sRGB curve on straight colour: linear values to sRGB encoding", {}, {"inputImage"}};
    return info;
}

Image linearToSrgbToneCurve(const Image& image) {
    if (image.isEmpty()) return clearImage();
    return opsupport::make<LinearToSrgbToneCurve>(image);
}

} // namespace corvane

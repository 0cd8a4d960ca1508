/*
 * Subtracts each colour channel from 1 and keeps alpha, after the factory has answered an empty
 * image with a clear one.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class ColorInvert final : public PointOp {
public:
    explicit ColorInvert(const Image& in) : PointOp(opinfo::colorInvert(), in, {}) {}
    void kernel(float* p, int n) const override {
        // Values are not clamped, so 1.5 becomes -0.5 and a second inversion brings it back, up to
        // rounding.
        for (int i = 0; i < 4 * n; i += 4)
            for (int c = 0; c < 3; ++c) p[i + c] = 1.0f - p[i + c];
    }
};

} // namespace

const OpInfo& opinfo::colorInvert() {
    static const OpInfo info{"CIColorInvert", "rgb -> 1 - rgb on straight colour, alpha kept", {}, {"inputImage"}};
    return info;
}

Image colorInvert(const Image& image) {
    if (image.isEmpty()) return clearImage();
    return opsupport::make<ColorInvert>(image);
}

} // namespace corvane

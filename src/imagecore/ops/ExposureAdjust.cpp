/*
 * Multiplies the colour channels by a gain worked out once at construction, leaving alpha alone.
 * An ev that is not finite returns the image unchanged.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class ExposureAdjust final : public PointOp {
public:
    // The power is taken in double and then narrowed: ev 1 gives a gain of 2, ev -2 gives 0.25,
    // and ev 0 gives 1.
    ExposureAdjust(const Image& in, double ev)
        : PointOp(opinfo::exposureAdjust(), in, {{"inputEV", ev}}), gain_(static_cast<float>(std::exp2(ev))) {}
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4)
            for (int c = 0; c < 3; ++c) p[i + c] *= gain_;
    }

private:
    float gain_;
};

} // namespace

const OpInfo& opinfo::exposureAdjust() {
    static const OpInfo info{"CIExposureAdjust", "rgb x 2^EV in linear light", {{"inputEV", "number", "stops"}}, {"inputImage"}};
    return info;
}

Image exposureAdjust(const Image& image, double ev) {
    if (!opsupport::finite(ev)) return image;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<ExposureAdjust>(image, ev);
}

} // namespace corvane

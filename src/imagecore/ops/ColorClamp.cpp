/*
 * Limits the four channels of each pixel, alpha included, to a separate range per channel. Bounds
 * that are not finite make the factory return the image unchanged, so the kernel can compare
 * without checking them.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

#include <algorithm>

namespace corvane {
namespace {

using namespace opsupport;

class ColorClamp final : public PointOp {
public:
    ColorClamp(const Image& in, std::array<float, 4> lo, std::array<float, 4> hi)
        : PointOp(opinfo::colorClamp(), in, {{"inputMinComponents", vec(lo)}, {"inputMaxComponents", vec(hi)}}), lo_(lo), hi_(hi) {}
    void kernel(float* p, int n) const override {
        // The upper bound is applied last and wins if the two are crossed: with lo 0.8 and hi 0.2
        // the result is 0.2 for ordinary values. std::clamp would be undefined there.
        for (int i = 0; i < 4 * n; i += 4)
            for (std::size_t c = 0; c < 4; ++c) p[i + static_cast<int>(c)] = std::min(std::max(p[i + static_cast<int>(c)], lo_[c]), hi_[c]);
    }

private:
    std::array<float, 4> lo_, hi_;
};

} // namespace

const OpInfo& opinfo::colorClamp() {
    static const OpInfo info{"CIColorClamp", "each straight channel clamped to [min, max]",
                             {{"inputMinComponents", "vector", ""}, {"inputMaxComponents", "vector", ""}}, {"inputImage"}};
    return info;
}

Image colorClamp(const Image& image, std::array<float, 4> lo, std::array<float, 4> hi) {
    if (!finite(lo) || !finite(hi)) return image;
    if (image.isEmpty()) return clearImage();
    return make<ColorClamp>(image, lo, hi);
}

} // namespace corvane

/*
 * Rotates the colour of each pixel with one fixed 3x3 matrix. hueAdjust() returns the image
 * unchanged for a non-finite angle; otherwise the constructor builds the matrix once and kernel()
 * applies it in place to n RGBA pixels.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

class HueAdjust final : public PointOp {
public:
    HueAdjust(const Image& in, double angle) : PointOp(opinfo::hueAdjust(), in, {{"inputAngle", angle}}) {
        // Rotation by `angle` about the grey axis (1, 1, 1) / sqrt(3).
        const double c = std::cos(angle), s = std::sin(angle), k = (1 - c) / 3.0, q = s / std::sqrt(3.0);
        // Each row sums to c + 3k = 1, so greys stay put. At 120 degrees c + k and k - q are 0 and
        // k + q is 1, which sends red to green.
        const double m[9] = {c + k, k - q, k + q, k + q, c + k, k - q, k - q, k + q, c + k};
        for (int i = 0; i < 9; ++i) m_[static_cast<std::size_t>(i)] = static_cast<float>(m[i]);
    }
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4) {
            // Copied first because the writes below overwrite them; alpha is left alone.
            const float r = p[i], g = p[i + 1], b = p[i + 2];
            p[i] = m_[0] * r + m_[1] * g + m_[2] * b;
            p[i + 1] = m_[3] * r + m_[4] * g + m_[5] * b;
            p[i + 2] = m_[6] * r + m_[7] * g + m_[8] * b;
        }
    }

private:
    std::array<float, 9> m_{};
};

} // namespace

const OpInfo& opinfo::hueAdjust() {
    static const OpInfo info{"CIHueAdjust", "rotates colour about the grey axis", {{"inputAngle", "number", "radians"}}, {"inputImage"}};
    return info;
}

Image hueAdjust(const Image& image, double angle) {
    if (!opsupport::finite(angle)) return image;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<HueAdjust>(image, angle);
}

} // namespace corvane

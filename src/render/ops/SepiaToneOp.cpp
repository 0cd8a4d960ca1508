// Sepia: the classic sepia matrix on encoded (sRGB) values, mixed with the
// identity by the intensity a (0...1):
//
//   R' = (0.393 + 0.607 (1-a)) R + (0.769 - 0.769 (1-a)) G + (0.189 - 0.189 (1-a)) B
//   G' = (0.349 - 0.349 (1-a)) R + (0.686 + 0.314 (1-a)) G + (0.168 - 0.168 (1-a)) B
//   B' = (0.272 - 0.272 (1-a)) R + (0.534 - 0.534 (1-a)) G + (0.131 + 0.869 (1-a)) B
//
// each result held to 0...1. The weights were chosen for gamma-encoded
// colour, hence the round trip through the sRGB curve.
#include "imagecore/ops/PointOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <array>

namespace corvane {
namespace {

using namespace photosupport;

std::array<float, 9> sepiaMatrix(float a) {
    const float k = 1 - a;
    return {0.393f + 0.607f * k, 0.769f - 0.769f * k, 0.189f - 0.189f * k,
            0.349f - 0.349f * k, 0.686f + 0.314f * k, 0.168f - 0.168f * k,
            0.272f - 0.272f * k, 0.534f - 0.534f * k, 0.131f + 0.869f * k};
}

class SepiaTone final : public PointOp {
public:
    SepiaTone(Image in, double intensity)
        : PointOp(photoops::sepiaToneInfo(), std::move(in), {{"inputIntensity", intensity}}),
          m_(sepiaMatrix(clamp01(static_cast<float>(intensity)))) {}

    void kernel(float* px, int count) const override {
        for (int i = 0; i < count; ++i, px += 4) {
            float r = linearToSrgb01(px[0]), g = linearToSrgb01(px[1]), b = linearToSrgb01(px[2]);
            px[0] = srgbToLinear01(m_[0] * r + m_[1] * g + m_[2] * b);
            px[1] = srgbToLinear01(m_[3] * r + m_[4] * g + m_[5] * b);
            px[2] = srgbToLinear01(m_[6] * r + m_[7] * g + m_[8] * b);
        }
    }

private:
    std::array<float, 9> m_;
};

} // namespace

const OpInfo& photoops::sepiaToneInfo() {
    static const OpInfo info{"CISepiaTone",
                             "sepia colour matrix on sRGB-encoded colour, mixed by intensity",
                             {{"inputIntensity", "number", "0...1"}},
                             {"inputImage"}};
    return info;
}

Image sepiaTone(const Image& image, double intensity) {
    if (!finite(intensity)) return image;
    return make<SepiaTone>(image, intensity);
}

} // namespace corvane

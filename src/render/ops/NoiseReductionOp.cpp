// Noise reduction: smooth what is below the noise level, sharpen the rest.
//
// Per pixel, with straight colours c, gamma-2 lightness P = sqrt(luma) and the
// 5 x 5 binomial weights w_k over the neighbourhood (transparent neighbours
// do not count, so the image's border is not taken for an edge):
//
//   m_plain = sum w_k c_k / sum w_k                        the local mean
//   m_sigma = sum w_k g_k c_k / sum w_k g_k,  g_k = 1 - smoothstep(t, 2t, |P_k - P|)
//   e       = smoothstep(t, 2t, |P - P(m_plain)|),          t = noiseLevel
//   c'      = m_sigma + e ((c - m_sigma) + sharpness (c - m_plain))
//
// m_sigma averages only the neighbours that differ from the pixel by less than
// the noise level, so noise is smoothed without dragging the pixels next to an
// edge across it; where the pixel itself stands out from its surroundings
// (e = 1, an edge) it is kept and given an unsharp mask of strength
// `sharpness`. Alpha is kept, so the extent does not grow.
#include "imagecore/ops/ConvolutionOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

constexpr int kReach = 2;
constexpr float kWeights[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};

class NoiseReduction final : public ConvolutionOp {
public:
    NoiseReduction(Image in, double noiseLevel, double sharpness)
        : ConvolutionOp(photoops::noiseReductionInfo(), std::move(in),
                        {{"inputNoiseLevel", noiseLevel}, {"inputSharpness", sharpness}}, kReach, kReach),
          noise_(std::max(0.0f, static_cast<float>(noiseLevel))), sharpness_(static_cast<float>(sharpness)),
          inverseNoise_(noise_ > 0 ? 1 / noise_ : 1e30f) {
        keepInputExtent();
    }

    void convolve(const Tile& src, Tile& dst) const override {
        const int sw = src.rect.width, sh = src.rect.height;
        const std::size_t count = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
        // Straight colour and lightness of every source pixel; alpha 0 marks
        // the pixels that do not count.
        std::vector<float> straight(count * 4, 0.0f), light(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            const float* p = src.data.data() + 4 * i;
            if (!(p[3] > 0)) continue;
            float* q = straight.data() + 4 * i;
            for (int c = 0; c < 3; ++c) q[c] = p[c] / p[3];
            q[3] = p[3];
            light[i] = std::sqrt(std::max(0.0f, luma(q)));
        }
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* o = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, o += 4) {
                const std::size_t centre = static_cast<std::size_t>(y - src.rect.y) * static_cast<std::size_t>(sw) +
                                           static_cast<std::size_t>(x - src.rect.x);
                const float a = straight[4 * centre + 3];
                if (!(a > 0)) continue;
                const float pc = light[centre];
                float plain[3] = {0, 0, 0}, sigma[3] = {0, 0, 0}, plainWeight = 0, sigmaWeight = 0;
                for (int j = 0; j < 5; ++j) {
                    const std::size_t row = static_cast<std::size_t>(y - src.rect.y + j - kReach) * static_cast<std::size_t>(sw);
                    for (int i = 0; i < 5; ++i) {
                        const std::size_t k = row + static_cast<std::size_t>(x - src.rect.x + i - kReach);
                        const float* q = straight.data() + 4 * k;
                        if (!(q[3] > 0)) continue;
                        const float w = kWeights[j] * kWeights[i];
                        const float u = clamp01((std::fabs(light[k] - pc) - noise_) * inverseNoise_);
                        const float g = w * (1 - u * u * (3 - 2 * u));
                        for (int c = 0; c < 3; ++c) {
                            plain[c] += w * q[c];
                            sigma[c] += g * q[c];
                        }
                        plainWeight += w;
                        sigmaWeight += g;
                    }
                }
                const float* cs = straight.data() + 4 * centre;
                for (int c = 0; c < 3; ++c) {
                    plain[c] /= plainWeight;
                    sigma[c] = sigmaWeight > 0 ? sigma[c] / sigmaWeight : cs[c];
                }
                const float e = smoothstep(noise_, 2 * noise_, std::fabs(pc - std::sqrt(std::max(0.0f, luma(plain)))));
                for (int c = 0; c < 3; ++c) {
                    const float v = sigma[c] + e * ((cs[c] - sigma[c]) + sharpness_ * (cs[c] - plain[c]));
                    o[c] = std::max(0.0f, v) * a;
                }
                o[3] = a;
            }
        }
    }

private:
    float noise_, sharpness_;
    float inverseNoise_;  // smoothstep(t, 2t, d) = s((d - t) / t)
};

} // namespace

const OpInfo& photoops::noiseReductionInfo() {
    static const OpInfo info{"CINoiseReduction",
                             "smooths lightness changes below the noise level and sharpens larger ones",
                             {{"inputNoiseLevel", "number", "threshold of gamma-2 lightness change"},
                              {"inputSharpness", "number", "unsharp-mask strength on edges"}},
                             {"inputImage"}};
    return info;
}

Image noiseReduction(const Image& image, double noiseLevel, double sharpness) {
    if (!finite(noiseLevel) || !finite(sharpness)) return image;
    return make<NoiseReduction>(image, noiseLevel, sharpness);
}

} // namespace corvane

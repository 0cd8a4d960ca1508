// Luminance sharpening: an unsharp mask of gamma-2 lightness only.
//
// With P = sqrt(luma) of the straight colour and Pb its Gaussian blur
// (standard deviation `radius`, a normalised convolution weighted by alpha so
// that the transparent surroundings do not darken the border):
//
//   P' = max(0, P + sharpness (P - Pb))
//
// and the colour is scaled by (P' / P)^2, so hue and channel ratios are kept
// and only the lightness detail is amplified. Alpha is kept.
#include "imagecore/ops/ConvolutionOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

// Separable Gaussian blur of lightness followed by the per-pixel unsharp step. The constructor
// fixes the kernel; convolve only reads it. weights_ holds 2 * reach + 1 entries, and convolve
// derives the same count from reachX(), so the reach given to the base and the loop that fills
// weights_ must agree.
class SharpenLuminance final : public ConvolutionOp {
public:
    SharpenLuminance(Image in, double sharpness, double radius, int reach)
        : ConvolutionOp(photoops::sharpenLuminanceInfo(), std::move(in),
                        {{"inputSharpness", sharpness}, {"inputRadius", radius}}, reach, reach),
          sharpness_(static_cast<float>(sharpness)) {
        keepInputExtent();
        // The floor avoids a division by zero for a radius of 0 or less. At 1e-3 the weights
        // beside the centre underflow to 0, so the blur equals the pixel and sharpening changes
        // nothing.
        double sigma = std::max(radius, 1e-3);
        double sum = 0;
        for (int k = -reach; k <= reach; ++k) {
            double v = std::exp(-0.5 * k * k / (sigma * sigma));
            weights_.push_back(static_cast<float>(v));
            sum += v;
        }
        for (float& v : weights_) v = static_cast<float>(v / sum);
    }

    void convolve(const Tile& src, Tile& dst) const override {
        const int r = reachX(), sw = src.rect.width, sh = src.rect.height, w = dst.rect.width;
        const int taps = 2 * r + 1;
        // Lightness times alpha, and alpha, for every source pixel.
        std::vector<float> la(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 2);
        for (std::size_t i = 0, n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh); i < n; ++i) {
            const float* p = src.data.data() + 4 * i;
            float a = p[3];
            // luma is linear, so luma(p) / a is the luma of the straight colour. With luma(p)
            // 0.125 and a 0.5 that is 0.25, lightness 0.5, stored as 0.25 after weighting by
            // alpha.
            la[2 * i] = a > 0 ? std::sqrt(std::max(0.0f, luma(p) / a)) * a : 0.0f;
            la[2 * i + 1] = a > 0 ? a : 0.0f;
        }
        // The horizontal pass is as wide as the output but covers every source row, because the
        // vertical pass reads r rows above and below each output row.
        std::vector<float> h(static_cast<std::size_t>(w) * static_cast<std::size_t>(sh) * 2, 0.0f);
        for (int j = 0; j < sh; ++j) {
            const float* row = la.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(sw) * 2;
            float* out = h.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(w) * 2;
            for (int x = 0; x < w; ++x) {
                // Points at the leftmost tap, r pixels left of the output pixel. There is no
                // bounds check: the source tile must reach r pixels beyond the output on each
                // side.
                const float* p = row + 2 * (x + dst.rect.x - r - src.rect.x);
                float s0 = 0, s1 = 0;
                for (int k = 0; k < taps; ++k) {
                    s0 += weights_[static_cast<std::size_t>(k)] * p[2 * k];
                    s1 += weights_[static_cast<std::size_t>(k)] * p[2 * k + 1];
                }
                out[2 * x] = s0;
                out[2 * x + 1] = s1;
            }
        }
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const int j0 = y - r - src.rect.y;
            const float* orig = src.at(dst.rect.x, y);
            float* o = dst.row(y);
            for (int x = 0; x < w; ++x) {
                const float* p = orig + 4 * x;
                const float a = p[3];
                if (!(a > 0)) continue;
                float s0 = 0, s1 = 0;
                for (int k = 0; k < taps; ++k) {
                    const float* q = h.data() + (static_cast<std::size_t>(j0 + k) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 2;
                    s0 += weights_[static_cast<std::size_t>(k)] * q[0];
                    s1 += weights_[static_cast<std::size_t>(k)] * q[1];
                }
                float cs[3] = {p[0] / a, p[1] / a, p[2] / a};
                float y0 = std::max(0.0f, luma(cs));
                float pl = std::sqrt(y0);
                // Transparent neighbours add to neither sum. Where half the weight falls on opaque
                // pixels of lightness 0.5, s0 is 0.25 and s1 is 0.5, so pb stays 0.5.
                float pb = s1 > 0 ? s0 / s1 : pl;
                float p2 = std::max(0.0f, pl + sharpness_ * (pl - pb));
                if (y0 > 1e-10f) {
                    // With pl 0.6, pb 0.5 and sharpness 1, p2 is 0.7 and f is 0.49 / 0.36, about
                    // 1.36.
                    float f = p2 * p2 / y0;
                    for (int c = 0; c < 3; ++c) o[4 * x + c] = cs[c] * f * a;
                } else {
                    // Near black the ratio to y0 would blow up or divide by zero, so the new luma
                    // is added equally to the three channels.
                    for (int c = 0; c < 3; ++c) o[4 * x + c] = (cs[c] + p2 * p2) * a;
                }
                o[4 * x + 3] = a;
            }
        }
    }

private:
    float sharpness_;
    std::vector<float> weights_;
};

} // namespace

const OpInfo& photoops::sharpenLuminanceInfo() {
    static const OpInfo info{"CISharpenLuminance",
                             "unsharp mask of the gamma-2 lightness, colour ratios kept",
                             {{"inputSharpness", "number", "strength"}, {"inputRadius", "number", "blur standard deviation, pixels"}},
                             {"inputImage"}};
    return info;
}

Image sharpenLuminance(const Image& image, double sharpness, double radius) {
    // The radius limit keeps the reach at 300 or less, which bounds the neighbourhood each tile
    // reads.
    if (!finite(sharpness) || !finite(radius) || radius > 100) return image;
    // Three standard deviations hold nearly all of the Gaussian: the default radius 1.69 gives
    // ceil(5.07) = 6, so 13 taps.
    int reach = std::max(1, static_cast<int>(std::ceil(3 * std::max(radius, 0.0))));
    return make<SharpenLuminance>(image, sharpness, radius, reach);
}

} // namespace corvane

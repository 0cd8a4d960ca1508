#include "imagecore/Ops.hpp"
#include "imagecore/ops/ConvolutionOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include "imagecore/RenderContext.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {
namespace {

int reachFor(double sigma) { return static_cast<int>(std::ceil(3.0 * sigma)); }

class GaussianBlur final : public ConvolutionOp {
public:
    GaussianBlur(const Image& in, double radius)
        : ConvolutionOp(opinfo::gaussianBlur(), in, {{"inputRadius", radius}}, reachFor(radius), reachFor(radius)) {
        const int r = reachX();
        weights_.resize(static_cast<std::size_t>(r) + 1);
        double sum = 0;
        for (int k = 0; k <= r; ++k) {
            double w = std::exp(-0.5 * k * k / (radius * radius));
            weights_[static_cast<std::size_t>(k)] = static_cast<float>(w);
            sum += k == 0 ? w : 2 * w;
        }
        for (float& w : weights_) w = static_cast<float>(w / sum);
    }

    // Only the input's own pixels are fetched: beyond its extent everything is
    // transparent, and a wide blur of a small image must not ask for a region
    // many times the image's size.
    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override {
        PixelRect grown = ConvolutionOp::regionOfInterest(index, out);
        const Image& in = input(0);
        if (in.isInfinite()) return grown;
        return grown.intersected(RenderContext::integralExtent(in));
    }

    // Separable: a horizontal pass over the fetched rows, then a vertical one.
    // The taps of an output pixel are those of its reach that fall inside the
    // input's extent; that set depends on the extent alone, and each value is
    // summed in the same order whatever the tile, so tiling cannot change a result.
    void convolve(const Tile& src, Tile& dst) const override {
        if (src.rect.isEmpty() || dst.rect.isEmpty()) return;
        const int r = reachX();
        const std::size_t w = static_cast<std::size_t>(dst.rect.width);
        Tile mid(PixelRect{dst.rect.x, src.rect.y, dst.rect.width, src.rect.height});
        const float* wt = weights_.data();
        for (int y = src.rect.y; y < src.rect.maxY(); ++y) {
            const float* row = src.row(y);
            float* q = mid.row(y);
            for (std::size_t i = 0; i < w; ++i) {
                const int x = dst.rect.x + static_cast<int>(i);
                const int lo = std::max(-r, src.rect.x - x);
                const int hi = std::min(r, src.rect.maxX() - 1 - x);
                float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                if (lo == -r && hi == r) {
                    const float* p = row + 4 * static_cast<std::size_t>(x - src.rect.x);
                    a0 = wt[0] * p[0], a1 = wt[0] * p[1], a2 = wt[0] * p[2], a3 = wt[0] * p[3];
                    for (int k = 1; k <= r; ++k) {
                        const float* l = p - 4 * k;
                        const float* h = p + 4 * k;
                        const float wk = wt[k];
                        a0 += wk * (l[0] + h[0]);
                        a1 += wk * (l[1] + h[1]);
                        a2 += wk * (l[2] + h[2]);
                        a3 += wk * (l[3] + h[3]);
                    }
                } else {
                    for (int k = lo; k <= hi; ++k) {
                        const float* p = row + 4 * static_cast<std::size_t>(x + k - src.rect.x);
                        const float wk = wt[k < 0 ? -k : k];
                        a0 += wk * p[0];
                        a1 += wk * p[1];
                        a2 += wk * p[2];
                        a3 += wk * p[3];
                    }
                }
                q[4 * i] = a0;
                q[4 * i + 1] = a1;
                q[4 * i + 2] = a2;
                q[4 * i + 3] = a3;
            }
        }
        const std::size_t stride = w * 4;
        std::vector<float> acc(stride);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const int lo = std::max(-r, src.rect.y - y);
            const int hi = std::min(r, src.rect.maxY() - 1 - y);
            if (lo > hi) continue;  // no input row within reach: stays transparent
            if (lo == -r && hi == r) {
                const float* c = mid.row(y);
                for (std::size_t i = 0; i < stride; ++i) acc[i] = wt[0] * c[i];
                for (int k = 1; k <= r; ++k) {
                    const float* l = mid.row(y - k);
                    const float* h = mid.row(y + k);
                    const float wk = wt[k];
                    for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * (l[i] + h[i]);
                }
            } else {
                std::fill(acc.begin(), acc.end(), 0.0f);
                for (int k = lo; k <= hi; ++k) {
                    const float* c = mid.row(y + k);
                    const float wk = wt[k < 0 ? -k : k];
                    for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * c[i];
                }
            }
            float* q = dst.row(y);
            for (std::size_t i = 0; i < stride; ++i) q[i] = acc[i];
        }
    }

private:
    std::vector<float> weights_;
};

} // namespace

const OpInfo& opinfo::gaussianBlur() {
    static const OpInfo info{"CIGaussianBlur", "Gaussian blur, standard deviation = radius, reach 3 sigma",
                             {{"inputRadius", "number", "pixels"}}, {"inputImage"}};
    return info;
}

Image gaussianBlur(const Image& image, double radius) {
    if (!opsupport::finite(radius) || !(radius > 0)) return image;
    if (radius > 2000) radius = 2000;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<GaussianBlur>(image, radius);
}

} // namespace corvane

/*
 * Computes each output channel as a weighted sum of all four input channels plus a bias. The
 * factory builds an op only for a matrix that differs from the default one and is finite
 * throughout. The op keeps its own copy of the matrix for the kernel and also passes the five
 * vectors to the base as parameters.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"
#include "imagecore/ops/PointOp.hpp"

namespace corvane {
namespace {

using namespace opsupport;

class ColorMatrixOp final : public PointOp {
public:
    ColorMatrixOp(const Image& in, const ColorMatrix& m)
        : PointOp(opinfo::colorMatrix(), in,
                  {{"inputRVector", vec(m.r)}, {"inputGVector", vec(m.g)}, {"inputBVector", vec(m.b)}, {"inputAVector", vec(m.a)},
                   {"inputBiasVector", vec(m.bias)}}),
          m_(m) {}
    void kernel(float* p, int n) const override {
        for (int i = 0; i < 4 * n; i += 4) {
            // The pixel is rewritten in place, so the inputs are saved first; otherwise the green
            // sum would read the new red.
            const float r = p[i], g = p[i + 1], b = p[i + 2], a = p[i + 3];
            // With v = {0.5, 0.5, 0, 0}, bias 0.1, r = 0.4 and g = 0.2 the result is 0.4. It is
            // not clamped, for alpha either.
            auto dot = [&](const std::array<float, 4>& v, float bias) { return v[0] * r + v[1] * g + v[2] * b + v[3] * a + bias; };
            p[i] = dot(m_.r, m_.bias[0]);
            p[i + 1] = dot(m_.g, m_.bias[1]);
            p[i + 2] = dot(m_.b, m_.bias[2]);
            p[i + 3] = dot(m_.a, m_.bias[3]);
        }
    }

private:
    ColorMatrix m_;
};

} // namespace

const OpInfo& opinfo::colorMatrix() {
    static const OpInfo info{"CIColorMatrix", "out = (dot(in, R), dot(in, G), dot(in, B), dot(in, A)) + bias on straight colour",
                             {{"inputRVector", "vector", ""}, {"inputGVector", "vector", ""}, {"inputBVector", "vector", ""},
                              {"inputAVector", "vector", ""}, {"inputBiasVector", "vector", ""}},
                             {"inputImage"}};
    return info;
}

Image colorMatrix(const Image& image, const ColorMatrix& m) {
    if (m == ColorMatrix{}) return image;
    if (!finite(m.r) || !finite(m.g) || !finite(m.b) || !finite(m.a) || !finite(m.bias)) return image;
    if (image.isEmpty()) return clearImage();
    return make<ColorMatrixOp>(image, m);
}

} // namespace corvane

/*
 * Lays one image over another with premultiplied source-over. The arithmetic sits in
 * sourceOverPixels, outside the unnamed namespace so that other ops can call it, and SourceOver's
 * combine merely forwards to it.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/CompositeOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

class SourceOver final : public CompositeOp {
public:
    SourceOver(const Image& s, const Image& b) : CompositeOp(opinfo::sourceOver(), s, b) {}
    void combine(const float* s, const float* b, float* out, int n) const override { sourceOverPixels(s, b, out, n); }
};

} // namespace

void sourceOverPixels(const float* s, const float* b, float* out, int n) {
    for (int i = 0; i < 4 * n; i += 4) {
        // The background shows through by what the source leaves uncovered: source red 0.3 at
        // alpha 0.5 over red 0.4 gives 0.3 + 0.4 * 0.5 = 0.5.
        float k = 1.0f - s[i + 3];
        out[i] = s[i] + b[i] * k;
        out[i + 1] = s[i + 1] + b[i + 1] * k;
        out[i + 2] = s[i + 2] + b[i + 2] * k;
        out[i + 3] = s[i + 3] + b[i + 3] * k;
    }
}

const OpInfo& opinfo::sourceOver() {
    static const OpInfo info{"CISourceOverCompositing", "the image over the background: s + b (1 - as)", {},
                             {"inputImage", "inputBackgroundImage"}};
    return info;
}

Image sourceOver(const Image& source, const Image& background) {
    // An empty side adds nothing, so the other image is returned without building an op.
    if (source.isEmpty()) return background;
    if (background.isEmpty()) return source;
    return opsupport::make<SourceOver>(source, background);
}

} // namespace corvane

/*
 * Keeps the source only where the background has coverage. sourceIn returns a clear image if
 * either side is empty; otherwise the op narrows its extent to the overlap and combine scales the
 * source by the background's alpha.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/CompositeOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

class SourceIn final : public CompositeOp {
public:
    SourceIn(const Image& s, const Image& b) : CompositeOp(opinfo::sourceIn(), s, b) {
        setExtent(s.extent().intersected(b.extent()));
    }
    void combine(const float* s, const float* b, float* out, int n) const override {
        for (int i = 0; i < 4 * n; i += 4) {
            // Colour and alpha take the same factor, so the pixel stays premultiplied: source
            // alpha 0.8 over background alpha 0.5 gives 0.4.
            float k = b[i + 3];
            for (int c = 0; c < 4; ++c) out[i + c] = s[i + c] * k;
        }
    }
    bool keepsBackgroundUnderClearSource() const override { return false; }
};

} // namespace

const OpInfo& opinfo::sourceIn() {
    static const OpInfo info{"CISourceInCompositing", "the image inside the background's coverage: s ab", {},
                             {"inputImage", "inputBackgroundImage"}};
    return info;
}

Image sourceIn(const Image& source, const Image& background) {
    if (source.isEmpty() || background.isEmpty()) return clearImage();
    return opsupport::make<SourceIn>(source, background);
}

} // namespace corvane

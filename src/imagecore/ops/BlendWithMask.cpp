/*
 * Mixes an image with a background pixel by pixel, weighted by the mask's green channel. An empty
 * mask short-circuits to the background itself, with no op built; otherwise compute reads tiles 0,
 * 1 and 2, which follow the order of the inputs listed in the constructor.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

class BlendWithMask final : public ImageOp {
public:
    BlendWithMask(const Image& image, const Image& background, const Image& mask)
        : ImageOp(opinfo::blendWithMask(), {image, background, mask}, {}) {
        // The image can add pixels only where the mask has some too, so those two are intersected
        // before the background is united in.
        setExtent(image.extent().intersected(mask.extent()).united(background.extent()));
    }
    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& s = in.tile(0);
        const Tile& b = in.tile(1);
        const Tile& m = in.tile(2);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* sp = s.at(dst.rect.x, y);
            const float* bp = b.at(dst.rect.x, y);
            const float* mp = m.at(dst.rect.x, y);
            float* q = dst.row(y);
            for (int i = 0; i < 4 * dst.rect.width; i += 4) {
                float k = mp[i + 1];
                // Alpha is mixed like the colours. With background 0.2, image 0.6 and k 0.25 the
                // result is 0.3; k is not limited, so a mask value above 1 overshoots the image.
                for (int c = 0; c < 4; ++c) q[i + c] = bp[i + c] + (sp[i + c] - bp[i + c]) * k;
            }
        }
    }
};

} // namespace

const OpInfo& opinfo::blendWithMask() {
    static const OpInfo info{"CIBlendWithMask", "background + (image - background) x the mask's green value", {},
                             {"inputImage", "inputBackgroundImage", "inputMaskImage"}};
    return info;
}

Image blendWithMask(const Image& image, const Image& background, const Image& mask) {
    if (mask.isEmpty()) return background;
    return opsupport::make<BlendWithMask>(image, background, mask);
}

} // namespace corvane

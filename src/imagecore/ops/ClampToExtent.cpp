#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

using namespace opsupport;

// Every pixel outside the input's pixels repeats the nearest edge pixel, so
// a neighbourhood filter on the result sees the picture continue instead of
// fading into transparency at its border.
class ClampToExtent final : public ImageOp {
public:
    ClampToExtent(const Image& input, const PixelRect& pixels)
        : ImageOp(opinfo::clampToExtent(), {input}, {{"extent", rect(pixels.toRect())}}), pixels_(pixels) {
        setExtent(Rect::infinite());
    }
    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        const int x0 = std::clamp(out.x, pixels_.x, pixels_.maxX() - 1);
        const int x1 = std::clamp(out.maxX() - 1, pixels_.x, pixels_.maxX() - 1);
        const int y0 = std::clamp(out.y, pixels_.y, pixels_.maxY() - 1);
        const int y1 = std::clamp(out.maxY() - 1, pixels_.y, pixels_.maxY() - 1);
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        const PixelRect& s = src.rect;
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const int sy = std::clamp(y, s.y, s.maxY() - 1);
            float* q = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
                const int sx = std::clamp(x, s.x, s.maxX() - 1);
                std::memcpy(q, src.at(sx, sy), 4 * sizeof(float));
            }
        }
    }
    bool fillsEveryPixel() const override { return true; }

private:
    PixelRect pixels_;
};

} // namespace

const OpInfo& opinfo::clampToExtent() {
    static const OpInfo info{"clampToExtent",
                             "extends the image without bound by repeating the pixels of its edges",
                             {{"extent", "rect", "the pixels repeated at the edges: x, y, width, height (y up)"}},
                             {"inputImage"}};
    return info;
}

Image clampToExtent(const Image& image) {
    const PixelRect pixels = pixelsCovered(image.extent());
    if (image.isEmpty() || pixels.isEmpty() || image.extent().isInfinite()) return image;
    return make<ClampToExtent>(image, pixels);
}

} // namespace corvane

/*
 * Makes a bounded image infinite. The factory returns an infinite input as it is and a clear image
 * when no pixel is covered, so pixels_ holds at least one pixel in an op it builds.
 * regionOfInterest narrows the request to the input pixels needed, and compute clamps again within
 * the tile it gets.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

using namespace opsupport;

// Each output pixel is the input pixel nearest to it inside the input's
// pixels: the edge rows and columns repeated without end.
class ClampToExtent final : public ImageOp {
public:
    explicit ClampToExtent(const Image& input)
        : ImageOp(opinfo::clampToExtent(), {input}, nlohmann::ordered_json::object()),
          pixels_(pixelsCovered(input.extent())) {
        setExtent(Rect::infinite());
    }
    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        // std::clamp needs its low bound not above its high one, which holds because pixels_ is
        // not empty. For columns 0 to 9 and an output starting at 20 and 5 wide, both ends become
        // 9, so a single column is requested.
        int x0 = std::clamp(out.x, pixels_.x, pixels_.maxX() - 1);
        int x1 = std::clamp(out.maxX() - 1, pixels_.x, pixels_.maxX() - 1);
        int y0 = std::clamp(out.y, pixels_.y, pixels_.maxY() - 1);
        int y1 = std::clamp(out.maxY() - 1, pixels_.y, pixels_.maxY() - 1);
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        if (src.rect.isEmpty()) return;
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            // Clamping to the fetched tile matches clamping to the whole input, because the tile
            // stops short only where the output does. With rows 0 to 9 and output rows 7 to 12,
            // the tile holds 7 to 9 and row 12 reads row 9.
            const int sy = std::clamp(y, src.rect.y, src.rect.maxY() - 1);
            const float* from = src.row(sy);
            float* to = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x) {
                const int sx = std::clamp(x, src.rect.x, src.rect.maxX() - 1);
                std::memcpy(to + static_cast<std::size_t>(x - dst.rect.x) * 4,
                            from + static_cast<std::size_t>(sx - src.rect.x) * 4, 4 * sizeof(float));
            }
        }
    }
    bool fillsEveryPixel() const override { return true; }

private:
    PixelRect pixels_;
};

} // namespace

const OpInfo& opinfo::clampToExtent() {
    static const OpInfo info{"CIAffineClamp", "repeats the input's edge pixels without end", {}, {"inputImage"}};
    return info;
}

Image clampToExtent(const Image& image) {
    if (image.isInfinite()) return image;
    if (pixelsCovered(image.extent()).isEmpty()) return clearImage();
    return make<ClampToExtent>(image);
}

} // namespace corvane

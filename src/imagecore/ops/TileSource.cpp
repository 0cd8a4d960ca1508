/*
 * Wraps already computed pixels as an image with no inputs, so they can feed further ops.
 * imageFromTile checks the tile and moves it into shared, read-only storage; compute then just
 * copies from it.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

class TileSource final : public ImageOp {
public:
    explicit TileSource(std::shared_ptr<const Tile> tile)
        : ImageOp(opinfo::tile(), {}, {{"x", tile->rect.x}, {"y", tile->rect.y}, {"width", tile->rect.width}, {"height", tile->rect.height}}),
          tile_(std::move(tile)) {
        const PixelRect& r = tile_->rect;
        setExtent(Rect::fromXYWH(r.x, r.y, r.width, r.height));
    }

    // dst lies inside the extent, which is the stored tile's rectangle.
    void compute(InputPixels&, Tile& dst) const override { dst.copyFrom(*tile_); }
    bool fillsEveryPixel() const override { return true; }

private:
    std::shared_ptr<const Tile> tile_;
};

} // namespace

const OpInfo& opinfo::tile() {
    static const OpInfo info{"tile",
                             "working-space pixels computed before (premultiplied linear float), at their own rectangle",
                             {{"x", "integer", "pixels"}, {"y", "integer", "pixels"}, {"width", "integer", "pixels"},
                              {"height", "integer", "pixels"}},
                             {}};
    return info;
}

Image imageFromTile(Tile tile) {
    // The buffer must hold four floats per pixel, so 100 by 50 needs 20000; widening before the
    // multiplication keeps large sizes from overflowing int.
    if (tile.rect.isEmpty() ||
        tile.data.size() < static_cast<std::size_t>(tile.rect.width) * static_cast<std::size_t>(tile.rect.height) * 4)
        return clearImage();
    return make<TileSource>(std::make_shared<const Tile>(std::move(tile)));
}

} // namespace corvane

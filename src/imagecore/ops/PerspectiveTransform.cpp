/*
 * Warps a whole image onto four given points. perspectiveTransform solves the map from the image's
 * corners to the points, then inverts it, since the shared warp helpers walk output pixels and ask
 * where each one comes from. The op stores the inverse and covers the points' bounding box.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

class PerspectiveTransform final : public ImageOp {
public:
    PerspectiveTransform(const Image& input, Point tl, Point tr, Point br, Point bl, const Homography& outToIn)
        : ImageOp(opinfo::perspectiveTransform(), {input},
                  {{"inputTopLeft", point(tl)}, {"inputTopRight", point(tr)}, {"inputBottomRight", point(br)}, {"inputBottomLeft", point(bl)}}),
          outToIn_(outToIn) {
        // The box starts at a real corner rather than at zero, which would wrongly pull the origin
        // in: x values 5, 9, 8 and 6 give 5 to 9.
        Rect box{tl.x, tl.y, tl.x, tl.y};
        for (Point p : {tr, br, bl}) box = {std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x), std::max(box.maxY, p.y)};
        setExtent(box);
    }
    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override { return warpRegion(input(0), outToIn_, out); }
    void compute(InputPixels& in, Tile& dst) const override { warpBilinear(in.tile(0), outToIn_, dst); }

private:
    Homography outToIn_;
};

} // namespace

const OpInfo& opinfo::perspectiveTransform() {
    static const OpInfo info{"CIPerspectiveTransform", "warps the image so that its corners land on the four points",
                             {{"inputTopLeft", "vector", "x, y"}, {"inputTopRight", "vector", "x, y"},
                              {"inputBottomRight", "vector", "x, y"}, {"inputBottomLeft", "vector", "x, y"}},
                             {"inputImage"}};
    return info;
}

Image perspectiveTransform(const Image& image, Point tl, Point tr, Point br, Point bl) {
    for (Point p : {tl, tr, br, bl})
        if (!finite(p.x) || !finite(p.y)) return image;
    Rect e = image.extent();
    if (e.isEmpty()) return clearImage();
    // An infinite extent has no corners to map, so the image is returned unchanged.
    if (e.isInfinite()) return image;
    // Both arrays run bottom left, bottom right, top right, top left, with minY at the bottom;
    // they are paired by index.
    std::array<Point, 4> from{Point{e.minX, e.minY}, Point{e.maxX, e.minY}, Point{e.maxX, e.maxY}, Point{e.minX, e.maxY}};
    std::array<Point, 4> to{bl, br, tr, tl};
    auto forward = Homography::mapping(from, to);
    if (!forward) return clearImage();
    auto inverse = forward->inverted();
    // Without an inverse no output pixel can be traced back to the input, so the result is clear.
    if (!inverse) return clearImage();
    return make<PerspectiveTransform>(image, tl, tr, br, bl, *inverse);
}

} // namespace corvane

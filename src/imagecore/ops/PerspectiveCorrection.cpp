/*
 * Straightens a four-cornered region of an image into an upright rectangle. perspectiveCorrection
 * checks the points, sizes the rectangle from the quadrilateral's sides and solves the map from
 * output to input points. The op keeps that map and uses it twice: to find the input pixels a tile
 * needs and to sample them.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

class PerspectiveCorrection final : public ImageOp {
public:
    PerspectiveCorrection(const Image& input, Point tl, Point tr, Point br, Point bl, const Rect& out, const Homography& outToIn)
        : ImageOp(opinfo::perspectiveCorrection(), {input},
                  {{"inputTopLeft", point(tl)}, {"inputTopRight", point(tr)}, {"inputBottomRight", point(br)}, {"inputBottomLeft", point(bl)}}),
          outToIn_(outToIn) {
        setExtent(out);
    }
    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override { return warpRegion(input(0), outToIn_, out); }
    void compute(InputPixels& in, Tile& dst) const override { warpBilinear(in.tile(0), outToIn_, dst); }

private:
    Homography outToIn_;
};

} // namespace

const OpInfo& opinfo::perspectiveCorrection() {
    static const OpInfo info{"CIPerspectiveCorrection", "rectifies the quadrilateral into an upright rectangle",
                             {{"inputTopLeft", "vector", "x, y"}, {"inputTopRight", "vector", "x, y"},
                              {"inputBottomRight", "vector", "x, y"}, {"inputBottomLeft", "vector", "x, y"}},
                             {"inputImage"}};
    return info;
}

Image perspectiveCorrection(const Image& image, Point tl, Point tr, Point br, Point bl) {
    for (Point p : {tl, tr, br, bl})
        if (!finite(p.x) || !finite(p.y)) return image;
    if (image.isEmpty()) return clearImage();
    // Opposite sides may differ, so the longer one sets the size: a top edge of 8 and a bottom
    // edge of 10 give a width of 10.
    double w = std::max(distance(tl, tr), distance(bl, br));
    double h = std::max(distance(tl, bl), distance(tr, br));
    // Coinciding corners can leave a side of zero length, which spans no rectangle to map from.
    if (!(w > 0) || !(h > 0)) return clearImage();
    double ox = std::min({tl.x, tr.x, br.x, bl.x}), oy = std::min({tl.y, tr.y, br.y, bl.y});
    Rect out = Rect::fromXYWH(ox, oy, w, h);
    // Y points up, so the corners start at minY with the bottom left and must match the order {bl,
    // br, tr, tl} below; a different order would flip or twist the picture.
    std::array<Point, 4> from{Point{out.minX, out.minY}, Point{out.maxX, out.minY}, Point{out.maxX, out.maxY}, Point{out.minX, out.maxY}};
    auto outToIn = Homography::mapping(from, {bl, br, tr, tl});
    if (!outToIn) return clearImage();
    return make<PerspectiveCorrection>(image, tl, tr, br, bl, out, *outToIn);
}

} // namespace corvane

#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

class Crop final : public ImageOp {
public:
    Crop(const Image& input, const Rect& r) : ImageOp(opinfo::crop(), {input}, {{"rectangle", rect(r)}}) {
        setExtent(input.extent().intersected(r));
    }
    // The input's pixels of dst's own rectangle become dst's: dst lies
    // inside the crop, so nothing is cut, and nothing needs copying.
    void compute(InputPixels& in, Tile& dst) const override {
        Tile inside = in.fetch(0, dst.rect);
        dst.data.swap(inside.data);
    }
    bool fillsEveryPixel() const override { return true; }
};

} // namespace

const OpInfo& opinfo::crop() {
    static const OpInfo info{"crop", "keeps the pixels whose centres lie inside the rectangle",
                             {{"rectangle", "rect", "x, y, width, height (y up)"}}, {"inputImage"}};
    return info;
}

Image crop(const Image& image, const Rect& r) {
    if (r.isInfinite() && r == Rect::infinite()) return image;
    if (std::isnan(r.minX) || std::isnan(r.minY) || std::isnan(r.maxX) || std::isnan(r.maxY)) return image;
    if (r.isEmpty() || image.isEmpty()) return clearImage();
    return make<Crop>(image, r);
}

} // namespace corvane

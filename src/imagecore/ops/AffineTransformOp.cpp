/*
 * Maps an image through an affine matrix by walking the output pixels and looking each one up in
 * the input through the inverse. affineTransform screens out matrices it cannot use, merges with a
 * transform already on top of the input, and builds the op with the inverse worked out once. A
 * shift by whole pixels takes its own path that moves pixels without resampling; the extent, the
 * region of interest and compute all follow the same flag.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

OpValue matrixValue(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

class AffineTransformOp final : public ImageOp {
public:
    AffineTransformOp(const Image& input, const AffineTransform& t, const AffineTransform& inverse)
        : ImageOp(opinfo::affineTransform(), {input}, {{"matrix", matrixValue(t)}}), transform_(t), inverse_(inverse) {
        // The 1e9 limit keeps the later casts of tx and ty to int in range.
        integralShift_ = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::floor(t.tx) &&
                         t.ty == std::floor(t.ty) && std::abs(t.tx) < 1e9 && std::abs(t.ty) < 1e9;
        // Bilinear samples reach half an input pixel beyond the input's edge;
        // the extent covers that fringe so that no coverage is cut off.
        setExtent(integralShift_ ? t.apply(input.extent()) : t.apply(input.extent().insetBy(-0.5, -0.5)));
    }

    const AffineTransform& transform() const { return transform_; }

    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        if (integralShift_) {
            PixelRect r = out;
            r.x -= static_cast<int>(transform_.tx);
            r.y -= static_cast<int>(transform_.ty);
            return withinInput(input(0), r);
        }
        Rect back = inverse_.apply(out.toRect());
        // The extra pixel on each side holds the neighbours that bilinear sampling blends in.
        return withinInput(input(0), pixelsEnclosing(back).grownBy(1, 1));
    }

    void compute(InputPixels& in, Tile& dst) const override {
        if (integralShift_) {
            // The input's pixels of the shifted rectangle are dst's pixels
            // as they are, only at another place.
            PixelRect shifted = dst.rect;
            shifted.x -= static_cast<int>(transform_.tx);
            shifted.y -= static_cast<int>(transform_.ty);
            Tile moved = in.fetch(0, shifted);
            // Only the data is swapped: both rectangles have the same size, so the layout matches
            // and dst.rect stays. With tx = 3, output column 10 comes from input column 7.
            dst.data.swap(moved.data);
            return;
        }
        const Tile& src = in.tile(0);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* q = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
                // Pixel centres lie at half coordinates, so 0.5 is added before mapping back.
                Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
                sampleBilinear(src, p.x, p.y, q);
            }
        }
    }

    bool fillsEveryPixel() const override { return true; }

private:
    AffineTransform transform_;
    AffineTransform inverse_;
    bool integralShift_ = false;
};

} // namespace

const OpInfo& opinfo::affineTransform() {
    static const OpInfo info{"affineTransform", "maps the image through x' = a x + c y + tx, y' = b x + d y + ty, bilinear sampling",
                             {{"matrix", "vector", "a, b, c, d, tx, ty"}}, {"inputImage"}};
    return info;
}

Image affineTransform(const Image& image, const AffineTransform& t) {
    if (t.isIdentity()) return image;
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty})
        if (!std::isfinite(v)) return image;
    if (image.isEmpty()) return clearImage();
    // Chains of transforms fold into one resampling.
    Image source = image;
    AffineTransform total = t;
    // One level is enough, as the inner op's own input was folded the same way. Two shifts by 0.5
    // become one by 1, which needs no resampling.
    if (const auto* inner = dynamic_cast<const AffineTransformOp*>(&image.op())) {
        total = inner->transform().then(t);
        source = inner->input(0);
        if (total.isIdentity()) return source;
    }
    auto inverse = total.inverted();
    if (!inverse) return clearImage();  // collapses to a line: nothing covers a pixel
    if (source.isInfinite() && !(total.b == 0 && total.c == 0)) return source;
    return make<AffineTransformOp>(source, total, *inverse);
}

} // namespace corvane

#pragma once
#include "imagecore/Geometry.hpp"

#include <memory>
#include <string>

namespace corvane {

class ImageOp;

// An immutable image recipe: a shared node (an ImageOp) with its inputs and
// parameters. Copying is cheap; nothing is computed until a RenderContext
// renders a region. The default image is the empty image (null extent,
// transparent everywhere).
//
// Operations that build new images live in imagecore/Ops.hpp; the methods
// below are the few that every caller uses.
class Image {
public:
    Image();
    explicit Image(std::shared_ptr<const ImageOp> op);

    const ImageOp& op() const { return *op_; }
    const std::shared_ptr<const ImageOp>& node() const { return op_; }
    Rect extent() const;
    bool isEmpty() const { return extent().isEmpty(); }
    bool isInfinite() const { return extent().isInfinite(); }
    // The same node, not merely an equal recipe.
    bool isSameAs(const Image& other) const { return op_ == other.op_; }

    // Convenience forms of the ops of the same names.
    Image cropped(const Rect& rect) const;
    Image transformed(const AffineTransform& transform) const;
    Image translated(double dx, double dy) const;
    Image compositedOver(const Image& background) const;

    // A readable dump of the recipe, one node a line, inputs indented:
    //   CIGaussianBlur {"inputRadius":10} extent (0, 0, 100, 100)
    //     bitmap {"width":80,"height":80} extent (10, 10, 80, 80)
    std::string describe() const;

private:
    std::shared_ptr<const ImageOp> op_;
};

} // namespace corvane

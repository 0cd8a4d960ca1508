/*
 * Builds recipe nodes and dumps them as text without computing a pixel. The convenience methods
 * pass *this to the op factories, which return a new image and leave this one as it was. Both
 * constructors fall back on clearImage()'s node, so the other methods can dereference op_
 * unchecked.
 */
#include "imagecore/Image.hpp"

#include "imagecore/ImageOp.hpp"
#include "imagecore/Ops.hpp"

#include <nlohmann/json.hpp>

#include <sstream>

namespace corvane {

namespace {
std::string rectText(const Rect& r) {
    if (r.isEmpty()) return "empty";
    if (r.isInfinite()) return "infinite";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
    return out.str();
}

void describeInto(const Image& image, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += image.op().name();
    out += ' ';
    out += image.op().parameters().dump();
    out += " extent ";
    out += rectText(image.extent());
    out += '\n';
    // A node reached by two paths is printed under each of them, so a dump can have more lines
    // than the graph has nodes.
    for (const Image& in : image.op().inputs()) describeInto(in, depth + 1, out);
}
} // namespace

Image::Image() : op_(clearImage().op_) {}

// clearImage() must itself pass a non-null node, or this fallback would recurse without end.
Image::Image(std::shared_ptr<const ImageOp> op) : op_(std::move(op)) {
    if (!op_) op_ = clearImage().op_;
}

Rect Image::extent() const { return op_->extent(); }

Image Image::cropped(const Rect& rect) const { return crop(*this, rect); }
Image Image::transformed(const AffineTransform& transform) const { return affineTransform(*this, transform); }
Image Image::translated(double dx, double dy) const { return affineTransform(*this, AffineTransform::translation(dx, dy)); }
Image Image::compositedOver(const Image& background) const { return sourceOver(*this, background); }

std::string Image::describe() const {
    std::string out;
    describeInto(*this, 0, out);
    return out;
}

} // namespace corvane

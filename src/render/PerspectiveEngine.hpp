#pragma once
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"

namespace corvane {

// Four corner points in the image's pixels with the origin at the top-left
// corner and y downward, as the tools take them.
struct PerspectiveCorners {
    Point topLeft;
    Point topRight;
    Point bottomLeft;
    Point bottomRight;
    bool operator==(const PerspectiveCorners&) const = default;
};

// Straightens a photographed quadrilateral, or warps an image onto four
// corners. Works on images whose extent starts at (0, 0), such as a layer's
// decoded asset. Degenerate quadrilaterals give whatever the warp yields
// (usually the empty image); nothing is reported.
class PerspectiveEngine {
public:
    // A top-down point of an image `imageHeight` pixels high in the y-up
    // working space: (x, H - y).
    static Point toWorkingSpace(Point topDown, double imageHeight) { return {topDown.x, imageHeight - topDown.y}; }

    // Rectifies the quadrilateral into an upright rectangle, not cropped. Its
    // width is the longer of the top and bottom edges and its height the
    // longer of the left and right edges, placed at the quadrilateral's
    // lower-left bounding corner.
    Image correct(const Image& image, const PerspectiveCorners& corners) const;

    // Warps the image so that its corners land on the four points; the extent
    // is the points' bounding box. An axis-aligned rectangle anchored at the
    // origin leaves the image unchanged, whatever its size.
    Image transform(const Image& image, const PerspectiveCorners& corners) const;
};

} // namespace corvane

#include "render/PerspectiveEngine.hpp"

#include "imagecore/Ops.hpp"

namespace corvane {

namespace {

struct WorkingCorners {
    Point topLeft, topRight, bottomLeft, bottomRight;
};

WorkingCorners converted(const Image& image, const PerspectiveCorners& c) {
    double h = image.extent().height();
    return {PerspectiveEngine::toWorkingSpace(c.topLeft, h), PerspectiveEngine::toWorkingSpace(c.topRight, h),
            PerspectiveEngine::toWorkingSpace(c.bottomLeft, h), PerspectiveEngine::toWorkingSpace(c.bottomRight, h)};
}

// The tools pass the image's own rectangle (or a rectangle at the origin)
// when the user asks for no warp; such points mean "leave it".
bool isOriginAnchoredRectangle(const PerspectiveCorners& c) {
    return c.topLeft.x == 0 && c.topLeft.y == 0 && c.topRight.y == 0 && c.bottomLeft.x == 0 &&
           c.bottomRight.x == c.topRight.x && c.bottomRight.y == c.bottomLeft.y;
}

} // namespace

Image PerspectiveEngine::correct(const Image& image, const PerspectiveCorners& corners) const {
    WorkingCorners w = converted(image, corners);
    return perspectiveCorrection(image, w.topLeft, w.topRight, w.bottomRight, w.bottomLeft);
}

Image PerspectiveEngine::transform(const Image& image, const PerspectiveCorners& corners) const {
    if (isOriginAnchoredRectangle(corners)) return image;
    WorkingCorners w = converted(image, corners);
    return perspectiveTransform(image, w.topLeft, w.topRight, w.bottomRight, w.bottomLeft);
}

} // namespace corvane

#pragma once
// Draws a frame style around a picture and hands back the larger picture.
#include "design/FrameStyle.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

#include <optional>

namespace corvane {

struct FramedSize {
    double width = 0;
    double height = 0;
};

class FrameEngine {
public:
    // The picture surrounded by the frame, its extent at the origin: w + 2
    // (border + padding + shadow margin) wide and as high, plus 2.5 x padding
    // below for a polaroid. A picture without a size, or a frame that cannot be
    // drawn, comes back unchanged.
    Image apply(const Image& image, const FrameStyle& style) const;

    // The size of the framed canvas for a picture of width x height, before
    // truncation to whole pixels.
    static FramedSize framedSize(double width, double height, const FrameStyle& style);

    // The transparent margin kept on every side for the drop shadow: its
    // blur and its offset, so a shadow moved further than it is blurred still
    // lands on the canvas. None without a drop shadow.
    static double shadowMargin(const FrameStyle& style);

    // The framed bitmap (premultiplied, rows top-down) of canvasWidth x
    // canvasHeight, truncated to whole pixels; nothing when that canvas cannot
    // be made. `margin` is kept transparent for the shadow (shadowMargin); `bottomExtra` is
    // the additional mat below a polaroid's photo.
    std::optional<Bitmap> renderFrame(const Image& image, const FrameStyle& style, double imageWidth,
                                      double imageHeight, double canvasWidth, double canvasHeight, double margin,
                                      double shadowOffset, double bottomExtra) const;

    // Paints the two-colour gradient band over `rect` (user space, y down):
    // the border colour at the bottom-left corner to a lighter one at the
    // top-right, clipped to the rectangle rounded by `cornerRadius`.
    static void drawGradientBorder(cairo_t* cr, const FrameStyle& style, const PathRect& rect, double cornerRadius);
};

} // namespace corvane

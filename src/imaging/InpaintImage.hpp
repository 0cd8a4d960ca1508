#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/InpaintMask.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// The float image the content-aware fill works on: straight (not
// premultiplied) R, G, B in 0..1, rows top-down. Every decoder and render of
// this program delivers sRGB, so the values are sRGB-encoded; there is no
// other colour space to carry.
struct InpaintImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<float> rgb;                   // 3 per pixel
    std::optional<std::vector<float>> alpha;  // absent: every pixel opaque

    // From 8-bit RGBA. Premultiplied bytes are divided by their alpha; an
    // alpha array is kept only when some pixel is not fully opaque. Nothing
    // for a bitmap without pixels.
    static std::optional<InpaintImage> fromBitmap(const Bitmap& bitmap, AlphaMode mode = AlphaMode::premultiplied);
    // Renders the pixels the image's extent covers (widened to whole pixels)
    // as 8-bit sRGB. Nothing for an empty or infinite extent.
    static std::optional<InpaintImage> fromImage(const Image& image, const RenderContext& context);

    // Premultiplied 8-bit RGBA, rounded half away from zero. Nothing without pixels.
    std::optional<Bitmap> makeBitmap() const;
    // The pixels of `rect`, which must lie inside the image (std::invalid_argument otherwise).
    InpaintImage crop(const PixelRect& rect) const;
    // Writes the filled crop's pixels that `cropMask` marks into this image at
    // rect (alpha too when both images have it); every other pixel keeps its value.
    void pasteHoles(const InpaintImage& filled, const PixelRect& rect, const InpaintMask& cropMask);

    bool operator==(const InpaintImage&) const = default;
};

} // namespace corvane

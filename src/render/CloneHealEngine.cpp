/*
 * Scales an image down to one pixel holding its mean colour and reads that pixel back as four
 * floats.
 */
#include "render/CloneHealEngine.hpp"

#include "imagecore/Ops.hpp"

namespace corvane {

std::optional<std::array<float, 4>> CloneHealEngine::regionAverageColor(const Image& image) const {
    Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return std::nullopt;
    Image average = areaAverage(image, extent);
    if (average.isEmpty()) return std::nullopt;
    FloatBitmap pixel = renderContext_.renderFloat(average, PixelRect{0, 0, 1, 1}, AlphaMode::premultiplied, ColorEncoding::srgb);
    // The four reads below need one complete RGBA pixel, so a render of any other size gives no
    // colour.
    if (pixel.width != 1 || pixel.height != 1 || pixel.pixels.size() < 4) return std::nullopt;
    const float* p = pixel.at(0, 0);
    return std::array<float, 4>{p[0], p[1], p[2], p[3]};
}

} // namespace corvane

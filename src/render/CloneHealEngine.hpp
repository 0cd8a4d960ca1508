#pragma once
#include "imagecore/Image.hpp"
#include "imagecore/RenderContext.hpp"

#include <array>
#include <optional>

namespace corvane {

// Measures image regions for the clone-and-heal tool, whose heal mode shifts
// the stamped pixels by the difference of two region averages.
class CloneHealEngine {
public:
    explicit CloneHealEngine(RenderContext context = RenderContext{}) : renderContext_(context) {}

    // The mean colour of the whole image (the caller crops it to the region
    // first): red, green, blue and alpha, sRGB-encoded, premultiplied. Nothing
    // for an empty or unbounded image.
    std::optional<std::array<float, 4>> regionAverageColor(const Image& image) const;

private:
    RenderContext renderContext_;
};

} // namespace corvane

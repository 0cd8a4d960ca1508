#pragma once
#include "imagecore/Bitmap.hpp"

#include <string>
#include <vector>

namespace corvane {

// A soft mask of the foreground subjects: 0 background … 1 subject, rows
// top-down, at the segmenter's own resolution.
struct MaskPixels {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// Finds every foreground subject of a picture (straight 8-bit sRGB RGBA,
// rows top-down). Platform errors pass unchanged.
class ForegroundSegmenter {
public:
    virtual ~ForegroundSegmenter() = default;
    // What the reply names: "built-in (no model installed)" or the model's name.
    virtual std::string displayName() const = 0;
    virtual MaskPixels segment(const Bitmap& picture) = 0;
};

} // namespace corvane

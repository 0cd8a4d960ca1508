#pragma once
#include "imaging/ForegroundSegmenter.hpp"

namespace corvane {

// The segmenter that needs no model: an iterated graph cut started from a
// rectangle inset 4 % from the picture's border, on a copy whose longer side
// is at most 640 pixels. It suits a subject on a plain or soft background
// (products, people, objects); busy backgrounds want a model.
class GrabCutSegmenter final : public ForegroundSegmenter {
public:
    static constexpr int maximumSide = 640;
    static constexpr int iterations = 5;

    std::string displayName() const override { return "built-in (no model installed)"; }
    MaskPixels segment(const Bitmap& picture) override;
};

} // namespace corvane

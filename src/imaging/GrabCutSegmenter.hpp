#pragma once
#include "imaging/ForegroundSegmenter.hpp"

namespace corvane {

// The segmenter that needs no model: an iterated graph cut started from a
// rectangle inset 4 % from the picture's border, on a copy whose longer side
// is at most 640 pixels (one larger than 320 pixels is cut on a copy of that
// size first, and only the pixels near that outline are cut again at the
// working size). It suits a subject on a plain or soft background
// (products, people, objects); busy backgrounds want a model.
class GrabCutSegmenter final : public ForegroundSegmenter {
public:
    static constexpr int maximumSide = 640;
    static constexpr int iterations = 5;
    static constexpr int coarseSide = 320;
    // Working-size pixels either side of the coarse outline that are cut again.
    static constexpr int bandRadius = 8;

    std::string displayName() const override { return "built-in (no model installed)"; }
    MaskPixels segment(const Bitmap& picture) override;
};

} // namespace corvane

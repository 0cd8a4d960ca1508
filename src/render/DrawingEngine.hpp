#pragma once
#include "imagecore/Bitmap.hpp"
#include "model/DrawingContent.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

class CairoCanvas;

// Rasterises freehand strokes: round dabs along each segment, soft for the
// round brush, hard for the pencil, clearing for the eraser. Keeps its last
// rendering so that the same strokes cost a copy and a grown last stroke
// costs only its new segments. Thread-safe: one rendering at a time.
class DrawingEngine {
public:
    DrawingEngine();
    ~DrawingEngine();
    DrawingEngine(const DrawingEngine&) = delete;
    DrawingEngine& operator=(const DrawingEngine&) = delete;

    // A bitmap of trunc(width) x trunc(height) pixels, stroke points from its
    // top left; nothing when a side is not above 0 or the bitmap cannot be made.
    std::optional<Bitmap> renderStrokes(const std::vector<BrushStroke>& strokes, double width, double height);

    // Renderings larger than this many pixels are not kept after they are
    // returned, so a huge drawing does not stay in memory for the life of
    // the process.
    static constexpr std::int64_t maxCachedPixels = 4096LL * 4096LL;

    // Whether the last rendering is kept (for tests and diagnostics).
    bool hasCache() const;

    // Spacing between dabs along a segment: a quarter of the brush, at least a pixel.
    static double dabSpacing(float brushSize);
    // Dabs on a segment of `length` pixels, both ends included; 0 when the
    // segment cannot be drawn (its length is not finite or absurdly long).
    static std::int64_t dabCount(double length, float brushSize);

    // What one call may ask of the drawing engine, checked when the strokes
    // are given (a stored stroke is drawn as it is): the cost of a render
    // grows with the brush and with the dabs, so a small request cannot keep
    // every later render of its document busy for minutes.
    static constexpr double maxBrushSize = 1024;
    static constexpr std::size_t maxStrokePoints = 10000;
    static constexpr std::int64_t maxDabsPerDrawing = 1'000'000;

    // Dabs all `strokes` take (saturating at maxDabsPerDrawing + 1; a segment
    // that dabCount cannot draw counts as over the bound).
    static std::int64_t totalDabs(const std::vector<BrushStroke>& strokes);

private:
    struct Cache;
    mutable std::mutex lock_;
    std::unique_ptr<Cache> cache_;
};

} // namespace corvane

#pragma once
// The limits of a drawable canvas, shared by every place that makes or grows
// one (new documents, beautified canvases, placeholder pictures).
#include <cstdint>

namespace corvane {

inline constexpr std::int64_t maxCanvasSide = 16384;
inline constexpr std::int64_t maxCanvasPixels = 100'000'000;

// True when width x height pixels is a canvas the program may allocate.
inline bool withinCanvasLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maxCanvasSide && height <= maxCanvasSide &&
           width * height <= maxCanvasPixels;
}

} // namespace corvane

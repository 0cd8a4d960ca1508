#pragma once
// How large a picture the program makes or reads, in one place: sizes from
// arguments, files and documents are checked against these before anything
// is allocated. They live in the model, the lowest layer that every user (the
// image core, codecs, render, the domain folders and the tools) may include.
#include <cstdint>

namespace corvane {

// A canvas, an export, and every picture decoded or drawn to stand in one:
// at most 16384 pixels a side and 100 megapixels.
inline constexpr std::int64_t maxCanvasSide = 16384;
inline constexpr std::int64_t maxCanvasPixels = 100'000'000;

// Pixels one whole render may hold at once: its decoded sources plus the
// canvas (or the rendered area).
inline constexpr std::int64_t renderBudgetPixels = 300'000'000;

// One bitmap in memory: Cairo draws on sides up to 32767, and the area bound
// keeps one 8-bit bitmap at 1 GiB. A layer's own bitmap may be longer than a
// canvas side (a long line of text), never larger in area.
inline constexpr std::int64_t maxBitmapSide = 32767;
inline constexpr std::int64_t maxBitmapPixels = maxCanvasSide * maxCanvasSide;

// True when width x height pixels is a canvas (or a decoded picture) the
// program may allocate.
constexpr bool withinCanvasLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maxCanvasSide && height <= maxCanvasSide &&
           width * height <= maxCanvasPixels;
}

// True when a rendered area of width x height pixels may be drawn into one
// bitmap: canvas-sized sides within the render budget.
constexpr bool withinRenderLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maxCanvasSide && height <= maxCanvasSide &&
           width * height <= renderBudgetPixels;
}

// True when width x height is a bitmap the program may hold; 0 x 0 is the empty one.
constexpr bool withinBitmapLimits(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && width <= maxBitmapSide && height <= maxBitmapSide &&
           width * height <= maxBitmapPixels;
}

} // namespace corvane

#pragma once
#include "imagecore/Geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane {

// Hole flags of the content-aware fill, one byte per pixel (1 = fill it), rows
// top-down: row 0 is the top of the image. Bytes rather than packed bits so
// that threads may write neighbouring flags at once.
using HoleFlags = std::vector<std::uint8_t>;

// The pixels a fill replaces, in the same top-down pixel space as
// InpaintImage. PixelRects used with it count from the top-left too.
struct InpaintMask {
    std::int64_t width = 0;
    std::int64_t height = 0;
    HoleFlags hole;

    bool hasHole() const;
    // The flags of `rect`, which must lie inside the mask (std::invalid_argument otherwise).
    InpaintMask crop(const PixelRect& rect) const;

    // The union of the rectangles (top-left origin, a negative width or height
    // counts from the other edge), each widened to whole pixels and by
    // `padding` on every side, clipped to the image. Coordinates far outside
    // the image, and non-finite ones, are clipped before any integer conversion.
    static InpaintMask fromRects(std::int64_t width, std::int64_t height, const std::vector<Rect>& rects,
                                 std::int64_t padding);

    bool operator==(const InpaintMask&) const = default;
};

// The bounding rectangle of every 4-connected hole region, in the order in
// which the regions' first pixels appear row by row.
std::vector<PixelRect> holeComponents(std::int64_t width, std::int64_t height, const HoleFlags& hole);

// Sets every pixel within Chebyshev distance `radius` of a hole pixel. Linear
// in the pixel count whatever the radius.
HoleFlags dilateMask(const HoleFlags& hole, std::int64_t width, std::int64_t height, std::int64_t radius);

} // namespace corvane

// PixelRect keys the fill engine's per-crop state.
template <>
struct std::hash<corvane::PixelRect> {
    std::size_t operator()(const corvane::PixelRect& r) const noexcept {
        std::size_t h = 0;
        for (int v : {r.x, r.y, r.width, r.height})
            h ^= std::hash<int>{}(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

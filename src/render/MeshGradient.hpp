#pragma once
#include "imagecore/Bitmap.hpp"
#include "model/ColorValue.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// Most glows one mesh draws; colours past the eighth are not shown.
inline constexpr std::size_t maxMeshGlows = 8;

// One radial glow of a mesh, in pixels of the whole mesh with the origin at
// the bottom-left corner and y growing upward.
struct MeshGlow {
    double centerX = 0;
    double centerY = 0;
    double radius = 0;
    ColorValue color;
};

// Where the glows of a mesh of (width, height) rounded to whole pixels fall:
// min(max(n, 2), 8) glows for n colours, each jittered around its anchor by
// the seeded generator (a seed of 0 acts as 1). Empty for no colours or a
// side below one pixel.
std::vector<MeshGlow> meshGlows(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant, double width,
                                double height);

// The seeded mesh background: colour 0 as the base, the glows over it as
// radial fades from their colour to transparent. Equal inputs give equal
// bytes. Nothing for no colours, a side below one pixel or a size past the
// canvas limits.
std::optional<Bitmap> meshGradientImage(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant,
                                        double width, double height);

// Columns windowX ... windowX + windowWidth of the mesh of fullWidth x
// fullHeight (glows placed in the whole frame), without drawing the rest:
// its pixels equal that slice of meshGradientImage of the full size. The
// window is bounded like a mesh; the full size need only be finite and at
// least one pixel.
std::optional<Bitmap> meshGradientWindow(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant,
                                         double fullWidth, double fullHeight, std::int64_t windowX,
                                         std::int64_t windowWidth);

} // namespace corvane

#pragma once
// Turns a bitmap into flat-coloured outlines: the edges of its dark regions
// (each outer edge with the holes inside it) as SVG path data in image pixels,
// each region with the mean colour of its own pixels.
#include "model/ColorValue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// 8-bit pixels as the tracer reads them: red, green, blue first in each pixel,
// alpha fourth when there are 32 bits per pixel, rows top-down.
struct TracerImage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes at `data`
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    int bitsPerPixel = 32;
};

// One region: its outer outline and the outlines of the holes inside it,
// points in normalised image coordinates (0...1), origin at the bottom left,
// as the contour detector reports them.
struct TracerContour {
    std::vector<std::array<double, 2>> normalizedPoints;
    std::vector<std::vector<std::array<double, 2>>> holes;
};

class BitmapTracer {
public:
    struct TracedPath {
        // Image pixels, origin top left, y downward: the outer outline, then
        // one subpath per hole; drawn with the even-odd rule.
        std::string pathData;
        ColorValue color;
        bool operator==(const TracedPath&) const = default;
    };

    BitmapTracer(float threshold, float simplifyTolerance) : threshold_(threshold), simplifyTolerance_(simplifyTolerance) {}

    float threshold() const { return threshold_; }
    float simplifyTolerance() const { return simplifyTolerance_; }
    // How strongly contrast is raised before detection: 1 for a threshold of 0 or less, else 2·min(t, 1) + 1.
    double contrastAdjustment() const;
    // Simplification distance in normalised coordinates, 0 when outlines are kept whole.
    double polygonEpsilon() const;

    // One path per dark region (islands inside a hole are regions of their
    // own), or none when nothing usable is found; never an empty list.
    std::optional<std::vector<TracedPath>> traceBitmap(const TracerImage& image) const;

    // The dark regions with their holes, in detection order.
    std::vector<TracerContour> detectContours(const TracerImage& image) const;
    // "M x,y L x,y … Z" in pixels for the outline and again for each hole, or
    // empty when the outline keeps fewer than three points (such holes are dropped).
    std::string contourPathData(const TracerContour& contour, double width, double height) const;
    // The mean of the pixels inside the outline and outside its holes; the
    // pixel at the outline's bounding-box centre when the region covers no
    // pixel; opaque black when nothing can be read.
    ColorValue contourColor(const TracerImage& image, const TracerContour& contour) const;

private:
    float threshold_;
    float simplifyTolerance_;
};

// A coordinate as path text: whole numbers below 1,000,000 in magnitude plain, others with one decimal.
std::string tracerCoordinateText(double value);

// Closed-polygon Douglas–Peucker: the indices of the points kept, in order.
std::vector<std::size_t> simplifyClosedPolygon(const std::vector<std::array<double, 2>>& points, double epsilon);

} // namespace corvane

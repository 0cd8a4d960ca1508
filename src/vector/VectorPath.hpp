#pragma once
#include "model/PathData.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A 2-D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct PathTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static PathTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static PathTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // This map applied after `first`.
    PathTransform after(const PathTransform& first) const;
    void apply(double& x, double& y) const;
};

struct PathRect {
    double x = 0, y = 0, width = 0, height = 0;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

// A mutable outline in its own coordinates: the same elements as a stored
// PathData, built up by the drawing and parsing code.
class VectorPath {
public:
    using Element = PathData::PathElement;

    VectorPath() = default;
    static VectorPath fromPathData(const PathData& data);

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadCurveTo(double cpx, double cpy, double x, double y);
    void curveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    void closeSubpath();
    void addRect(const PathRect& r);
    // Corners are cubic approximations of quarter circles, the radius capped
    // at half the shorter side.
    void addRoundedRect(const PathRect& r, double radius);
    void addEllipseInRect(const PathRect& r);
    void append(const VectorPath& other);

    VectorPath transformed(const PathTransform& t) const;
    // False when a coordinate is infinite or not a number.
    bool isFinite() const;
    // The smallest rectangle holding every point, control points included;
    // none for a path without elements.
    std::optional<PathRect> boundingBox() const;

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    bool operator==(const VectorPath&) const = default;

private:
    std::vector<Element> elements_;
};

// The path as SVG path data ("M x y L x y C ... Z"), each coordinate written by
// `number`, elements separated by one blank.
std::string svgPathData(const VectorPath& path, std::string (*number)(double));

} // namespace corvane

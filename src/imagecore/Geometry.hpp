#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace corvane {

// Working-space coordinates: pixels, origin bottom-left, y up. Pixel (i, j)
// covers [i, i+1) x [j, j+1) and is sampled at its centre (i + 0.5, j + 0.5).
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle stored by its edges so that infinite extents (generators,
// constant colours) stay well defined under intersection and union.
struct Rect {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    static Rect fromXYWH(double x, double y, double width, double height) { return {x, y, x + width, y + height}; }
    static Rect infinite() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {-inf, -inf, inf, inf};
    }
    static Rect null() { return {}; }

    double x() const { return minX; }
    double y() const { return minY; }
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    bool isEmpty() const { return !(maxX > minX) || !(maxY > minY); }
    // True when any edge is unbounded.
    bool isInfinite() const;
    Rect intersected(const Rect& other) const;
    Rect united(const Rect& other) const;  // an empty side is ignored
    Rect insetBy(double dx, double dy) const;  // negative grows
    Rect offsetBy(double dx, double dy) const { return {minX + dx, minY + dy, maxX + dx, maxY + dy}; }
    bool contains(Point p) const { return p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY; }
    bool operator==(const Rect&) const = default;
};

// An integer pixel rectangle (a tile, a render request, a region of interest).
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    std::int64_t area() const { return isEmpty() ? 0 : std::int64_t(width) * height; }
    PixelRect intersected(const PixelRect& other) const;
    PixelRect united(const PixelRect& other) const;
    PixelRect grownBy(int dx, int dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }
    Rect toRect() const { return Rect::fromXYWH(x, y, width, height); }
    bool operator==(const PixelRect&) const = default;
};

// The pixels whose centres lie inside the rectangle (clamped to a range that
// keeps infinite extents representable).
PixelRect pixelsCovered(const Rect& r);
// The smallest pixel rectangle containing r (clamped as above).
PixelRect pixelsEnclosing(const Rect& r);

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in the y-up space.
    static AffineTransform rotation(double radians);

    // This transform followed by `next`.
    AffineTransform then(const AffineTransform& next) const;
    std::optional<AffineTransform> inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of the transformed rectangle (infinite stays infinite).
    Rect apply(const Rect& r) const;
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

// A projective map: (x, y) -> ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w), w = m6 x + m7 y + m8.
struct Homography {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    // The map sending the unit square corners (0,0), (1,0), (1,1), (0,1) to q0..q3.
    static std::optional<Homography> fromUnitSquare(Point q0, Point q1, Point q2, Point q3);
    // The map sending quad `from` (4 points, same order as `to`) onto `to`.
    static std::optional<Homography> mapping(const std::array<Point, 4>& from, const std::array<Point, 4>& to);
    std::optional<Homography> inverted() const;
    Homography then(const Homography& next) const;
    // Absent where the point maps to infinity.
    std::optional<Point> apply(Point p) const;
};

} // namespace corvane

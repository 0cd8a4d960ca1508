/*
 * Implements the rectangle arithmetic and the affine and projective maps used to relate pixel
 * areas to one another. Real-valued rectangles become integer ones through two rounding rules,
 * which share one clamping helper. Operations that leave no area return the all-zero rectangle, so
 * such results compare equal. Maps compose in reading order with then(), and those that cannot be
 * inverted or built come back as an absent value which the caller has to check.
 */
#include "imagecore/Geometry.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
// Pixel coordinates are kept within +-2^29 so that sums of extents and reaches
// never overflow an int; infinite extents clamp to this range.
constexpr double kPixelLimit = 536870912.0;

int clampCoord(double v) { return static_cast<int>(std::clamp(v, -kPixelLimit, kPixelLimit)); }

// Takes edges already rounded to whole numbers. After clamping, a width is at most 2^30, which
// still fits an int; a rectangle wholly beyond the limit collapses to equal edges and comes back
// empty.
PixelRect fromEdges(double x0, double y0, double x1, double y1) {
    int ix0 = clampCoord(x0), iy0 = clampCoord(y0), ix1 = clampCoord(x1), iy1 = clampCoord(y1);
    if (ix1 <= ix0 || iy1 <= iy0) return {};
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}
} // namespace

bool Rect::isInfinite() const {
    return std::isinf(minX) || std::isinf(minY) || std::isinf(maxX) || std::isinf(maxY);
}

Rect Rect::intersected(const Rect& o) const {
    Rect r{std::max(minX, o.minX), std::max(minY, o.minY), std::min(maxX, o.maxX), std::min(maxY, o.maxY)};
    if (r.isEmpty()) return Rect::null();
    return r;
}

Rect Rect::united(const Rect& o) const {
    // Without these two checks an empty rectangle at the origin would stretch the union to include
    // (0, 0).
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(minX, o.minX), std::min(minY, o.minY), std::max(maxX, o.maxX), std::max(maxY, o.maxY)};
}

Rect Rect::insetBy(double dx, double dy) const {
    // An empty rectangle stays empty even for negative insets, which would otherwise grow it into
    // a real area.
    if (isEmpty()) return *this;
    Rect r{minX + dx, minY + dy, maxX - dx, maxY - dy};
    if (r.isEmpty()) return Rect::null();
    return r;
}

PixelRect PixelRect::intersected(const PixelRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::united(const PixelRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect pixelsCovered(const Rect& r) {
    if (r.isEmpty()) return {};
    // Pixel i is covered when minX <= i + 0.5 < maxX.
    return fromEdges(std::ceil(r.minX - 0.5), std::ceil(r.minY - 0.5), std::ceil(r.maxX - 0.5), std::ceil(r.maxY - 0.5));
}

PixelRect pixelsEnclosing(const Rect& r) {
    if (r.isEmpty()) return {};
    // Rounds outwards: edges 0.2 and 2.1 give pixels 0 to 2, a width of 3.
    return fromEdges(std::floor(r.minX), std::floor(r.minY), std::ceil(r.maxX), std::ceil(r.maxY));
}

AffineTransform AffineTransform::rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

// Order matters: a translation by 10 followed by a scale of 2 has tx = 20, while the scale
// followed by the translation has tx = 10.
AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {a * n.a + b * n.c,          a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d,          tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    double det = a * d - b * c;
    // A map that flattens the plane, or nearly so, has no usable inverse; a scale of 1e-7 on both
    // axes (determinant 1e-14) is already refused.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The offset is the negated translation passed through the inverted linear part.
    return AffineTransform{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isEmpty()) return Rect::null();
    // Must come before the corners are mapped, since infinity times a zero coefficient is NaN. One
    // unbounded edge is enough to make the whole result unbounded.
    if (r.isInfinite()) {
        // Pure translations and positive axis scales keep an infinite rect infinite.
        return Rect::infinite();
    }
    // All four corners are needed, because under rotation or shear any of them can become an
    // extreme.
    Point pts[4] = {apply(Point{r.minX, r.minY}), apply(Point{r.maxX, r.minY}), apply(Point{r.maxX, r.maxY}),
                    apply(Point{r.minX, r.maxY})};
    Rect out{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Point& p : pts) {
        out.minX = std::min(out.minX, p.x);
        out.minY = std::min(out.minY, p.y);
        out.maxX = std::max(out.maxX, p.x);
        out.maxY = std::max(out.maxY, p.y);
    }
    return out;
}

std::optional<Homography> Homography::fromUnitSquare(Point q0, Point q1, Point q2, Point q3) {
    // Heckbert's closed form for the square-to-quad map.
    double sx = q0.x - q1.x + q2.x - q3.x;
    double sy = q0.y - q1.y + q2.y - q3.y;
    Homography h;
    // Both sums vanish when the quad is a parallelogram; the map is then affine, with a constant w
    // of 1.
    if (std::abs(sx) < 1e-12 && std::abs(sy) < 1e-12) {
        h.m = {q1.x - q0.x, q2.x - q1.x, q0.x, q1.y - q0.y, q2.y - q1.y, q0.y, 0, 0, 1};
        return h;
    }
    double dx1 = q1.x - q2.x, dx2 = q3.x - q2.x, dy1 = q1.y - q2.y, dy2 = q3.y - q2.y;
    double den = dx1 * dy2 - dx2 * dy1;
    // Zero when q1, q2 and q3 lie on one line, which leaves g and hh undefined.
    if (std::abs(den) < 1e-12) return std::nullopt;
    // For the quad (0,0), (2,0), (1,1), (0,1), sx = -1, sy = 0 and den = -1, giving g = 0 and hh =
    // 1. The corner (1,1) then has w = 2 and lands on (2/2, 2/2) = (1,1), which is q2.
    double g = (sx * dy2 - dx2 * sy) / den;
    double hh = (dx1 * sy - sx * dy1) / den;
    h.m = {q1.x - q0.x + g * q1.x, q3.x - q0.x + hh * q3.x, q0.x, q1.y - q0.y + g * q1.y, q3.y - q0.y + hh * q3.y, q0.y,
           g, hh, 1};
    return h;
}

std::optional<Homography> Homography::inverted() const {
    const auto& a = m;
    // Cofactors of the first row; they give the determinant and are used again as the first column
    // of the inverse.
    double c00 = a[4] * a[8] - a[5] * a[7], c01 = a[5] * a[6] - a[3] * a[8], c02 = a[3] * a[7] - a[4] * a[6];
    double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (!std::isfinite(det) || std::abs(det) < 1e-15) return std::nullopt;
    Homography h;
    h.m = {c00 / det,
           (a[2] * a[7] - a[1] * a[8]) / det,
           (a[1] * a[5] - a[2] * a[4]) / det,
           c01 / det,
           (a[0] * a[8] - a[2] * a[6]) / det,
           (a[2] * a[3] - a[0] * a[5]) / det,
           c02 / det,
           (a[1] * a[6] - a[0] * a[7]) / det,
           (a[0] * a[4] - a[1] * a[3]) / det};
    return h;
}

// Points are column vectors, so the map applied second is the left factor: the product is n times
// m.
Homography Homography::then(const Homography& n) const {
    Homography r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = n.m[i * 3 + 0] * m[0 * 3 + j] + n.m[i * 3 + 1] * m[1 * 3 + j] + n.m[i * 3 + 2] * m[2 * 3 + j];
    return r;
}

// Goes through the unit square: `from` back to the square, then the square out to `to`. Either
// quad being degenerate makes the result absent.
std::optional<Homography> Homography::mapping(const std::array<Point, 4>& from, const std::array<Point, 4>& to) {
    auto a = fromUnitSquare(from[0], from[1], from[2], from[3]);
    auto b = fromUnitSquare(to[0], to[1], to[2], to[3]);
    if (!a || !b) return std::nullopt;
    auto ai = a->inverted();
    if (!ai) return std::nullopt;
    return ai->then(*b);
}

std::optional<Point> Homography::apply(Point p) const {
    double w = m[6] * p.x + m[7] * p.y + m[8];
    // The negated comparison also rejects a NaN w. A negative w is accepted, so points beyond the
    // horizon line still get a position.
    if (!(std::abs(w) > 1e-12)) return std::nullopt;
    return Point{(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

} // namespace corvane

/*
 * Holds a path as a flat list of elements that the drawing calls append to in order; rectangles,
 * rounded rectangles and ellipses are reduced to the same moves, lines and cubic curves. The
 * queries and the transform visit each element by its type and treat control points like end
 * points. Elements carry absolute coordinates, so one can be mapped or measured without its
 * neighbours. Nothing here checks that a subpath starts with a move; the caller keeps that order.
 */
#include "vector/VectorPath.hpp"

#include <algorithm>

#include <cmath>
#include <type_traits>

namespace corvane {

// The matrix product with `f` on the right, so order matters: scale(2, 2).after(translation(3, 0))
// takes x = 1 to 8, while the reverse order takes it to 5.
PathTransform PathTransform::after(const PathTransform& f) const {
    return {a * f.a + c * f.b,         b * f.a + d * f.b,         a * f.c + c * f.d,
            b * f.c + d * f.d,         a * f.tx + c * f.ty + tx,  b * f.tx + d * f.ty + ty};
}

void PathTransform::apply(double& x, double& y) const {
    // Both results are computed before either is stored, because the new y still needs the old x.
    const double nx = a * x + c * y + tx;
    const double ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

VectorPath VectorPath::fromPathData(const PathData& data) {
    VectorPath p;
    p.elements_ = data.elements;
    return p;
}

void VectorPath::moveTo(double x, double y) { elements_.emplace_back(PathData::MoveTo{x, y}); }
void VectorPath::lineTo(double x, double y) { elements_.emplace_back(PathData::LineTo{x, y}); }
void VectorPath::quadCurveTo(double cpx, double cpy, double x, double y) {
    elements_.emplace_back(PathData::QuadCurveTo{cpx, cpy, x, y});
}
void VectorPath::curveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y) {
    elements_.emplace_back(PathData::CurveTo{cp1x, cp1y, cp2x, cp2y, x, y});
}
void VectorPath::closeSubpath() { elements_.emplace_back(PathData::CloseSubpath{}); }

// Runs from the origin corner along increasing x, then increasing y. The fourth side is drawn by
// closeSubpath, so no line back to the start is added.
void VectorPath::addRect(const PathRect& r) {
    moveTo(r.x, r.y);
    lineTo(r.x + r.width, r.y);
    lineTo(r.x + r.width, r.y + r.height);
    lineTo(r.x, r.y + r.height);
    closeSubpath();
}

// `other` must be a different path, since std::vector does not accept a range of its own elements
// for insertion.
void VectorPath::append(const VectorPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

VectorPath VectorPath::transformed(const PathTransform& t) const {
    VectorPath out;
    out.elements_.reserve(elements_.size());
    for (const Element& e : elements_) {
        // The copy is changed in place, so it keeps its element type and the source path stays
        // untouched. Mapping the control points is enough for curves: an affine map of a Bézier
        // curve is the curve of the mapped points.
        Element copy = e;
        std::visit(
            [&](auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, PathData::QuadCurveTo>) {
                    t.apply(el.cpx, el.cpy);
                } else if constexpr (std::is_same_v<T, PathData::CurveTo>) {
                    t.apply(el.cp1x, el.cp1y);
                    t.apply(el.cp2x, el.cp2y);
                }
                // CloseSubpath has no coordinates; the compile-time test keeps `el.x` from being
                // compiled for it.
                if constexpr (!std::is_same_v<T, PathData::CloseSubpath>) t.apply(el.x, el.y);
            },
            copy);
        out.elements_.push_back(copy);
    }
    return out;
}

bool VectorPath::isFinite() const {
    // Stays true for an empty path. Once false, the short-circuit keeps it false for the remaining
    // elements.
    bool ok = true;
    for (const Element& e : elements_) {
        std::visit(
            [&](const auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, PathData::QuadCurveTo>) {
                    ok = ok && std::isfinite(el.cpx) && std::isfinite(el.cpy);
                } else if constexpr (std::is_same_v<T, PathData::CurveTo>) {
                    ok = ok && std::isfinite(el.cp1x) && std::isfinite(el.cp1y) && std::isfinite(el.cp2x) &&
                         std::isfinite(el.cp2y);
                }
                if constexpr (!std::is_same_v<T, PathData::CloseSubpath>)
                    ok = ok && std::isfinite(el.x) && std::isfinite(el.y);
            },
            e);
    }
    return ok;
}

std::optional<PathRect> VectorPath::boundingBox() const {
    // Marks whether the box has a first point. Starting from the zeros instead would stretch the
    // box of a path between (10, 10) and (20, 20) back to the origin.
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    auto add = [&](double x, double y) {
        if (!any) {
            minX = maxX = x, minY = maxY = y, any = true;
            return;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    for (const Element& e : elements_) {
        std::visit(
            [&](const auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, PathData::QuadCurveTo>) {
                    // A curve stays within the hull of its points, so the box holds the curve but
                    // can be larger: from (0, 0) over (5, 10) to (10, 0) the curve reaches y = 5,
                    // the box y = 10.
                    add(el.cpx, el.cpy);
                } else if constexpr (std::is_same_v<T, PathData::CurveTo>) {
                    add(el.cp1x, el.cp1y);
                    add(el.cp2x, el.cp2y);
                }
                if constexpr (!std::is_same_v<T, PathData::CloseSubpath>) add(el.x, el.y);
            },
            e);
    }
    // Also reached by a path made only of close elements, which add no point.
    if (!any) return std::nullopt;
    return PathRect{minX, minY, maxX - minX, maxY - minY};
}

void VectorPath::addRoundedRect(const PathRect& r, double radius) {
    // A radius beyond half a side would fold the outline over itself.
    radius = std::min({radius, r.width / 2, r.height / 2});
    // The distance from an arc's end to its control point along the side. With radius 10 it is
    // about 5.52, which leaves the control point about 4.48 from the corner.
    const double k = 0.5522847498307936 * radius;  // cubic approximation of a quarter circle
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Starts just past the first corner and alternates side and corner. In a 20 by 10 rectangle a
    // radius of 8 is capped to 5, and the two short sides become lines of zero length.
    moveTo(x0 + radius, y0);
    lineTo(x1 - radius, y0);
    curveTo(x1 - radius + k, y0, x1, y0 + radius - k, x1, y0 + radius);
    lineTo(x1, y1 - radius);
    curveTo(x1, y1 - radius + k, x1 - radius + k, y1, x1 - radius, y1);
    lineTo(x0 + radius, y1);
    curveTo(x0 + radius - k, y1, x0, y1 - radius + k, x0, y1 - radius);
    lineTo(x0, y0 + radius);
    curveTo(x0, y0 + radius - k, x0 + radius - k, y0, x0 + radius, y0);
    closeSubpath();
}

void VectorPath::addEllipseInRect(const PathRect& r) {
    const double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
    // Each axis scales the circle's constant by its own radius, so unequal sides still give four
    // matching quarter curves.
    const double kx = 0.5522847498307936 * rx, ky = 0.5522847498307936 * ry;
    moveTo(cx + rx, cy);
    curveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    curveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    curveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    curveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    closeSubpath();
}

std::string svgPathData(const VectorPath& path, std::string (*number)(double)) {
    std::string out;
    auto point = [&](double x, double y) { out += number(x) + " " + number(y); };
    for (const VectorPath::Element& element : path.elements()) {
        // `out` is empty only before the first element, so there is no leading blank. With a
        // `number` that prints plain integers, a move, a line and a close give "M1 2 L3 4 Z".
        if (!out.empty()) out += ' ';
        if (const auto* m = std::get_if<PathData::MoveTo>(&element)) {
            out += 'M';
            point(m->x, m->y);
        } else if (const auto* l = std::get_if<PathData::LineTo>(&element)) {
            out += 'L';
            point(l->x, l->y);
        } else if (const auto* q = std::get_if<PathData::QuadCurveTo>(&element)) {
            out += 'Q';
            point(q->cpx, q->cpy);
            out += ' ';
            point(q->x, q->y);
        } else if (const auto* c = std::get_if<PathData::CurveTo>(&element)) {
            out += 'C';
            point(c->cp1x, c->cp1y);
            out += ' ';
            point(c->cp2x, c->cp2y);
            out += ' ';
            point(c->x, c->y);
        } else {
            // Whatever is not one of the four types above is written as a close, so a new element
            // type needs its own branch before this one.
            out += 'Z';
        }
    }
    return out;
}

} // namespace corvane

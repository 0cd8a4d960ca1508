// The SVG reader's picture turned into shape and text layers on the SVG canvas.
#include "svg/SVGImporter.hpp"

#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "vector/SVGPathParser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

constexpr const char* kRotationWarning =
    "transform rotation/skew approximated by bounding box \u2014 use rasterize: true for exact rendering";

bool isIdentity(const PathTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// How much the transform scales lengths: the square root of its area factor.
double lengthScale(const PathTransform& t) {
    const double k = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    return std::isfinite(k) ? k : 1;
}

Layer baseLayer(std::string name, const LayerTransform& frame) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = frame;
    return layer;
}

std::string shortest(double v) {
    if (v == 0) v = 0;  // no "-0"
    char buf[32];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, v);
    return error == std::errc() ? std::string(buf, end) : "0";
}

// The path in canvas space laid into the frame's 100 x 100 box, y down, as
// the shape renderer reads a custom shape's path text.
std::string frameBoxPathData(const VectorPath& path, const PathTransform& toCanvas, const LayerTransform& frame) {
    const PathTransform toBox = PathTransform::scale(100 / frame.width, 100 / frame.height)
                                    .after(PathTransform::translation(-frame.x, -frame.y))
                                    .after(toCanvas);
    return svgPathData(path.transformed(toBox), shortest);
}

ShapeContent startingShape(ShapeType type) {
    ShapeContent shape;
    shape.shapeType = type;
    shape.fillColor = ColorValue{0.85f, 0.92f, 1, 1};
    shape.strokeColor = ColorValue{0.33f, 0.53f, 0.85f, 1};
    shape.strokeWidth = 2;
    shape.strokeStyle = StrokeStyle::solid;
    return shape;
}

// Lines and polylines: no fill, and a stroke even when the file gives none.
ShapeContent openShape(ShapeType type, const SVGStroke& stroke, double k) {
    ShapeContent shape;
    shape.shapeType = type;
    shape.strokeColor = stroke.color.value_or(ColorValue{0, 0, 0, 1});
    shape.strokeWidth = static_cast<float>(stroke.width * k);
    shape.strokeStyle = StrokeStyle::solid;
    return shape;
}

LayerTransform frameOf(double x, double y, double w, double h) { return LayerTransform{x, y, w, h, 0, false, false}; }

} // namespace

SVGRect SVGImporter::pointsBounds(const std::vector<SVGPoint>& points) {
    if (points.empty()) return {};
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const SVGPoint& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

LayerTransform SVGImporter::boundingFrame(const LayerTransform& frame, const PathTransform& t) {
    if (isIdentity(t)) return frame;
    if (t.b != 0 || t.c != 0) {
        const bool warned = std::any_of(document_.warnings.begin(), document_.warnings.end(),
                                        [](const std::string& w) { return w.find("rotation/skew") != std::string::npos; });
        if (!warned) document_.warnings.push_back(kRotationWarning);
    }
    double xs[4] = {frame.x, frame.x + frame.width, frame.x, frame.x + frame.width};
    double ys[4] = {frame.y, frame.y, frame.y + frame.height, frame.y + frame.height};
    for (int k = 0; k < 4; ++k) t.apply(xs[k], ys[k]);
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    LayerTransform out = frame;
    out.x = minX;
    out.y = minY;
    out.width = maxX - minX <= 1 ? 1 : maxX - minX;
    out.height = maxY - minY <= 1 ? 1 : maxY - minY;
    return out;
}

void SVGImporter::applyPaint(ShapeContent& shape, const SVGFill& fill, const SVGStroke& stroke, double k) const {
    shape.fillColor = fill.color;
    if (fill.gradientRef) {
        auto found = document_.gradientDefs.find(*fill.gradientRef);
        if (found != document_.gradientDefs.end()) {
            GradientFill gradient;
            gradient.type = found->second.type;
            gradient.stops = found->second.stops;
            // The file measures the angle with y down; a layer's gradient
            // turns counter-clockwise as seen.
            gradient.angle = found->second.angle == 0 ? 0.0f : -found->second.angle;
            shape.fillGradient = std::move(gradient);
        }
    }
    if (stroke.color) {
        shape.strokeColor = *stroke.color;
        shape.strokeWidth = static_cast<float>(stroke.width * k);
        shape.strokeStyle = stroke.dashArray ? StrokeStyle::dashed : StrokeStyle::solid;
    } else {
        // No stroke in the file draws no outline.
        shape.strokeColor = ColorValue{0, 0, 0, 0};
        shape.strokeWidth = 0;
        shape.strokeStyle = StrokeStyle::solid;
    }
}

std::vector<Layer> SVGImporter::makeLayers(const SVGNode& node, const PathTransform& t) {
    std::vector<Layer> out;
    const double k = lengthScale(t);
    auto shapeLayer = [&](const char* name, const LayerTransform& frame, ShapeContent shape) {
        Layer layer = baseLayer(name, boundingFrame(frame, t));
        layer.content = std::move(shape);
        out.push_back(std::move(layer));
    };
    // Paths and polylines store their outline in the frame's box, so they are
    // drawn where the file draws them, and follow the frame when it changes.
    auto outlineLayer = [&](const char* name, const VectorPath& path, ShapeContent shape) {
        const std::optional<PathRect> box = path.boundingBox();
        if (!box) return;
        LayerTransform frame = frameOf(box->x, box->y, box->width <= 1 ? 1 : box->width, box->height <= 1 ? 1 : box->height);
        frame = boundingFrame(frame, t);
        shape.cornerRadius = 8;
        shape.sides = 4;
        shape.svgPathData = frameBoxPathData(path, t, frame);
        Layer layer = baseLayer(name, frame);
        layer.content = std::move(shape);
        out.push_back(std::move(layer));
    };
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, svg::Group>) {
                const PathTransform inner = t.after(n.transform);
                for (const SVGNode& child : n.children) {
                    std::vector<Layer> layers = makeLayers(child, inner);
                    for (Layer& l : layers) out.push_back(std::move(l));
                }
            } else if constexpr (std::is_same_v<T, svg::Rect>) {
                ShapeContent shape = startingShape(ShapeType::rectangle);
                applyPaint(shape, n.fill, n.stroke, k);
                shape.cornerRadius = static_cast<float>(n.rx * k);
                shape.sides = 4;
                shapeLayer("SVG Rect", frameOf(n.x, n.y, n.width, n.height), std::move(shape));
            } else if constexpr (std::is_same_v<T, svg::Ellipse>) {
                ShapeContent shape = startingShape(ShapeType::ellipse);
                applyPaint(shape, n.fill, n.stroke, k);
                shapeLayer("SVG Ellipse", frameOf(n.cx - n.rx, n.cy - n.ry, 2 * n.rx, 2 * n.ry), std::move(shape));
            } else if constexpr (std::is_same_v<T, svg::Circle>) {
                ShapeContent shape = startingShape(ShapeType::ellipse);
                applyPaint(shape, n.fill, n.stroke, k);
                shapeLayer("SVG Circle", frameOf(n.cx - n.r, n.cy - n.r, 2 * n.r, 2 * n.r), std::move(shape));
            } else if constexpr (std::is_same_v<T, svg::Line>) {
                shapeLayer("SVG Line",
                           frameOf(std::min(n.x1, n.x2), std::min(n.y1, n.y2), std::fabs(n.x2 - n.x1), std::fabs(n.y2 - n.y1)),
                           openShape(ShapeType::line, n.stroke, k));
            } else if constexpr (std::is_same_v<T, svg::Polygon>) {
                ShapeContent shape = startingShape(ShapeType::polygon);
                applyPaint(shape, n.fill, n.stroke, k);
                shape.sides = std::max<std::int64_t>(3, static_cast<std::int64_t>(n.points.size()));
                const SVGRect b = pointsBounds(n.points);
                shapeLayer("SVG Polygon", frameOf(b.x, b.y, b.width, b.height), std::move(shape));
            } else if constexpr (std::is_same_v<T, svg::Polyline>) {
                if (n.points.empty()) return;
                VectorPath path;
                path.moveTo(n.points[0].x, n.points[0].y);
                for (std::size_t i = 1; i < n.points.size(); ++i) path.lineTo(n.points[i].x, n.points[i].y);
                outlineLayer("SVG Polyline", path, openShape(ShapeType::custom, n.stroke, k));
            } else if constexpr (std::is_same_v<T, svg::Path>) {
                VectorPath path;
                try {
                    path = SVGPathParser::parse(n.d);
                } catch (const SVGPathParserError&) {
                    return;
                }
                if (path.empty() || !path.isFinite()) return;
                ShapeContent shape = startingShape(ShapeType::custom);
                applyPaint(shape, n.fill, n.stroke, k);
                outlineLayer("SVG Path", path, std::move(shape));
            } else if constexpr (std::is_same_v<T, svg::Text>) {
                const double characters = static_cast<double>(graphemeCount(n.content));
                Layer layer = baseLayer("SVG Text", boundingFrame(frameOf(n.x, n.y - n.fontSize, 0.6 * n.fontSize * characters,
                                                                          1.4 * n.fontSize),
                                                                  t));
                TextContent text;
                text.text = n.content;
                text.fontFamily = n.fontFamily;
                text.fontSize = static_cast<float>(n.fontSize * k);
                text.fontWeight = FontWeight::regular;
                text.fontStyle = FontStyle::normal;
                text.color = n.fill.color.value_or(ColorValue{0, 0, 0, 1});
                text.alignment = TextAlignment::left;
                text.lineSpacing = 1.2f;
                text.letterSpacing = 0;
                text.effects.shadow = TextShadow{ColorValue{0, 0, 0, 0}, 0, 0, 0};
                text.effects.stroke = TextStroke{ColorValue{0, 0, 0, 0}, 0};
                layer.content = std::move(text);
                out.push_back(std::move(layer));
            }
        },
        static_cast<const SVGNode::variant&>(node));
    return out;
}

SVGImporter::Result SVGImporter::buildLayers() {
    Result result;
    const SVGDocument& doc = document_;
    const bool sized = doc.width && doc.height && *doc.width > 0 && *doc.height > 0;
    const bool boxed = doc.viewBox && std::fabs(doc.viewBox->width) > 0 && std::fabs(doc.viewBox->height) > 0;
    if (sized) {
        result.width = *doc.width;
        result.height = *doc.height;
    } else if (boxed) {
        result.width = doc.viewBox->width;
        result.height = doc.viewBox->height;
    } else {
        result.width = 800;
        result.height = 600;
    }
    PathTransform base;
    if (boxed) {
        const SVGRect& box = *doc.viewBox;
        if (sized && (*doc.width != box.width || *doc.height != box.height))
            base = PathTransform::scale(*doc.width / box.width, *doc.height / box.height);
        if (box.x != 0 || box.y != 0) base = base.after(PathTransform::translation(-box.x, -box.y));
    }
    const std::vector<SVGNode> nodes = document_.nodes;
    for (const SVGNode& node : nodes) {
        std::vector<Layer> layers = makeLayers(node, base);
        for (Layer& l : layers) result.layers.push_back(std::move(l));
    }
    result.warnings = document_.warnings;
    return result;
}

} // namespace corvane

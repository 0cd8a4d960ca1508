// The SVG reader's picture turned into shape and text layers on the SVG canvas.
#include "svg/SVGImporter.hpp"

#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/CairoHandles.hpp"
#include "render/DesignEngineSupport.hpp"
#include "svg/SVGGradientGeometry.hpp"
#include "vector/SVGPathParser.hpp"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// boundingFrame looks for "rotation/skew" in the warnings to tell whether this one was already
// given. Rewording that part of the text would repeat the warning for each turned or skewed shape.
constexpr const char* kRotationWarning =
    "transform rotation/skew approximated by bounding box \u2014 use rasterize: true for exact rendering";

// The comparison is exact, so a tiny rounding difference counts as a transform and sends the frame
// through the corner arithmetic and minimum size in boundingFrame.
bool isIdentity(const PathTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// How much the transform scales lengths: the square root of its area factor.
double lengthScale(const PathTransform& t) {
    // A scale of 2 by 8 has an area factor of 16 and gives 4, so a stroke 3 wide becomes 12 in
    // both directions. A pure rotation gives 1, and a mirror counts by its size because of fabs.
    const double k = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    // An overflowing or NaN determinant leaves lengths unscaled, which keeps stroke widths and
    // font sizes finite when the file's own values are.
    return std::isfinite(k) ? k : 1;
}

// Content and opacity are left for the caller: makeLayers fills in the content, and its place
// helper sets the opacity.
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
    // With no format given, to_chars writes the shortest digits that read back as the same double,
    // and it ignores the locale, so the path text loses no precision and has no decimal commas.
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, v);
    return error == std::errc() ? std::string(buf, end) : "0";
}

// The path in canvas space laid into the frame's 100 x 100 box, y down, as
// the shape renderer reads a custom shape's path text.
std::string frameBoxPathData(const VectorPath& path, const PathTransform& toCanvas, const LayerTransform& frame) {
    // The rightmost transform runs first: user units to canvas, then the frame's corner to the
    // origin, then the scale to 100. With a frame at x 10 and 50 wide, canvas x 35 becomes 25 and
    // then 50. The frame must have a width and height above zero, which outlineLayer ensures.
    const PathTransform toBox = PathTransform::scale(100 / frame.width, 100 / frame.height)
                                    .after(PathTransform::translation(-frame.x, -frame.y))
                                    .after(toCanvas);
    return svgPathData(path.transformed(toBox), shortest);
}

// These paints are starting values only. Callers run applyPaint next, which sets the fill, stroke
// colour, width and style from the file.
ShapeContent startingShape(ShapeType type) {
    ShapeContent shape;
    shape.shapeType = type;
    shape.fillColor = ColorValue{0.85f, 0.92f, 1, 1};
    shape.strokeColor = ColorValue{0.33f, 0.53f, 0.85f, 1};
    shape.strokeWidth = 2;
    shape.strokeStyle = StrokeStyle::solid;
    return shape;
}

ColorValue withOpacity(ColorValue color, float opacity) {
    // The opacity multiplies the alpha the colour already has, so an alpha of 0.5 with an opacity
    // of 0.5 gives 0.25. Values outside 0 to 1 are clamped first and so cannot brighten a colour.
    color.a *= std::clamp(opacity, 0.0f, 1.0f);
    return color;
}

// The stroke with its stroke-opacity taken into its colour.
SVGStroke withOpacity(SVGStroke stroke) {
    if (stroke.color) stroke.color = withOpacity(*stroke.color, stroke.opacity);
    // The colour now carries the opacity; resetting it to 1 keeps a second pass from fading the
    // stroke twice.
    stroke.opacity = 1;
    return stroke;
}

// Lines and polylines: no fill, and a stroke even when the file gives none.
ShapeContent openShape(ShapeType type, const SVGStroke& stroke, double k) {
    // The stroke's opacity is not read here, so callers pass the stroke through withOpacity first.
    // A stroke without a colour becomes opaque black.
    ShapeContent shape;
    shape.shapeType = type;
    shape.strokeColor = stroke.color.value_or(ColorValue{0, 0, 0, 1});
    shape.strokeWidth = static_cast<float>(stroke.width * k);
    shape.strokeStyle = StrokeStyle::solid;
    return shape;
}

LayerTransform frameOf(double x, double y, double w, double h) { return LayerTransform{x, y, w, h, 0, false, false}; }

// This one test decides whether a frame makes room for the stroke and whether a line can use the
// plain line kind, so a zero-width or fully transparent stroke takes no space.
bool strokeShows(const ShapeContent& shape) {
    return shape.strokeWidth > 0 && std::isfinite(shape.strokeWidth) && shape.strokeColor.a > 0;
}

// The renderer keeps a closed shape's stroke inside its frame by moving the
// outline in by half the stroke; the frame grows by as much, so the outline
// lies where the file has it and the outer half of the stroke is drawn too.
LayerTransform grownByStroke(LayerTransform frame, const ShapeContent& shape) {
    // Both the frame and the stroke width must already be in canvas units. A stroke 4 wide turns a
    // frame at 10, 10 of 100 x 50 into one at 8, 8 of 104 x 54.
    if (!strokeShows(shape)) return frame;
    const double half = shape.strokeWidth / 2.0;
    frame.x -= half, frame.y -= half;
    frame.width += 2 * half, frame.height += 2 * half;
    return frame;
}

// What the renderer's stroke of a canvas-space outline covers: its own
// joins (mitred up to cairo's limit) and butt caps, as cairo works it out.
std::optional<PathRect> strokeExtents(const VectorPath& path, double width) {
    // The single-pixel surface exists only to give cairo a context. Stroke extents are worked out
    // from the path and are not clipped to the surface, so its size does not matter.
    const CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    const CairoContext context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    appendPath(cr, path);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    // A cairo context keeps its first error, so one status check after the last call covers them
    // all. An empty extent also gives none, and outlineLayer then uses the path's own box.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && x1 > x0 && y1 > y0;
    if (!ok) return std::nullopt;
    return PathRect{x0, y0, x1 - x0, y1 - y0};
}

PathRect united(const PathRect& a, const PathRect& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

SVGRect SVGImporter::pointsBounds(const std::vector<SVGPoint>& points) {
    // No points give a zero rectangle at the origin; the code below reads points[0] and needs at
    // least one.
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
    // Any nonzero b or c counts, even an exact quarter turn. The warning goes in once per
    // document, however many shapes are affected.
    if (t.b != 0 || t.c != 0) {
        const bool warned = std::any_of(document_.warnings.begin(), document_.warnings.end(),
                                        [](const std::string& w) { return w.find("rotation/skew") != std::string::npos; });
        if (!warned) document_.warnings.push_back(kRotationWarning);
    }
    // xs and ys pair up by index as the four corners. All four are needed, because after a turn or
    // mirror any of them may be the outermost: a 100 x 50 frame turned by 90 degrees comes out as
    // 50 x 100.
    double xs[4] = {frame.x, frame.x + frame.width, frame.x, frame.x + frame.width};
    double ys[4] = {frame.y, frame.y, frame.y + frame.height, frame.y + frame.height};
    for (int k = 0; k < 4; ++k) t.apply(xs[k], ys[k]);
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    LayerTransform out = frame;
    out.x = minX;
    out.y = minY;
    // A side that shrinks to 1 or less is set to 1 while x and y stay put, so a flattened shape
    // still has a frame with some extent to draw in.
    out.width = maxX - minX <= 1 ? 1 : maxX - minX;
    out.height = maxY - minY <= 1 ? 1 : maxY - minY;
    return out;
}

// Run this before the frame is worked out: shapeLayer and outlineLayer read the stroke width and
// colour set here to decide how far the frame must grow. The factor k carries the stroke width
// from user units to canvas units.
void SVGImporter::applyPaint(ShapeContent& shape, const SVGFill& fill, const SVGStroke& stroke, double k) {
    // The gradient itself is placed once the layer's frame is known.
    shape.fillColor = fill.color;
    if (shape.fillColor) shape.fillColor = withOpacity(*shape.fillColor, fill.opacity);
    std::optional<ColorValue> strokeColor = stroke.color;
    // A gradient that resolves and has stops wins over the plain stroke colour. Otherwise the
    // plain colour, if there is one, remains as the fallback.
    if (stroke.gradientRef) {
        // A layer's stroke has one colour: the gradient's middle one.
        if (std::optional<SVGGradientDef> g = resolvedGradient(document_.gradientDefs, *stroke.gradientRef);
            g && !g->stops.empty()) {
            // The index rounds down after halving: three stops give the second, five the third,
            // and two the last one.
            strokeColor = g->stops[g->stops.size() / 2].color;
            dropped("gradient strokes (drawn in one colour)");
        } else if (patternIds_.contains(*stroke.gradientRef)) {
            dropped("patterns");
        }
    }
    if (strokeColor) {
        shape.strokeColor = withOpacity(*strokeColor, stroke.opacity);
        shape.strokeWidth = static_cast<float>(stroke.width * k);
        // Only the presence of dashes passes on, not their lengths; an empty list counts as solid.
        shape.strokeStyle = stroke.dashArray && !stroke.dashArray->empty() ? StrokeStyle::dashed : StrokeStyle::solid;
    } else {
        // No stroke in the file draws no outline.
        shape.strokeColor = ColorValue{0, 0, 0, 0};
        // Zero width and zero alpha make strokeShows false, so the frame keeps the size of the
        // outline.
        shape.strokeWidth = 0;
        shape.strokeStyle = StrokeStyle::solid;
    }
}

std::optional<GradientFill> SVGImporter::layerGradient(const std::string& id, const SVGRect& box,
                                                       const PathTransform& toCanvas, const LayerTransform& frame,
                                                       float opacity) {
    // When the id names no usable gradient the result is none, and the caller leaves the shape
    // with the plain fill colour from applyPaint. A known pattern is counted as left out.
    std::optional<SVGGradientDef> gradient = resolvedGradient(document_.gradientDefs, id);
    if (!gradient) {
        if (patternIds_.contains(id)) dropped("patterns");
        return std::nullopt;
    }
    // Without a usable viewBox, each missing side falls back by itself: a file that gives only a
    // width of 400 gets 400 x 600. The defaults match the canvas size in buildLayers.
    const SVGRect viewport = document_.viewBox && document_.viewBox->width > 0 && document_.viewBox->height > 0
                                 ? *document_.viewBox
                                 : SVGRect{0, 0, document_.width.value_or(800), document_.height.value_or(600)};
    bool focal = false;
    // The box is in the element's own units and the frame in canvas units, with toCanvas linking
    // the two. Passing a box that is already transformed would apply the transform twice.
    GradientFill fill = placedGradient(
        *gradient, GradientPlacement{box, toCanvas, frame, viewport.width, viewport.height, std::clamp(opacity, 0.0f, 1.0f)},
        focal);
    if (focal) dropped("radial gradient focal points");
    return fill;
}

// The transform t takes the node's units to the canvas, and opacity is the product of the
// enclosing groups' opacities. Layers come out in document order, which buildLayers keeps. An
// element that cannot be drawn gives an empty list.
std::vector<Layer> SVGImporter::makeLayers(const SVGNode& node, const PathTransform& t, float opacity) {
    std::vector<Layer> out;
    const double k = lengthScale(t);
    const float layerOpacity = std::clamp(opacity, 0.0f, 1.0f);
    auto place = [&](Layer layer) {
        layer.opacity = layerOpacity;
        out.push_back(std::move(layer));
    };
    // Closed shapes: frame from the element's box, grown by the stroke; the
    // gradient spans the grown frame as the renderer draws it.
    auto shapeLayer = [&](const char* name, const LayerTransform& box, ShapeContent shape, const SVGFill& fill) {
        // The transform comes first, then the stroke, whose width is already scaled. At scale 2, a
        // box 50 wide with a stroke of 2 gives 100 and then 104; growing first would scale the
        // margin again and give 108.
        const LayerTransform frame = grownByStroke(boundingFrame(box, t), shape);
        if (fill.gradientRef)
            if (std::optional<GradientFill> g =
                    layerGradient(*fill.gradientRef, SVGRect{box.x, box.y, box.width, box.height}, t, frame, fill.opacity))
                shape.fillGradient = std::move(*g);
        Layer layer = baseLayer(name, frame);
        layer.content = std::move(shape);
        place(std::move(layer));
    };
    // Outlines (paths, polylines, lines) are drawn exactly: the path is
    // carried into canvas space and stored in the frame's box, the frame
    // holding the fill and the whole stroke, so they are drawn where the
    // file draws them and follow the frame when it changes.
    auto outlineLayer = [&](const char* name, const VectorPath& path, ShapeContent shape, const SVGFill* fill) {
        // This box is taken before the transform because the gradient is placed against the
        // element's own units. A path without a box makes no layer.
        const std::optional<PathRect> own = path.boundingBox();
        if (!own) return;
        const VectorPath canvasPath = path.transformed(t);
        std::optional<PathRect> covered = canvasPath.boundingBox();
        if (!covered) return;
        // The stroke is measured on the canvas-space path because its width is in canvas units.
        // Mitred corners can reach beyond half the width, so the extents come from cairo and not
        // from a fixed margin.
        if (strokeShows(shape))
            if (std::optional<PathRect> stroke = strokeExtents(canvasPath, shape.strokeWidth))
                covered = united(*covered, *stroke);
        // Whole canvas pixels: the outline keeps its place inside the frame's
        // box, and a frame on the pixel grid is drawn without resampling.
        const double left = std::floor(covered->x), top = std::floor(covered->y);
        // An extent from 10.3 to 20.6 becomes 10 to 21. The minimum of one pixel matters for a
        // vertical line at x 10 without a visible stroke, where floor and ceiling agree and
        // frameBoxPathData would divide by zero.
        const double right = std::max(std::ceil(covered->x + covered->width), left + 1);
        const double bottom = std::max(std::ceil(covered->y + covered->height), top + 1);
        LayerTransform frame = frameOf(left, top, right - left, bottom - top);
        // Huge coordinates or transforms can overflow to infinity or NaN; such an element is
        // skipped before its path text is written.
        if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) || !std::isfinite(frame.height))
            return;
        shape.cornerRadius = 8;
        shape.sides = 4;
        shape.svgPathData = frameBoxPathData(path, t, frame);
        if (fill && fill->gradientRef)
            if (std::optional<GradientFill> g =
                    layerGradient(*fill->gradientRef, SVGRect{own->x, own->y, own->width, own->height}, t, frame, fill->opacity))
                shape.fillGradient = std::move(*g);
        Layer layer = baseLayer(name, frame);
        layer.content = std::move(shape);
        place(std::move(layer));
    };
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, svg::Group>) {
                // The group's own transform applies first and the outer one after it. Inside a
                // parent scale of 2, a group moved by 10 takes x 5 to 15 and then to 30.
                const PathTransform inner = t.after(n.transform);
                for (const SVGNode& child : n.children) {
                    // Groups make no layer of their own. Their opacity is multiplied into each
                    // child, so a shape inside two groups of 0.5 gets a layer opacity of 0.25.
                    std::vector<Layer> layers = makeLayers(child, inner, opacity * n.opacity);
                    for (Layer& l : layers) out.push_back(std::move(l));
                }
            } else if constexpr (std::is_same_v<T, svg::Rect>) {
                ShapeContent shape = startingShape(ShapeType::rectangle);
                applyPaint(shape, n.fill, n.stroke, k);
                shape.cornerRadius = static_cast<float>(n.rx * k);
                shape.sides = 4;
                shapeLayer("SVG Rect", frameOf(n.x, n.y, n.width, n.height), std::move(shape), n.fill);
            } else if constexpr (std::is_same_v<T, svg::Ellipse>) {
                ShapeContent shape = startingShape(ShapeType::ellipse);
                applyPaint(shape, n.fill, n.stroke, k);
                shapeLayer("SVG Ellipse", frameOf(n.cx - n.rx, n.cy - n.ry, 2 * n.rx, 2 * n.ry), std::move(shape), n.fill);
            } else if constexpr (std::is_same_v<T, svg::Circle>) {
                // A circle uses the ellipse kind, so a scale that differs by axis can stretch its
                // frame into an oval.
                ShapeContent shape = startingShape(ShapeType::ellipse);
                applyPaint(shape, n.fill, n.stroke, k);
                shapeLayer("SVG Circle", frameOf(n.cx - n.r, n.cy - n.r, 2 * n.r, 2 * n.r), std::move(shape), n.fill);
            } else if constexpr (std::is_same_v<T, svg::Line>) {
                // The line kind draws only a horizontal segment across the
                // middle of its frame; every other line is drawn as a path.
                double x1 = n.x1, y1 = n.y1, x2 = n.x2, y2 = n.y2;
                // The ends are moved to the canvas before the test below, since a transform can
                // make a slanted line level or a level one slanted.
                t.apply(x1, y1);
                t.apply(x2, y2);
                ShapeContent shape = openShape(ShapeType::line, withOpacity(n.stroke), k);
                // The stroke must show because it supplies the frame's height. With a stroke of 4,
                // a line from 10, 20 to 110, 20 gets a frame at 10, 18 of 100 x 4.
                if (y1 == y2 && x1 != x2 && strokeShows(shape)) {
                    const double half = shape.strokeWidth / 2.0;
                    Layer layer = baseLayer("SVG Line", frameOf(std::min(x1, x2), y1 - half, std::fabs(x2 - x1), 2 * half));
                    layer.content = std::move(shape);
                    place(std::move(layer));
                    // This leaves only the visitor; the layer just placed is still returned by
                    // makeLayers.
                    return;
                }
                VectorPath path;
                // The path takes the untransformed ends because outlineLayer applies t itself.
                path.moveTo(n.x1, n.y1);
                path.lineTo(n.x2, n.y2);
                shape.shapeType = ShapeType::custom;
                outlineLayer("SVG Line", path, std::move(shape), nullptr);
            } else if constexpr (std::is_same_v<T, svg::Polygon>) {
                ShapeContent shape = startingShape(ShapeType::polygon);
                applyPaint(shape, n.fill, n.stroke, k);
                // The layer receives the number of points and their bounding box: five points give
                // five sides, and fewer than three are raised to three.
                shape.sides = std::max<std::int64_t>(3, static_cast<std::int64_t>(n.points.size()));
                const SVGRect b = pointsBounds(n.points);
                shapeLayer("SVG Polygon", frameOf(b.x, b.y, b.width, b.height), std::move(shape), n.fill);
            } else if constexpr (std::is_same_v<T, svg::Polyline>) {
                if (n.points.empty()) return;
                VectorPath path;
                path.moveTo(n.points[0].x, n.points[0].y);
                for (std::size_t i = 1; i < n.points.size(); ++i) path.lineTo(n.points[i].x, n.points[i].y);
                outlineLayer("SVG Polyline", path, openShape(ShapeType::custom, withOpacity(n.stroke), k), nullptr);
            } else if constexpr (std::is_same_v<T, svg::Path>) {
                VectorPath path;
                // Path data the parser rejects drops this one element without a warning, and the
                // rest of the import carries on.
                try {
                    path = SVGPathParser::parse(n.d);
                } catch (const SVGPathParserError&) {
                    return;
                }
                if (path.empty() || !path.isFinite()) return;
                ShapeContent shape = startingShape(ShapeType::custom);
                applyPaint(shape, n.fill, n.stroke, k);
                outlineLayer("SVG Path", path, std::move(shape), &n.fill);
            } else if constexpr (std::is_same_v<T, svg::Text>) {
                // Counting graphemes and not bytes keeps accented letters and joined emoji from
                // widening the frame.
                const double characters = static_cast<double>(graphemeCount(n.content));
                // SVG places text by its baseline, so the frame starts one font size above y. The
                // width is an estimate of 0.6 of the font size per character: five characters at
                // size 20 give a frame of 60 x 28.
                Layer layer = baseLayer("SVG Text", boundingFrame(frameOf(n.x, n.y - n.fontSize, 0.6 * n.fontSize * characters,
                                                                          1.4 * n.fontSize),
                                                                  t));
                TextContent text;
                text.text = n.content;
                text.fontFamily = n.fontFamily;
                text.fontSize = static_cast<float>(n.fontSize * k);
                text.fontWeight = FontWeight::regular;
                text.fontStyle = FontStyle::normal;
                // Text whose fill has no plain colour is drawn in black.
                text.color = withOpacity(n.fill.color.value_or(ColorValue{0, 0, 0, 1}), n.fill.opacity);
                text.alignment = TextAlignment::left;
                text.lineSpacing = 1.2f;
                text.letterSpacing = 0;
                text.effects.shadow = TextShadow{ColorValue{0, 0, 0, 0}, 0, 0, 0};
                text.effects.stroke = TextStroke{ColorValue{0, 0, 0, 0}, 0};
                layer.content = std::move(text);
                place(std::move(layer));
            }
        },
        static_cast<const SVGNode::variant&>(node));
    return out;
}

SVGImporter::Result SVGImporter::buildLayers() {
    Result result;
    const SVGDocument& doc = document_;
    // Both sides must be given and positive. With only one of them, the canvas takes its size from
    // the viewBox, or 800 x 600 without one.
    const bool sized = doc.width && doc.height && *doc.width > 0 && *doc.height > 0;
    // Neither side may be zero, because the base scale divides by both.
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
        // Each axis scales by itself: a viewBox of 100 x 50 on a canvas of 200 x 200 is scaled by
        // 2 across and 4 down.
        if (sized && (*doc.width != box.width || *doc.height != box.height))
            base = PathTransform::scale(*doc.width / box.width, *doc.height / box.height);
        // The viewBox corner moves to the origin before the scale. With a corner at x 10 and a
        // scale of 2, x 15 becomes 5 and then 10.
        if (box.x != 0 || box.y != 0) base = base.after(PathTransform::translation(-box.x, -box.y));
    }
    const std::vector<SVGNode> nodes = document_.nodes;
    for (const SVGNode& node : nodes) {
        std::vector<Layer> layers = makeLayers(node, base);
        for (Layer& l : layers) result.layers.push_back(std::move(l));
    }
    // Warnings and counts are collected after the loop because makeLayers adds to both while it
    // builds the layers.
    result.warnings = document_.warnings;
    // The map is ordered by feature name, so the messages come out in a steady order, such as
    // "patterns left out (2 elements)".
    for (const auto& [feature, count] : document_.dropped)
        result.warnings.push_back(feature + " left out (" + std::to_string(count) + (count == 1 ? " element" : " elements") +
                                  ") \u2014 import with rasterize: true for a faithful result");
    return result;
}

} // namespace corvane

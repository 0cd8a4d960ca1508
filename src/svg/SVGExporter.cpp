/*
 * Turns a canvas and its layers into one SVG document meant to look like the raster preview.
 * exportSVG walks the visible layers, and layerElement gives back the markup of each one plus the
 * definitions it needs: gradients, markers, masks and clips. Groups recurse through the same
 * method. A single ExportState passes through the whole run and hands out the numbers that keep
 * ids unique, so it has to be shared by all layers of an export. Definitions are gathered first
 * and written in one block ahead of the body.
 */
#include "svg/SVGExporter.hpp"

#include "base/Base64.hpp"
#include "base/Unicode.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/DrawingEngine.hpp"
#include "vector/BitmapTracer.hpp"
#include "vector/GradientStops.hpp"
#include "vector/SVGPathParser.hpp"
#include "vector/VectorPath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

namespace corvane {

namespace {

// Outlines with more vertices than this look like a circle at any size; the
// shape renderer stops at the same count.
constexpr std::int64_t kMaxVertexCount = 10000;

// Starts with a space so that attributes can be chained straight after a tag name. The value is
// escaped here, so callers pass it raw; escaping it beforehand would turn & into &amp;amp;. The
// name is written as it is.
std::string attribute(std::string_view name, std::string_view value) {
    std::string out = " ";
    out += name;
    out += "=\"";
    out += xmlEscaped(value);
    out += '"';
    return out;
}

std::string num(double v) { return SVGExporter::formatNumber(v); }

// The finite test matters for infinity, which is greater than 0 and would otherwise pass as a
// size.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// How far outlines sit inside the frame: half the stroke, so the stroke
// stays inside; nothing when no stroke shows.
double strokeInset(const ShapeContent& shape) {
    const double width = shape.strokeWidth;
    // Written as !(a > 0) so that a NaN alpha counts as invisible as well.
    if (!positiveFinite(width) || !(shape.strokeColor.a > 0)) return 0;
    return width / 2;
}

std::string strokeAttributes(const ShapeContent& shape) {
    // A negative or non-finite width becomes 0, which SVG draws as no stroke at all.
    const double width = std::isfinite(shape.strokeWidth) ? std::max(0.0f, shape.strokeWidth) : 0.0;
    std::string out = attribute("stroke", SVGExporter::formatColor(shape.strokeColor)) + attribute("stroke-width", num(width));
    // The dash lengths are fixed user units and don't grow with the stroke width.
    if (shape.strokeStyle == StrokeStyle::dashed) out += attribute("stroke-dasharray", "8 4");
    if (shape.strokeStyle == StrokeStyle::dotted) out += attribute("stroke-dasharray", "2 2");
    return out;
}

// Regular polygon or star points as the shape renderer places them: the
// first vertex straight below the centre.
std::string shapePoints(const ShapeContent& shape, double w, double h, bool star) {
    // Fewer than 3 sides can't enclose an area, so 0, 1 and 2 give a triangle.
    const std::int64_t n = std::clamp<std::int64_t>(shape.sides, 3, kMaxVertexCount);
    // The shorter side decides: a 100x60 frame with a stroke of 4 gives 30 - 2 = 28. A stroke
    // wider than the frame ends at radius 0, not at a negative one.
    const double r = std::max(0.0, std::min(w, h) / 2 - strokeInset(shape));
    const double cx = w / 2, cy = h / 2;
    // A star has an inner vertex between each pair of outer ones, so five points need ten
    // vertices, half the angle apart.
    const std::int64_t count = star ? 2 * n : n;
    std::string out;
    for (std::int64_t k = 0; k < count; ++k) {
        // The quarter turn taken off puts vertex 0 at -90 degrees. In a 100x100 frame without
        // stroke it lands at (50, 100), the middle of the bottom edge.
        const double t = (star ? std::numbers::pi * static_cast<double>(k) / static_cast<double>(n)
                               : 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n)) -
                         std::numbers::pi / 2;
        // Odd vertices of a star are the inner ones, at 40 % of the outer radius.
        const double radius = star && k % 2 == 1 ? 0.4 * r : r;
        // The renderer works y up from the bottom edge; SVG runs y down.
        const double x = cx + radius * std::cos(t), y = cy - radius * std::sin(t);
        if (k > 0) out += ' ';
        out += num(x) + "," + num(y);
    }
    return out;
}

std::string pathDataText(const VectorPath& path) { return svgPathData(path, num); }

// The outline the shape renderer draws for a custom shape, in frame pixels
// with y down.
VectorPath customOutline(const ShapeContent& shape, double w, double h) {
    // The whole frame is the fallback outline, used when the shape has no path or its path text
    // can't be parsed.
    VectorPath frameRect;
    frameRect.addRect(PathRect{0, 0, w, h});
    VectorPath path;
    // A stored path wins over path text when both are set. The matrix maps y to h - y, so with h =
    // 100 a point at y = 30 ends up at 70.
    if (shape.customPath) {
        // Stored y up from the frame's bottom edge.
        path = VectorPath::fromPathData(*shape.customPath).transformed(PathTransform{1, 0, 0, -1, 0, h});
    } else if (shape.svgPathData && !shape.svgPathData->empty()) {
        try {
            // Path text is taken as drawn in a 100x100 box and stretched to the frame, each axis
            // on its own: in a frame 200 wide, x = 50 becomes 100.
            path = SVGPathParser::parse(*shape.svgPathData).transformed(PathTransform::scale(w / 100, h / 100));
        } catch (const SVGPathParserError&) {
            return frameRect;
        }
    } else {
        return frameRect;
    }
    return path;
}

// The gradient over the frame as the renderer draws it: a linear one along
// the frame's diagonal through its centre at the angle (counter-clockwise as
// seen), a radial one from the centre to half the longer side.
std::string gradientDefinition(const GradientFill& gradient, const std::string& name,
                               const std::vector<GradientStop>& stops, double w, double h) {
    std::string out;
    const bool linear = gradient.type == GradientType::linear;
    if (linear) {
        const double t = static_cast<double>(gradient.angle) * std::numbers::pi / 180;
        // An angle that isn't finite is treated as 0, which runs from left to right.
        const double c = std::isfinite(t) ? std::cos(t) : 1, s = std::isfinite(t) ? std::sin(t) : 0;
        // Half the diagonal reaches beyond the frame's sides. For 100x100 at angle 0 the line goes
        // from x = -20.71 to 120.71, so the outermost colours lie outside the visible area.
        const double half = std::hypot(w, h) / 2;
        // SVG's y runs down.
        out += "    <linearGradient" + attribute("id", name) + attribute("gradientUnits", "userSpaceOnUse") +
               attribute("x1", num(w / 2 - half * c)) + attribute("y1", num(h / 2 + half * s)) +
               attribute("x2", num(w / 2 + half * c)) + attribute("y2", num(h / 2 - half * s)) + ">\n";
    } else {
        out += "    <radialGradient" + attribute("id", name) + attribute("gradientUnits", "userSpaceOnUse") +
               attribute("cx", num(w / 2)) + attribute("cy", num(h / 2)) + attribute("r", num(std::max(w, h) / 2)) + ">\n";
    }
    for (const GradientStop& stop : stops) {
        // A stop without a usable position goes to the end of the gradient.
        const double offset = std::isfinite(stop.position) ? stop.position : 1.0;
        out += "      <stop" + attribute("offset", num(offset)) +
               attribute("stop-color", SVGExporter::formatColor(stop.color)) + "/>\n";
    }
    out += linear ? "    </linearGradient>\n" : "    </radialGradient>\n";
    return out;
}

// The arrowhead as the preview draws it: two strokes running back from the
// tip, head length min(20 % of the width, 40 % of the height). Markers of
// the same head share one definition.
std::string arrowMarker(const ShapeContent& shape, double w, double h, SVGExporter::ExportState& state,
                        std::vector<std::string>& definitions) {
    // For a 100x60 frame this is min(20, 24) = 20. shapeElement computes the same length for the
    // shaft, so the two formulas must stay equal or the head separates from the line.
    const double s = std::min(0.2 * w, 0.4 * h);
    const double width = std::isfinite(shape.strokeWidth) ? std::max(0.0f, shape.strokeWidth) : 0.0;
    // Marker space is the line's user space turned along the line; the head
    // starts where the shaft stops (at w - s) and its tip lies at w - 2.
    auto body = [&](const std::string& id) {
        return "    <marker" + attribute("id", id) + attribute("markerUnits", "userSpaceOnUse") +
               attribute("orient", "auto") + attribute("overflow", "visible") + attribute("refX", "0") +
               attribute("refY", "0") + attribute("markerWidth", num(std::max(s, 1.0))) +
               attribute("markerHeight", num(std::max(s, 1.0))) + ">\n" + "      <path" +
               attribute("d", "M0 " + num(-s / 2) + " L" + num(s - 2) + " 0 L0 " + num(s / 2)) + attribute("fill", "none") +
               attribute("stroke", SVGExporter::formatColor(shape.strokeColor)) + attribute("stroke-width", num(width)) +
               attribute("stroke-linejoin", "miter") + "/>\n    </marker>\n";
    };
    // The definition text itself serves as the key, built with the same blank id for each arrow,
    // so two arrows match when size, colour and stroke width come out as the same text.
    const std::string key = body("");
    // The position in the list gives the id: index 0 is arrowhead and index 1 is arrowhead2.
    // Entries must therefore not be removed or reordered during an export.
    for (std::size_t i = 0; i < state.markers.size(); ++i)
        if (state.markers[i] == key) return i == 0 ? "arrowhead" : "arrowhead" + std::to_string(i + 1);
    state.markers.push_back(key);
    const std::string id = state.markers.size() == 1 ? "arrowhead" : "arrowhead" + std::to_string(state.markers.size());
    // The definition is added once, by the first layer that needs it. Later layers can refer to it
    // because all definitions end up in the same block.
    definitions.push_back(body(id));
    return id;
}

std::string shapeElement(const ShapeContent& shape, double w, double h, SVGExporter::ExportState& state,
                         std::vector<std::string>& definitions) {
    // Stays "none" when a gradient has fewer than two stops, even if a fill colour is set too,
    // because the colour is looked at only when there is no gradient.
    std::string fill = "none";
    if (shape.fillGradient) {
        // Sorted on a copy, since the shape is const and keeps its own order of stops.
        std::vector<GradientStop> stops = shape.fillGradient->stops;
        sortGradientStops(stops);
        // The renderer paints nothing with fewer than two stops.
        if (stops.size() >= 2) {
            // The counter belongs to the export and not to the layer, so a second gradient
            // anywhere in the document becomes grad2.
            const std::string name = "grad" + std::to_string(++state.gradientCounter);
            definitions.push_back(gradientDefinition(*shape.fillGradient, name, stops, w, h));
            fill = "url(#" + name + ")";
        }
    } else if (shape.fillColor) {
        fill = SVGExporter::formatColor(*shape.fillColor);
    }
    const std::string strokes = strokeAttributes(shape);
    const double inset = strokeInset(shape);
    switch (shape.shapeType) {
    case ShapeType::rectangle: {
        std::string out = "    <rect";
        // A 100x50 frame with a stroke of 4 gives x = 2, y = 2 and a size of 96x46, so the outer
        // edge of the stroke touches the frame.
        if (inset > 0) out += attribute("x", num(inset)) + attribute("y", num(inset));
        out += attribute("width", num(std::max(0.0, w - 2 * inset))) + attribute("height", num(std::max(0.0, h - 2 * inset)));
        if (shape.cornerRadius > 0 && std::isfinite(shape.cornerRadius)) out += attribute("rx", num(shape.cornerRadius));
        return out + attribute("fill", fill) + strokes + "/>\n";
    }
    case ShapeType::ellipse:
        return "    <ellipse" + attribute("cx", num(w / 2)) + attribute("cy", num(h / 2)) +
               attribute("rx", num(std::max(0.0, w / 2 - inset))) + attribute("ry", num(std::max(0.0, h / 2 - inset))) +
               attribute("fill", fill) + strokes + "/>\n";
    case ShapeType::line:
        // A line runs through the middle of the frame's height over its full width. It has no
        // area, so no fill is written.
        return "    <line" + attribute("x1", "0") + attribute("y1", num(h / 2)) + attribute("x2", num(w)) +
               attribute("y2", num(h / 2)) + strokes + "/>\n";
    case ShapeType::polygon:
    case ShapeType::star:
        return "    <polygon" + attribute("points", shapePoints(shape, w, h, shape.shapeType == ShapeType::star)) +
               attribute("fill", fill) + strokes + "/>\n";
    case ShapeType::arrow: {
        const double s = std::min(0.2 * w, 0.4 * h);
        const std::string marker = arrowMarker(shape, w, h, state, definitions);
        // The shaft stops where the head begins. In a 100x60 frame it runs from 2 to 80, and the
        // marker attached at its end carries the tip to 98.
        return "    <line" + attribute("x1", "2") + attribute("y1", num(h / 2)) + attribute("x2", num(w - s)) +
               attribute("y2", num(h / 2)) + strokes + attribute("marker-end", "url(#" + marker + ")") + "/>\n";
    }
    case ShapeType::custom: {
        VectorPath path = customOutline(shape, w, h);
        // A coordinate that isn't finite can't be written as path data, so the shape is left out
        // and the layer yields an empty group.
        if (!path.isFinite()) return {};
        return "    <path" + attribute("d", pathDataText(path)) + attribute("fill", fill) + strokes + "/>\n";
    }
    }
    return {};
}

// The text as the renderer lays it out: the same lines, each at Pango's
// baseline and alignment offset within the layer's bitmap, which is the
// frame or the room the text needs when that is larger.
std::string textElement(const TextContent& text, double w, double h) {
    if (text.text.empty() || !(w > 0)) return {};
    const DesignEngine engine;
    const TextAttributes attrs = engine.textAttributes(text);
    // The first layout only measures. Its size decides how large the bitmap is and where the block
    // starts, and the second layout below yields the lines that are written.
    const TextSize suggested = engine.layoutText(text, w, h).suggestedSize;
    const double W = std::ceil(std::max(w, suggested.width)), H = std::ceil(std::max(h, suggested.height));
    if (!std::isfinite(W) || !std::isfinite(H)) return {};
    double top = 0;
    switch (text.verticalAlignment.value_or(TextVerticalAlignment::top)) {
    case TextVerticalAlignment::top: break;
    // With H = 100 and text 40 high, the block starts at 30. The floor keeps the start on a whole
    // pixel.
    case TextVerticalAlignment::middle: top = std::floor(std::max(H - suggested.height, 0.0) / 2); break;
    case TextVerticalAlignment::bottom: top = std::max(H - suggested.height, 0.0); break;
    }
    // Lines are laid out in the height left below the start, so their baselines count from top,
    // which is added back when each line is written.
    const TextLayoutSummary layout = engine.layoutText(text, W, H - top);
    // Each line is cut out by byte offsets, which are applied to this cleaned text and not to the
    // raw input.
    const std::string clean = sanitizeUtf8(text.text);

    std::string anchor = "start";
    if (text.alignment == TextAlignment::center) anchor = "middle";
    if (text.alignment == TextAlignment::right) anchor = "end";
    std::string out = "    <text" + attribute("font-family", attrs.font.family) + attribute("font-size", num(attrs.font.size)) +
                      attribute("font-weight", std::to_string(attrs.font.weight));
    if (attrs.font.italic) out += attribute("font-style", "italic");
    out += attribute("fill", SVGExporter::formatColor(attrs.color)) + attribute("text-anchor", anchor);
    if (attrs.kern) out += attribute("letter-spacing", num(*attrs.kern));
    out += attribute("xml:space", "preserve") + ">";
    for (std::size_t i = 0; i < layout.visibleLines && i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        // The start is capped at the text's length because substr throws when it begins past the
        // end. A length that is too long is simply cut.
        std::string_view shown = std::string_view(clean).substr(std::min(line.startByte, clean.size()), line.byteLength);
        // With xml:space set to preserve, trailing blanks would be kept, and with a middle or end
        // anchor they would push the visible text sideways.
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == ' ' || shown.back() == '\t'))
            shown.remove_suffix(1);
        // Empty lines need no element: each tspan has its own absolute y, so the lines after a gap
        // keep their place.
        if (shown.empty()) continue;
        // line.x is the left edge, while SVG wants the anchor point. A line at x = 10 that is 80
        // wide is written at 50 when centred and at 90 when right-aligned.
        double x = line.x;
        if (anchor == "middle") x += line.width / 2;
        if (anchor == "end") x += line.width;
        out += "<tspan" + attribute("x", num(x)) + attribute("y", num(top + line.baseline)) + ">" + xmlEscaped(shown) +
               "</tspan>";
    }
    return out + "</text>\n";
}

// The string is used as a byte buffer; it holds binary PNG data until imageLine encodes it.
std::optional<std::string> pngText(const Bitmap& bitmap, AlphaMode alpha) {
    std::optional<std::vector<std::uint8_t>> png = encodePng(bitmap, alpha);
    if (!png) return std::nullopt;
    return std::string(png->begin(), png->end());
}

std::string imageLine(const std::optional<std::string>& bytes, double w, double h, std::string_view type = "png",
                      const std::string& position = {}) {
    // Without bytes nothing is written, so a failed encode leaves out the element and doesn't
    // produce a broken link.
    if (!bytes) return {};
    // The preview stretches the picture over the whole frame.
    return "    <image" + position + attribute("width", num(w)) + attribute("height", num(h)) +
           attribute("preserveAspectRatio", "none") +
           attribute("href", "data:image/" + std::string(type) + ";base64," + encodeBase64(*bytes)) + "/>\n";
}

bool opaque(const Bitmap& pixels) {
    // Starts at byte 3 and steps by 4 to read the alpha of each RGBA pixel. One value below 255 is
    // enough to require PNG.
    for (std::size_t i = 3; i < pixels.pixels.size(); i += 4)
        if (pixels.pixels[i] != 255) return false;
    return true;
}

// A picture shown at w x h embedded at no more than twice that in pixels
// (each side on its own, as the frame stretches it), opaque ones as JPEG at
// quality 90 and ones with alpha as PNG.
// librsvg's XML parser refuses an attribute beyond 10 MB: an embedded
// picture whose Base64 text would be longer is made smaller until it fits.
constexpr std::size_t kMaxEmbeddedBytes = 7'000'000;

Bitmap resampled(const Bitmap& pixels, int width, int height) {
    const Image source = imageFromBitmap(std::make_shared<const Bitmap>(pixels), AlphaMode::straight);
    const Image scaled = lanczosResample(source, Rect::fromXYWH(0, 0, pixels.width, pixels.height), width, height);
    return RenderContext().render(scaled, PixelRect{0, 0, width, height}, AlphaMode::straight);
}

// The picture encoded for embedding: opaque ones as JPEG at quality 90,
// ones with alpha as PNG. The second value is the format's name.
std::optional<std::pair<std::string, std::string_view>> encodedForEmbedding(const Bitmap& pixels) {
    // JPEG has no alpha channel, so it is an option only for opaque pictures. If its encoder
    // throws, the picture is written as PNG instead.
    if (opaque(pixels)) {
        RasterView view;
        view.width = pixels.width;
        view.height = pixels.height;
        view.rgba = pixels.pixels.data();
        view.stride = static_cast<std::size_t>(pixels.width) * 4;
        try {
            return std::pair{encodeJpeg(view, JpegOptions{90, false}), std::string_view("jpeg")};
        } catch (const std::exception&) {
            // PNG below.
        }
    }
    std::optional<std::string> png = pngText(pixels, AlphaMode::straight);
    if (!png) return std::nullopt;
    return std::pair{std::move(*png), std::string_view("png")};
}

// A picture shown at w x h embedded at no more than twice that in pixels
// (each side on its own, as the frame stretches it).
std::string embeddedImageLine(const Layer& layer, const Bitmap& shown, double w, double h, SVGExporter::ExportState& state) {
    // A picture 4000 px wide shown at 300 is embedded 600 wide; shown at 3000 it stays at 4000,
    // since it is never enlarged. Taking the minimum before the cast also keeps huge frames within
    // int.
    const int twiceW = static_cast<int>(std::min<double>(shown.width, std::max(1.0, std::ceil(2 * w))));
    const int twiceH = static_cast<int>(std::min<double>(shown.height, std::max(1.0, std::ceil(2 * h))));
    int tw = twiceW, th = twiceH;
    // Each round encodes at the current target and shrinks the target if the result is too large.
    // The scaling starts from the source picture every time, so losses don't add up over the
    // rounds.
    for (;;) {
        Bitmap reduced;
        if (tw < shown.width || th < shown.height) reduced = resampled(shown, tw, th);
        // The reduced bitmap counts only when it has exactly the size asked for. Otherwise, as
        // when no scaling was needed, the source pixels are encoded.
        const bool smaller = reduced.width == tw && reduced.height == th;
        const Bitmap& pixels = smaller ? reduced : shown;
        std::optional<std::pair<std::string, std::string_view>> encoded = encodedForEmbedding(pixels);
        if (!encoded) return {};
        // Base64 writes 4 characters for every 3 bytes, so 7,000,000 bytes become about 9.33
        // million characters, below the reader's limit of 10 MB. A 1x1 picture is accepted at any
        // size, because it can't be reduced further.
        if (encoded->first.size() <= kMaxEmbeddedBytes || (pixels.width <= 1 && pixels.height <= 1)) {
            if (smaller)
                state.notes.push_back("image layer " + layer.id + " embedded at " + std::to_string(tw) + "x" +
                                      std::to_string(th) + " px (from " + std::to_string(shown.width) + "x" +
                                      std::to_string(shown.height) + "), " +
                                      (tw == twiceW && th == twiceH ? "twice its displayed size"
                                                                    : "small enough for SVG readers"));
            return imageLine(encoded->first, w, h, encoded->second);
        }
        // Taking 0.7 of both sides roughly halves the pixels: 1000x1000 becomes 700x700, or 49 %
        // of the area. Neither side drops below 1.
        tw = std::max(1, static_cast<int>(pixels.width * 0.7)), th = std::max(1, static_cast<int>(pixels.height * 0.7));
    }
}

// The part of the asset a layer shows (its crop, whose y counts from the
// bottom), in whole pixels; nothing when it is empty.
std::optional<Bitmap> shownPixels(const Bitmap& asset, const std::optional<CropRect>& crop) {
    if (!crop) return asset;
    const double left = std::round(crop->x), right = std::round(crop->x + crop->width);
    // Turns the crop from bottom-up to top-down. In an asset 100 high, a crop at y = 10 with
    // height 30 covers rows 60 up to, but not including, 90.
    const double top = std::round(asset.height - crop->y - crop->height), bottom = std::round(asset.height - crop->y);
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return std::nullopt;
    // Clamped while still a double, because converting a value beyond int's range is undefined. A
    // crop that reaches past the asset is cut to it.
    const int x0 = static_cast<int>(std::clamp(left, 0.0, static_cast<double>(asset.width)));
    const int x1 = static_cast<int>(std::clamp(right, 0.0, static_cast<double>(asset.width)));
    const int y0 = static_cast<int>(std::clamp(top, 0.0, static_cast<double>(asset.height)));
    const int y1 = static_cast<int>(std::clamp(bottom, 0.0, static_cast<double>(asset.height)));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    if (x0 == 0 && y0 == 0 && x1 == asset.width && y1 == asset.height) return asset;
    Bitmap out(x1 - x0, y1 - y0);
    // Copies row by row, since a cropped row is shorter than the asset's and the pixels aren't
    // contiguous in the source.
    for (int y = y0; y < y1; ++y)
        std::copy_n(asset.at(x0, y), static_cast<std::size_t>(out.width) * 4, out.row(y - y0));
    return out;
}

std::string tracedLines(const Bitmap& pixels, const SVGExporter::Options& options, double w, double h) {
    const BitmapTracer tracer(options.traceThreshold, options.traceSimplify);
    const TracerImage image{pixels.pixels.data(), pixels.pixels.size(), pixels.width, pixels.height,
                            static_cast<std::size_t>(pixels.width) * 4, 32};
    const auto paths = tracer.traceBitmap(image);
    // An empty answer isn't an error: layerElement takes it as the sign to embed the picture
    // itself.
    if (!paths || paths->empty()) return {};
    // Traced paths are in pixels, so they're scaled to the frame: a picture 200 px wide in a frame
    // 100 wide gets 0.50 across.
    const std::string scale = "scale(" + num(w / pixels.width) + ", " + num(h / pixels.height) + ")";
    std::string out;
    for (const BitmapTracer::TracedPath& path : *paths)
        out += "    <path" + attribute("d", path.pathData) + attribute("fill", SVGExporter::formatColor(path.color)) +
               attribute("fill-rule", "evenodd") + attribute("transform", scale) + "/>\n";
    return out;
}

} // namespace

// Makes text fit for XML content and for attributes in double quotes. It decodes each UTF-8
// sequence to check it, then copies the original bytes or an entity; invalid bytes and characters
// that XML forbids are dropped.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        // The lead byte gives the sequence length and its first bits. A stray continuation byte
        // matches no case, so the length stays 0 and the byte is rejected.
        if (byte < 0x80) length = 1, cp = byte;
        else if ((byte & 0xE0) == 0xC0) length = 2, cp = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0) length = 3, cp = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0) length = 4, cp = byte & 0x07;
        // A sequence cut off by the end of the text is invalid, and the loop below then doesn't
        // read past the end.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and what lies past U+10FFFF are not UTF-8.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length. C0 AF decodes to 0x2F, which is below the 0x80 needed
        // for two bytes, so it is refused.
        if (valid && (cp < smallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) valid = false;
        if (!valid) {
            // Skips just one byte, so a valid character that follows a broken lead byte is still
            // found.
            ++i;
            continue;
        }
        // XML 1.0 doesn't allow the other control characters even as numeric references, so
        // dropping them is the way to keep the file readable.
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (allowed) {
            switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.append(text.substr(i, length));
            }
        }
        i += length;
    }
    return out;
}

std::string SVGExporter::formatNumber(double value) {
    // NaN and infinity have no form in SVG numbers, so they're written as 0.
    if (!std::isfinite(value)) return "0";
    char buf[64];
    // Whole numbers below a million are written without decimals, so 12 gives "12" and 2.5 gives
    // "2.50". The test for 0 turns negative zero into plain "0".
    if (value == std::trunc(value) && std::fabs(value) < 1e6) {
        std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string SVGExporter::formatColor(const ColorValue& color) {
    // Scales 0..1 to 0..255 by cutting off, not rounding: 0.5 gives 127. Values out of range are
    // held to the ends, and NaN becomes 0 because it fails the c > 0 test.
    auto channel = [](float c) {
        if (c >= 1.0f) return 255;
        if (!(c > 0.0f)) return 0;
        return static_cast<int>(c * 255.0f);
    };
    char buf[64];
    // Any transparency switches from hex to rgba, with the alpha at two decimals.
    if (color.a < 1)
        std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.2f)", channel(color.r), channel(color.g), channel(color.b),
                      static_cast<double>(color.a));
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(color.r), channel(color.g), channel(color.b));
    return buf;
}

std::string_view SVGExporter::cssBlendMode(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return "normal";
    case BlendMode::multiply: return "multiply";
    case BlendMode::screen: return "screen";
    case BlendMode::overlay: return "overlay";
    case BlendMode::darken: return "darken";
    case BlendMode::lighten: return "lighten";
    case BlendMode::colorDodge: return "color-dodge";
    case BlendMode::colorBurn: return "color-burn";
    case BlendMode::softLight: return "soft-light";
    case BlendMode::hardLight: return "hard-light";
    case BlendMode::difference: return "difference";
    case BlendMode::exclusion: return "exclusion";
    case BlendMode::hue: return "hue";
    case BlendMode::saturation: return "saturation";
    }
    // Reached for a value outside the listed cases, which then blends normally.
    return "normal";
}

// Returns an empty element when the layer can't be shown, so exportSVG can append the result
// without checking. For other layers it builds the transform list, then the content, then the
// mask, and wraps all of it in one group. Calls itself for the children of a group with the same
// state.
SVGExporter::Element SVGExporter::layerElement(const Layer& layer, const ImageMap& images, ExportState& state) const {
    Element element;
    const LayerTransform& t = layer.transform;
    // The preview leaves out a layer whose frame cannot be placed.
    if (!positiveFinite(t.width) || !positiveFinite(t.height) || !std::isfinite(t.x) || !std::isfinite(t.y))
        return element;
    const double x = t.x, y = t.y, w = t.width, h = t.height;
    const bool isGroup = layer.content.type() == LayerType::group;
    const double rotation = std::isfinite(t.rotation) ? t.rotation : 0;

    // Children of a group carry canvas positions, so a group does not move
    // them: it turns and mirrors them about its frame's centre on the canvas.
    // The preview turns a positive rotation counter-clockwise as seen.
    std::vector<std::string> items;
    if (isGroup) {
        // The sign is turned because a positive angle in SVG runs clockwise on screen.
        if (rotation != 0) items.push_back("rotate(" + num(-rotation) + ", " + num(x + w / 2) + ", " + num(y + h / 2) + ")");
        // Mirrors about the frame's centre: with x = 10 and w = 100 a point at 10 moves to 120 -
        // 10 = 110.
        if (t.flipH) items.push_back("translate(" + num(2 * x + w) + ", 0) scale(-1, 1)");
        if (t.flipV) items.push_back("translate(0, " + num(2 * y + h) + ") scale(1, -1)");
    } else {
        // SVG applies the list from right to left to the content, so a layer is mirrored first,
        // then turned about its own centre, and moved to its place last. A different order would
        // turn it about the wrong point.
        if (x != 0 || y != 0) items.push_back("translate(" + num(x) + ", " + num(y) + ")");
        if (rotation != 0) items.push_back("rotate(" + num(-rotation) + ", " + num(w / 2) + ", " + num(h / 2) + ")");
        if (t.flipH) items.push_back("translate(" + num(w) + ", 0) scale(-1, 1)");
        if (t.flipV) items.push_back("translate(0, " + num(h) + ") scale(1, -1)");
    }

    std::string content;
    switch (layer.content.type()) {
    case LayerType::image: {
        const auto& image = std::get<ImageContent>(layer.content);
        auto found = images.find(image.assetId);
        // A layer whose asset isn't in the map is left out entirely, without an empty group.
        if (found == images.end()) return element;
        std::optional<Bitmap> pixels = shownPixels(found->second, image.crop);
        if (!pixels) return element;
        if (options_.traceImages) content = tracedLines(*pixels, options_, w, h);
        // Also the fallback when tracing finds no paths, so a traced export still shows the
        // picture.
        if (content.empty()) content = embeddedImageLine(layer, *pixels, w, h, state);
        break;
    }
    case LayerType::shape:
        content = shapeElement(std::get<ShapeContent>(layer.content), w, h, state, element.definitions);
        break;
    case LayerType::text: content = textElement(std::get<TextContent>(layer.content), w, h); break;
    case LayerType::drawing: {
        DrawingEngine engine;
        std::optional<Bitmap> bitmap = engine.renderStrokes(std::get<DrawingContent>(layer.content).strokes, w, h);
        if (!bitmap || bitmap->empty()) return element;
        content = imageLine(pngText(*bitmap, AlphaMode::premultiplied), w, h);
        break;
    }
    case LayerType::group:
        for (const Layer& child : std::get<LayerList>(layer.content)) {
            if (!child.visible) continue;
            // The nested markup stays inside this group, while the definitions are handed up so
            // that they reach the one block in the document.
            Element inner = layerElement(child, images, state);
            content += inner.text;
            for (std::string& d : inner.definitions) element.definitions.push_back(std::move(d));
        }
        break;
    }

    // A layer mask as the renderer applies it: the strokes drawn over the
    // frame give each pixel's coverage (the mask's green in linear light,
    // inverted when asked), written as the alpha of an alpha mask.
    if (layer.mask && layer.mask->isEnabled && !content.empty()) {
        DrawingEngine engine;
        std::optional<Bitmap> strokes = engine.renderStrokes(layer.mask->drawing.strokes, w, h);
        // A mask whose strokes give no bitmap is skipped, and the layer is shown whole.
        if (strokes && !strokes->empty()) {
            // Read through the image core as the compositor reads it.
            const int mw = strokes->width, mh = strokes->height;
            const FloatBitmap working = RenderContext().renderFloat(imageFromBitmap(std::move(*strokes), AlphaMode::premultiplied),
                                                                    PixelRect{0, 0, mw, mh});
            Bitmap coverage(mw, mh);
            for (int py = 0; py < mh; ++py)
                for (int px = 0; px < mw; ++px) {
                    // Index 1 is the green channel. The clamp keeps values outside 0..1 from
                    // wrapping when they're stored in a byte.
                    double m = std::clamp(static_cast<double>(working.at(px, py)[1]), 0.0, 1.0);
                    if (layer.mask->isInverted) m = 1 - m;
                    std::uint8_t* q = coverage.at(px, py);
                    q[0] = q[1] = q[2] = 255;
                    // Coverage 0.25 inverted is 0.75, stored as 191. The colour stays white, since
                    // an alpha mask reads the fourth byte alone.
                    q[3] = static_cast<std::uint8_t>(std::lround(m * 255));
                }
            const std::string name = "mask" + std::to_string(++state.maskCounter);
            // The children of a group are drawn in canvas coordinates, so the mask is placed at
            // the frame's corner. Other layers have already been moved by their transform and
            // start at 0, 0.
            const std::string origin = isGroup ? attribute("x", num(x)) + attribute("y", num(y)) : std::string();
            element.definitions.push_back(
                "    <mask" + attribute("id", name) + attribute("mask-type", "alpha") +
                attribute("maskUnits", "userSpaceOnUse") + ">\n  " +
                imageLine(pngText(coverage, AlphaMode::straight), w, h, "png", origin) + "    </mask>\n");
            // The mask sits on an inner group, inside the transform, so it turns and mirrors
            // together with the content.
            content = "    <g" + attribute("mask", "url(#" + name + ")") + ">\n" + content + "    </g>\n";
        }
    }

    std::string wrapper = "  <g";
    if (!items.empty()) {
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : " ") + item;
        wrapper += attribute("transform", joined);
    }
    if (layer.opacity < 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(layer.opacity));
        wrapper += attribute("opacity", buf);
    }
    if (layer.blendMode != BlendMode::normal)
        wrapper += attribute("style", "mix-blend-mode: " + std::string(cssBlendMode(layer.blendMode)));
    if (isGroup) {
        // The preview cuts a group's children to its frame before turning it.
        const std::string name = "clip" + std::to_string(++state.clipCounter);
        // The rectangle uses canvas coordinates like the children. Because the clip is set on the
        // same element as the transform, it is turned along with the group.
        element.definitions.push_back("    <clipPath" + attribute("id", name) + ">\n      <rect" + attribute("x", num(x)) +
                                      attribute("y", num(y)) + attribute("width", num(w)) +
                                      attribute("height", num(h)) + "/>\n    </clipPath>\n");
        wrapper += attribute("clip-path", "url(#" + name + ")");
    }
    element.text = wrapper + ">\n" + content + "  </g>\n";
    return element;
}

std::string SVGExporter::exportSVG(const CanvasSpec& canvas, const LayerList& layers, const ImageMap& images,
                                   std::vector<std::string>* notes) const {
    const std::string W = std::to_string(canvas.width), H = std::to_string(canvas.height);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    head += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + W + "\" height=\"" + H + "\" viewBox=\"0 0 " + W +
            " " + H + "\">\n";
    std::string body;
    if (options_.includeBackground)
        body += "  <rect" + attribute("width", W) + attribute("height", H) +
                attribute("fill", formatColor(canvas.backgroundColor)) + "/>\n";
    // One state for all layers. A fresh one for each layer would start the counters again and give
    // two elements the same id.
    ExportState state;
    std::vector<std::string> definitions;
    // Layers are written in list order, and SVG paints later elements over earlier ones, so the
    // last layer ends up on top.
    for (const Layer& layer : layers) {
        if (!layer.visible) continue;
        Element element = layerElement(layer, images, state);
        for (std::string& d : element.definitions) definitions.push_back(std::move(d));
        body += element.text;
    }
    std::string out = head;
    // The block can be written only after the loop, when all definitions are known, which is why
    // the body is collected separately.
    if (!definitions.empty()) {
        out += "  <defs>\n";
        for (const std::string& d : definitions) out += d;
        out += "  </defs>\n";
    }
    out += body;
    out += "</svg>\n";
    // Replaces whatever the caller's list held. Passing null means that the notes aren't wanted.
    if (notes) *notes = std::move(state.notes);
    return out;
}

} // namespace corvane

// Tools that rewrite the pixels of an image layer's asset: automatic
// enhancement, clone and heal stamps along a path, and perspective warps.
// Every layer that shows the asset shows the new pixels.
#include "base/McpToolError.hpp"
#include "base/Numeric.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/AutoEnhanceEngine.hpp"
#include "render/CloneHealEngine.hpp"
#include "render/PerspectiveEngine.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The layer's document with its asset decoded upright.
struct LayerPixels {
    OpenedDocument document;
    std::string assetId;
    Image image;
};

LayerPixels openLayerPixels(const McpDocumentStore& store, const Json& arguments) {
    LayerPixels pixels{openDocument(store, arguments), {}, {}};
    const ImageLayerRef target = requireImageLayer(pixels.document, arguments);
    const ImageContent* content = &target.content;
    std::optional<Image> decoded = imageFromAssetData(pixels.document.contents, content->assetId);
    if (!decoded)
        throw McpToolError("layer " + requireString(arguments, "layer_id") + " has no pixels");
    pixels.assetId = content->assetId;
    pixels.image = std::move(*decoded);
    return pixels;
}

// [x, y]: an array of exactly two JSON numbers.
std::optional<Point> pointValue(const Json* value) {
    if (value == nullptr || !value->is_array() || value->size() != 2) return std::nullopt;
    std::optional<double> x = numberArgument((*value)[0]);
    std::optional<double> y = numberArgument((*value)[1]);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

// ---- clone / heal -------------------------------------------------------------

struct Brush {
    double size = 40;
    double hardness = 0.7;
    double opacity = 1;
};

float floatOr(const ToolArguments& args, const char* key, float fallback) {
    std::optional<double> value = args.number(key);
    return value ? narrowedToFloat(*value) : fallback;
}

// The stamps of a path: the first point always, each later one only when it
// lies at least `spacing` from the last stamped point.
std::vector<Point> stampPoints(const std::vector<Point>& path, double spacing) {
    std::vector<Point> stamps;
    for (const Point& p : path) {
        if (!stamps.empty() && std::hypot(p.x - stamps.back().x, p.y - stamps.back().y) < spacing) continue;
        stamps.push_back(p);
    }
    return stamps;
}

// Square of side `side` centred on `centre` (working space), clipped to `bounds`.
Rect squareAround(Point centre, double side, const Rect& bounds) {
    return Rect::fromXYWH(centre.x - side / 2, centre.y - side / 2, side, side).intersected(bounds);
}

// Moves the stamp's colour by `bias` in sRGB-encoded values, where the region
// averages were measured, so a copied pixel shifts by exactly their difference.
Image biased(const Image& stamp, const std::array<float, 3>& bias) {
    ColorMatrix matrix;
    matrix.bias = {bias[0], bias[1], bias[2], 0};
    return srgbToneCurveToLinear(colorMatrix(linearToSrgbToneCurve(stamp), matrix));
}

// Source-over of working-space pixels onto a buffer tile, where both exist.
void compositeInto(Tile& patch, const Tile& stamp) {
    const PixelRect area = stamp.rect.intersected(patch.rect);
    for (int y = area.y; y < area.maxY(); ++y) {
        const float* s = stamp.at(area.x, y);
        float* d = patch.at(area.x, y);
        for (int x = area.x; x < area.maxX(); ++x, s += 4, d += 4) {
            const float keep = 1 - s[3];
            for (int c = 0; c < 4; ++c) d[c] = s[c] + keep * d[c];
        }
    }
}

// The working buffer of the stamps: blocks of working-space pixels made only
// where a stamp lands, so a long thin path over a large photo costs what it
// covers, not its bounding box.
class StampBuffer {
public:
    explicit StampBuffer(const PixelRect& bounds) : bounds_(bounds) {}

    // Source-over of `stamp` onto the buffer, inside the bounds.
    void composite(const Tile& stamp) {
        const PixelRect area = stamp.rect.intersected(bounds_);
        if (area.isEmpty()) return;
        for (int by = floorBlock(area.y); by <= floorBlock(area.maxY() - 1); ++by)
            for (int bx = floorBlock(area.x); bx <= floorBlock(area.maxX() - 1); ++bx) {
                auto [it, added] = blocks_.try_emplace({by, bx});
                if (added)
                    it->second = Tile(PixelRect{bx * kBlock, by * kBlock, kBlock, kBlock}.intersected(bounds_));
                compositeInto(it->second, stamp);
            }
    }

    // The blocks laid over `image`; they never overlap, so one stack does it.
    Image over(const Image& image) && {
        std::vector<StackedLayer> layers;
        layers.reserve(blocks_.size());
        for (auto& [key, tile] : blocks_) layers.push_back({BlendMode::normal, imageFromTile(std::move(tile))});
        return stackLayers(image, layers);
    }

private:
    static constexpr int kBlock = 256;
    static int floorBlock(int v) { return v >= 0 ? v / kBlock : -((-v + kBlock - 1) / kBlock); }

    PixelRect bounds_;
    std::map<std::pair<int, int>, Tile> blocks_;
};

// Paints the stamps into one working buffer over the image's own pixels (a
// recipe node per stamp would grow with the path), then lays the buffer over
// the image. Source-over is associative, so stamping onto a clear buffer and
// compositing it once gives the same pixels as stamping onto the image.
// The result keeps the image's extent: a stamp near the edge is cut there.
Image paintStamps(const Image& original, const std::vector<Point>& stamps, Point offset, const Brush& brush,
                  bool heal, const ToolContext& context, const std::string& tool) {
    const Rect bounds = original.extent();
    const double height = bounds.height();
    const double side = brush.size;
    const double radius = side / 2;
    const double inner = radius * std::clamp(brush.hardness, 0.0, 1.0);
    const float alpha = static_cast<float>(std::clamp(brush.opacity, 0.0, 1.0));
    if (!(side > 0) || alpha == 0 || stamps.empty()) return original;

    struct Stamp {
        Point at;     // the path point, working space
        Rect source;  // the source square, clipped to the image
    };
    std::vector<Stamp> planned;
    for (const Point& p : stamps) {
        const Point at{p.x, height - p.y};
        const Rect source = squareAround({at.x + offset.x, at.y - offset.y}, side, bounds);
        if (source.isEmpty()) continue;
        const Rect destination = source.offsetBy(-offset.x, offset.y).intersected(bounds);
        if (destination.isEmpty()) continue;
        planned.push_back({at, source});
    }
    if (planned.empty()) return original;

    const CloneHealEngine engine;
    StampBuffer buffer(pixelsCovered(bounds));
    ProgressReporter progress = context.progress(tool, static_cast<std::int64_t>(planned.size()));
    const ColorValue opaqueWhite{1, 1, 1, alpha}, clearWhite{1, 1, 1, 0};
    for (const Stamp& s : planned) {
        const Point centre{(s.source.minX + s.source.maxX) / 2, (s.source.minY + s.source.maxY) / 2};
        Image mask = radialGradient(centre, inner, radius, opaqueWhite, clearWhite);
        Image stamp = crop(blendWithMask(crop(original, s.source), clearImage(), mask), s.source);
        if (heal) {
            const Rect target = squareAround(s.at, side, bounds);
            if (!target.isEmpty()) {
                auto there = engine.regionAverageColor(crop(original, target));
                auto here = engine.regionAverageColor(crop(original, s.source));
                if (there && here)
                    stamp = biased(stamp, {(*there)[0] - (*here)[0], (*there)[1] - (*here)[1],
                                           (*there)[2] - (*here)[2]});
            }
        }
        Image moved = stamp.translated(-offset.x, offset.y);
        const PixelRect area = pixelsEnclosing(moved.extent()).intersected(pixelsCovered(bounds));
        if (!area.isEmpty()) buffer.composite(RenderContext::evaluate(moved, area));
        progress.advance();
    }
    return crop(std::move(buffer).over(original), bounds);
}

} // namespace

static ContentList handleAutoEnhance(ToolContext& context, const Json& arguments) {
    ProgressReporter progress = context.progress("auto_enhance", 4);
    LayerPixels pixels = openLayerPixels(context.store(), arguments);
    progress.advance();
    // A fresh engine per call: nothing of one picture's analysis reaches the next.
    AutoEnhanceEngine engine;
    AutoEnhanceEngine::EnhancementResult result = engine.enhance(pixels.image);
    progress.advance();
    storeLayerPNG(pixels.document.contents, pixels.assetId, result.enhancedImage);
    progress.advance();
    pixels.document.save();
    progress.advance();

    std::string steps;
    for (const std::string& name : result.appliedFilterNames) {
        if (!steps.empty()) steps += ", ";
        steps += name;
    }
    if (steps.empty()) steps = "no changes needed";
    return textContent("Auto-enhanced (" + steps + "). Render a preview to inspect.");
}

static ContentList handleCloneHeal(ToolContext& context, const Json& arguments) {
    LayerPixels pixels = openLayerPixels(context.store(), arguments);
    const bool clone = choiceArgument(arguments, "mode", {"clone", "heal"}) == std::optional<std::string>("clone");

    const ToolArguments args(arguments);
    if (!args.has("source")) throw McpToolError("source is required \u2014 [x,y] in image pixels (top-down)");
    std::optional<Point> source = pointValue(args.find("source"));
    if (!source) throw McpToolError("source is [x,y] in image pixels (top-down)");
    if (!args.has("path")) throw McpToolError("path is required \u2014 [[x,y],\u2026] destination points in image pixels (top-down)");
    const Json* pathValue = args.find("path");
    if (pathValue == nullptr || !pathValue->is_array() || pathValue->empty())
        throw McpToolError("path is [[x,y],\u2026] destination points in image pixels (top-down)");
    for (const Json& entry : *pathValue)
        if (!entry.is_array()) throw McpToolError("path is [[x,y],\u2026] destination points in image pixels (top-down)");
    std::vector<Point> path;
    path.reserve(pathValue->size());
    for (const Json& entry : *pathValue) {
        std::optional<Point> point = pointValue(&entry);
        if (!point) throw McpToolError("path points are [x,y] pairs");
        path.push_back(*point);
    }

    const float size = floatOr(args, "brush_size", 40);
    Brush brush{size, floatOr(args, "hardness", 0.7f), floatOr(args, "opacity", 1)};
    const double spacing = std::max(brush.size / 4, 1.0);
    // Top-down offset from the path to the source: the first stamp samples at `source`.
    const Point offset{source->x - path.front().x, source->y - path.front().y};

    Image result = paintStamps(pixels.image, stampPoints(path, spacing), offset, brush, !clone, context, "clone_heal");
    storeLayerPNG(pixels.document.contents, pixels.assetId, result);
    pixels.document.save();
    return textContent(std::string(clone ? "Cloned" : "Healed") + " along " + std::to_string(path.size()) +
                       " points (brush " + truncatedText(size) + "). Render a preview to inspect.");
}

static ContentList handleApplyPerspective(ToolContext& context, const Json& arguments) {
    LayerPixels pixels = openLayerPixels(context.store(), arguments);
    const ToolArguments args(arguments);
    PerspectiveCorners corners;
    const std::array<std::pair<const char*, Point*>, 4> keys{{{"top_left", &corners.topLeft},
                                                              {"top_right", &corners.topRight},
                                                              {"bottom_left", &corners.bottomLeft},
                                                              {"bottom_right", &corners.bottomRight}}};
    for (const auto& [key, corner] : keys) {
        const Json* value = args.find(key);
        if (value == nullptr)
            throw McpToolError(std::string(key) + " is required \u2014 [x,y] in image pixels (top-down)");
        std::optional<Point> point = pointValue(value);
        if (!point) throw McpToolError(std::string(key) + " is [x,y] in image pixels (top-down)");
        *corner = *point;
    }
    const std::string mode = choiceArgument(arguments, "mode", {"apply", "correct"}).value_or("apply");

    const PerspectiveEngine engine;
    Image result = mode == "correct" ? engine.correct(pixels.image, corners) : engine.transform(pixels.image, corners);
    // Corners far apart make the warp's result arbitrarily large; refuse it
    // before a pixel is rendered, at the size the decoder reads back.
    const Rect extent = result.extent();
    const PixelRect stored = RenderContext::integralExtent(result);
    if (extent.isEmpty() || extent.isInfinite() || stored.isEmpty())
        throw McpToolError("perspective result is empty \u2014 the four corners must enclose an area");
    if (extent.width() > maxCanvasSide || extent.height() > maxCanvasSide || stored.width > maxCanvasSide ||
        stored.height > maxCanvasSide)
        throw McpToolError("perspective result would be " + truncatedText(std::ceil(extent.width())) + "x" +
                           truncatedText(std::ceil(extent.height())) + " px \u2014 over the " +
                           std::to_string(maxCanvasSide) +
                           " px a side an image layer can hold; bring the corners closer together");

    storeLayerPNG(pixels.document.contents, pixels.assetId, result);
    pixels.document.save();
    return textContent("Perspective " + mode + " applied (pixels now " + std::to_string(stored.width) + "x" +
                       std::to_string(stored.height) + ")");
}

namespace catalog {

std::vector<ToolDefinition> retouchToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleAutoEnhance,
        "auto_enhance", "One-click intelligent enhance of an image layer (histogram analysis; replaces pixels).",
        {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    tools.push_back(toolDefinition(handleCloneHeal,
        "clone_heal", "Clone or heal along a path on an image layer (image-pixel coordinates, top-down).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"clone", "heal"})},
            {"source", openArrayProp("[x,y] sample origin")},
            {"path", openArrayProp("[[x,y],…] destination points")},
            {"brush_size", withDefault(numberProp("default 40"), 40)},
            {"hardness", numberProp()},
            {"opacity", numberProp()},
        },
        {"document", "layer_id", "source", "path"}));

    tools.push_back(toolDefinition(handleApplyPerspective,
        "apply_perspective",
        "Warp (apply) or de-keystone (correct) an image layer's pixels by four corners (image pixels, top-down).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"mode", stringEnum({"apply", "correct"})},
            {"top_left", openArrayProp()},
            {"top_right", openArrayProp()},
            {"bottom_left", openArrayProp()},
            {"bottom_right", openArrayProp()},
        },
        {"document", "layer_id", "top_left", "top_right", "bottom_left", "bottom_right"}));

    return tools;
}

} // namespace catalog

} // namespace corvane

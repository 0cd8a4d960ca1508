// Tools built on brush strokes: rectangular and elliptical layer masks, and
// freehand drawing layers.
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "render/DrawingEngine.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Builds layer masks and drawing layers out of brush strokes. Each handler opens the document,
// makes its change in memory and saves last, so a call that throws on the way saves nothing. A
// mask goes from readMaskRect through maskStrokes to a LayerMask set on one layer; a drawing goes
// through readDrawingStroke item by item to a new layer at the end of the list. Both pass
// checkDabBudget before the project is changed. The catalogue function pairs the handlers with
// their schemas.
constexpr const char* rectMessage = "rect{x,y,width,height} in layer-local coordinates is required";

// A mask is one stroke per scan line, so its size follows the rectangle's
// height over the brush size; past this many lines the manifest would grow
// without bound for what is a thin sliver of a mask anyway.
constexpr std::int64_t maxMaskScanLines = 16384;

// Mask rects are layer-local; nothing farther out than this can show on any
// canvas, and a mask's brush grows with the rect, so a huge rect would make
// every dab cover the whole layer.
constexpr double maxMaskExtent = 65536;

// x and y may be negative, so they are compared by absolute value; readMaskRect has already made
// width and height positive. Exactly 65536 passes.
void checkMaskRect(double x, double y, double width, double height) {
    if (std::fabs(x) > maxMaskExtent || std::fabs(y) > maxMaskExtent || width > maxMaskExtent ||
        height > maxMaskExtent)
        throw McpToolError("rect must lie within \u00b165536 px with width/height at most 65536 (layer-local)");
}

// The drawing budget of DrawingEngine, in the agent's words.
void checkDabBudget(const std::vector<BrushStroke>& strokes, const char* what) {
    if (DrawingEngine::totalDabs(strokes) > DrawingEngine::maxDabsPerDrawing)
        throw McpToolError(std::string(what) + " would take more than " +
                           std::to_string(DrawingEngine::maxDabsPerDrawing) +
                           " brush dabs to render \u2014 use shorter strokes, fewer points or a larger brush");
}

struct MaskRect {
    double x = 0, y = 0, width = 0, height = 0;
};

MaskRect readMaskRect(const ToolArguments& args) {
    const Json* given = args.object("rect");
    if (!given) throw McpToolError(rectMessage);
    const ToolArguments rect(*given);
    std::optional<double> width = rect.number("width");
    std::optional<double> height = rect.number("height");
    // Written as !(value > 0) rather than value <= 0 so that NaN is refused too, along with zero
    // and negatives. Infinity passes here and is caught by the finite check below.
    if (!width || !height || !(*width > 0) || !(*height > 0)) throw McpToolError(rectMessage);
    MaskRect r{rect.number("x", 0), rect.number("y", 0), *width, *height};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        throw McpToolError(rectMessage);
    return r;
}

BrushStroke maskLine(double left, double right, double y, float brushSize) {
    BrushStroke stroke;
    stroke.id = makeUuid();
    stroke.points = {StrokePoint{left, y, 1}, StrokePoint{right, y, 1}};
    stroke.color = ColorValue{1, 1, 1, 1};
    stroke.brushType = BrushType::round;
    stroke.brushSize = brushSize;
    stroke.opacity = 1;
    stroke.hardness = 1;
    return stroke;
}

// White horizontal strokes, one per half brush width, covering the rectangle
// or the ellipse inscribed in it. The line at the very top and bottom of an
// ellipse has no width and is left out.
std::vector<BrushStroke> maskStrokes(const MaskRect& r, bool ellipse) {
    const float brush = static_cast<float>(std::max(std::min(r.width, r.height) / 12, 8.0));
    const double step = static_cast<double>(brush) / 2;
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double bottom = r.y + r.height;
    // Counting lines first keeps the loop finite where y + s no longer differs from y.
    const double estimate = std::floor(r.height / step) + 1;
    // A height of 60 at step 4 gives floor(15) + 1 = 16 lines. Tall thin rects reach the limit
    // first: with the smallest brush, a height of 65536 already makes 16385 lines and is refused.
    if (estimate > static_cast<double>(maxMaskScanLines))
        throw McpToolError("rect is too tall for a stroke mask: it would take " +
                           std::to_string(static_cast<std::int64_t>(estimate)) + " scan lines (max " +
                           std::to_string(maxMaskScanLines) + ") \u2014 mask a shorter region");
    // One spare index beyond the estimate, so that rounding in the division cannot cost the last
    // line; the bottom test in the loop normally ends it first. For a rect 60 high starting at 0,
    // index 15 lands on 60 and index 16 on 64, which breaks.
    const auto lines = static_cast<std::int64_t>(estimate) + 1;

    std::vector<BrushStroke> strokes;
    for (std::int64_t i = 0; i <= lines; ++i) {
        // Computed from the index instead of by adding step each time, so rounding errors do not
        // pile up over thousands of lines.
        const double scanY = r.y + static_cast<double>(i) * step;
        if (!(scanY <= bottom)) break;
        if (!ellipse) {
            strokes.push_back(maskLine(r.x, r.x + r.width, scanY, brush));
            continue;
        }
        // t runs from -1 at the top of the ellipse to 1 at the bottom, and half is the half-width
        // at that height. With a 120 by 60 rect at the origin, scanY 12 gives t = -0.6, room =
        // 0.64 and half = 60 * 0.8 = 48, so the line runs from 12 to 108.
        const double t = (scanY - cy) / (r.height / 2);
        const double room = 1 - t * t;
        if (room <= 0) continue;
        const double half = r.width / 2 * std::sqrt(room);
        strokes.push_back(maskLine(cx - half, cx + half, scanY, brush));
    }
    return strokes;
}

// Turns one item of the strokes argument into a BrushStroke, throwing on the first problem. The
// number of points, and that each is an array, is checked before any coordinate is read. Only
// points is mandatory: colour falls back to black, size to 10, opacity to 1 and hardness to 0.8.
BrushStroke readDrawingStroke(const Json& item) {
    const ToolArguments fields(item);
    const Json* points = fields.array("points");
    const char* pointsMessage = "each stroke needs >= 2 [x,y] points (layer-local, top-down)";
    if (!points || points->size() < 2) throw McpToolError(pointsMessage);
    if (points->size() > DrawingEngine::maxStrokePoints)
        throw McpToolError("a stroke has at most " + std::to_string(DrawingEngine::maxStrokePoints) + " points, got " +
                           std::to_string(points->size()));
    for (const Json& point : *points)
        if (!point.is_array()) throw McpToolError(pointsMessage);

    BrushStroke stroke;
    stroke.id = makeUuid();
    stroke.brushType = BrushType::round;
    for (const Json& point : *points) {
        // The length must be tested before point[0] and point[1], since indexing a const JSON
        // array past its end is undefined in nlohmann::json.
        if (point.size() != 2) throw McpToolError("points are [x,y] pairs");
        std::optional<double> x = numberArgument(point[0]);
        std::optional<double> y = numberArgument(point[1]);
        if (!x || !y) throw McpToolError("points are [x,y] pairs");
        stroke.points.push_back(StrokePoint{*x, *y, 1});
    }
    stroke.color = parseColor(fields.text("color")).value_or(ColorValue{0, 0, 0, 1});
    const double size = fields.number("size", 10);
    if (size > DrawingEngine::maxBrushSize)
        throw McpToolError("stroke size must be at most " +
                           std::to_string(static_cast<int>(DrawingEngine::maxBrushSize)) + " px");
    stroke.brushSize = static_cast<float>(size);
    stroke.opacity = static_cast<float>(fields.number("opacity", 1));
    stroke.hardness = static_cast<float>(fields.number("hardness", 0.8));
    return stroke;
}

} // namespace

// The mask is built and checked in full before the layer list is touched. It replaces any mask the
// layer had; old strokes are not merged in.
static ContentList handleSetLayerMask(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));
    const MaskRect rect = readMaskRect(args);
    const std::string shape = choiceArgument(arguments, "shape", {"rectangle", "ellipse"}).value_or("rectangle");
    const bool invert = args.flag("invert", false);

    LayerMask mask;
    mask.drawing.strokes = maskStrokes(rect, shape == "ellipse");
    checkMaskRect(rect.x, rect.y, rect.width, rect.height);
    checkDabBudget(mask.drawing.strokes, "this mask");
    mask.isEnabled = true;
    mask.isInverted = invert;

    bool found = false;
    LayerList& layers = document.contents.project.layers;
    // replacingLayer returns a new list and calls the lambda for the matching layer; found is the
    // only sign that there was one. Without the check after it, a wrong id would still be reported
    // as masked.
    layers = replacingLayer(layers, id, [&](const Layer& source) {
        found = true;
        Layer layer = source;
        layer.mask = mask;
        return layer;
    });
    if (!found) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    document.save();

    const std::string article = shape == "ellipse" ? "an " : "a ";
    std::string reply = "Masked " + id + " to " + article + shape + " at (" + truncatedText(rect.x) + "," +
                        truncatedText(rect.y) + "," + truncatedText(rect.width) + "," +
                        truncatedText(rect.height) + ")";
    if (invert) reply += ", inverted";
    return textContent(std::move(reply));
}

// Clearing a layer that has no mask succeeds as well, since found reports the layer and not the
// mask; the document is saved either way.
static ContentList handleClearLayerMask(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));

    bool found = false;
    LayerList& layers = document.contents.project.layers;
    layers = replacingLayer(layers, id, [&](const Layer& source) {
        found = true;
        Layer layer = source;
        layer.mask.reset();
        return layer;
    });
    if (!found) throw McpToolError(noLayerMessage(args.requiredText("layer_id"), document.name));
    document.save();
    return textContent("Mask cleared on " + id);
}

static ContentList handleAddDrawingLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);

    const Json* strokesArgument = args.array("strokes");
    // all_of is true for an empty array, so emptiness needs its own test. One item that is not an
    // object refuses the whole call before any stroke is read.
    const bool strokesGiven = strokesArgument && !strokesArgument->empty() &&
                              std::all_of(strokesArgument->begin(), strokesArgument->end(),
                                          [](const Json& item) { return item.is_object(); });
    if (!strokesGiven) throw McpToolError("strokes (array of {points, color, size}) is required");
    DrawingContent drawing;
    for (const Json& item : *strokesArgument) drawing.strokes.push_back(readDrawingStroke(item));
    checkDabBudget(drawing.strokes, "these strokes");

    Layer layer;
    layer.id = makeUuid();
    layer.name = args.text("name").value_or("Drawing");
    layer.transform = parseFrame(arguments);
    // Taken now because the strokes are moved into the layer on the next line; the id is likewise
    // copied before the layer itself is moved.
    const std::size_t count = drawing.strokes.size();
    layer.content = std::move(drawing);
    const std::string newId = layer.id;
    document.contents.project.layers.push_back(std::move(layer));
    document.save();
    return textContent("Added drawing layer " + newId + " (" + std::to_string(count) + " strokes)");
}

namespace catalog {

// shape, invert and name are left out of the required lists because the handlers have fallbacks
// for them. The brush defaults quoted in the descriptions repeat those in readDrawingStroke and
// have to change with them.
std::vector<ToolDefinition> maskToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleSetLayerMask,
        "set_layer_mask",
        "Mask a layer to a rectangle or ellipse region (layer-local coordinates, top-down). Same stroke-mask model the "
        "app paints.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"shape", stringEnum({"rectangle", "ellipse"})},
            {"rect", rectObject()},
            {"invert", booleanProp()},
        },
        {"document", "layer_id", "rect"}));

    tools.push_back(toolDefinition(handleClearLayerMask, "clear_layer_mask", "Remove a layer's mask.",
                                   {{"document", f.document}, {"layer_id", f.layerId}}, {"document", "layer_id"}));

    tools.push_back(toolDefinition(handleAddDrawingLayer,
        "add_drawing_layer", "Add a freehand drawing layer from polyline strokes (layer-local, top-down).",
        {
            {"document", f.document},
            {"name", stringProp()},
            {"frame", f.placedFrame},
            {"strokes", arrayOf(itemObject(
                                    {
                                        {"points", openArrayProp("[[x,y],…], >= 2 points")},
                                        {"color", stringProp(kColor)},
                                        {"size", numberProp("brush size, default 10")},
                                        {"opacity", numberProp("0-1, default 1")},
                                        {"hardness", numberProp("0-1, default 0.8")},
                                    },
                                    {"points"}),
                                "[{points: [[x,y],…], color: #RRGGBB, size, opacity?, hardness?}]")},
        },
        {"document", "frame", "strokes"}));

    return tools;
}

} // namespace catalog

} // namespace corvane

#include "templates/TemplateRelayout.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace corvane {

namespace {

// Frames within 2 % of the canvas edges count as backgrounds. The tolerance
// is 1 - 0.98 as a double (a hair above 0.02), so a frame starting at
// exactly 2 % of the canvas still bleeds.
constexpr double kBleedShare = 0.98;
constexpr double kBleedTolerance = 1.0 - kBleedShare;

// Elements within 20 % of the canvas of an edge stay on that edge.
constexpr double kAnchorShare = 0.2;

// No text is re-laid smaller than this, in points.
constexpr double kMinimumFontSize = 8;

bool isFullBleed(const LayerTransform& f, const RelayoutContext& c) {
    return f.width >= kBleedShare * c.oldW && f.height >= kBleedShare * c.oldH && f.x <= kBleedTolerance * c.oldW &&
           f.y <= kBleedTolerance * c.oldH;
}

// The block's new leading edge on one axis: its scaled extent placed so its
// centre keeps its relative position, pushed back inside the canvas.
double blockNewEdge(double minEdge, double extent, double oldSide, double newSide, double scale) {
    return std::min(std::max(newSide - scale * extent, 0.0),
                    std::max((minEdge + extent / 2) / oldSide * newSide - scale * extent / 2, 0.0));
}

// The new leading edge of a span (pos, size) on one axis, before clamping.
double anchoredEdge(double pos, double size, double newSize, double oldSide, double newSide, double blockOld,
                    double blockNew, double scale) {
    const double trailingGap = oldSide - (pos + size);
    if (pos <= kAnchorShare * oldSide && pos <= trailingGap) return scale * pos;
    if (trailingGap <= kAnchorShare * oldSide) return newSide - scale * trailingGap - newSize;
    return blockNew + scale * (pos - blockOld);
}

// Held inside the safe span when the size fits it, then inside the canvas.
double clampedEdge(double edge, double size, double safeMin, double safeSize, double newSide) {
    if (size <= safeSize) edge = std::min(std::max(edge, safeMin), safeMin + safeSize - size);
    return std::min(std::max(newSide - size, 0.0), std::max(edge, 0.0));
}

// Visits each layer, then its group's children, depth first, in order.
template <typename Visit>
void forEachLayer(const std::vector<Layer>& layers, const Visit& visit) {
    for (const Layer& layer : layers) {
        visit(layer);
        if (const auto* children = std::get_if<LayerList>(&layer.content)) forEachLayer(*children, visit);
    }
}

// The in-place forms: relayoutDesign copies the template once and re-lays
// the copy, rather than copying every layer and content again on the way.
void relayoutLayerInPlace(Layer& layer, const RelayoutContext& c);

void relayoutContentInPlace(LayerContent& content, const RelayoutContext& context) {
    if (auto* text = std::get_if<TextContent>(&content)) {
        text->fontSize = static_cast<float>(std::max(context.scale * text->fontSize, kMinimumFontSize));
    } else if (auto* shape = std::get_if<ShapeContent>(&content)) {
        shape->strokeWidth = static_cast<float>(shape->strokeWidth * context.scale);
        shape->cornerRadius = static_cast<float>(shape->cornerRadius * context.scale);
    } else if (auto* children = std::get_if<LayerList>(&content)) {
        for (Layer& child : *children) relayoutLayerInPlace(child, context);
    }
}

void relayoutLayerInPlace(Layer& layer, const RelayoutContext& c) {
    LayerTransform& f = layer.transform;
    if (isFullBleed(f, c)) {
        f.x = 0;
        f.y = 0;
        f.width = c.newW;
        f.height = c.newH;
    } else {
        const double w = c.scale * f.width;
        const double h = c.scale * f.height;
        const double x = anchoredEdge(f.x, f.width, w, c.oldW, c.newW, c.blockOldX, c.blockNewX, c.scale);
        const double y = anchoredEdge(f.y, f.height, h, c.oldH, c.newH, c.blockOldY, c.blockNewY, c.scale);
        f.x = clampedEdge(x, w, c.safe.x, c.safe.width, c.newW);
        f.y = clampedEdge(y, h, c.safe.y, c.safe.height, c.newH);
        f.width = w;
        f.height = h;
    }
    relayoutContentInPlace(layer.content, c);
}

} // namespace

std::vector<Layer> flattenLayers(const std::vector<Layer>& layers) {
    std::vector<Layer> out;
    forEachLayer(layers, [&out](const Layer& layer) { out.push_back(layer); });
    return out;
}

LayerContent relayoutContent(const LayerContent& content, const RelayoutContext& context) {
    LayerContent out = content;
    relayoutContentInPlace(out, context);
    return out;
}

Layer relayoutLayer(const Layer& layer, const RelayoutContext& context) {
    Layer out = layer;
    relayoutLayerInPlace(out, context);
    return out;
}

Template relayoutDesign(const Template& templ, const CanvasSpec& target) {
    const CanvasSpec& canvas = templ.canvas;
    if (canvas.width < 1 || canvas.height < 1 || target.width < 1 || target.height < 1) return templ;
    if (canvas.width == target.width && canvas.height == target.height) return templ;

    RelayoutContext c;
    c.oldW = static_cast<double>(canvas.width);
    c.oldH = static_cast<double>(canvas.height);
    c.newW = static_cast<double>(target.width);
    c.newH = static_cast<double>(target.height);
    c.scale = std::min(c.newH / c.oldH, c.newW / c.oldW);
    c.safe = safeAreaRect(c.newW, c.newH);

    // The content block: every layer at every depth that does not bleed,
    // hidden and locked ones included.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    double minY = minX, maxY = -minX;
    bool any = false;
    forEachLayer(templ.layers, [&](const Layer& layer) {
        const LayerTransform& f = layer.transform;
        if (isFullBleed(f, c)) return;
        any = true;
        minX = std::min(minX, f.x);
        maxX = std::max(maxX, f.x + f.width);
        minY = std::min(minY, f.y);
        maxY = std::max(maxY, f.y + f.height);
    });
    if (any) {
        const double bw = std::max(maxX - minX, 0.0);
        const double bh = std::max(maxY - minY, 0.0);
        c.blockOldX = minX;
        c.blockOldY = minY;
        c.blockNewX = blockNewEdge(minX, bw, c.oldW, c.newW, c.scale);
        c.blockNewY = blockNewEdge(minY, bh, c.oldH, c.newH, c.scale);
    }

    Template out = templ;
    out.canvas = target;
    for (Layer& layer : out.layers) relayoutLayerInPlace(layer, c);
    return out;
}

} // namespace corvane

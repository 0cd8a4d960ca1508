#include "templates/TemplateRelayout.hpp"

#include <algorithm>
#include <cmath>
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

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

Box boxOf(const LayerTransform& f) { return {f.x, f.y, f.x + f.width, f.y + f.height}; }

// Frames that share more than a pixel each way.
bool boxesMeet(const Box& a, const Box& b) {
    return std::min(a.right, b.right) - std::max(a.left, b.left) > 1 && std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 1;
}

bool boxWithin(const Box& inner, const Box& outer) {
    return inner.left >= outer.left - 1 && inner.top >= outer.top - 1 && inner.right <= outer.right + 1 &&
           inner.bottom <= outer.bottom + 1;
}

bool isText(const Layer& layer) { return std::holds_alternative<TextContent>(layer.content); }

bool drawsSomething(const Layer& layer) {
    return layer.visible && !std::holds_alternative<DrawingContent>(layer.content);
}

// A pair the re-layout must keep apart: one of them a text, both drawn, the
// frames apart in the source and neither bleeding.
bool keptApart(const Template& source, std::size_t a, std::size_t b, const RelayoutContext& c) {
    const Layer& la = source.layers[a];
    const Layer& lb = source.layers[b];
    if (!isText(la) && !isText(lb)) return false;
    if (!drawsSomething(la) || !drawsSomething(lb)) return false;
    if (isFullBleed(la.transform, c) || isFullBleed(lb.transform, c)) return false;
    return !boxesMeet(boxOf(la.transform), boxOf(lb.transform));
}

void moveBy(LayerTransform& f, double dx, double dy) {
    f.x += dx;
    f.y += dy;
}

// Side-by-side pairs of the source (wide layers on one row with a narrow gap)
// get their scaled gap back, the right one moving with whatever lay on it.
void keepPairsTogether(const Template& source, Template& out, const RelayoutContext& c) {
    const auto& src = source.layers;
    for (std::size_t a = 0; a < src.size(); ++a) {
        for (std::size_t b = 0; b < src.size(); ++b) {
            if (a == b || isFullBleed(src[a].transform, c) || isFullBleed(src[b].transform, c)) continue;
            const Box A = boxOf(src[a].transform), B = boxOf(src[b].transform);
            const double gap = B.left - A.right;
            const double sharedHeight = std::min(A.bottom, B.bottom) - std::max(A.top, B.top);
            const double wide = 0.2 * c.oldW;
            if (!(gap >= 0 && gap <= 0.06 * c.oldW) || A.right - A.left < wide || B.right - B.left < wide) continue;
            if (!(sharedHeight >= 0.5 * std::min(A.bottom - A.top, B.bottom - B.top))) continue;
            LayerTransform& left = out.layers[a].transform;
            LayerTransform& right = out.layers[b].transform;
            const double wanted = left.x + left.width + c.scale * gap;
            double dx = wanted - right.x;
            if (std::abs(dx) < 1) continue;
            // Both move toward each other when the right one alone would leave the canvas.
            if (right.x + dx + right.width > c.newW) dx = c.newW - right.width - right.x;
            const double leftShift = wanted - right.x - dx;
            for (std::size_t k = 0; k < src.size(); ++k) {
                if (k == a || k == b || isFullBleed(src[k].transform, c)) continue;
                const Box K = boxOf(src[k].transform);
                if (boxWithin(K, B)) moveBy(out.layers[k].transform, dx, 0);
                else if (boxWithin(K, A)) moveBy(out.layers[k].transform, -leftShift, 0);
            }
            moveBy(right, dx, 0);
            moveBy(left, -leftShift, 0);
        }
    }
}

// A text and a layer it was apart from that now overlap: the one lower in the
// source moves down below the other, with the scaled gap they had, while it
// stays inside the safe area; what lay on it in the source moves with it.
void moveApart(const Template& source, Template& out, const RelayoutContext& c) {
    const auto& src = source.layers;
    const double safeBottom = c.safe.y + c.safe.height;
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (std::size_t a = 0; a < src.size(); ++a)
            for (std::size_t b = a + 1; b < src.size(); ++b) {
                if (!keptApart(source, a, b, c)) continue;
                if (!boxesMeet(boxOf(out.layers[a].transform), boxOf(out.layers[b].transform))) continue;
                const bool bLower = src[b].transform.y >= src[a].transform.y;
                const std::size_t upper = bLower ? a : b, lower = bLower ? b : a;
                const LayerTransform up = out.layers[upper].transform;
                const LayerTransform down = out.layers[lower].transform;
                const double sourceGap = std::max(
                    0.0, src[lower].transform.y - (src[upper].transform.y + src[upper].transform.height));
                const double gap = std::max(c.scale * sourceGap, 0.01 * c.newH);
                const double dy = up.y + up.height + gap - down.y;
                if (!(dy > 0)) continue;
                // Down below the other while the safe area has room, else the
                // upper one up above it when that lands on nothing it was apart from.
                std::size_t mover = lower;
                double shift = dy;
                if (down.y + dy + down.height > safeBottom) {
                    const double rise = down.y - gap - (up.y + up.height);
                    LayerTransform lifted = up;
                    lifted.y += rise;
                    bool clear = lifted.y >= c.safe.y;
                    for (std::size_t k = 0; clear && k < src.size(); ++k)
                        if (k != upper && keptApart(source, std::min(k, upper), std::max(k, upper), c) &&
                            boxesMeet(boxOf(lifted), boxOf(out.layers[k].transform)))
                            clear = false;
                    if (!clear) continue;
                    mover = upper;
                    shift = rise;
                }
                const Box carried = boxOf(src[mover].transform);
                for (std::size_t k = 0; k < src.size(); ++k)
                    if (k != lower && k != upper && !isFullBleed(src[k].transform, c) && boxWithin(boxOf(src[k].transform), carried))
                        moveBy(out.layers[k].transform, 0, shift);
                moveBy(out.layers[mover].transform, 0, shift);
                moved = true;
            }
        if (!moved) break;
    }
}

RelayoutContext contextFor(const Template& templ, const CanvasSpec& target) {
    RelayoutContext c;
    c.oldW = static_cast<double>(templ.canvas.width);
    c.oldH = static_cast<double>(templ.canvas.height);
    c.newW = static_cast<double>(target.width);
    c.newH = static_cast<double>(target.height);
    c.scale = std::min(c.newH / c.oldH, c.newW / c.oldW);
    c.safe = safeAreaRect(c.newW, c.newH);
    return c;
}

} // namespace

std::vector<RelayoutCollision> relayoutCollisions(const Template& source, const Template& relaid) {
    std::vector<RelayoutCollision> out;
    if (source.layers.size() != relaid.layers.size()) return out;
    const RelayoutContext c = contextFor(source, relaid.canvas);
    for (std::size_t a = 0; a < source.layers.size(); ++a)
        for (std::size_t b = a + 1; b < source.layers.size(); ++b)
            if (keptApart(source, a, b, c) && boxesMeet(boxOf(relaid.layers[a].transform), boxOf(relaid.layers[b].transform)))
                out.push_back({relaid.layers[b].name, relaid.layers[a].name});
    return out;
}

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

    RelayoutContext c = contextFor(templ, target);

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
    keepPairsTogether(templ, out, c);
    moveApart(templ, out, c);
    return out;
}

} // namespace corvane

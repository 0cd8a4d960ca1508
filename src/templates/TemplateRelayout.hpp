#pragma once
// A design made for one canvas size turned into the same design for another:
// backgrounds bleed to the new edges, everything else scales by one factor,
// elements that hug an edge stay on it, the rest keeps its arrangement as one
// block, and every element ends up inside the target's safe area and canvas.
#include "model/Canvas.hpp"
#include "model/Layer.hpp"
#include "render/SafeArea.hpp"
#include "templates/Template.hpp"

#include <vector>

namespace corvane {

// What every layer of one re-layout is mapped with.
struct RelayoutContext {
    double oldW = 0, oldH = 0;
    double newW = 0, newH = 0;
    double scale = 1;  // the smaller of newW / oldW and newH / oldH
    SafeArea safe;     // of the target size
    // The left and top edge of the block of non-full-bleed layers, before and after.
    double blockOldX = 0, blockNewX = 0;
    double blockOldY = 0, blockNewY = 0;
};

// The template on `target` (its whole canvas record) with its layers re-laid;
// ids, names, order and every property but frames, text sizes (never below
// 8), stroke widths and corner radii stay. Unchanged, canvas included, when
// either size has a side below 1 or the sizes are equal.
Template relayoutDesign(const Template& templ, const CanvasSpec& target);

// One layer's frame mapped and its content re-laid; group children are
// mapped against the same old canvas, not against the group's frame.
Layer relayoutLayer(const Layer& layer, const RelayoutContext& context);

// Size values scaled and group children re-laid, to any depth.
LayerContent relayoutContent(const LayerContent& content, const RelayoutContext& context);

// Each layer followed by its group's children, depth first, in order.
std::vector<Layer> flattenLayers(const std::vector<Layer>& layers);

} // namespace corvane

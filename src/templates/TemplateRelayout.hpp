#pragma once
// A design made for one canvas size turned into the same design for another:
// backgrounds bleed to the new edges, everything else scales by one factor,
// elements that hug an edge stay on it, the rest keeps its arrangement as one
// block, and every element ends up inside the target's safe area and canvas.
#include "model/Canvas.hpp"
#include "model/Layer.hpp"
#include "render/SafeArea.hpp"
#include "templates/Template.hpp"

#include <string>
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
// 8), stroke widths and corner radii stay. Layers that stood side by side in
// the source (two panels, a headline and its picture) stay side by side, with
// what lay on them; a text that comes to overlap another text or a shape or
// picture it was apart from moves down below it while the safe area has room. Unchanged, canvas included, when
// either size has a side below 1 or the sizes are equal.
Template relayoutDesign(const Template& templ, const CanvasSpec& target);

// One layer's frame mapped and its content re-laid; group children are
// mapped against the same old canvas, not against the group's frame.
Layer relayoutLayer(const Layer& layer, const RelayoutContext& context);

// Size values scaled and group children re-laid, to any depth.
LayerContent relayoutContent(const LayerContent& content, const RelayoutContext& context);

// Two top-level layers of a re-laid design drawn over each other although
// their frames were apart in the source, by name.
struct RelayoutCollision {
    std::string layer;
    std::string other;
};

// The overlaps `relaid` (re-laid from `source`, same layers in the same
// order) still has between a text and another text, shape or picture.
std::vector<RelayoutCollision> relayoutCollisions(const Template& source, const Template& relaid);

// Each layer followed by its group's children, depth first, in order.
std::vector<Layer> flattenLayers(const std::vector<Layer>& layers);

} // namespace corvane

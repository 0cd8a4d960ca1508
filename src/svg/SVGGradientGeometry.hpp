#pragma once
// Gradients of SVG files as the layer renderer draws them. Files give a
// gradient its own geometry (end points or centre and radius, in the
// element's bounding box or in user space, under a gradient transform) and
// let it take its stops and unset attributes from the gradient its href
// names. A layer's gradient always spans its frame: a linear one along the
// frame's diagonal at an angle, a radial one from the frame's centre to
// half its longer side. The stops are re-placed so the layer draws the
// colours where the file draws them.
#include "model/GradientFill.hpp"
#include "model/Layer.hpp"
#include "svg/SVGImporter.hpp"
#include "vector/VectorPath.hpp"

#include <map>
#include <optional>
#include <string>

namespace corvane {

// The definition with what it inherits through href filled in: stops from
// the nearest gradient in the chain that has any, each attribute from the
// nearest one that sets it. Chains are followed until they end or return to
// a gradient already visited.
std::optional<SVGGradientDef> resolvedGradient(const std::map<std::string, SVGGradientDef>& definitions,
                                               const std::string& id);

struct GradientPlacement {
    SVGRect box;                 // the element's bounding box, in its user units
    PathTransform toCanvas;      // from those units to the SVG canvas
    LayerTransform frame;        // the layer's frame on the canvas
    double viewportWidth = 0;    // what user-space per cents measure
    double viewportHeight = 0;
    float opacity = 1;           // fill-opacity, multiplied into every stop
};

// The layer's gradient; `focalDropped` is set when a radial gradient's
// focal point lies off its centre (the layer's gradients have none).
GradientFill placedGradient(const SVGGradientDef& gradient, const GradientPlacement& placement, bool& focalDropped);

} // namespace corvane

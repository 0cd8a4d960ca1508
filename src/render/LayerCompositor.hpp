#pragma once
#include "base/Numeric.hpp"
// The layer compositor: a document's layer tree turned into one image recipe
// over a background. Nothing is rendered here; the caller renders the result
// (cropped to the canvas) once, so the whole document is one graph.
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "model/BlendMode.hpp"
#include "model/Layer.hpp"
#include "model/LayerShadow.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane {

class DesignEngine;
class DrawingEngine;
class ImageEngine;

// Decoded asset pixels by asset id, each with its extent at (0, 0).
using AssetImages = std::map<std::string, Image>;

// The layers (bottom first) composited over `background` on a canvas of
// canvasWidth x canvasHeight pixels. Frames are canvas pixels from the top
// left; the result is in the image core's y-up space, so rendering the
// rectangle (0, 0, W, H) gives the canvas the right way up. Never fails: a
// layer that cannot be drawn (missing asset, empty text ...) is left out.
Image compositeLayers(const std::vector<Layer>& layers, const Image& background, const AssetImages& assets,
                      const DesignEngine& designEngine, ImageEngine& imageEngine, double canvasWidth,
                      double canvasHeight);

// The image clipped to a rounded rectangle of its own extent; the corner
// radius is limited to half the shorter side. Unchanged for a radius not
// above 0 or an empty or infinite extent.
Image roundImageCorners(const Image& image, double radius);

// The image over its drop shadow: a silhouette in the shadow colour (opaque
// black when it has none) at the layer's alpha times the colour's alpha times
// the shadow opacity, blurred by the radius, moved by the offsets (positive
// offsetY moves it down the canvas) and cut to `clip`.
Image compositeDropShadow(const Image& image, const LayerShadow& shadow, const Rect& clip);

// The layer image blended over the background with the mode's formula.
Image blendOver(BlendMode mode, const Image& layer, const Image& background);

// The drawing engine that renders every drawing layer and mask of the process;
// made on first use, never released. Its stroke cache has its own lock.
DrawingEngine& layerDrawingEngine();


} // namespace corvane

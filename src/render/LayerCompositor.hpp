#pragma once
#include "base/Numeric.hpp"
// The layer compositor: a document's layer tree turned into one image recipe
// over a background. Nothing is rendered here; the caller renders the result
// (cropped to the canvas) once, so the whole document is one graph.
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/Ops.hpp"
#include "model/BlendMode.hpp"
#include "model/Layer.hpp"
#include "model/LayerShadow.hpp"

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace corvane {

class DesignEngine;
class DrawingEngine;
class ImageEngine;

// The decoded pixels of one asset, extent at (0, 0). A source may be decoded
// smaller than the asset (a JPEG shown small): scaleX and scaleY are its
// pixels per asset pixel, and crops and corner radii, which are in asset
// pixels, are scaled with them.
struct AssetImage {
    Image image;
    double scaleX = 1;
    double scaleY = 1;
    AssetImage() = default;
    AssetImage(Image pixels, double sx = 1, double sy = 1) : image(std::move(pixels)), scaleX(sx), scaleY(sy) {}
};

// Decoded assets by asset id.
using AssetImages = std::map<std::string, AssetImage>;

// For each asset an image layer shows (visible layers, groups included): the
// largest factor by which a layer's frame enlarges the part of the asset it
// shows, per side, from asset sizes (upright width and height). An asset
// shown at 0.25 needs only a quarter of its pixels a side; one shown at 1 or
// more needs them all. Assets without a size or not shown are absent.
std::map<std::string, double> assetDisplayScales(const std::vector<Layer>& layers,
                                                 const std::map<std::string, std::pair<double, double>>& assetSizes);

// The layers (bottom first) composited over `background` on a canvas of
// canvasWidth x canvasHeight pixels. Frames are canvas pixels from the top
// left; the result is in the image core's y-up space, so rendering the
// rectangle (0, 0, W, H) gives the canvas the right way up. Never fails: a
// layer that cannot be drawn (missing asset, empty text ...) is left out.
//
// The result is a recipe, with one exception: a layer with a drop shadow is
// rendered once here (on the canvas and the shadow's reach around it), as
// the shadow and the layer would otherwise each compute it again.
Image compositeLayers(const std::vector<Layer>& layers, const Image& background, const AssetImages& assets,
                      const DesignEngine& designEngine, ImageEngine& imageEngine, double canvasWidth,
                      double canvasHeight);

// One drawn top-level layer as compositeLayers stacks it: its index in
// `layers` and its picture on the canvas with its blend mode.
struct PlacedLayer {
    std::size_t index = 0;
    StackedLayer stacked;
};
// The pictures compositeLayers blends, bottom first, each in canvas space:
// stacking them over the background gives compositeLayers' image. Layers
// that draw nothing are left out.
std::vector<PlacedLayer> placeLayers(const std::vector<Layer>& layers, const AssetImages& assets,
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

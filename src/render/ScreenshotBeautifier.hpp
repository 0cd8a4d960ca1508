#pragma once
#include "imagecore/Bitmap.hpp"
#include "model/ColorValue.hpp"
#include "model/LayerShadow.hpp"
#include "model/Project.hpp"
#include "render/BeautifyStyle.hpp"
#include "render/MeshGradient.hpp"
#include "model/Canvas.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Paints a seeded mesh background of (width, height) canvas pixels, or
// nothing when it cannot. Arguments: colours, seed, vibrant flag, width, height.
using MeshGradientPainter =
    std::function<std::optional<Bitmap>(const std::vector<ColorValue>&, std::uint64_t, bool, double, double)>;

// Turns a document that shows a screenshot into a presentation image: the
// canvas grows around the screenshot layer, which is centred and given
// rounded corners and a drop shadow over a gradient or mesh background.
class ScreenshotBeautifier {
public:
    struct StyleMetrics {
        double cornerRadius = 0;            // pixels of the layer's image
        std::optional<LayerShadow> shadow;  // canvas units, colour always absent (drawn black)
        bool operator==(const StyleMetrics&) const = default;
    };

    // A mesh background made by beautify: the caller stores `bitmap` as the
    // asset's PNG in the bundle before saving the document.
    struct MeshBackground {
        std::string assetId;
        Bitmap bitmap;
    };

    // The beautified canvas may not exceed the canvas limits.
    static constexpr std::int64_t maxCanvasSide = corvane::maxCanvasSide;
    static constexpr std::int64_t maxCanvasPixels = corvane::maxCanvasPixels;

    // Corner radius and shadow for a screenshot shown in a frame of
    // frameWidth x frameHeight whose image is imagePixelWidth pixels wide.
    static StyleMetrics styleMetrics(double frameWidth, double frameHeight, double imagePixelWidth,
                                     const BeautifyStyle& style);

    // Beautifies top-level layer `layerIndex` of `project` in place. An index
    // outside the top-level layers changes nothing. Throws McpToolError, with
    // the document untouched, when the grown canvas would pass the canvas
    // limits. `paintMesh` draws mesh backgrounds for styles with mesh colours
    // (the seeded mesh by default); an empty painter, or one that gives
    // nothing, leaves the style's gradient.
    static std::optional<MeshBackground> beautify(Project& project, std::int64_t layerIndex, const BeautifyStyle& style,
                                                  const MeshGradientPainter& paintMesh = meshGradientImage);
};

} // namespace corvane

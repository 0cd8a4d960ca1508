#pragma once
// Whole-document rendering under the working-set budget of
// render/RenderBudget.hpp, and the pixels a render stores back into a document.
#include "imagecore/Image.hpp"
#include "render/LayerCompositor.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/RenderBudget.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class DecodedAssetCache;
class DesignEngine;
class ImageEngine;

// The document composited over its background colour, cropped to the canvas
// (y-up, origin bottom-left). Every payload's header is read and counted
// against the budget before any pixel is decoded; payloads that do not read
// or decode are left out. Throws McpToolError with the budget message, or
// "compositing failed" when nothing results (an empty canvas). Only assets
// that visible layers show are decoded, each at the size shown (a JPEG shown
// at a quarter decodes at a quarter); with a cache, decoded pixels are
// looked up there first and kept there.
Image renderDocument(const ProjectBundleIO::Contents& contents, const DesignEngine& designEngine,
                     ImageEngine& imageEngine, DecodedAssetCache* cache = nullptr);

// The same document as the pictures renderDocument stacks: the background
// colour over the canvas and each drawn top-level layer, in canvas space
// (y up), under the same budget. Stacking the layers over the background and
// cropping to the canvas gives renderDocument's image.
struct DocumentPictures {
    Image background;
    std::vector<PlacedLayer> layers;
};
DocumentPictures documentPictures(const ProjectBundleIO::Contents& contents, const DesignEngine& designEngine,
                                  ImageEngine& imageEngine, DecodedAssetCache* cache = nullptr);

// The mean colour of `composite` (y up, the canvas at the origin) inside
// `frame` (y down), taken in the linear working space and read back as one
// 8-bit sRGB pixel, opaque; nothing when the frame covers less than a pixel.
std::optional<ColorValue> averageColorUnder(const Image& composite, const LayerTransform& frame, double canvasHeight);

// The mean colour of what the top-level layers below `index` draw inside
// `frame`: the pictures of those layers stacked over the background.
std::optional<ColorValue> averageColorBelow(const DocumentPictures& pictures, std::size_t index,
                                            const LayerTransform& frame, const CanvasSpec& canvas);

// The image encoded as PNG bytes; nothing when it cannot be encoded (an empty
// or unbounded extent).
std::optional<std::string> pngBytes(const Image& image);

// Stores `image` as the PNG payload of `assetId`, with its record's size and
// file size; a payload without a record gets one. Throws McpToolError "PNG
// encode failed".
void storeLayerPNG(ProjectBundleIO::Contents& contents, const std::string& assetId, const Image& image);

} // namespace corvane

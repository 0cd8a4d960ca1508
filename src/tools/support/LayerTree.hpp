#pragma once
// Finding and replacing layers anywhere in a layer tree. Ids are compared
// exactly: callers upper-case them.
#include "imagecore/Image.hpp"
#include "model/Layer.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

std::optional<Layer> findLayer(const LayerList& layers, const std::string& id);
// The tree with the layer `id` replaced by what `replacement` makes of it.
LayerList replacingLayer(const LayerList& layers, const std::string& id,
                         const std::function<Layer(const Layer&)>& replacement);
// The tree with the frame of layer `id` fitted to `framed` (frameForImage);
// `found` is set when the layer is there.
LayerList replacingLayerWithFramedImage(const LayerList& layers, const std::string& id, const Image& framed,
                                        bool& found);
// The tree with layer `id` moved to `transform`, a group's children laid out again.
LayerList replacingLayerTransform(const LayerList& layers, const std::string& id, const LayerTransform& transform);
// Every text layer's text in stacking order, groups where they stand,
// hidden layers included.
void collectLayerTexts(const LayerList& layers, std::vector<std::string>& texts);

// The frame of a layer showing a framed image of framedWidth x framedHeight
// pixels: x, y, width, rotation and flips kept, the height following the
// image's aspect ratio. The frame is unchanged when the image has no size.
LayerTransform frameForImage(const LayerTransform& frame, double framedWidth, double framedHeight);

} // namespace corvane

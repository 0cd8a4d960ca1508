#include "tools/support/LayerTree.hpp"

#include "model/GroupLayout.hpp"

#include <cmath>

namespace corvane {

LayerTransform frameForImage(const LayerTransform& frame, double framedWidth, double framedHeight) {
    LayerTransform t = frame;
    if (std::isfinite(framedWidth) && std::isfinite(framedHeight) && framedWidth > 0 && framedHeight > 0)
        t.height = frame.width * framedHeight / framedWidth;
    return t;
}

std::optional<Layer> findLayer(const LayerList& layers, const std::string& id) {
    for (const Layer& layer : layers) {
        if (layer.id == id) return layer;
        if (const LayerList* children = std::get_if<LayerList>(&layer.content))
            if (std::optional<Layer> found = findLayer(*children, id)) return found;
    }
    return std::nullopt;
}

LayerList replacingLayer(const LayerList& layers, const std::string& id,
                         const std::function<Layer(const Layer&)>& replacement) {
    LayerList result;
    result.reserve(layers.size());
    for (const Layer& layer : layers) {
        if (layer.id == id) {
            result.push_back(replacement(layer));
        } else if (const LayerList* children = std::get_if<LayerList>(&layer.content)) {
            Layer copy = layer;
            copy.content = replacingLayer(*children, id, replacement);
            result.push_back(std::move(copy));
        } else {
            result.push_back(layer);
        }
    }
    return result;
}

LayerList replacingLayerWithFramedImage(const LayerList& layers, const std::string& id, const Image& framed,
                                        bool& found) {
    const Rect extent = framed.extent();
    return replacingLayer(layers, id, [&](const Layer& layer) {
        found = true;
        Layer copy = layer;
        copy.transform = frameForImage(layer.transform, extent.width(), extent.height());
        return copy;
    });
}

LayerList replacingLayerTransform(const LayerList& layers, const std::string& id, const LayerTransform& transform) {
    return replacingLayer(layers, id, [&](const Layer& layer) {
        Layer copy = layer;
        if (const LayerList* children = std::get_if<LayerList>(&layer.content))
            copy.content = relayoutGroupChildren(*children, layer.transform, transform);
        copy.transform = transform;
        return copy;
    });
}

void collectLayerTexts(const LayerList& layers, std::vector<std::string>& texts) {
    for (const Layer& layer : layers) {
        if (const auto* text = std::get_if<TextContent>(&layer.content)) texts.push_back(text->text);
        else if (const auto* children = std::get_if<LayerList>(&layer.content)) collectLayerTexts(*children, texts);
    }
}

} // namespace corvane

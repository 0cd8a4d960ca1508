/*
 * Blends a pile of layers over a background as one image op. stackLayers drops empty layers and
 * answers directly when none or one is left; otherwise the constructor hands the background and
 * the layer images to ImageOp as inputs and makes the extent their union. compute starts from the
 * background's pixels and applies the layers in list order, each blending onto what the previous
 * ones left, so the order of the list decides the result.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/CompositeOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

using namespace opsupport;

std::vector<Image> stackInputs(const Image& background, const std::vector<StackedLayer>& layers) {
    // The background is input 0, which puts layer i at input i + 1; compute pairs modes_[i] with
    // that input, so both lists must keep the same order.
    std::vector<Image> inputs{background};
    for (const StackedLayer& layer : layers) inputs.push_back(layer.image);
    return inputs;
}

OpValue modeNames(const std::vector<StackedLayer>& layers) {
    OpValue::List names;
    for (const StackedLayer& layer : layers) names.emplace_back(std::string(ciFilterName(layer.mode)));
    return names;
}

// Each layer is fetched only over the part of the tile its extent covers and
// blended into one accumulating tile: a deep stack of small layers costs what
// the layers cover, not a full tile per layer.
class LayerStack final : public ImageOp {
public:
    LayerStack(const Image& background, const std::vector<StackedLayer>& layers)
        : ImageOp(opinfo::layerStack(), stackInputs(background, layers), {{"inputBlendModes", modeNames(layers)}}) {
        Rect extent = background.extent();
        for (const StackedLayer& layer : layers) {
            extent = extent.united(layer.image.extent());
            modes_.push_back(layer.mode);
        }
        setExtent(extent);
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const PixelRect under = dst.rect.intersected(pixelsCovered(input(0).extent()));
        // Pixels the background does not reach have to start as transparent black, because the
        // blends below read them as their backdrop.
        if (!(under == dst.rect)) std::fill(dst.data.begin(), dst.data.end(), 0.0f);
        if (!under.isEmpty()) dst.copyFrom(in.fetch(0, under));
        std::vector<float> row;
        for (std::size_t i = 0; i < modes_.size(); ++i) {
            const PixelRect covered = dst.rect.intersected(pixelsCovered(input(i + 1).extent()));
            if (covered.isEmpty()) continue;  // clear there: the result so far stays
            const Tile s = in.fetch(i + 1, covered);
            // The copy back runs to row.end(), so the buffer must be exactly this layer's width:
            // 10 covered pixels give 40 floats.
            row.resize(static_cast<std::size_t>(covered.width) * 4);
            for (int y = covered.y; y < covered.maxY(); ++y) {
                float* acc = dst.at(covered.x, y);
                blendModePixels(modes_[i], s.at(covered.x, y), acc, row.data(), covered.width);
                std::copy(row.begin(), row.end(), acc);
            }
        }
    }

    bool fillsEveryPixel() const override { return true; }

private:
    std::vector<BlendMode> modes_;
};

} // namespace

const OpInfo& opinfo::layerStack() {
    static const OpInfo info{"layerStack",
                             "layers blended one after another over the background, each with its mode's formula (normal: source-over)",
                             {{"inputBlendModes", "data", "the filter name of each layer's mode, bottom first"}},
                             {"inputBackgroundImage", "inputImage..."}};
    return info;
}

Image stackLayers(const Image& background, const std::vector<StackedLayer>& layers) {
    std::vector<StackedLayer> shown;
    for (const StackedLayer& layer : layers)
        if (!layer.image.isEmpty()) shown.push_back(layer);
    if (shown.empty()) return background;
    // The layer goes first and the background second here, the reverse of stackLayers' own
    // parameters.
    if (shown.size() == 1) return blend(shown.front().mode, shown.front().image, background);
    return make<LayerStack>(background, shown);
}

} // namespace corvane

/*
 * Builds a document by copying a template's top-level layers in order and applying the fill entry
 * that matches each layer's name and slot role. Text slots take new copy, image slots a new asset
 * with a crop or a fitted frame, and value slots a scaled bar. The loop sets copy without settling
 * text sizes; one resolver call afterwards receives the template's layers, the filled layers and a
 * flag per layer, all in the same order. fitTexts follows the same text path without building a
 * document.
 */
#include "templates/TemplateInstantiator.hpp"

#include "base/Uuid.hpp"

#include <algorithm>

namespace corvane::TemplateInstantiator {

namespace {

double clampUnit(double v) {
    // NaN compares false both ways and lands on 0, as a value below the range would.
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

void fitFrameToImage(LayerTransform& frame, double imageWidth, double imageHeight) {
    // Written as negated tests so that NaN is caught too. A picture or frame without a usable size
    // leaves the frame as it was.
    if (!(imageWidth > 0) || !(imageHeight > 0) || !(frame.width > 0) || !(frame.height > 0)) return;
    // The smaller ratio keeps the whole picture inside: a 200 x 100 picture in a 400 x 100 frame
    // gets scale 1, so the frame becomes 200 x 100 and moves right by 100.
    const double s = std::min(frame.width / imageWidth, frame.height / imageHeight);
    const double w = imageWidth * s, h = imageHeight * s;
    // Centred on the old frame: the letterbox stays where the slot was.
    frame.x += (frame.width - w) / 2;
    frame.y += (frame.height - h) / 2;
    // Set last, because the shifts above need the old size.
    frame.width = w;
    frame.height = h;
}

void scaleValueBar(LayerTransform& frame, double value) {
    const double v = clampUnit(value);
    // The longer side is the bar's direction, and a square counts as horizontal. At 0.25 a 200 x
    // 20 bar becomes 50 wide; a 20 x 200 bar at y 10 becomes 50 high at y 160, so its bottom stays
    // at 210.
    if (frame.width >= frame.height) {
        frame.width *= v;  // shrinks toward its left edge
    } else {
        const double h = frame.height * v;
        frame.y += frame.height - h;  // shrinks toward its bottom edge
        frame.height = h;
    }
}

// Sets the fill's copy on a text slot; true when it did. Sizes are fitted
// afterwards, all texts together.
bool fillText(Layer& layer, const TemplateFill& fill) {
    if (layer.slotRole != TemplateSlotRole::text) return false;
    auto* text = std::get_if<TextContent>(&layer.content);
    const auto entry = fill.texts.find(layer.name);
    if (text == nullptr || entry == fill.texts.end()) return false;
    // An empty text is applied like any other: it clears the slot, which still counts as filled.
    text->text = entry->second;
    return true;
}

} // namespace

std::vector<SlotInfo> slots(const Template& templ) {
    std::vector<SlotInfo> out;
    for (const auto& layer : templ.layers) {
        if (!layer.slotRole) continue;
        SlotInfo info{layer.name, *layer.slotRole, std::nullopt};
        if (const auto* text = std::get_if<TextContent>(&layer.content)) info.defaultText = text->text;
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<CropRect> focusCrop(const Image& image, double frameWidth, double frameHeight, double focusX,
                                  double focusY) {
    const Rect extent = image.extent();
    const double W = extent.width(), H = extent.height();
    if (extent.isInfinite() || !(W > 0) || !(H > 0) || !(frameWidth > 0) || !(frameHeight > 0)) return std::nullopt;
    // The larger ratio makes the picture cover the frame both ways, and dividing the frame by it
    // gives the crop in picture pixels. A 400 x 300 picture in a 100 x 100 frame has scale 1/3 and
    // a 300 x 300 crop; focus x 0.5 starts it 50 pixels from the left.
    const double s = std::max(frameWidth / W, frameHeight / H);
    const double cropWidth = frameWidth / s, cropHeight = frameHeight / s;
    const double fx = clampUnit(focusX), fy = clampUnit(focusY);
    // The focus is measured from the top; the crop's origin is the bottom-left.
    return CropRect{extent.x() + (W - cropWidth) * fx, extent.y() + (H - cropHeight) * (1 - fy), cropWidth,
                    cropHeight};
}

Instantiation instantiate(const Template& templ, const TemplateFill& fill) {
    Instantiation result;
    Project& project = result.project;
    project.version = "1.0";
    project.canvas = templ.canvas;
    project.layers.reserve(templ.layers.size());
    std::vector<bool> filled(templ.layers.size(), false);

    for (const auto& source : templ.layers) {
        Layer layer = source;
        layer.id = makeUuid();
        const auto role = layer.slotRole;

        if (role == TemplateSlotRole::text) {
            // This layer is not yet in the project, so the current size is its index. The flags
            // stay aligned only while each pass of the loop ends in one push_back.
            filled[project.layers.size()] = fillText(layer, fill);
        } else if (role == TemplateSlotRole::image) {
            auto* image = std::get_if<ImageContent>(&layer.content);
            auto entry = fill.images.find(layer.name);
            // Without an entry the layer keeps the template's own asset id, whose picture
            // renderBatch supplies through its asset images.
            if (image && entry != fill.images.end()) {
                const Image& picture = entry->second;
                const Rect extent = picture.extent();
                // An infinite extent counts as size 0, which makes fitFrameToImage leave the frame
                // alone and keeps infinity out of the asset's size.
                const double imageWidth = extent.isInfinite() ? 0 : extent.width();
                const double imageHeight = extent.isInfinite() ? 0 : extent.height();
                // This one id links the layer's content, the picture map and the asset entry, so
                // all three must use it.
                const std::string assetId = makeUuid();

                auto fit = fill.fits.find(layer.name);
                if (fit != fill.fits.end() && fit->second == SlotImageFit::fit) {
                    fitFrameToImage(layer.transform, imageWidth, imageHeight);
                    // The whole picture is shown, so a crop copied from the template has to go.
                    image->crop.reset();
                } else {
                    auto focus = fill.focus.find(layer.name);
                    const auto [fx, fy] = focus != fill.focus.end() ? focus->second : std::pair{0.5, 0.5};
                    image->crop = focusCrop(picture, layer.transform.width, layer.transform.height, fx, fy);
                }
                image->assetId = assetId;
                result.images[assetId] = picture;

                AssetReference asset;
                asset.id = assetId;
                asset.filename = assetId + ".png";
                asset.originalName = layer.name;
                asset.size = AssetSize{imageWidth, imageHeight};
                asset.colorProfile = ColorProfileType::sRGB;
                asset.fileSize = 0;
                project.assets.push_back(std::move(asset));
            }
        } else if (role == TemplateSlotRole::value) {
            auto entry = fill.values.find(layer.name);
            if (entry != fill.values.end()) scaleValueBar(layer.transform, entry->second);
        }
        project.layers.push_back(std::move(layer));
    }
    // Runs after the loop so that it sees image frames and value bars at their final size.
    result.textFit = TextCollisionResolver::resolve(templ.layers, project.layers, filled,
                                                    fill.textFit == SlotTextFit::shrink);
    return result;
}

TextFitReport fitTexts(const Template& templ, const TemplateFill& fill) {
    // Works on a copy, so the template stays unchanged.
    std::vector<Layer> layers = templ.layers;
    std::vector<bool> filled(layers.size(), false);
    for (std::size_t i = 0; i < layers.size(); ++i) filled[i] = fillText(layers[i], fill);
    return TextCollisionResolver::resolve(templ.layers, layers, filled, fill.textFit == SlotTextFit::shrink);
}

} // namespace corvane::TemplateInstantiator

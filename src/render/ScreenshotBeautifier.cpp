/*
 * Grows the canvas around one layer, centres that layer, styles it if it is an image, and slides a
 * full-canvas background in beneath it. The work runs in two phases: the index check, the size
 * limits and the mesh painting come first, and only then are the canvas, layer, asset list and
 * layer list edited. A painted mesh leaves by two routes, as an asset entry in the project and as
 * the returned bitmap, tied together by one asset id.
 */
#include "render/ScreenshotBeautifier.hpp"

#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// Style lengths are given for a 1440-pixel screenshot; longer frames scale
// them up, shorter ones keep them.
double styleScale(double frameWidth, double frameHeight) { return std::max(std::max(frameWidth, frameHeight) / 1440.0, 1.0); }

// The fraction is dropped, as it is when the canvas size is stored, so 16385.7 reads as 16385.
std::string sideText(double v) {
    if (!std::isfinite(v)) return "an unbounded";
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, std::trunc(v), std::chars_format::fixed, 0).ptr;
    return std::string(buffer, end);
}

// The grown canvas must stay a drawable canvas: 1 to 16384 pixels a side and
// at most 100 MP. Checked on the unconverted sizes so that nothing is
// truncated from a value an integer cannot hold.
void checkCanvasLimits(double width, double height) {
    constexpr double maxSide = static_cast<double>(ScreenshotBeautifier::maxCanvasSide);
    // Comparing with maxSide + 1 lets 16384.9 through, since it is stored as 16384. A NaN side
    // fails these comparisons and is refused.
    bool sidesOk = width >= 1 && height >= 1 && width < maxSide + 1 && height < maxSide + 1;
    if (sidesOk && std::trunc(width) * std::trunc(height) <= static_cast<double>(ScreenshotBeautifier::maxCanvasPixels))
        return;
    throw McpToolError("Beautifying this layer would make a " + sideText(width) + " x " + sideText(height) +
                       " pixel canvas, outside the canvas limits (1 to 16384 pixels a side, at most 100 megapixels). "
                       "Use a smaller padding or make the layer smaller first.");
}

// A crop wins over the asset's full width because only the cropped part fills the frame. With
// neither known, the frame width is returned, which makes the image-to-frame ratio 1.
double imagePixelWidth(const Project& project, const ImageContent& image, double frameWidth) {
    if (image.crop) return image.crop->width;
    for (const AssetReference& asset : project.assets)
        if (asset.id == image.assetId) return asset.size.width;
    return frameWidth;
}

// Takes the unrounded canvas size, so the layer still reaches the edges of a canvas whose sides
// were truncated.
Layer backgroundLayer(LayerContent content, double width, double height) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Background";
    layer.visible = true;
    layer.locked = false;
    layer.opacity = 1.0f;
    layer.blendMode = BlendMode::normal;
    layer.transform = LayerTransform{0, 0, width, height, 0, false, false};
    layer.content = std::move(content);
    return layer;
}

ShapeContent gradientRectangle(const GradientFill& gradient) {
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = std::nullopt;
    shape.fillGradient = gradient;
    shape.strokeColor = ColorValue{0, 0, 0, 0};
    shape.strokeWidth = 0;
    shape.strokeStyle = StrokeStyle::solid;
    shape.cornerRadius = 0;
    shape.sides = 4;
    return shape;
}

} // namespace

// Lengths grow with the longer side of the frame, then part ways: the shadow stays in canvas
// units, while the corner radius is converted to image pixels.
ScreenshotBeautifier::StyleMetrics ScreenshotBeautifier::styleMetrics(double a, double b, double c,
                                                                      const BeautifyStyle& style) {
    double scale = styleScale(a, b);
    StyleMetrics metrics;
    if (style.shadowOpacity > 0) {
        double radius = style.shadowRadius * scale;
        double offsetX = style.shadowOffset.x * scale;
        double offsetY = style.shadowOffset.y * scale;
        // With no blur and no offset the shadow would lie exactly behind the layer, so none is
        // set.
        if (radius > 0 || offsetX != 0 || offsetY != 0)
            metrics.shadow = LayerShadow{radius, static_cast<double>(style.shadowOpacity), offsetX, offsetY, std::nullopt};
    }
    // The compositor rounds an image layer's corners on the image before it
    // is scaled into the frame, so canvas units become image pixels here.
    double k = (c > 0 && a > 0) ? c / a : 1.0;
    // A 2880 x 1800 frame has scale 2; if its image is 5760 pixels wide, k is also 2, and a style
    // radius of 12 becomes 48 image pixels.
    metrics.cornerRadius = k * scale * style.cornerRadius;
    return metrics;
}

std::optional<ScreenshotBeautifier::MeshBackground> ScreenshotBeautifier::beautify(Project& project,
                                                                                    std::int64_t layerIndex,
                                                                                    const BeautifyStyle& style,
                                                                                    const MeshGradientPainter& paintMesh) {
    if (layerIndex < 0 || layerIndex >= static_cast<std::int64_t>(project.layers.size())) return std::nullopt;
    const auto index = static_cast<std::size_t>(layerIndex);
    const double w = project.layers[index].transform.width;
    const double h = project.layers[index].transform.height;
    const double p = style.padding;
    // Padding is a fraction of each side, added at both ends: 0.1 on a 1000-pixel width gives
    // 1200.
    const double W = w * (2 * p + 1);
    const double H = h * (2 * p + 1);
    checkCanvasLimits(W, H);

    // Everything that can fail is done before the document changes.
    std::optional<MeshBackground> mesh;
    // A missing painter, an absent result or an empty bitmap leaves mesh unset, which selects the
    // gradient further down.
    if (style.meshColors && !style.meshColors->empty() && paintMesh) {
        if (std::optional<Bitmap> bitmap = paintMesh(*style.meshColors, style.meshSeed, false, W, H);
            bitmap && !bitmap->empty())
            mesh = MeshBackground{makeUuid(), std::move(*bitmap)};
    }

    project.canvas.width = static_cast<std::int64_t>(W);
    project.canvas.height = static_cast<std::int64_t>(H);

    // This reference points into project.layers and is invalid once the background is inserted, so
    // all edits to the layer must come before that.
    Layer& screenshot = project.layers[index];
    screenshot.transform.x = (W - w) / 2;
    screenshot.transform.y = (H - h) / 2;
    if (auto* image = std::get_if<ImageContent>(&screenshot.content)) {
        // Both values are overwritten, so a style without a shadow also removes one the image
        // already had. Layers of other kinds are only centred.
        StyleMetrics metrics = styleMetrics(w, h, imagePixelWidth(project, *image, w), style);
        image->cornerRadius = metrics.cornerRadius;
        image->shadow = metrics.shadow;
    }

    LayerContent background;
    if (mesh) {
        // The entry describes pixels that are not stored yet; the returned bitmap carries the same
        // id so the caller can write them.
        AssetReference asset;
        asset.id = mesh->assetId;
        asset.filename = mesh->assetId + ".png";
        asset.originalName = "Mesh Background";
        asset.size = AssetSize{W, H};
        asset.colorProfile = ColorProfileType::sRGB;
        asset.fileSize = 0;
        project.assets.push_back(std::move(asset));
        ImageContent content;
        content.assetId = mesh->assetId;
        background = std::move(content);
    } else {
        background = gradientRectangle(style.backgroundGradient);
    }
    // The first layer is drawn beneath the others. Inserting there moves the screenshot to
    // layerIndex + 1, so an index held by the caller is out of date afterwards.
    project.layers.insert(project.layers.begin(), backgroundLayer(std::move(background), W, H));
    return mesh;
}

} // namespace corvane

/*
 * Builds a whole project in memory, picture bytes included, so a benchmark can time work on it
 * without reading a file. Two small helpers make shape and text layers on top of a common base
 * that sets id, name and frame, and the document function places them by fixed coordinates. The
 * photo is computed from a fixed seed and stored as PNG bytes beside the project, tied to its
 * layer by a shared asset id. Layers are copied into the list when pushed, so each one must be
 * complete by then.
 */
#pragma once
// The 20-layer 1080x1350 document the tool benchmarks time: a gradient
// ground, a photo with adjustments, cards with shadows, a group, stars and
// polygons, and six text layers.
#include "base/Uuid.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::bench {

// The ground layer and the canvas both take their size from here, but the other frames are literal
// coordinates laid out for 1080x1350 and do not follow a change.
inline constexpr int kWidth = 1080, kHeight = 1350;

inline Layer baseLayer(const std::string& name, LayerTransform frame) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = name;
    layer.transform = frame;
    return layer;
}

// Five sides and a corner radius of 24 are set whatever the type, so a caller that wants square
// corners has to reset the radius, as the ground does.
inline Layer shape(const std::string& name, ShapeType type, LayerTransform frame, ColorValue fill, bool shadow = false) {
    Layer layer = baseLayer(name, frame);
    ShapeContent content;
    content.shapeType = type;
    content.fillColor = fill;
    content.sides = 5;
    content.cornerRadius = 24;
    if (shadow) content.shadow = LayerShadow{18, 0.3, 0, 10, std::nullopt};
    layer.content = content;
    return layer;
}

inline Layer text(const std::string& name, const std::string& copy, LayerTransform frame, float size, FontWeight weight) {
    Layer layer = baseLayer(name, frame);
    TextContent content;
    content.text = copy;
    content.fontFamily = "Inter";
    content.fontSize = size;
    content.fontWeight = weight;
    content.color = {0.08f, 0.08f, 0.12f, 1};
    content.lineSpacing = 1.15f;
    layer.content = content;
    return layer;
}

// A 2000x1500 photo-like asset: smooth gradients with fine noise, so PNG and
// JPEG have real work to do.
inline std::string photoAsset() {
    Bitmap photo(2000, 1500);
    // A fixed seed gives the same pixels on every run, which keeps timings comparable.
    std::uint32_t noise = 987654321u;
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. The channels use only the high
            // bits, because the low bits of such a generator repeat after short periods.
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = photo.at(x, y);
            // The shift sets the noise range: 28 leaves 0 to 15, 29 leaves 0 to 7 and 27 leaves 0
            // to 31. Red therefore stays within 20 to 235, and the clamp guards the cast if the
            // constants are changed.
            p[0] = static_cast<std::uint8_t>(std::clamp(120 + 100 * std::sin(x * 0.004) + (noise >> 28), 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(110 + 90 * std::cos(y * 0.005) + (noise >> 29), 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(140 + 80 * std::sin((x + y) * 0.003) + (noise >> 27), 0.0, 255.0));
            p[3] = 255;
        }
    auto png = encodePng(photo, AlphaMode::straight);
    return std::string(png->begin(), png->end());
}

// 20 layers: a gradient ground, a photo with adjustments, cards with
// shadows, a group, stars and polygons, and six text layers.
inline ProjectBundleIO::Contents twentyLayerDocument() {
    ProjectBundleIO::Contents contents;
    Project& p = contents.project;
    p.canvas.width = kWidth;
    p.canvas.height = kHeight;
    p.canvas.backgroundColor = {0.97f, 0.96f, 0.93f, 1};
    auto& layers = p.layers;

    Layer ground = shape("Ground", ShapeType::rectangle, {0, 0, kWidth, kHeight}, {1, 1, 1, 1});
    // A reference into the layer's variant, so the edits below land in the ground itself. They
    // must come before the push, which copies the layer.
    auto& groundShape = std::get<ShapeContent>(ground.content);
    groundShape.cornerRadius = 0;
    groundShape.fillGradient = GradientFill{GradientType::linear, {{{0.98f, 0.85f, 0.7f, 1}, 0}, {{0.7f, 0.8f, 0.98f, 1}, 1}}, 35};
    layers.push_back(ground);

    // 900x675 is the asset's 2000x1500 scaled by 0.45, so the frame keeps the picture's 4:3 shape.
    Layer photo = baseLayer("Photo", {90, 160, 900, 675});
    ImageContent image;
    image.assetId = "PHOTO";
    image.adjustments.exposure = 0.2f;
    image.adjustments.contrast = 0.1f;
    image.adjustments.saturation = 0.15f;
    image.cornerRadius = 32;
    image.shadow = LayerShadow{24, 0.25, 0, 12, std::nullopt};
    photo.content = image;
    layers.push_back(photo);
    AssetReference asset;
    // The same id has to appear in the image content, in this record and as the payload's key,
    // since it is what links the three.
    asset.id = "PHOTO";
    asset.filename = "PHOTO.png";
    // Has to agree with the bitmap size in photoAsset, as nothing here derives one from the other.
    asset.size = {2000, 1500};
    p.assets.push_back(asset);
    contents.assetPayloads["PHOTO"] = photoAsset();

    // Three cards 300 wide with gaps of 30 and margins of 60: 60 + 3 * 300 + 2 * 30 + 60 = 1080.
    layers.push_back(shape("Card 1", ShapeType::rectangle, {60, 880, 300, 180}, {1, 1, 1, 0.92f}, true));
    layers.push_back(shape("Card 2", ShapeType::rectangle, {390, 880, 300, 180}, {1, 1, 1, 0.92f}, true));
    layers.push_back(shape("Card 3", ShapeType::rectangle, {720, 880, 300, 180}, {1, 1, 1, 0.92f}, true));
    layers.push_back(shape("Dot 1", ShapeType::ellipse, {80, 60, 60, 60}, {0.95f, 0.3f, 0.3f, 1}));
    layers.push_back(shape("Dot 2", ShapeType::ellipse, {160, 60, 60, 60}, {0.3f, 0.7f, 0.4f, 1}));
    layers.push_back(shape("Star", ShapeType::star, {900, 40, 120, 120}, {1, 0.8f, 0.1f, 1}, true));
    layers.push_back(shape("Polygon", ShapeType::polygon, {780, 50, 100, 100}, {0.4f, 0.3f, 0.9f, 0.8f}));

    Layer group = baseLayer("Badge", {760, 1100, 260, 90});
    // The children are given in the same coordinates as the group, not relative to its corner: the
    // pill repeats the group's frame exactly. The group counts as one of the twenty layers and its
    // two children are extra.
    group.content = LayerList{shape("Badge Pill", ShapeType::rectangle, {760, 1100, 260, 90}, {0.1f, 0.1f, 0.2f, 1}),
                              text("Badge Text", "NEW", {790, 1115, 200, 60}, 44, FontWeight::bold)};
    layers.push_back(group);

    layers.push_back(shape("Rule", ShapeType::rectangle, {90, 1240, 900, 6}, {0.1f, 0.1f, 0.2f, 1}));
    layers.push_back(shape("Arrow", ShapeType::arrow, {900, 1260, 100, 60}, {0.1f, 0.1f, 0.2f, 1}));
    layers.push_back(shape("Line", ShapeType::line, {90, 140, 900, 4}, {0.1f, 0.1f, 0.2f, 0.6f}));

    layers.push_back(text("Eyebrow", "SPRING COLLECTION", {260, 66, 500, 50}, 30, FontWeight::semibold));
    // Each stat sits 20 px inside its card: card 1 starts at 60, 880 and measures 300x180, so the
    // text starts at 80, 900 and measures 260x140.
    layers.push_back(text("Stat 1", "42%\nfaster", {80, 900, 260, 140}, 48, FontWeight::bold));
    layers.push_back(text("Stat 2", "3x\nreach", {410, 900, 260, 140}, 48, FontWeight::bold));
    layers.push_back(text("Stat 3", "24/7\nsupport", {740, 900, 260, 140}, 48, FontWeight::bold));
    layers.push_back(text("Headline", "Designs that ship themselves", {90, 1080, 640, 150}, 60, FontWeight::heavy));
    layers.push_back(text("Footer", "corvane.example — try it free for 30 days", {90, 1262, 780, 50}, 28, FontWeight::regular));
    // Overlaps the photo and runs 20 px past the right edge (600 + 500 = 1100), so the document
    // also holds a layer that crosses the canvas border.
    Layer blended = shape("Glow", ShapeType::ellipse, {600, 300, 500, 500}, {1, 0.6f, 0.2f, 0.5f});
    blended.blendMode = BlendMode::screen;
    layers.push_back(blended);
    return contents;
}

} // namespace corvane::bench

#include "render/LayerCompositor.hpp"

#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"
#include "render/DesignEngine.hpp"
#include "render/DrawingEngine.hpp"
#include "render/ImageEngine.hpp"

#include "codecs/CairoHandles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace corvane {

DrawingEngine& layerDrawingEngine() {
    static DrawingEngine engine;
    return engine;
}

namespace {

// A layer's content image and the rectangle of it that maps onto the frame.
// For pictures the box is the whole extent (stretched to the frame); a text
// bitmap taller or wider than its frame and a flattened group keep their own
// scale, so their box is the frame's size and what lies outside is cut.
struct Picture {
    Image image;
    Rect box;
    // Corner radii in the box's units, applied at the frame's resolution.
    double radiusX = 0;
    double radiusY = 0;
};

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

Image bitmapImage(Bitmap bitmap) { return imageFromBitmap(std::move(bitmap), AlphaMode::premultiplied); }

std::optional<Picture> bitmapPicture(std::optional<Bitmap> bitmap) {
    if (!bitmap || bitmap->empty()) return std::nullopt;
    Image image = bitmapImage(std::move(*bitmap));
    return Picture{image, image.extent()};
}

struct Composition {
    const AssetImages& assets;
    const DesignEngine& design;
    ImageEngine& engine;
    double width;
    double height;

    Rect canvas() const { return Rect::fromXYWH(0, 0, width, height); }
    // A frame (top-left origin, y down) in the y-up working space.
    Rect frameRect(const LayerTransform& t) const { return Rect::fromXYWH(t.x, height - t.y - t.height, t.width, t.height); }
};

Image compositeList(const std::vector<Layer>& layers, const Image& background, Composition& comp);

// Reductions below this factor go through a Lanczos pass, as the affine
// placement samples bilinearly and would alias a photo shown small.
constexpr double kResampleBelow = 0.75;
// Scales this close to 1 are rounding (a bitmap of whole pixels in a frame).
constexpr double kUnitScaleSlack = 1e-6;

// The box of a picture resampled onto the frame's whole pixels, so that the
// placement after it moves pixels instead of blending the box's edges with
// what lies outside it.
Image resampledOntoFrame(const Image& image, const Rect& box, const LayerTransform& frame) {
    const int w = std::max(1, saturatingInt(std::round(frame.width)));
    const int h = std::max(1, saturatingInt(std::round(frame.height)));
    return lanczosResample(image, box, w, h);
}

std::optional<Picture> imagePicture(const ImageContent& content, const LayerTransform& frame, Composition& comp) {
    auto found = comp.assets.find(content.assetId);
    if (found == comp.assets.end()) return std::nullopt;
    const AssetImage& asset = found->second;
    const double ax = positiveFinite(asset.scaleX) ? asset.scaleX : 1;
    const double ay = positiveFinite(asset.scaleY) ? asset.scaleY : 1;
    Image image = asset.image;
    if (content.crop) {
        const CropRect& c = *content.crop;
        Rect r = Rect::fromXYWH(c.x * ax, c.y * ay, c.width * ax, c.height * ay);
        // In reduced pixels a crop's edges fall between pixels, and a box that
        // its pixels do not fill would fade the frame's edges; the edges move
        // to the nearest whole pixel instead (under a pixel of the frame).
        if (ax != 1 || ay != 1) r = Rect{std::round(r.minX), std::round(r.minY), std::round(r.maxX), std::round(r.maxY)};
        image = crop(image, r);
    }
    Rect box = image.extent();
    if (box.isEmpty() || box.isInfinite()) return std::nullopt;
    // The shown part in asset pixels, which the corner radius is measured in.
    const double shownW = box.width() / ax, shownH = box.height() / ay;
    // A photo shown much smaller than its pixels is reduced before its
    // pipeline, which then works on the pixels that are shown.
    const double fx = frame.width / box.width(), fy = frame.height / box.height();
    if (fx < kResampleBelow && fy < kResampleBelow) {
        image = resampledOntoFrame(image, box, frame);
        box = image.extent();
        if (box.isEmpty()) return std::nullopt;
    }
    const double px = box.width() / shownW, py = box.height() / shownH;  // pixels per asset pixel
    const Rect pixels = image.extent();
    if (!(content.adjustments == Adjustments{}))
        image = comp.engine.applyAdjustments(image, content.adjustments, std::sqrt(px * py));
    if (!(content.effects == ImageEffects{})) image = comp.engine.applyEffects(image, content.effects, std::sqrt(px * py));
    // A pipeline step that reaches beyond its input (a blur's fringe) must not
    // change what maps onto the frame.
    if (!(image.extent() == pixels)) image = crop(image, pixels);
    Picture picture{image, box};
    if (content.cornerRadius > 0) {
        const double r = std::min(std::min(shownW, shownH) / 2, content.cornerRadius);
        picture.radiusX = r * px;
        picture.radiusY = r * py;
    }
    return picture;
}

std::optional<Picture> textPicture(const TextContent& text, double frameWidth, double frameHeight,
                                   const DesignEngine& design) {
    std::optional<Bitmap> bitmap = design.drawTextLayer(text, frameWidth, frameHeight);
    if (!bitmap || bitmap->empty()) return std::nullopt;
    // The bitmap may be larger than the frame (it is whole pixels, and a text
    // that needs more room gets it). Its top-left part at the frame's size is
    // what the frame shows, at the text's own scale.
    double bw = bitmap->width, bh = bitmap->height;
    double w = std::min(frameWidth, bw), h = std::min(frameHeight, bh);
    Rect box = Rect::fromXYWH(0, bh - h, w, h);
    Image image = bitmapImage(std::move(*bitmap));
    if (!(box == image.extent())) image = crop(image, box);
    return Picture{image, box};
}

std::optional<Picture> groupPicture(const Layer& layer, const std::vector<Layer>& children, Composition& comp) {
    Image flat = compositeList(children, clearImage(), comp);
    Rect frame = comp.frameRect(layer.transform);
    flat = crop(flat, frame.intersected(comp.canvas()));
    if (flat.isEmpty()) return std::nullopt;
    // The frame, not the flattened pixels' extent, maps onto the frame: a
    // group reaching beyond the canvas or its children keeps its scale.
    return Picture{flat, frame};
}

// The frame-space rectangle (y down) the dabs of the strokes can touch: a
// drawing fills its whole frame's bitmap, mostly with nothing.
std::optional<Rect> strokeBounds(const std::vector<BrushStroke>& strokes) {
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const BrushStroke& stroke : strokes)
        for (const StrokePoint& p : stroke.points) {
            const double r = 0.5 * static_cast<double>(stroke.brushSize) * static_cast<double>(p.pressure);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(r)) continue;
            const double reach = std::abs(r) + 2;  // the rim's antialiasing
            minX = std::min(minX, p.x - reach);
            minY = std::min(minY, p.y - reach);
            maxX = std::max(maxX, p.x + reach);
            maxY = std::max(maxY, p.y + reach);
        }
    if (!(minX <= maxX) || !(minY <= maxY)) return std::nullopt;
    return Rect{minX, minY, maxX, maxY};
}

std::optional<Picture> drawingPicture(const std::vector<BrushStroke>& strokes, const LayerTransform& t) {
    std::optional<Picture> picture = bitmapPicture(layerDrawingEngine().renderStrokes(strokes, t.width, t.height));
    if (!picture) return picture;
    // Only the strokes' part carries pixels; the box still maps the whole
    // bitmap onto the frame.
    if (std::optional<Rect> bounds = strokeBounds(strokes)) {
        const double h = picture->box.height();
        const Rect used{std::floor(bounds->minX), std::floor(h - bounds->maxY), std::ceil(bounds->maxX), std::ceil(h - bounds->minY)};
        const Rect inside = used.intersected(picture->box);
        if (inside.isEmpty()) return std::nullopt;
        if (!(inside == picture->box)) picture->image = crop(picture->image, inside);
    }
    return picture;
}

std::optional<Picture> contentPicture(const Layer& layer, Composition& comp) {
    const LayerTransform& t = layer.transform;
    switch (layer.content.type()) {
    case LayerType::image: return imagePicture(std::get<ImageContent>(layer.content), t, comp);
    case LayerType::shape:
        return bitmapPicture(comp.design.drawShapeLayer(std::get<ShapeContent>(layer.content), t.width, t.height));
    case LayerType::text: return textPicture(std::get<TextContent>(layer.content), t.width, t.height, comp.design);
    case LayerType::drawing: return drawingPicture(std::get<DrawingContent>(layer.content).strokes, t);
    case LayerType::group: return groupPicture(layer, std::get<LayerList>(layer.content), comp);
    }
    return std::nullopt;
}

Image roundedRectMask(int w, int h, double rx, double ry);

// Rounding and the layer mask only scale a pixel's coverage, so they are
// applied to the placed layer with coverage images drawn at the frame's own
// resolution and carried by the frame's placement: a 12 MP photo shown small
// is not masked at its full size. The radius stays in the picture's pixels,
// so it is scaled with the picture.
Image applyFrameCoverage(Image placed, const Picture& picture, const Layer& layer, const AffineTransform& frameToCanvas) {
    const LayerTransform& t = layer.transform;
    if (picture.radiusX > 0 && picture.radiusY > 0) {
        const int w = std::max(1, saturatingInt(std::round(t.width))), h = std::max(1, saturatingInt(std::round(t.height)));
        const double rx = picture.radiusX * t.width / picture.box.width() * w / t.width;
        const double ry = picture.radiusY * t.height / picture.box.height() * h / t.height;
        Image mask = roundedRectMask(w, h, rx, ry);
        if (!mask.isEmpty()) {
            AffineTransform toCanvas = AffineTransform::scale(t.width / w, t.height / h).then(frameToCanvas);
            placed = sourceIn(placed, toCanvas.isIdentity() ? mask : affineTransform(mask, toCanvas));
        }
    }
    if (layer.mask && layer.mask->isEnabled) {
        std::optional<Bitmap> bitmap = layerDrawingEngine().renderStrokes(layer.mask->drawing.strokes, t.width, t.height);
        if (bitmap && !bitmap->empty()) {
            const double mw = bitmap->width, mh = bitmap->height;
            Image m = bitmapImage(std::move(*bitmap));
            if (layer.mask->isInverted) {
                // Inverting needs a value everywhere: undrawn (transparent)
                // parts become black first, so after the inversion they show
                // the layer and the drawn parts hide it.
                Image black = crop(constantColor(ColorValue{0, 0, 0, 1}), Rect::fromXYWH(0, 0, mw, mh));
                m = colorInvert(sourceOver(m, black));
            }
            AffineTransform toCanvas = AffineTransform::scale(t.width / mw, t.height / mh).then(frameToCanvas);
            placed = blendWithMask(placed, clearImage(), toCanvas.isIdentity() ? m : affineTransform(m, toCanvas));
        }
    }
    return placed;
}

const std::optional<LayerShadow>* layerShadow(const Layer& layer) {
    if (auto* image = std::get_if<ImageContent>(&layer.content)) return &image->shadow;
    if (auto* shape = std::get_if<ShapeContent>(&layer.content)) return &shape->shadow;
    return nullptr;
}

bool drawsShadow(const LayerShadow& s) {
    return s.opacity > 0 && (s.radius > 0 || s.offsetX != 0 || s.offsetY != 0);
}

// The layer's pixels rendered once over the part of the canvas its shadow
// can reach, so that the shadow and the layer read them instead of each
// computing the layer again (a photo's whole pipeline).
// Larger layers are left as recipes: holding them whole would cost more
// memory than computing them twice, once for the shadow's cells and once
// for the layer itself.
constexpr double kMaterializeShadowPixels = 4e6;

Image materializeForShadow(const Image& image, const LayerShadow& shadow, const Rect& canvas) {
    const Rect e = image.extent();
    if (e.isEmpty() || e.isInfinite()) return image;
    const double reach = 3 * std::max(0.0, shadow.radius) + 2;
    const Rect around{canvas.minX - reach - std::abs(shadow.offsetX), canvas.minY - reach - std::abs(shadow.offsetY),
                      canvas.maxX + reach + std::abs(shadow.offsetX), canvas.maxY + reach + std::abs(shadow.offsetY)};
    const Rect needed = e.intersected(around);
    if (needed.isEmpty()) return image;
    const PixelRect area = pixelsEnclosing(needed);
    if (static_cast<double>(area.width) * static_cast<double>(area.height) > kMaterializeShadowPixels) return image;
    return crop(imageFromTile(RenderContext().renderWorking(image, area)), e);
}

std::optional<Image> layerImage(const Layer& layer, Composition& comp) {
    const LayerTransform& t = layer.transform;
    if (!positiveFinite(t.width) || !positiveFinite(t.height) || !std::isfinite(t.x) || !std::isfinite(t.y))
        return std::nullopt;
    std::optional<Picture> picture = contentPicture(layer, comp);
    if (!picture || !positiveFinite(picture->box.width()) || !positiveFinite(picture->box.height()))
        return std::nullopt;
    Image image = picture->image;
    Rect box = picture->box;

    double sx = t.width / box.width(), sy = t.height / box.height();
    // Reduced a lot, or enlarged: the bilinear placement would alias the one
    // and fade the other's edges (it samples the clear outside of the box).
    const bool enlarged = sx > 1 + kUnitScaleSlack || sy > 1 + kUnitScaleSlack;
    if ((sx < kResampleBelow && sy < kResampleBelow) || enlarged) {
        image = resampledOntoFrame(image, box, t);
        box = image.extent();
        if (box.isEmpty()) return std::nullopt;
        sx = t.width / box.width();
        sy = t.height / box.height();
    }
    const double cx = t.width / 2, cy = t.height / 2;
    // Frame space (0, 0, w, h) onto the canvas: flips, rotation, placement.
    AffineTransform m;
    if (t.flipH || t.flipV) {
        m = m.then(AffineTransform::translation(-cx, -cy))
                .then(AffineTransform::scale(t.flipH ? -1 : 1, t.flipV ? -1 : 1))
                .then(AffineTransform::translation(cx, cy));
    }
    if (t.rotation != 0 && std::isfinite(t.rotation)) {
        m = m.then(AffineTransform::translation(-cx, -cy))
                .then(AffineTransform::rotation(t.rotation * std::numbers::pi / 180))
                .then(AffineTransform::translation(cx, cy));
    }
    m = m.then(AffineTransform::translation(t.x, comp.height - t.y - t.height));
    const AffineTransform toFrame =
        AffineTransform::translation(-box.minX, -box.minY).then(AffineTransform::scale(sx, sy));
    if (AffineTransform placement = toFrame.then(m); !placement.isIdentity()) image = affineTransform(image, placement);
    image = applyFrameCoverage(image, *picture, layer, m);

    if (const std::optional<LayerShadow>* shadow = layerShadow(layer); shadow && *shadow && drawsShadow(**shadow))
        image = compositeDropShadow(materializeForShadow(image, **shadow, comp.canvas()), **shadow, comp.canvas());

    if (layer.opacity < 1) {
        ColorMatrix fade;
        fade.a = {0, 0, 0, std::max(layer.opacity, 0.0f)};
        image = colorMatrix(image, fade);
    }
    return image;
}

std::vector<PlacedLayer> placedList(const std::vector<Layer>& layers, Composition& comp) {
    // Layers are drawn independently (text layouts, strokes, a photo's
    // rendering for its shadow), so they are drawn side by side.
    std::vector<std::optional<Image>> images(layers.size());
    ThreadPool::shared().parallelFor(layers.size(), [&](std::size_t i) {
        const Layer& layer = layers[i];
        if (layer.visible && layer.opacity > 0) images[i] = layerImage(layer, comp);
    });
    std::vector<PlacedLayer> placed;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (images[i]) placed.push_back({i, {layers[i].blendMode, *images[i]}});
    return placed;
}

Image compositeList(const std::vector<Layer>& layers, const Image& background, Composition& comp) {
    std::vector<StackedLayer> stack;
    for (PlacedLayer& p : placedList(layers, comp)) stack.push_back(std::move(p.stacked));
    return stackLayers(background, stack);
}

// An opaque white rounded rectangle of w x h pixels drawn with Cairo, as a
// premultiplied bitmap of the part (originX, originY, tw, th), top-down rows
// in Cairo's own (top-left) coordinates.
std::optional<Bitmap> roundedRectTile(int w, int h, double rx, double ry, int originX, int originY, int tw, int th) {
    const CairoSurface tile = makeImageSurface(CAIRO_FORMAT_ARGB32, tw, th);
    if (!tile) return std::nullopt;
    cairo_surface_t* surface = tile.get();
    CairoContext context(cairo_create(surface));
    cairo_t* cr = context.get();
    cairo_translate(cr, -originX, -originY);
    cairo_new_sub_path(cr);
    auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + std::numbers::pi / 2);
        cairo_restore(cr);
    };
    corner(w - rx, ry, -std::numbers::pi / 2);
    corner(w - rx, h - ry, 0);
    corner(rx, h - ry, std::numbers::pi / 2);
    corner(rx, ry, std::numbers::pi);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    context.reset();
    cairo_surface_flush(surface);
    Bitmap bitmap(tw, th);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // White at coverage c is (c, c, c, c) in every channel order.
    for (int y = 0; y < th; ++y)
        std::copy_n(data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(tw) * 4, bitmap.row(y));
    return bitmap;
}

// White coverage of a w x h rectangle with elliptical corners of radii rx, ry
// (at most half the sides), at (0, 0); empty when it cannot be drawn. Only
// the four corners are drawn: the cross between them is opaque, and corner
// tiles of k x k pixels cover every pixel the arcs touch.
Image roundedRectMask(int w, int h, double rx, double ry) {
    if (w <= 0 || h <= 0 || !(rx > 0) || !(ry > 0)) return Image();
    rx = std::min(rx, w / 2.0);
    ry = std::min(ry, h / 2.0);
    const int kx = saturatingInt(std::ceil(rx)), ky = saturatingInt(std::ceil(ry));
    Image mask;
    auto tile = [&](int x, int yTop, int tw, int th) -> bool {
        std::optional<Bitmap> b = roundedRectTile(w, h, rx, ry, x, yTop, tw, th);
        if (!b) return false;
        // Cairo rows run down from the top; the working space runs up.
        Image piece = bitmapImage(std::move(*b)).translated(x, h - yTop - th);
        mask = mask.isEmpty() ? piece : sourceOver(piece, mask);
        return true;
    };
    if (2 * static_cast<std::int64_t>(kx) >= w || 2 * static_cast<std::int64_t>(ky) >= h) {
        if (!tile(0, 0, w, h)) return Image();
        return mask;
    }
    if (!tile(0, 0, kx, ky) || !tile(w - kx, 0, kx, ky) || !tile(0, h - ky, kx, ky) || !tile(w - kx, h - ky, kx, ky))
        return Image();
    Image white = constantColor(ColorValue{1, 1, 1, 1});
    mask = sourceOver(crop(white, Rect::fromXYWH(kx, 0, w - 2 * kx, h)), mask);
    return sourceOver(crop(white, Rect::fromXYWH(0, ky, w, h - 2 * ky)), mask);
}

} // namespace

Image compositeLayers(const std::vector<Layer>& layers, const Image& background, const AssetImages& assets,
                      const DesignEngine& designEngine, ImageEngine& imageEngine, double canvasWidth,
                      double canvasHeight) {
    Composition comp{assets, designEngine, imageEngine, canvasWidth, canvasHeight};
    return compositeList(layers, background, comp);
}

std::vector<PlacedLayer> placeLayers(const std::vector<Layer>& layers, const AssetImages& assets,
                                     const DesignEngine& designEngine, ImageEngine& imageEngine, double canvasWidth,
                                     double canvasHeight) {
    Composition comp{assets, designEngine, imageEngine, canvasWidth, canvasHeight};
    return placedList(layers, comp);
}

namespace {

void collectDisplayScales(const std::vector<Layer>& layers, const std::map<std::string, std::pair<double, double>>& sizes,
                          std::map<std::string, double>& scales) {
    for (const Layer& layer : layers) {
        if (!layer.visible || !(layer.opacity > 0)) continue;
        if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            collectDisplayScales(*children, sizes, scales);
            continue;
        }
        const auto* content = std::get_if<ImageContent>(&layer.content);
        if (!content) continue;
        auto size = sizes.find(content->assetId);
        if (size == sizes.end()) continue;
        double w = size->second.first, h = size->second.second;
        if (content->crop) w = content->crop->width, h = content->crop->height;
        const LayerTransform& t = layer.transform;
        if (!positiveFinite(w) || !positiveFinite(h) || !positiveFinite(t.width) || !positiveFinite(t.height)) continue;
        double& scale = scales.try_emplace(content->assetId, 0.0).first->second;
        scale = std::max({scale, t.width / w, t.height / h});
    }
}

} // namespace

std::map<std::string, double> assetDisplayScales(const std::vector<Layer>& layers,
                                                 const std::map<std::string, std::pair<double, double>>& assetSizes) {
    std::map<std::string, double> scales;
    collectDisplayScales(layers, assetSizes, scales);
    return scales;
}

Image roundImageCorners(const Image& image, double radius) {
    Rect e = image.extent();
    if (e.isInfinite() || !(e.width() > 0) || !(e.height() > 0) || !(radius > 0)) return image;
    const int w = saturatingInt(e.width()), h = saturatingInt(e.height());
    if (w <= 0 || h <= 0) return image;
    const double r = std::min(std::min(e.width(), e.height()) / 2, radius);
    Image mask = roundedRectMask(w, h, r, r);
    if (mask.isEmpty()) return image;
    return crop(sourceIn(image, mask.translated(e.minX, e.minY)), e);
}

Image compositeDropShadow(const Image& image, const LayerShadow& shadow, const Rect& clip) {
    ColorValue color = shadow.color.value_or(ColorValue{0, 0, 0, 1});
    // The shadow colour is sRGB like every stored colour; the working space is
    // linear light.
    const std::array<float, 4> linear{srgbToLinear(color.r), srgbToLinear(color.g), srgbToLinear(color.b),
                                      static_cast<float>(color.a * shadow.opacity)};
    // The shadow is asked for inside the clip, moved back by its offset.
    const Rect wanted = clip.offsetBy(-shadow.offsetX, shadow.offsetY);
    Image s = clip.isInfinite() || !std::isfinite(shadow.offsetX) || !std::isfinite(shadow.offsetY)
                  ? blurredSilhouette(image, linear, shadow.radius)
                  : blurredSilhouetteGathered(image, linear, shadow.radius, pixelsEnclosing(wanted));
    s = crop(s.translated(shadow.offsetX, -shadow.offsetY), clip);
    return sourceOver(image, s);
}

Image blendOver(BlendMode mode, const Image& layer, const Image& background) {
    if (mode == BlendMode::normal) return sourceOver(layer, background);
    return blend(mode, layer, background);
}

} // namespace corvane

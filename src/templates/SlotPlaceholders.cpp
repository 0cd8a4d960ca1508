// Placeholder pictures for empty image slots, so a template preview shows
// where pictures go. The drawing is described bottom-up (y growing upward);
// one transform at the start of each bitmap turns that into Cairo's top-down
// rows, and every coordinate below is in the bottom-up form.
#include "base/Numeric.hpp"
#include "base/Unicode.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/Canvas.hpp"
#include "render/DesignEngineSupport.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvane::TemplateInstantiator {

// Glyphs drawn into the G x G box with left edge x and bottom edge y, in the
// context's current colour and line width.
void drawPhotoGlyph(cairo_t* cr, double x, double y, double size);
void drawScreenGlyph(cairo_t* cr, double x, double y, double size);

namespace {

constexpr std::array<std::string_view, 7> kScreenshotWords{"screenshot", "screen", "window", "app",
                                                           "ui",         "capture", "dashboard"};

const ColorValue kFallbackColor{0.62f, 0.65f, 0.70f, 1};

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    if (!(r > 0)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    cairo_arc(cr, x + w - r, y + r, r, -quarter, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, quarter);
    cairo_arc(cr, x + r, y + h - r, r, quarter, 2 * quarter);
    cairo_arc(cr, x + r, y + r, r, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

void circleIn(cairo_t* cr, double x, double y, double diameter) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + diameter / 2, y + diameter / 2, diameter / 2, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

// Rectangle intersection of two stored frames (rotation ignored); frames
// that only touch, or have no area, do not meet.
bool framesMeet(const LayerTransform& a, const LayerTransform& b) {
    auto span = [](double origin, double size) {
        return size < 0 ? std::pair{origin + size, origin} : std::pair{origin, origin + size};
    };
    const auto [ax0, ax1] = span(a.x, a.width);
    const auto [ay0, ay1] = span(a.y, a.height);
    const auto [bx0, bx1] = span(b.x, b.width);
    const auto [by0, by1] = span(b.y, b.height);
    return std::max(ax0, bx0) < std::min(ax1, bx1) && std::max(ay0, by0) < std::min(ay1, by1);
}

// Pixels a side of a placeholder: halves away from zero, at least 1;
// not-a-number counts as 1 and huge values saturate (and then fail the limits).
std::int64_t placeholderSide(double size) { return std::max<std::int64_t>(saturatingInt64(std::round(size)), 1); }

// Frame sides as the placeholder sees them: anything not a finite size of at
// least one pixel counts as 1.
double slotSide(double size) { return std::isfinite(size) && size > 1 ? size : 1; }

// Where the glyph's box (left, bottom; bottom-up) goes: the centre when no
// text lies over it, else the free spot of a grid nearest the centre;
// none when text covers every spot.
std::optional<std::pair<double, double>> glyphPlace(double W, double H, double glyph,
                                                    const std::vector<PlaceholderClearArea>& keepClear) {
    const double margin = 0.15 * glyph;
    const auto clear = [&](double x, double y) {
        for (const PlaceholderClearArea& area : keepClear) {
            const double bottom = H - (area.y + area.height);  // the area bottom-up
            if (x - margin < area.x + area.width && area.x < x + glyph + margin && y - margin < bottom + area.height &&
                bottom < y + glyph + margin)
                return false;
        }
        return true;
    };
    const double cx = (W - glyph) / 2, cy = (H - glyph) / 2;
    if (clear(cx, cy)) return std::pair{cx, cy};
    constexpr int steps = 8;
    std::optional<std::pair<double, double>> best;
    double bestDistance = 0;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const double x = margin + (W - glyph - 2 * margin) * i / steps;
            const double y = margin + (H - glyph - 2 * margin) * j / steps;
            if (x < 0 || y < 0 || !clear(x, y)) continue;
            const double d = std::hypot(x - cx, y - cy);
            if (!best || d < bestDistance) {
                best = std::pair{x, y};
                bestDistance = d;
            }
        }
    return best;
}

} // namespace

bool isScreenshotSlotName(std::string_view name) {
    const std::string lower = lowercased(name);
    return std::any_of(kScreenshotWords.begin(), kScreenshotWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

ColorValue backdropColor(std::size_t index, const std::vector<Layer>& layers, const ColorValue& fallback) {
    if (index >= layers.size()) return fallback;
    const LayerTransform& slot = layers[index].transform;
    for (std::size_t j = index; j-- > 0;) {
        const auto* shape = std::get_if<ShapeContent>(&layers[j].content);
        if (!shape || !framesMeet(layers[j].transform, slot)) continue;
        if (shape->fillGradient && !shape->fillGradient->stops.empty()) {
            const auto& stops = shape->fillGradient->stops;
            double r = 0, g = 0, b = 0;
            for (const auto& stop : stops) {
                r += stop.color.r;
                g += stop.color.g;
                b += stop.color.b;
            }
            const double n = static_cast<double>(stops.size());
            return ColorValue{static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n), 1};
        }
        if (shape->fillColor && shape->fillColor->a > 0.9f) return *shape->fillColor;
    }
    return fallback;
}

void drawPhotoGlyph(cairo_t* cr, double x, double y, double g) {
    roundedRectPath(cr, x, y, g, g, 0.12 * g);
    cairo_stroke(cr);
    // The sun.
    circleIn(cr, x + 0.22 * g, y + g - 0.34 * g, 0.15 * g);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // The mountains, kept inside the frame's rounded corners.
    cairo_save(cr);
    roundedRectPath(cr, x + 0.05 * g, y + 0.05 * g, g - 0.10 * g, g - 0.10 * g, 0.12 * g);
    cairo_clip(cr);
    const std::array<std::pair<double, double>, 7> points{{{0, 0.10},
                                                           {0.34, 0.52},
                                                           {0.52, 0.34},
                                                           {0.78, 0.66},
                                                           {1, 0.30},
                                                           {1, 0},
                                                           {0, 0}}};
    cairo_new_path(cr);
    cairo_move_to(cr, x + points[0].first * g, y + points[0].second * g);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, x + points[i].first * g, y + points[i].second * g);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawScreenGlyph(cairo_t* cr, double x, double y, double g) {
    roundedRectPath(cr, x, y, g, g, 0.10 * g);
    cairo_stroke(cr);
    // The title bar and its three window dots.
    const double bar = y + g - 0.26 * g;
    cairo_move_to(cr, x, bar);
    cairo_line_to(cr, x + g, bar);
    cairo_stroke(cr);
    const double d = 0.075 * g;
    const double bottom = bar + (y + g - bar) / 2 - d / 2;
    for (double left : {0.12, 0.25, 0.38}) circleIn(cr, x + left * g, bottom, d);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

std::optional<Image> drawSlotPlaceholder(bool screen, double width, double height, double cornerRadius, float red,
                                         float green, float blue, const std::vector<PlaceholderClearArea>& keepClear) {
    const std::int64_t pixelsWide = placeholderSide(width), pixelsHigh = placeholderSide(height);
    // A frame past the canvas limits would need a bitmap of up to gigabytes.
    if (!withinCanvasLimits(pixelsWide, pixelsHigh)) return std::nullopt;
    auto canvas = CairoCanvas::make(pixelsWide, pixelsHigh);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    const double W = static_cast<double>(pixelsWide), H = static_cast<double>(pixelsHigh);
    cairo_translate(cr, 0, H);
    cairo_scale(cr, 1, -1);

    const bool dark = relativeLuminance(red, green, blue) < 0.5;
    const float target = dark ? 1.0f : 0.0f;
    auto mix = [&](float k) {
        return ColorValue{red + (target - red) * k, green + (target - green) * k, blue + (target - blue) * k, 1};
    };

    const double shorter = std::min(W, H);
    const double radius = std::min(shorter / 2, cornerRadius);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    roundedRectPath(cr, 0, 0, W, H, radius);
    setSourceColor(cr, mix(dark ? 0.13f : 0.085f));
    cairo_fill(cr);

    const double border = std::max(0.006 * shorter, 1.0);
    const double innerW = W - 4 * border, innerH = H - 4 * border;
    if (innerW > 0 && innerH > 0) {
        roundedRectPath(cr, 2 * border, 2 * border, innerW, innerH, std::max(radius - 2 * border, 0.0));
        setSourceColor(cr, mix(dark ? 0.28f : 0.26f));
        cairo_set_line_width(cr, border);
        cairo_stroke(cr);
    }

    const double glyph = std::min(0.26 * shorter, shorter / 2);
    if (glyph > 6) {
        setSourceColor(cr, mix(dark ? 0.42f : 0.44f));
        cairo_set_line_width(cr, std::max(0.055 * glyph, 1.0));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (const std::optional<std::pair<double, double>> at = glyphPlace(W, H, glyph, keepClear)) {
            if (screen)
                drawScreenGlyph(cr, at->first, at->second, glyph);
            else
                drawPhotoGlyph(cr, at->first, at->second, glyph);
        }
    }
    cairo_surface_flush(canvas->surface());
    return imageFromBitmap(canvas->snapshot(), AlphaMode::premultiplied);
}

PlaceholderFill fillPlaceholders(const Template& templ) {
    PlaceholderFill out;
    out.layers = templ.layers;
    for (std::size_t i = 0; i < out.layers.size(); ++i) {
        Layer& layer = out.layers[i];
        auto* image = std::get_if<ImageContent>(&layer.content);
        if (layer.slotRole != TemplateSlotRole::image || !image || !image->assetId.empty()) continue;
        const std::string id = "slot-placeholder-" + std::to_string(i);
        image->assetId = id;
        const ColorValue behind = backdropColor(i, templ.layers, templ.canvas.backgroundColor);
        const double w = slotSide(layer.transform.width), h = slotSide(layer.transform.height);
        // Text drawn over the slot keeps the glyph away from it.
        std::vector<PlaceholderClearArea> keepClear;
        for (std::size_t j = i + 1; j < out.layers.size(); ++j) {
            const Layer& above = out.layers[j];
            if (!above.visible || !std::holds_alternative<TextContent>(above.content)) continue;
            if (!framesMeet(above.transform, layer.transform)) continue;
            keepClear.push_back({above.transform.x - layer.transform.x, above.transform.y - layer.transform.y, above.transform.width, above.transform.height});
        }
        auto picture = drawSlotPlaceholder(isScreenshotSlotName(layer.name), w, h, image->cornerRadius, behind.r,
                                           behind.g, behind.b, keepClear);
        // The flat fallback is a constant colour cut to the frame: it allocates nothing.
        out.pictures[id] = picture ? *picture : constantColor(kFallbackColor).cropped(Rect::fromXYWH(0, 0, w, h));
    }
    return out;
}

} // namespace corvane::TemplateInstantiator

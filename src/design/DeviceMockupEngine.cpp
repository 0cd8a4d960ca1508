/*
 * Draws a device with Cairo, scaling its parts from the frame's screen rectangle, bezel and canvas
 * size, and stacks the results around a screenshot layer. renderMockup starts bodyImage and
 * overlayImage side by side, and each opens its own canvas and goes through drawBody, which picks
 * a routine by category. Within a routine the painting order does the hiding: later shapes cover
 * the inner ends of earlier ones, and the camera goes on after the screen. The pen carries the
 * Cairo context, the shadow switch and the optional outline list through the calls, so both
 * pictures share one geometry and line up when stacked.
 */
#include "design/DeviceMockupEngine.hpp"

#include "base/Uuid.hpp"
#include "codecs/CairoHandles.hpp"
#include "design/CairoShadow.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"
#include "render/DesignEngineSupport.hpp"
#include "render/ExportVariant.hpp"
#include "render/GradientBackground.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// "c + k": red, green and blue moved by k and kept inside 0...1, alpha kept.
ColorValue shifted(const ColorValue& c, double k) {
    // With k = 0 this is a plain clamp, which the fill, stroke and gradient helpers use before
    // handing a colour to Cairo. A channel of 0.1 moved by -0.18 stops at 0.
    const float d = static_cast<float>(k);
    return {clamp01(c.r + d), clamp01(c.g + d), clamp01(c.b + d), clamp01(c.a)};
}

ColorValue rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

// A negative `by` shrinks the rectangle, which is how the inner bezel and the punch hole's lens
// are made. The size changes by twice `by` because the origin has moved by it once.
PathRect grown(const PathRect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

VectorPath rounded(const PathRect& r, double radius) {
    VectorPath path;
    if (radius > 0) path.addRoundedRect(r, radius);
    else path.addRect(r);
    return path;
}

// Takes the diameter, not the radius, and centres the circle on the given point.
VectorPath circle(double cx, double cy, double diameter) {
    VectorPath path;
    path.addEllipseInRect({cx - diameter / 2, cy - diameter / 2, diameter, diameter});
    return path;
}

// Cairo keeps its current path and fill rule between calls, so both are set afresh here and the
// result does not depend on what was drawn before.
void fillPath(cairo_t* cr, const VectorPath& path, const ColorValue& color) {
    cairo_new_path(cr);
    appendPath(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    setSourceColor(cr, shifted(color, 0));
    cairo_fill(cr);
}

// Cairo centres a stroke on its path, so half of `width` falls on each side of the outline.
void strokePath(cairo_t* cr, const VectorPath& path, const ColorValue& color, double width) {
    cairo_new_path(cr);
    appendPath(cr, path);
    setSourceColor(cr, shifted(color, 0));
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A Cairo clip can only be narrowed until the state is restored, so callers wrap this in
// cairo_save and cairo_restore. The even-odd rule is there for ring-shaped clips made of two
// nested outlines.
void clipTo(cairo_t* cr, const VectorPath& path, cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING) {
    cairo_new_path(cr);
    appendPath(cr, path);
    cairo_set_fill_rule(cr, rule);
    cairo_clip(cr);
}

// Paints a linear gradient between two points over `area`, under the clip.
void paintGradient(cairo_t* cr, double x0, double y0, double x1, double y1,
                   const std::vector<std::pair<double, ColorValue>>& stops, const PathRect& area) {
    // Cairo pads gradients by default: beyond either point the nearest end colour continues. A
    // gradient shorter than `area` therefore still paints all of it, which the phone's rim
    // highlight depends on.
    const CairoPattern gradient(cairo_pattern_create_linear(x0, y0, x1, y1));
    for (const auto& [at, color] : stops) {
        const ColorValue c = shifted(color, 0);
        cairo_pattern_add_color_stop_rgba(gradient.get(), at, c.r, c.g, c.b, c.a);
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_set_source(cr, gradient.get());
    cairo_fill(cr);
}

void verticalBodyGradient(cairo_t* cr, const VectorPath& path, const ColorValue& c, const PathRect& rect) {
    cairo_save(cr);
    clipTo(cr, path);
    paintGradient(cr, 0, rect.y, 0, rect.y + rect.height, {{0, shifted(c, 0.06)}, {1, shifted(c, -0.05)}}, rect);
    cairo_restore(cr);
}

void castShadow(const MockupPen& pen, const VectorPath& path, double blur, double down, float opacity) {
    paintShadow(pen.cr, path, {blur, 0, down, rgb(0, 0, 0, opacity)});
}

// The mac category covers two shapes, told apart by a lower-case "imac" in the id. drawBody and
// overlayImage both ask here, so a device drawn without a notch does not get one in the overlay.
bool isIMac(const DeviceFrame& frame) { return frame.id.find("imac") != std::string::npos; }

// The comparisons are negated so that a NaN size is refused along with sizes below 1. Fractions
// are cut off: a width of 1290.7 gives 1290 pixels.
std::optional<CairoCanvas> frameCanvas(const DeviceFrame& frame) {
    if (!(frame.frameSize.width >= 1) || !(frame.frameSize.height >= 1)) return std::nullopt;
    return CairoCanvas::make(static_cast<std::int64_t>(frame.frameSize.width),
                             static_cast<std::int64_t>(frame.frameSize.height));
}

std::string shortId() { return makeUuid().substr(0, 8); }

// The file name is built from the id, so distinct ids give distinct file names.
AssetReference newAsset(const std::string& id, const std::string& originalName, double width, double height) {
    AssetReference asset;
    asset.id = id;
    asset.filename = id + ".png";
    asset.originalName = originalName;
    asset.size = {width, height};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = 0;
    return asset;
}

// The layer sits at the canvas origin at full size. Body and overlay are both placed this way, so
// the hole in the overlay falls exactly on the screen of the body.
Layer lockedLayer(const std::string& name, const std::string& assetId, double width, double height) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = name;
    layer.visible = true;
    layer.locked = true;
    layer.opacity = 1;
    layer.blendMode = BlendMode::normal;
    layer.transform = LayerTransform{0, 0, width, height, 0, false, false};
    ImageContent content;
    content.assetId = assetId;
    layer.content = content;
    return layer;
}

// The picture a screenshot layer shows: its crop applied and moved to the
// origin, or the whole picture when the crop leaves nothing.
Image shownPicture(const Image& picture, const std::optional<CropRect>& crop) {
    // With no crop the same picture goes back untouched, which lets renderMockup see that nothing
    // changed.
    if (!crop) return picture;
    // The function needs its namespace here because the parameter `crop` hides it.
    const Image cut = corvane::crop(picture, Rect::fromXYWH(crop->x, crop->y, crop->width, crop->height));
    const Rect e = cut.extent();
    if (e.isEmpty() || e.isInfinite()) return picture;
    return cut.translated(-e.minX, -e.minY);
}

} // namespace

// Shadow blur and offset follow the height of `rect`: a height of 1000 gives a blur of 30 and a
// drop of 12. The shadow is painted first and the solid colour covers the part of it inside the
// outline. Without shadows the gradient alone fills the shape.
void DeviceMockupEngine::fillBody(const MockupPen& pen, const VectorPath& path, const ColorValue& color,
                                  const PathRect& rect) {
    cairo_save(pen.cr);
    if (pen.bodyShadow) {
        castShadow(pen, path, 0.03 * rect.height, 0.012 * rect.height, 0.32f);
        fillPath(pen.cr, path, color);
    }
    verticalBodyGradient(pen.cr, path, color, rect);
    cairo_restore(pen.cr);
}

// The dark fill is what shows until a screenshot lies on top. Its edge line is 0.25% of the width
// but at least 2 pixels, so the minimum holds up to a width of 800, and 1600 gives 4.
void DeviceMockupEngine::drawScreen(const MockupPen& pen, const PathRect& rect, double radius) {
    const VectorPath screen = rounded(rect, radius);
    pen.note("screen", screen);
    fillPath(pen.cr, screen, rgb(0.06f, 0.06f, 0.07f));
    strokePath(pen.cr, screen, rgb(0, 0, 0, 0.55f), std::max(0.0025 * rect.width, 2.0));
}

VectorPath DeviceMockupEngine::continuousRoundedRect(const PathRect& rect, double radius, double exponent) {
    VectorPath path;
    // Half the shorter side is the most two neighbouring corners can share without crossing. A
    // radius of half a pixel or less, negative ones included, gives a plain rectangle.
    const double r = std::min(std::min(rect.width, rect.height) / 2, radius);
    if (!(r > 0.5)) {
        path.addRect(rect);
        return path;
    }
    std::array<std::pair<double, double>, 21> unit;
    for (int j = 0; j <= 20; ++j) {
        const double theta = (j / 20.0) * std::numbers::pi / 2;
        // Each entry holds the distances from the corner's two sides as fractions of r, running
        // from (0, 1) to (1, 0). Halfway, with exponent 2.5, both are about 0.24, where a circle
        // would give 0.29, so the corner is fuller than an arc. The max with 0 matters because pow
        // of a slightly negative cosine with a fractional exponent would be NaN.
        unit[static_cast<std::size_t>(j)] = {1 - std::pow(std::max(std::cos(theta), 0.0), 2 / exponent),
                                             1 - std::pow(std::max(std::sin(theta), 0.0), 2 / exponent)};
    }
    const double left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    path.moveTo(left, top + r);
    // The outline runs clockwise from the left edge. Corners are entered alternately from a
    // vertical and a horizontal side, so the table is read forwards, backwards, forwards,
    // backwards. The straight sides come from the line joining one corner's last point to the next
    // corner's first.
    for (int j = 0; j <= 20; ++j) path.lineTo(left + r * unit[j].first, top + r * unit[j].second);
    for (int j = 20; j >= 0; --j) path.lineTo(right - r * unit[j].first, top + r * unit[j].second);
    for (int j = 0; j <= 20; ++j) path.lineTo(right - r * unit[j].first, bottom - r * unit[j].second);
    for (int j = 20; j >= 0; --j) path.lineTo(left + r * unit[j].first, bottom - r * unit[j].second);
    path.closeSubpath();
    return path;
}

void DeviceMockupEngine::drawMacBook(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const double W = frame.frameSize.width, H = frame.frameSize.height;
    const ColorValue& c = frame.frameColor;

    // The lid is near-black whatever the body colour.
    const PathRect lid = grown(s, frame.bezelWidth);
    // The lid's corner radius comes from the screen width, not from the screen's own corner
    // radius.
    const VectorPath lidPath = rounded(lid, 0.015 * s.width);
    pen.note("lid", lidPath);
    fillBody(pen, lidPath, rgb(0.1f, 0.1f, 0.11f), lid);

    const double lidBottom = lid.y + lid.height;
    // Leaves the same gap under the base as above the lid. With H = 1000, the lid from 50 to 900
    // and a screen 800 high, the base is 1000 - 900 - 50 = 50 high. The floor of 4.5% of the
    // screen height, here 36, takes over when the canvas leaves less.
    const double baseHeight = std::max(H - lidBottom - lid.y, 0.045 * s.height);
    const PathRect base{0.005 * W, lidBottom, 0.99 * W, baseHeight};
    const VectorPath basePath = rounded(base, 0.45 * baseHeight);
    pen.note("base", basePath);
    fillBody(pen, basePath, c, base);

    // The opening hangs from the base's top edge at its centre and is a darker shade of the body
    // colour, so it has to follow the base.
    const double cutWidth = 0.1 * s.width, cutHeight = 0.4 * baseHeight;
    const PathRect cut{base.midX() - cutWidth / 2, base.y, cutWidth, cutHeight};
    const VectorPath cutPath = rounded(cut, cutHeight / 2);
    pen.note("opening", cutPath);
    fillPath(pen.cr, cutPath, shifted(c, -0.08));

    // The notch lies within the screen's area, so it comes after the screen fill.
    drawScreen(pen, s, frame.screenCornerRadius);
    drawNotch(pen, s);
}

void DeviceMockupEngine::drawIMac(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const double b = frame.bezelWidth, H = frame.frameSize.height;
    const ColorValue& c = frame.frameColor;

    // Bezel above and beside the screen, a chin below it.
    const PathRect head{s.x - b, s.y - b, s.width + 2 * b, s.height + b + 0.15 * s.height};
    // The head is one shape behind the screen: bezel on three sides and 15% of the screen height
    // below it.
    const VectorPath headPath = rounded(head, 0.012 * s.width);
    pen.note("head", headPath);
    fillBody(pen, headPath, c, head);

    const double headBottom = head.y + head.height;
    const double neckWidth = 0.055 * s.width;
    // The neck takes the height left under the head less 7.5% of the screen height, and at least
    // 10 pixels. For a screen 1000 high, H = 1500 and a head ending at 1250, it is 175 high. The
    // foot adds 22, which leaves 53 free below.
    const PathRect neck{head.midX() - neckWidth / 2, headBottom, neckWidth,
                        std::max(H - headBottom - 0.075 * s.height, 10.0)};
    const VectorPath neckPath = rounded(neck, 0);
    pen.note("neck", neckPath);
    // Neck and foot bypass fillBody, so the head alone casts a shadow. The flat, darker neck sets
    // it back from the head and foot.
    fillPath(pen.cr, neckPath, shifted(c, -0.1));

    const double footWidth = 0.24 * s.width, footHeight = 0.022 * s.height;
    const PathRect foot{head.midX() - footWidth / 2, neck.y + neck.height, footWidth, footHeight};
    const VectorPath footPath = rounded(foot, footHeight / 2);
    pen.note("foot", footPath);
    verticalBodyGradient(pen.cr, footPath, c, foot);

    drawScreen(pen, s, frame.screenCornerRadius);
}

// Draws a tab flush with the screen's top edge, square above and rounded below. It runs once as
// part of the body and again in the overlay, where erasing the screen has removed it.
void DeviceMockupEngine::drawNotch(const MockupPen& pen, const PathRect& s) {
    const double nw = 0.115 * s.width, nh = 0.033 * s.height, k = 0.35 * nh;
    const double left = s.midX() - nw / 2, right = left + nw, top = s.y, bottom = s.y + nh;
    const double kk = 0.5522847498307936 * k;  // cubic form of a quarter circle
    VectorPath notch;
    notch.moveTo(left, top);
    notch.lineTo(right, top);
    notch.lineTo(right, bottom - k);
    // The control points lie kk past each arc end towards the corner. For a screen 1000 high the
    // notch is 33 deep, k is 11.55 and kk about 6.38.
    notch.curveTo(right, bottom - k + kk, right - k + kk, bottom, right - k, bottom);
    notch.lineTo(left + k, bottom);
    notch.curveTo(left + k - kk, bottom, left, bottom - k + kk, left, bottom - k);
    notch.closeSubpath();
    pen.note("notch", notch);
    fillPath(pen.cr, notch, rgb(0.04f, 0.04f, 0.05f));

    // The lens centre works out at 0.33 + 0.3 * 0.34 = 0.432 of the notch depth, a little above
    // its middle.
    const double d = 0.34 * nh;
    const VectorPath lens = circle(s.midX(), s.y + 0.33 * nh + 0.3 * d, d);
    pen.note("notch lens", lens);
    fillPath(pen.cr, lens, rgb(0.12f, 0.12f, 0.15f));
}

// Paints from back to front: buttons, shadow and body, inner bezel, rim highlight, screen, camera.
// Each step relies on the next to cover its inner part, so the order cannot be changed freely.
void DeviceMockupEngine::drawPhone(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const double b = frame.bezelWidth, rS = frame.screenCornerRadius;
    const ColorValue& c = frame.frameColor;
    const bool android = frame.category == DeviceCategory::android;
    // Scales the body gradient down for android, so its top is lightened by 0.066 instead of 0.11.
    const double m = android ? 0.6 : 1.0;

    const PathRect g = grown(s, b);
    // The body lies b outside the screen, so its radius is larger by b as well, which keeps the
    // rim about even round the corners.
    const VectorPath body = continuousRoundedRect(g, b + rS);
    pen.note("body", body);

    // Buttons first: the body then covers all of each but a sliver.
    const double f = std::max(0.013 * s.width, 4.0);
    // `top` and `height` are fractions of the body height, counted from the body's top. On a body
    // 2000 high, 0.24 and 0.052 put a button 480 down and make it 104 high.
    struct Button {
        bool left;
        double top, height;
    };
    const std::vector<Button> buttons =
        android ? std::vector<Button>{{false, 0.245, 0.062}, {false, 0.33, 0.105}}
                : std::vector<Button>{{true, 0.175, 0.028}, {true, 0.24, 0.052}, {true, 0.308, 0.052},
                                      {false, 0.268, 0.088}};
    for (const Button& button : buttons) {
        // Each button reaches one pixel under the body, so no gap opens at the seam, and stands
        // out by f - 1. With f = 13 and the body starting at x = 50, a left button spans 38 to 51.
        const PathRect r{button.left ? g.x - f + 1 : g.x + g.width - 1, g.y + button.top * g.height, f,
                         button.height * g.height};
        const VectorPath path = rounded(r, f / 2.5);
        pen.note(button.left ? "left button" : "right button", path);
        cairo_save(pen.cr);
        clipTo(pen.cr, path);
        paintGradient(pen.cr, r.x, 0, r.x + r.width, 0, {{0, shifted(c, -0.02)}, {1, shifted(c, -0.16)}}, r);
        cairo_restore(pen.cr);
    }

    // Unlike fillBody, the shadow here scales with the screen width, so a taller phone does not
    // get a deeper one.
    if (pen.bodyShadow) {
        castShadow(pen, body, 0.055 * s.width, 0.018 * s.width, 0.3f);
        fillPath(pen.cr, body, c);
    }
    cairo_save(pen.cr);
    clipTo(pen.cr, body);
    // Most of the change happens near the ends, which makes the edges look rounded. For an iphone
    // a channel of 0.5 goes 0.61, 0.52, 0.47, 0.37 at the four stops.
    paintGradient(pen.cr, 0, g.y, 0, g.y + g.height,
                  {{0, shifted(c, 0.11 * m)}, {0.1, shifted(c, 0.02 * m)}, {0.88, shifted(c, -0.03 * m)},
                   {1, shifted(c, -0.13 * m)}},
                  g);
    cairo_restore(pen.cr);

    // Leaves a rim of body colour 0.42 of the bezel wide; the rest up to the screen is black. With
    // b = 50 that is 21 and 29. The radius drops by the same 21 to follow the outer corner.
    const VectorPath bezel = continuousRoundedRect(grown(g, -0.42 * b), (b + rS) - 0.42 * b);
    pen.note("inner bezel", bezel);
    fillPath(pen.cr, bezel, rgb(0.045f, 0.045f, 0.05f));

    // The rim's highlight lies on the ring between the body and the bezel.
    cairo_save(pen.cr);
    // Points inside the bezel lie within both outlines, so the even-odd rule leaves them out. The
    // winding rule would count them twice in the same direction and let the highlight cover the
    // bezel too.
    VectorPath ring = body;
    ring.append(bezel);
    clipTo(pen.cr, ring, CAIRO_FILL_RULE_EVEN_ODD);
    // The white fades out within three bezel widths, and the padding beyond stays transparent, so
    // the sides and bottom of the rim get no highlight.
    paintGradient(pen.cr, 0, g.y, 0, g.y + 3 * b,
                  {{0, rgb(1, 1, 1, android ? 0.16f : 0.32f)}, {1, rgb(1, 1, 1, 0)}}, g);
    cairo_restore(pen.cr);

    // The screen is drawn here rather than through drawScreen because its corners must be the same
    // superellipse that overlayImage erases; circular corners would not match the hole.
    const VectorPath screen = continuousRoundedRect(s, rS);
    pen.note("screen", screen);
    fillPath(pen.cr, screen, rgb(0.06f, 0.06f, 0.07f));
    strokePath(pen.cr, screen, rgb(0, 0, 0, 0.6f), std::max(0.0025 * s.width, 2.0));

    if (android) drawPunchHole(pen, s);
    else drawIsland(pen, s);
}

// Vertical measures use the screen width too, so the pill keeps its proportions on any screen
// height. A screen 1000 wide gives a pill of 290 by 83, starting 24 below the top.
void DeviceMockupEngine::drawIsland(const MockupPen& pen, const PathRect& s) {
    const double w = 0.29 * s.width, h = 0.083 * s.width;
    const PathRect pill{s.midX() - w / 2, s.y + 0.024 * s.width, w, h};
    const VectorPath pillPath = rounded(pill, h / 2);
    pen.note("island", pillPath);
    fillPath(pen.cr, pillPath, rgb(0.01f, 0.01f, 0.01f));

    // The lens sits near the right end: for a pill 83 high it is about 43 across, with its centre
    // about 65 from the right edge.
    const double d = 0.52 * h;
    const double lensX = pill.x + pill.width - 0.78 * h, lensY = pill.midY();
    const VectorPath lens = circle(lensX, lensY, d);
    pen.note("island lens", lens);
    fillPath(pen.cr, lens, rgb(0.055f, 0.06f, 0.085f));

    // The glint lies in the lens's upper left, between 22% and 50% of its width and 20% and 48% of
    // its height.
    VectorPath glint;
    glint.addEllipseInRect({lensX - d / 2 + 0.22 * d, lensY - d / 2 + 0.2 * d, 0.28 * d, 0.28 * d});
    pen.note("island glint", glint);
    fillPath(pen.cr, glint, rgb(0.16f, 0.18f, 0.26f));
}

// As with the island, all measures come from the screen width: 1000 gives a hole 42 across, 22
// below the top.
void DeviceMockupEngine::drawPunchHole(const MockupPen& pen, const PathRect& s) {
    const double D = 0.042 * s.width;
    const PathRect hole{s.midX() - D / 2, s.y + 0.022 * s.width, D, D};
    VectorPath outer;
    outer.addEllipseInRect(hole);
    pen.note("punch hole", outer);
    fillPath(pen.cr, outer, rgb(0.01f, 0.01f, 0.01f));

    // Taking 24% off each side leaves a lens 52% as wide as the hole, about 22 of 42.
    const PathRect in = grown(hole, -0.24 * D);
    VectorPath inner;
    inner.addEllipseInRect(in);
    pen.note("punch hole lens", inner);
    fillPath(pen.cr, inner, rgb(0.055f, 0.06f, 0.085f));

    VectorPath glint;
    glint.addEllipseInRect({in.x + 0.18 * in.width, in.y + 0.16 * in.height, 0.3 * in.width, 0.3 * in.height});
    pen.note("punch hole glint", glint);
    fillPath(pen.cr, glint, rgb(0.16f, 0.18f, 0.26f));
}

void DeviceMockupEngine::drawTablet(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const double b = frame.bezelWidth;
    const PathRect body = grown(s, b);
    const VectorPath bodyPath = rounded(body, 0.7 * b + frame.screenCornerRadius);
    pen.note("body", bodyPath);
    fillBody(pen, bodyPath, frame.frameColor, body);
    drawScreen(pen, s, frame.screenCornerRadius);
    // The camera sits in the middle of the top bezel, outside the screen. Erasing the screen does
    // not reach it, so the overlay has no need to draw it again.
    const VectorPath camera = circle(body.midX(), (body.y + s.y) / 2, 0.3 * b);
    pen.note("camera", camera);
    fillPath(pen.cr, camera, rgb(0.12f, 0.12f, 0.14f));
}

void DeviceMockupEngine::drawBrowser(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const ColorValue& c = frame.frameColor;
    // The top margin equals the side margin.
    const PathRect window{s.x, s.x, s.width, s.y + s.height - s.x};
    // The window shares its sides and bottom with the screen and extends above it. A screen at
    // (40, 120) sized 1000 by 800 gives a window at (40, 40) sized 1000 by 880. The toolbar needs
    // the screen's y to be greater than its x.
    const VectorPath windowPath = rounded(window, 0.009 * s.width);
    pen.note("window", windowPath);
    fillBody(pen, windowPath, c, window);

    const double t = s.y - window.y;  // the toolbar above the page
    // q is a button's radius. A toolbar 80 high gives q = 8.4, so buttons are 16.8 across and
    // start 26.88 apart, with 1.2 q between them.
    const double q = 0.105 * t, middle = window.y + t / 2;
    const double firstLeft = window.x + 0.3 * t;
    const std::array<std::pair<double, ColorValue>, 3> buttons{{{firstLeft, rgb(0.94f, 0.33f, 0.31f)},
                                                                 {firstLeft + 3.2 * q, rgb(0.98f, 0.74f, 0.22f)},
                                                                 {firstLeft + 6.4 * q, rgb(0.3f, 0.84f, 0.4f)}}};
    for (const auto& [left, color] : buttons) {
        const VectorPath button = circle(left + q, middle, 2 * q);
        pen.note("window button", button);
        fillPath(pen.cr, button, color);
    }

    // The red channel alone decides between the light and dark toolbar colours, and exactly 0.5
    // counts as light.
    const bool light = c.r >= 0.5f;
    const double fieldWidth = 0.42 * window.width, fieldHeight = 0.52 * t;
    const PathRect field{window.midX() - fieldWidth / 2, middle - fieldHeight / 2, fieldWidth, fieldHeight};
    const VectorPath fieldPath = rounded(field, 0.3 * fieldHeight);
    pen.note("address field", fieldPath);
    fillPath(pen.cr, fieldPath, light ? rgb(0.88f, 0.88f, 0.9f) : rgb(0.1f, 0.1f, 0.12f));

    VectorPath separator;
    separator.moveTo(window.x, s.y);
    separator.lineTo(window.x + window.width, s.y);
    pen.note("separator", separator);
    // The line is centred on the screen's top edge, and the screen painted next covers its lower
    // half.
    strokePath(pen.cr, separator, light ? rgb(0.8f, 0.8f, 0.82f) : rgb(0.3f, 0.3f, 0.32f), 1.5);

    drawScreen(pen, s, 0);
}

void DeviceMockupEngine::drawWatch(const MockupPen& pen, const DeviceFrame& frame) {
    const PathRect& s = frame.screenInset;
    const double b = frame.bezelWidth, H = frame.frameSize.height;
    const ColorValue& c = frame.frameColor;
    const PathRect k = grown(s, b);  // the case

    const double strapWidth = 0.52 * k.width;
    const double strapX = k.midX() - strapWidth / 2, strapTop = 0.02 * k.height;
    // The strap is k.y high but starts 2% of the case height down, so its end is tucked under the
    // case by that much. With the case at y = 200 and 500 high, it runs from 10 to 210.
    const PathRect upper{strapX, strapTop, strapWidth, k.y};
    const double lowerBottom = H - 0.02 * k.height;
    const PathRect lower{strapX, k.y + k.height, strapWidth, lowerBottom - (k.y + k.height)};
    for (const PathRect& strap : {upper, lower}) {
        const VectorPath path = rounded(strap, 0.08 * strapWidth);
        pen.note("strap", path);
        fillPath(pen.cr, path, shifted(c, -0.18));
    }

    // Crown and side button start 2 pixels inside the case's right edge. The case is painted after
    // them and hides that seam.
    const double crownWidth = 0.85 * b, right = k.x + k.width - 2;
    const VectorPath crown = rounded({right, k.y + 0.22 * k.height, crownWidth, 0.16 * k.height}, 0.3 * crownWidth);
    pen.note("crown", crown);
    fillPath(pen.cr, crown, shifted(c, -0.08));
    const VectorPath button =
        rounded({right, k.y + 0.48 * k.height, 0.8 * crownWidth, 0.9 * 0.16 * k.height}, 0.25 * crownWidth);
    pen.note("side button", button);
    fillPath(pen.cr, button, shifted(c, -0.08));

    const VectorPath casePath = rounded(k, b + frame.screenCornerRadius);
    pen.note("case", casePath);
    // The case comes after the straps and buttons so that it covers their inner ends and its
    // shadow falls on them.
    fillBody(pen, casePath, c, k);
    drawScreen(pen, s, frame.screenCornerRadius);
}

void DeviceMockupEngine::drawBody(const MockupPen& pen, const DeviceFrame& frame) {
    switch (frame.category) {
    case DeviceCategory::mac:
        if (isIMac(frame)) drawIMac(pen, frame);
        else drawMacBook(pen, frame);
        break;
    case DeviceCategory::iphone:
    case DeviceCategory::android: drawPhone(pen, frame); break;
    case DeviceCategory::ipad: drawTablet(pen, frame); break;
    case DeviceCategory::browser: drawBrowser(pen, frame); break;
    case DeviceCategory::watch: drawWatch(pen, frame); break;
    }
}

std::optional<Bitmap> DeviceMockupEngine::bodyImage(const DeviceFrame& frame) {
    std::optional<CairoCanvas> canvas = frameCanvas(frame);
    if (!canvas) return std::nullopt;
    // Shadows are on and no outlines are collected.
    drawBody({canvas->cr(), true, nullptr}, frame);
    return canvas->snapshot();
}

std::optional<Bitmap> DeviceMockupEngine::overlayImage(const DeviceFrame& frame) {
    std::optional<CairoCanvas> canvas = frameCanvas(frame);
    if (!canvas) return std::nullopt;
    const MockupPen pen{canvas->cr(), false, nullptr};
    // Draws the whole device, screen included, and then cuts the screen out, so the rim left in
    // the overlay has the body's own geometry.
    drawBody(pen, frame);

    const PathRect& s = frame.screenInset;
    cairo_t* cr = canvas->cr();
    cairo_save(cr);
    cairo_new_path(cr);
    appendPath(cr, frame.screenCornerRadius > 0 ? continuousRoundedRect(s, frame.screenCornerRadius) : rounded(s, 0));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The clear operator removes what is there; painting a transparent colour the usual way would
    // change nothing. The restore below brings back the normal operator, without which the camera
    // would be erased rather than drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);

    // Erasing the screen also took the camera housing that drawBody had put there, so it is drawn
    // again over the hole. The remaining devices have nothing inside the screen to bring back.
    switch (frame.category) {
    case DeviceCategory::iphone: drawIsland(pen, s); break;
    case DeviceCategory::android: drawPunchHole(pen, s); break;
    case DeviceCategory::mac:
        if (!isIMac(frame)) drawNotch(pen, s);
        break;
    default: break;
    }
    return canvas->snapshot();
}

void DeviceMockupEngine::renderMockup(const DeviceFrame& frame, Project& project, std::int64_t index,
                                      std::map<std::string, Image>& images, bool fit) {
    if (index < 0 || index >= static_cast<std::int64_t>(project.layers.size())) return;
    // The two drawings are independent; making them side by side halves the wait.
    std::optional<Bitmap> body, overlay;
    // Each task draws on its own canvas and writes its own optional, and both just read `frame`,
    // so no lock is needed.
    ThreadPool::shared().parallelFor(2, [&](std::size_t i) {
        if (i == 0) body = bodyImage(frame);
        else overlay = overlayImage(frame);
    });
    // Comes before the first change to `project` or `images`, so a failed body leaves both as they
    // were.
    if (!body) return;
    // The size is read before the bitmap is moved into `images`, and the layers, asset records and
    // canvas below all use it.
    const double W = body->width, H = body->height;
    const auto at = static_cast<std::size_t>(index);

    // The random suffix lets the same device appear several times in a project without its assets
    // replacing one another.
    const std::string bodyId = "device-frame-" + frame.id + "-" + shortId();
    project.assets.push_back(newAsset(bodyId, frame.name + " Frame", W, H));
    images[bodyId] = imageFromBitmap(std::move(*body), AlphaMode::premultiplied);
    project.layers.insert(project.layers.begin() + index, lockedLayer(frame.name + " Frame", bodyId, W, H));

    const PathRect& s = frame.screenInset;
    const double rS = frame.screenCornerRadius;
    // The body now holds `index`, so the screenshot is one higher. Inserting into a vector can
    // invalidate references, so this one is taken after the first insertion and must not be used
    // after the second.
    Layer& shot = project.layers[at + 1];
    PathRect target = s;
    // A layer that holds no image, or whose picture is not in `images`, keeps its content and is
    // just placed over the whole screen.
    if (auto* content = std::get_if<ImageContent>(&shot.content)) {
        auto found = images.find(content->assetId);
        if (found != images.end()) {
            const Image& own = found->second;
            Image result = shownPicture(own, content->crop);
            const Rect source = result.extent();
            if (fit) {
                // The smaller ratio shows the whole picture. A 1000 by 1000 picture on a 500 by
                // 1000 screen gets scale 0.5 and lies 250 below the screen's top. The pixels stay
                // as they are; the layer's transform does the scaling.
                const double scale = std::min(s.height / source.height(), s.width / source.width());
                const double w = source.width() * scale, h = source.height() * scale;
                target = {s.x + (s.width - w) / 2, s.y + (s.height - h) / 2, w, h};
            } else {
                // A picture within half a pixel of the screen size both ways skips the resampling
                // and keeps its pixels.
                if (std::abs(source.width() - s.width) > 0.5 || std::abs(source.height() - s.height) > 0.5) {
                    const PixelRect area = RenderContext::integralExtent(result);
                    const Bitmap pixels = RenderContext().render(result, area, AlphaMode::premultiplied);
                    result = imageFromBitmap(aspectFillResize(pixels, s.width, s.height), AlphaMode::premultiplied);
                }
                // The layer is stretched onto the screen afterwards, so the radius is converted to
                // picture pixels first. A picture exactly as wide as the screen uses rS unchanged.
                if (rS > 0) result = roundCorners(result, rS * (result.extent().width() / s.width));
            }
            // An unchanged picture keeps its asset. The crop is tested separately because a crop
            // that leaves nothing returns the original picture, yet must still be dropped from the
            // layer.
            if (!result.isSameAs(own) || content->crop) {
                const Rect e = result.extent();
                const std::string screenId = "mockup-screen-" + shortId();
                project.assets.push_back(newAsset(screenId, frame.name + " Screenshot", e.width(), e.height()));
                images[screenId] = result;
                // The new content carries no crop, since the picture already has it applied. It is
                // built apart because `content` points into the value that the assignment
                // replaces.
                ImageContent replaced;
                replaced.assetId = screenId;
                replaced.adjustments = content->adjustments;
                replaced.effects = content->effects;
                replaced.cornerRadius = content->cornerRadius;
                shot.content = replaced;
            }
        }
    }
    shot.transform = LayerTransform{target.x, target.y, target.width, target.height, 0, false, false};

    // Without an overlay the mockup is still completed with the body and the placed screenshot.
    if (overlay) {
        const std::string overlayId = "device-overlay-" + frame.id + "-" + shortId();
        project.assets.push_back(newAsset(overlayId, frame.name + " Cutout Overlay", W, H));
        images[overlayId] = imageFromBitmap(std::move(*overlay), AlphaMode::premultiplied);
        // Body and screenshot occupy index and index + 1, so this position is directly above the
        // screenshot.
        project.layers.insert(project.layers.begin() + index + 2,
                              lockedLayer(frame.name + " Island Overlay", overlayId, W, H));
    }
    project.canvas.width = static_cast<std::int64_t>(W);
    project.canvas.height = static_cast<std::int64_t>(H);
}

} // namespace corvane

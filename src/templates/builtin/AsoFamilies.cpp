// The store-listing screenshot families and the Play feature graphic.
#include "templates/builtin/AsoFamilies.hpp"

#include "templates/builtin/BuiltinLayers.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::TemplateLibrary {

namespace {

// Builds ready-made store screenshot templates: three five-slide phone and tablet families, two
// five-slide desktop families, and one single wide graphic. The family builders work out font
// sizes, text boxes and the device or window frame as shares of the canvas, gather the layers of
// each slide from back to front, and hand the five slides to a common step that adds ids, names,
// roles and order. The slides are matched to their roles by position alone, so that sequence
// matters. The finished list is built on first use and then shared by later callers.
constexpr ColorValue indigo{0.27f, 0.32f, 0.90f, 1};
constexpr ColorValue violet{0.52f, 0.30f, 0.92f, 1};
constexpr ColorValue mint{0.55f, 0.95f, 0.72f, 1};
constexpr ColorValue white{1, 1, 1, 1};
// White at 85 percent opacity, so captions let a little of the gradient through and sit behind the
// solid white headline in emphasis.
constexpr ColorValue captionWhite{1, 1, 1, 0.85f};
constexpr ColorValue ctaInk{0.09f, 0.10f, 0.15f, 1};

// A size written as a share of the canvas is worked out in double and kept as
// the float a text layer stores; every box height is computed from that float.
float fontSize(double value) { return static_cast<float>(value); }

// Line boxes: ceil(factor x size) + 1, the two-line product doubled before the ceiling.
double oneLineBox(double factor, float size) { return std::ceil(factor * static_cast<double>(size)) + 1; }
// Doubling before rounding up keeps the box tight. At size 175.44 and factor 1.3 the two lines
// need 456.14, giving 457 + 1 = 458; doubling the rounded single line would give 2 x 229 + 1 =
// 459.
double twoLineBox(double factor, float size) { return std::ceil(2 * (factor * static_cast<double>(size))) + 1; }

// The white canvas colour lies under the slides' own full-size Background layer, which is what
// gives a slide its colour.
CanvasSpec storeCanvas(std::int64_t width, std::int64_t height) {
    CanvasSpec canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.dpi = 72;
    canvas.colorProfile = ColorProfileType::sRGB;
    canvas.backgroundColor = white;
    return canvas;
}

// Takes the second list by value, so the temporaries callers pass in are moved through and their
// layers are not copied. The order of both lists is kept, and with it the stacking.
void append(std::vector<Layer>& out, std::vector<Layer> more) {
    for (auto& layer : more) out.push_back(std::move(layer));
}

// Used for display names only, for example 1320 by 2868 becomes "1320×2868". Ids are built from
// the device key instead, so changing a canvas size changes the names but leaves the ids alone.
std::string sizeLabel(const CanvasSpec& canvas) {
    return std::to_string(canvas.width) + "\u00D7" + std::to_string(canvas.height);
}

// Hero, features 1 to 3 and CTA of one family, in that order.
std::vector<Template> familyMembers(const std::string& deviceKey, const std::string& familyId,
                                    const CanvasSpec& canvas, std::vector<std::vector<Layer>> layers) {
    // The layers argument must hold at least five entries, since the loop indexes it without a
    // check. Entries beyond the fifth would be ignored.
    const std::string size = sizeLabel(canvas);
    std::vector<Template> members;
    for (int order = 1; order <= 5; ++order) {
        Template t;
        if (order == 1) {
            t.id = "aso_hero_" + deviceKey;
            t.name = "ASO Hero \u2014 " + size;
            t.familyRole = "cover";
        } else if (order == 5) {
            t.id = "aso_cta_" + deviceKey;
            t.name = "ASO CTA \u2014 " + size;
            t.familyRole = "cta";
        } else {
            // Orders 2 to 4 are features 1 to 3, so order 2 with key "play" gives the id
            // "aso_feature1_play".
            const std::string n = std::to_string(order - 1);
            t.id = "aso_feature" + n + "_" + deviceKey;
            t.name = "ASO Feature " + n + " \u2014 " + size;
            t.familyRole = "content";
        }
        t.category = TemplateCategory::screenshot;
        t.canvas = canvas;
        // Order counts from 1 and the vector from 0. The slide is moved out, which is fine because
        // each index is visited once and the vector is this function's own copy.
        t.layers = std::move(layers[static_cast<std::size_t>(order - 1)]);
        t.familyId = familyId;
        // Stored counting from 1, so the hero is 1 and the CTA is 5.
        t.familyOrder = order;
        members.push_back(std::move(t));
    }
    return members;
}

} // namespace

// Top and bottom are shares of the canvas height, with top the smaller; the other two are pixels
// and must be above zero. The frame is nested from outside in: panel, bezel, screenshot, then any
// camera details, so each later layer lies on the one before.
std::vector<Layer> deviceMockupLayers(double top, double bottom, double width, double height) {
    // The device takes the canvas's own proportions, so its width is the same share of the canvas
    // as its height. On 1320 x 2868 from 0.31 to 0.96 it is 858 x 1864.2, starting at x = (1320 -
    // 858) / 2 = 231.
    const double ratio = width / height;
    const double dh = (bottom - top) * height;
    const double dw = dh * ratio;
    const double x0 = (width - dw) / 2;
    const double y0 = top * height;
    // The lower limits keep the frame visible on small devices: the band stops shrinking below a
    // device width of 125 pixels, the inset below about 154.
    const double band = std::max(0.016 * dw, 2.0);
    const double inset = std::max(0.026 * dw, 4.0);
    const double sx = x0 + band + inset;
    const double sy = y0 + band + inset;
    const double sw = dw - 2 * (band + inset);
    const double sh = dh - 2 * (band + inset);
    // The proportions alone pick the look, not the device key. 1320 x 2868 (0.46) gets the
    // roundest corners and the island, 1080 x 1920 (0.5625) medium corners and a single camera
    // dot, 2064 x 2752 (0.75) the smallest corners and no camera.
    const double factor = ratio < 0.5 ? 0.125 : ratio <= 0.65 ? 0.085 : 0.035;
    const double sr = factor * sw;

    std::vector<Layer> layers;
    // The radius grows by exactly the distance between the outlines, from the screenshot to the
    // bezel to the panel, so the three corners share one centre and the frame stays equally thick
    // around them. Changing a radius without its inset breaks this.
    layers.push_back(shapeLayer("Panel", ShapeType::rectangle, x0, y0, dw, dh, ColorValue{0.63f, 0.63f, 0.65f, 1},
                                static_cast<float>(sr + inset + band)));
    layers.push_back(shapeLayer("Device Bezel", ShapeType::rectangle, x0 + band, y0 + band, dw - 2 * band,
                                dh - 2 * band, ColorValue{0.04f, 0.04f, 0.05f, 1}, static_cast<float>(sr + inset)));
    layers.push_back(imageSlotLayer("Screenshot", sx, sy, sw, sh, static_cast<float>(sr)));
    if (ratio < 0.5) {
        // The island's parts scale with the screen width, not its height, so they keep their shape
        // when a slide uses a shorter device.
        const double iw = 0.29 * sw;
        const double ih = 0.083 * sw;
        const double ix = sx + (sw - iw) / 2;
        const double iy = sy + 0.024 * sw;
        layers.push_back(shapeLayer("Dynamic Island", ShapeType::rectangle, ix, iy, iw, ih,
                                    ColorValue{0.01f, 0.01f, 0.01f, 1}, static_cast<float>(ih / 2)));
        const double d = 0.52 * ih;
        // The lens centre sits 0.78 of the island's height in from its right end; subtracting d /
        // 2 turns that centre into the left edge the shape needs.
        layers.push_back(shapeLayer("Camera", ShapeType::ellipse, ix + iw - 0.78 * ih - d / 2, iy + (ih - d) / 2, d,
                                    d, ColorValue{0.07f, 0.08f, 0.12f, 1}));
    } else if (ratio <= 0.65) {
        const double d = 0.042 * sw;
        layers.push_back(shapeLayer("Camera", ShapeType::ellipse, sx + (sw - d) / 2, sy + 0.022 * sw, d, d,
                                    ColorValue{0.01f, 0.01f, 0.01f, 1}));
    }
    return layers;
}

// Font sizes follow the width while vertical positions follow the height, so a new canvas shape
// has to be checked for text running into the next row. The canvas is expected to be portrait, as
// in the three sizes built below.
std::vector<Template> asoDeviceFamily(const std::string& deviceKey, const std::string& familyId,
                                      const CanvasSpec& canvas) {
    const double W = static_cast<double>(canvas.width);
    const double H = static_cast<double>(canvas.height);
    const float e = fontSize(0.026 * W);
    const float t = fontSize(0.085 * W);
    const float c = fontSize(0.035 * W);
    const float stars = fontSize(0.05 * W);
    const auto text = [](std::string body, float size, FontWeight weight, ColorValue color, float letter = 0) {
        return TextSpec{std::move(body), "Helvetica Neue", size, weight, color, TextAlignment::center, 1.1f, letter};
    };
    // Reversed swaps the two gradient colours. The fill colour is left empty because the gradient
    // takes its place.
    const auto background = [&](float angle, bool reversed) {
        return shapeLayer("Background", ShapeType::rectangle, 0, 0, W, H, std::nullopt, 0,
                          reversed ? linearGradient(violet, indigo, angle) : linearGradient(indigo, violet, angle));
    };
    // Eyebrow, headline and caption of a feature slide, from the eyebrow's row down.
    const auto featureText = [&](double eyebrowY, double headlineY, double captionY) {
        // Each box is the larger of the font's line box and a share of the height. On 1320 x 2868
        // the headline font is 112.2, its line box 147, and the 0.085 share 243.78 wins. With
        // these shares the rows follow without overlap: 0.05 + 0.03 ends before 0.09, and 0.09 +
        // 0.085 before 0.185.
        return std::vector<Layer>{
            textLayer("Eyebrow", text("FEATURE", e, FontWeight::semibold, mint, 7), 0.08 * W, eyebrowY, 0.84 * W,
                      std::max(oneLineBox(1.3, e), 0.03 * H)),
            textLayer("Headline", text("Feature headline", t, FontWeight::black, white), 0.06 * W, headlineY,
                      0.88 * W, std::max(oneLineBox(1.3, t), 0.085 * H)),
            textLayer("Caption", text("Why it matters, in one line.", c, FontWeight::regular, captionWhite),
                      0.08 * W, captionY, 0.84 * W, std::max(oneLineBox(1.3, c), 0.045 * H)),
        };
    };

    std::vector<Layer> hero{background(120, false)};
    hero.push_back(textLayer("Eyebrow", text("YOUR APP", e, FontWeight::semibold, mint, 7), 0.08 * W, 0.055 * H,
                             0.84 * W, std::max(oneLineBox(1.3, e), 0.03 * H)));
    // The line break in the text is what makes this headline two lines, hence the two-line box. On
    // 2064 x 2752 that box, 458, exceeds the 0.13 share of 357.76.
    hero.push_back(textLayer("Headline", text("The headline\nthat sells it", t, FontWeight::black, white), 0.06 * W,
                             0.095 * H, 0.88 * W, std::max(twoLineBox(1.3, t), 0.13 * H)));
    hero.push_back(textLayer("Caption", text("One line of supporting proof.", c, FontWeight::regular, captionWhite),
                             0.08 * W, 0.235 * H, 0.84 * W, std::max(oneLineBox(1.3, c), 0.045 * H)));
    append(hero, deviceMockupLayers(0.31, 0.96, W, H));

    // Called once each for features 1 and 3, which have the same text and geometry; each call
    // gives its slide a list of its own to move.
    const auto outerFeature = [&] {
        std::vector<Layer> layers{background(140, false)};
        append(layers, featureText(0.05 * H, 0.09 * H, 0.185 * H));
        append(layers, deviceMockupLayers(0.26, 0.95, W, H));
        return layers;
    };
    // The middle feature turns the slide over: device on top, text below.
    std::vector<Layer> middleFeature{background(140, true)};
    append(middleFeature, deviceMockupLayers(0.05, 0.72, W, H));
    append(middleFeature, featureText(0.765 * H, 0.805 * H, 0.9 * H));

    std::vector<Layer> cta{background(160, false)};
    cta.push_back(textLayer("Stars", text("\u2605\u2605\u2605\u2605\u2605", stars, FontWeight::regular, mint),
                            0.08 * W, 0.06 * H, 0.84 * W, std::max(oneLineBox(1.3, stars), 0.04 * H)));
    cta.push_back(textLayer("Quote", text("Loved by thousands", c, FontWeight::semibold, captionWhite), 0.08 * W,
                            0.115 * H, 0.84 * W, std::max(oneLineBox(1.3, c), 0.04 * H)));
    cta.push_back(textLayer("Headline", text("Get started\ntoday", t, FontWeight::black, white), 0.06 * W, 0.17 * H,
                            0.88 * W, std::max(twoLineBox(1.3, t), 0.13 * H)));
    // The radius is half the pill's height, which makes the ends full half circles. The label is a
    // separate layer added afterwards so that it lies on top, and its box has the pill's left edge
    // and width so that centred text lands in the middle.
    cta.push_back(shapeLayer("CTA Pill", ShapeType::rectangle, 0.28 * W, 0.315 * H, 0.44 * W, 0.05 * H, mint,
                             static_cast<float>(0.025 * H)));
    cta.push_back(textLayer("CTA", text("Download free", c, FontWeight::bold, ctaInk), 0.28 * W, 0.328 * H,
                            0.44 * W, std::max(oneLineBox(1.3, c), 0.026 * H)));
    append(cta, deviceMockupLayers(0.42, 0.96, W, H));

    std::vector<std::vector<Layer>> slides;
    slides.push_back(std::move(hero));
    slides.push_back(outerFeature());
    slides.push_back(std::move(middleFeature));
    slides.push_back(outerFeature());
    slides.push_back(std::move(cta));
    return familyMembers(deviceKey, familyId, canvas, std::move(slides));
}

// Text column and window stand side by side. Fonts and text gaps follow the shorter side m, while
// column widths follow the canvas width; A is the outer margin and B the text column.
std::vector<Template> asoMacFamily(const std::string& deviceKey, const std::string& familyId,
                                   const CanvasSpec& canvas, bool dark) {
    const double W = static_cast<double>(canvas.width);
    const double H = static_cast<double>(canvas.height);
    const double m = std::min(W, H);
    const double A = 0.055 * W;
    const double B = 0.34 * W;
    const float e = fontSize(0.019 * m);
    const float t = fontSize(0.078 * m);
    const float c = fontSize(0.028 * m);
    const ColorValue paper = dark ? ColorValue{0, 0, 0, 1} : ColorValue{0.984f, 0.984f, 0.992f, 1};
    const ColorValue accent = dark ? ColorValue{0.04f, 0.52f, 1.0f, 1} : ColorValue{0, 0.44f, 0.90f, 1};
    const ColorValue ink = dark ? ColorValue{0.961f, 0.961f, 0.969f, 1} : ColorValue{0.114f, 0.114f, 0.122f, 1};
    const ColorValue secondary = dark ? ColorValue{0.604f, 0.604f, 0.639f, 1} : ColorValue{0.431f, 0.431f, 0.451f, 1};

    const double he = oneLineBox(1.38, e);
    // Headline and caption reserve two lines even when the text has one, so the rows start at the
    // same height on the hero and feature slides.
    const double hh = twoLineBox(1.38, t);
    const double hc = twoLineBox(1.38, c);
    // Centres the text block vertically. At 2560 x 1600 the heights and gaps are 43 + 32 + 346 +
    // 56 + 125 = 602, so the block starts at (1600 - 602) / 2 = 499.
    const double top = (H - (he + 0.02 * m + hh + 0.035 * m + hc)) / 2;
    // What remains after the text column, both margins and a gap of 0.03 W: 1331.2 at width 2560.
    // The height follows from it, about 877.6, and is capped at 0.86 of the canvas height.
    const double ww = W - B - 2 * A - 0.03 * W;
    const double wh = std::min(ww / 1.6 / 0.948, 0.86 * H);
    const double wy = (H - wh) / 2;
    // Starts the window one gap after the text column. At 2560 wide that is 1088, and 1088 +
    // 1331.2 = 2419.2 leaves exactly the margin A of 140.8 at the right.
    const double windowRight = 0.03 * W + A + B;

    const auto background = [&] { return shapeLayer("Background", ShapeType::rectangle, 0, 0, W, H, paper); };
    const auto window = [&](double x) { return windowChromeLayers("Panel", "Screenshot", dark, x, wy, ww, wh); };
    const auto slide = [&](const std::string& eyebrow, const std::string& headline, const std::string& caption,
                           double textX, double windowX) {
        std::vector<Layer> layers{background()};
        layers.push_back(textLayer("Eyebrow",
                                   TextSpec{eyebrow, "SF Pro Text", e, FontWeight::semibold, accent,
                                            TextAlignment::left, 1.1f, 3},
                                   textX, top, B, he));
        layers.push_back(textLayer("Headline",
                                   TextSpec{headline, "SF Pro Display", t, FontWeight::semibold, ink,
                                            TextAlignment::left, 1.08f, 0},
                                   textX, top + he + 0.02 * m, B, hh));
        layers.push_back(textLayer("Caption",
                                   TextSpec{caption, "SF Pro Text", c, FontWeight::regular, secondary, TextAlignment::left,
                                            1.35f, 0},
                                   textX, top + he + 0.02 * m + hh + 0.035 * m, B, hc));
        // These offsets must repeat the sum used for the top position; a gap changed in one place
        // only would push the block off centre.
        append(layers, window(windowX));
        return layers;
    };

    // Has more rows than the other slides, so it uses fixed shares of the height instead of the
    // centred block, but keeps the same column and window position.
    std::vector<Layer> cta{background()};
    // The stars' box is sized for a larger font than the one they are set in.
    cta.push_back(textLayer("Stars",
                            TextSpec{"\u2605\u2605\u2605\u2605\u2605", "Helvetica Neue", fontSize(0.032 * m),
                                     FontWeight::regular, accent, TextAlignment::left, 1.1f, 0},
                            A, 0.3 * H, B, oneLineBox(1.38, fontSize(0.045 * m))));
    cta.push_back(textLayer("Quote",
                            TextSpec{"Loved by thousands", "SF Pro Text", c, FontWeight::semibold, secondary,
                                     TextAlignment::left, 1.1f, 0},
                            A, 0.38 * H, B, oneLineBox(1.38, c)));
    cta.push_back(textLayer("Headline",
                            TextSpec{"Get started\ntoday", "SF Pro Display", t, FontWeight::semibold, ink,
                                     TextAlignment::left, 1.08f, 0},
                            A, 0.45 * H, B, hh));
    cta.push_back(shapeLayer("CTA Pill", ShapeType::rectangle, A, 0.72 * H, 0.2 * W, 0.07 * H, accent,
                             static_cast<float>(0.035 * H)));
    cta.push_back(textLayer("CTA",
                            TextSpec{"Download free", "SF Pro Text", c, FontWeight::semibold, ColorValue{1, 1, 1, 1},
                                     TextAlignment::center, 1.1f, 0},
                            A, 0.74 * H, 0.2 * W, oneLineBox(1.38, c)));
    append(cta, window(windowRight));

    std::vector<std::vector<Layer>> slides;
    const std::string proof = "One line of supporting proof.";
    const std::string why = "Why it matters, in one line.";
    slides.push_back(slide("YOUR APP", "The headline\nthat sells it", proof, A, windowRight));
    slides.push_back(slide("FEATURE", "Feature headline", why, A, windowRight));
    // The middle feature mirrors the slide: window at the left, text at the right.
    slides.push_back(slide("FEATURE", "Feature headline", why, W - A - B, A));
    slides.push_back(slide("FEATURE", "Feature headline", why, A, windowRight));
    slides.push_back(std::move(cta));
    return familyMembers(deviceKey, familyId, canvas, std::move(slides));
}

// A single template with fixed pixel positions, so nothing here adapts if the canvas size changes.
// It sets no family id, role or order.
Template playFeatureGraphic() {
    Template t;
    t.id = "aso_feature_graphic_play";
    t.name = "Play Feature Graphic \u2014 1024\u00D7500";
    t.category = TemplateCategory::screenshot;
    t.canvas = storeCanvas(1024, 500);
    const auto text = [](std::string body, float size, FontWeight weight, ColorValue color, float letter = 0) {
        return TextSpec{std::move(body), "Helvetica Neue", size, weight, color, TextAlignment::left, 1.1f, letter};
    };
    t.layers.push_back(shapeLayer("Background", ShapeType::rectangle, 0, 0, 1024, 500, std::nullopt, 0,
                                  linearGradient(indigo, violet, 115)));
    t.layers.push_back(textLayer("Eyebrow", text("YOUR APP", 20, FontWeight::semibold, mint, 6), 60, 70, 400, 30));
    t.layers.push_back(
        textLayer("Headline", text("The headline\nthat sells it", 58, FontWeight::black, white), 56, 115, 520, 170));
    t.layers.push_back(textLayer("Caption", text("One line of supporting proof.", 22, FontWeight::regular,
                                                 captionWhite),
                                 60, 310, 480, 40));
    t.layers.push_back(shapeLayer("Panel", ShapeType::rectangle, 640, 40, 340, 420, ColorValue{1, 1, 1, 0.1f}, 26));
    // Inset 22 pixels from the panel on all four sides: 662 - 640 at the left, 980 - 958 at the
    // right, and likewise above and below.
    t.layers.push_back(imageSlotLayer("Screenshot", 662, 62, 296, 376, 16));
    return t;
}

// Yields 26 templates: five families of five, then the graphic. The device keys must stay
// distinct, because the template ids differ between families only by them.
std::vector<Template> buildAsoFamilies() {
    std::vector<Template> all;
    const auto add = [&all](std::vector<Template> family) {
        for (auto& t : family) all.push_back(std::move(t));
    };
    add(asoDeviceFamily("iphone69", "aso_appstore_69", storeCanvas(1320, 2868)));
    add(asoDeviceFamily("ipad13", "aso_ipad_13", storeCanvas(2064, 2752)));
    add(asoDeviceFamily("play", "aso_googleplay", storeCanvas(1080, 1920)));
    add(asoMacFamily("mac", "aso_mac", storeCanvas(2560, 1600), false));
    add(asoMacFamily("mac_dark", "aso_mac_dark", storeCanvas(2560, 1600), true));
    all.push_back(playFeatureGraphic());
    return all;
}

// The static local is initialised on the first call, once even when threads race for it, and lives
// until the program ends, so the reference may be kept.
const std::vector<Template>& asoFamilies() {
    static const std::vector<Template> templates = buildAsoFamilies();
    return templates;
}

} // namespace corvane::TemplateLibrary

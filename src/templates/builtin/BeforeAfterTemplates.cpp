// The before/after family.
#include "templates/builtin/BeforeAfterTemplates.hpp"

#include "templates/builtin/AsoFamilies.hpp"
#include "templates/builtin/BuiltinLayers.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::TemplateLibrary {

namespace {

// Designed colours of the layers that beforeAfterRoleRows lists, so a palette role can replace
// them. The white of "Before Panel" is written where it is used; that layer has no role row.
constexpr ColorValue paper{0.97f, 0.97f, 0.98f, 1};
constexpr ColorValue gradientEnd{0.89f, 0.92f, 0.97f, 1};
constexpr ColorValue backdropAccent{0.93f, 0.95f, 0.99f, 1};
constexpr ColorValue accentBlue{0.24f, 0.55f, 1.0f, 1};
constexpr ColorValue headlineInk{0.07f, 0.09f, 0.12f, 1};
constexpr ColorValue subtitleGrey{0.35f, 0.40f, 0.47f, 1};

// The scale multiplies the headline size alone: with a short side of 1080 the condensed pairing
// gives 0.115 * 1080 * 1.12 = 139.1, before the text is fitted to its space. Eyebrow and subtitle
// sizes ignore it.
struct Pairing {
    const char* headline;
    const char* body;
    double scale;
};

Pairing pairingOf(BeforeAfterFontPairing pairing) {
    switch (pairing) {
        case BeforeAfterFontPairing::helvetica: return {"Helvetica Neue", "Helvetica Neue", 1.0};
        case BeforeAfterFontPairing::georgiaHelvetica: return {"Georgia", "Helvetica Neue", 0.92};
        case BeforeAfterFontPairing::condensedAvenir: return {"Avenir Next Condensed", "Avenir Next", 1.12};
        case BeforeAfterFontPairing::futuraAvenir: return {"Futura", "Avenir Next", 0.94};
    }
    // Reached only by a value outside the enumerators, which gets the same fonts as `helvetica`.
    return {"Helvetica Neue", "Helvetica Neue", 1.0};
}

} // namespace

std::vector<Layer> beforeAfterBackdropLayers(BeforeAfterBackdrop style, double width, double height,
                                             const BeforeAfterFrame& panel) {
    std::vector<Layer> layers;
    // The background goes first because list order is drawing order and the accent has to lie over
    // it. The gradient style passes no plain fill, so the gradient is the layer's sole paint.
    if (style == BeforeAfterBackdrop::gradient)
        layers.push_back(shapeLayer("Background", ShapeType::rectangle, 0, 0, width, height, std::nullopt, 0,
                                    linearGradient(paper, gradientEnd, 135)));
    else
        layers.push_back(shapeLayer("Background", ShapeType::rectangle, 0, 0, width, height, paper));
    const double s = std::min(width, height);
    // The band spans the canvas and sticks out 0.02 of the canvas height above and below the
    // panel; the card sticks out 0.02 of the short side on all four sides. The 0.04 covers both
    // edges, so changing one factor without the other moves the accent off centre.
    if (style == BeforeAfterBackdrop::band)
        layers.push_back(shapeLayer("Backdrop Accent", ShapeType::rectangle, 0, panel.y - 0.02 * height, width,
                                    panel.height + 0.04 * height, backdropAccent));
    if (style == BeforeAfterBackdrop::card)
        layers.push_back(shapeLayer("Backdrop Accent", ShapeType::rectangle, panel.x - 0.02 * s, panel.y - 0.02 * s,
                                    panel.width + 0.04 * s, panel.height + 0.04 * s, backdropAccent,
                                    static_cast<float>(0.035 * s)));
    return layers;
}

std::optional<Layer> beforeAfterDecorLayer(BeforeAfterDecor style, double margin, double textTop, double s) {
    // The marks start at most 0.038 * s above the text, less than the 0.045 * s gap
    // beforeAfterTemplate leaves, so they stay clear of panels placed above the text. With s =
    // 1600 the rule starts 44.8 above the text and is 12.8 high, leaving 32 free.
    switch (style) {
        case BeforeAfterDecor::none: return std::nullopt;
        case BeforeAfterDecor::rule:
            return shapeLayer("Decor", ShapeType::rectangle, margin, textTop - 0.028 * s, 0.11 * s, 0.008 * s,
                              accentBlue, static_cast<float>(0.004 * s));
        case BeforeAfterDecor::dot:
            return shapeLayer("Decor", ShapeType::ellipse, margin, textTop - 0.038 * s, 0.022 * s, 0.022 * s,
                              accentBlue);
        case BeforeAfterDecor::cornerSquare: {
            // Centred on the top left corner of the text block. shapeLayer sets a clear stroke, so
            // the outline is added afterwards; without a fill it is all that shows.
            Layer square = shapeLayer("Decor", ShapeType::rectangle, margin - 0.03 * s, textTop - 0.03 * s, 0.06 * s,
                                      0.06 * s, std::nullopt);
            auto& shape = std::get<ShapeContent>(square.content);
            shape.strokeColor = accentBlue;
            shape.strokeWidth = static_cast<float>(0.005 * s);
            return square;
        }
    }
    return std::nullopt;
}

std::vector<Layer> beforeAfterPanelLayers(BeforeAfterPanelStyle style, const BeforeAfterFrame& panel, double s) {
    const double r = 0.022 * s;
    const double inset = 0.05 * s;
    const double gap = 0.035 * s;
    // Binds by declaration order: reordering the fields of BeforeAfterFrame would silently swap
    // values here and in the braced frames below.
    const auto [xp, yp, wp, hp] = panel;
    BeforeAfterFrame card;
    BeforeAfterFrame window;
    switch (style) {
        case BeforeAfterPanelStyle::sideBySide: {
            // For ba_store_wide the panel is (120, 784, 2320, 696) and s is 1600. The card is 696
            // wide and min(522, 431.5) high, centred vertically; the window starts at 120 + 696 +
            // 56 + 80 = 952 and is 1408 wide, ending one inset (80) before the panel's right edge.
            const double b = 0.3 * wp;
            const double k = std::min(0.75 * b, 0.62 * hp);
            card = {xp, yp + (hp - k) / 2, b, k};
            window = {xp + b + gap + inset, yp + inset, (wp - b - gap) - 2 * inset, hp - 2 * inset};
            break;
        }
        case BeforeAfterPanelStyle::stacked: {
            // The card is 1.6 times as wide as high unless that exceeds 0.46 of the panel width.
            // The window gets the height left under the card and the gap, less an inset on each
            // side.
            const double k = 0.26 * hp;
            const double b = std::min(1.6 * k, 0.46 * wp);
            card = {xp, yp, b, k};
            window = {xp + inset, yp + k + gap + inset, wp - 2 * inset, (hp - k - gap) - 2 * inset};
            break;
        }
        case BeforeAfterPanelStyle::overlap: {
            // The card is anchored to the bottom left corner and the window to the top right. In
            // ba_wide_editorial the window starts near x = 814 and ends near y = 696, while the
            // card reaches x = 890 and starts at y = 670, so it covers the window's lower left
            // corner.
            const double b = 0.26 * wp;
            const double k = 0.72 * b;
            card = {xp, yp + hp - k, b, k};
            window = {xp + wp - 0.88 * wp + inset, yp + inset, 0.88 * wp - 2 * inset, 0.88 * hp - 2 * inset};
            break;
        }
    }
    std::vector<Layer> cardLayers;
    cardLayers.push_back(shapeLayer("Before Panel", ShapeType::rectangle, card.x, card.y, card.width, card.height,
                                    ColorValue{1, 1, 1, 1}, static_cast<float>(r)));
    cardLayers.push_back(imageSlotLayer("Before", card.x, card.y, card.width, card.height, r));
    std::vector<Layer> windowLayers =
        windowChromeLayers("Window Panel", "Screenshot", false, window.x, window.y, window.width, window.height);

    std::vector<Layer> layers;
    const bool cardOnTop = style == BeforeAfterPanelStyle::overlap;
    // The layers are moved out of both lists, so neither list may be read after this loop.
    for (auto* part : cardOnTop ? std::array{&windowLayers, &cardLayers} : std::array{&cardLayers, &windowLayers})
        for (auto& layer : *part) layers.push_back(std::move(layer));
    return layers;
}

// The text block is sized first, the panels take the space it leaves, and the backdrop needs the
// finished panel frame, so these steps cannot change places.
Template beforeAfterTemplate(const std::string& id, const std::string& name, const CanvasSpec& canvas,
                             BeforeAfterPanelStyle panelStyle, BeforeAfterTextPlacement textPlacement,
                             BeforeAfterBackdrop backdrop, BeforeAfterFontPairing fontPairing,
                             BeforeAfterDecor decor) {
    const double W = static_cast<double>(canvas.width);
    const double H = static_cast<double>(canvas.height);
    const double s = std::min(W, H);
    const double m = 0.075 * s;
    const double innerWidth = W - 2 * m;
    const double innerHeight = H - 2 * m;
    const double g = 0.045 * s;
    const Pairing pairing = pairingOf(fontPairing);
    double e = 0.03 * s;
    double h = 0.115 * s * pairing.scale;
    double u = 0.036 * s;
    // Height of the three text frames with the gaps between them. When it exceeds the available
    // height, one factor shrinks all three font sizes: ba_store_wide has 592 for 732.6, so a
    // factor of 0.808 takes the headline from 184 to 148.7. The gaps keep their size.
    const double needed = 1.8 * e + 0.012 * s + 2.35 * h + 0.028 * s + 2.6 * u;
    // A square canvas also gets the column. A column may fill the height between the margins,
    // while text above or below the panels is held to 0.52 of the canvas height less both margins,
    // which keeps room for the panels.
    const bool column = textPlacement == BeforeAfterTextPlacement::byAspect && H <= W;
    const double available = column ? H - 2 * m : 0.52 * H - 2 * m;
    double blockHeight = needed;
    if (available < needed) {
        const double scale = available / needed;
        e *= scale;
        h *= scale;
        u *= scale;
        blockHeight = available;
    }

    double textTop = m;
    double textWidth = innerWidth;
    BeforeAfterFrame panel;
    if (column) {
        // A top-aligned text column at the left, the panels to its right.
        const double columnWidth = 0.38 * innerWidth;
        textWidth = columnWidth;
        panel = {m + columnWidth + g, m, innerWidth - columnWidth - g, innerHeight};
    } else if (textPlacement == BeforeAfterTextPlacement::below) {
        // The text hangs from the bottom margin by its fitted height, and the panels end g above
        // it.
        textTop = H - m - blockHeight;
        panel = {m, m, innerWidth, innerHeight - blockHeight - g};
    } else {
        panel = {m, m + blockHeight + g, innerWidth, innerHeight - blockHeight - g};
    }

    Template t;
    t.id = id;
    t.name = name;
    t.category = TemplateCategory::screenshot;
    t.canvas = canvas;
    t.layers = beforeAfterBackdropLayers(backdrop, W, H, panel);
    if (auto decorLayer = beforeAfterDecorLayer(decor, m, textTop, s)) t.layers.push_back(std::move(*decorLayer));
    for (auto& layer : beforeAfterPanelLayers(panelStyle, panel, s)) t.layers.push_back(std::move(layer));

    const float eyebrowSize = static_cast<float>(e);
    t.layers.push_back(textLayer("Eyebrow",
                                 TextSpec{"BEFORE / AFTER", pairing.body, eyebrowSize, FontWeight::semibold,
                                          accentBlue, TextAlignment::left, 1.1f, static_cast<float>(0.18 * e)},
                                 m, textTop, textWidth, 1.8 * e));
    t.layers.push_back(textLayer("Headline",
                                 TextSpec{"Screenshot in.\nAsset out.", pairing.headline, static_cast<float>(h),
                                          FontWeight::bold, headlineInk, TextAlignment::left, 1.08f, 0},
                                 m, textTop + 1.8 * e + 0.012 * s, textWidth, 2.35 * h));
    // The width is capped at 1.05 * s to keep lines short on wide canvases: 1680 of the 2320
    // available in ba_store_wide, but the full 918 on the 1080 square.
    t.layers.push_back(textLayer("Subtitle",
                                 TextSpec{"Drop the raw grab in. Take the finished asset out.", pairing.body,
                                          static_cast<float>(u), FontWeight::regular, subtitleGrey,
                                          TextAlignment::left, 1.3f, 0},
                                 m, textTop + 1.8 * e + 2.35 * h + 0.028 * s, std::min(1.05 * s, textWidth),
                                 2.6 * u));
    return t;
}

// Each call makes new layer ids, so two results differ in them; beforeAfterTemplates keeps one
// result for the life of the process.
std::vector<Template> buildBeforeAfterTemplates() {
    const auto canvas = [](std::int64_t w, std::int64_t h) {
        CanvasSpec c;
        c.width = w;
        c.height = h;
        c.dpi = 72;
        c.colorProfile = ColorProfileType::sRGB;
        c.backgroundColor = ColorValue{1, 1, 1, 1};
        return c;
    };
    using Panel = BeforeAfterPanelStyle;
    using Place = BeforeAfterTextPlacement;
    using Backdrop = BeforeAfterBackdrop;
    using Fonts = BeforeAfterFontPairing;
    using Decor = BeforeAfterDecor;
    return {
        beforeAfterTemplate("ba_store_wide", "Before / After \u2014 Store", canvas(2560, 1600), Panel::sideBySide,
                            Place::above, Backdrop::gradient, Fonts::helvetica, Decor::rule),
        beforeAfterTemplate("ba_square_card", "Before / After \u2014 Square", canvas(1080, 1080), Panel::stacked,
                            Place::above, Backdrop::card, Fonts::condensedAvenir, Decor::dot),
        beforeAfterTemplate("ba_story_overlap", "Before / After \u2014 Story", canvas(1080, 1920), Panel::overlap,
                            Place::above, Backdrop::band, Fonts::futuraAvenir, Decor::none),
        beforeAfterTemplate("ba_wide_editorial", "Before / After \u2014 Wide", canvas(1600, 900), Panel::overlap,
                            Place::byAspect, Backdrop::plain, Fonts::georgiaHelvetica, Decor::cornerSquare),
    };
}

const std::vector<Template>& beforeAfterTemplates() {
    static const std::vector<Template> templates = buildBeforeAfterTemplates();
    return templates;
}

std::set<std::string> flattenedLayerNames(const std::vector<Layer>& layers) {
    std::set<std::string> names;
    for (const auto& layer : layers) {
        // A name that occurs twice is kept once. Descending into groups lets
        // buildBeforeAfterPaletteRoles match a role row to a layer inside a group as well.
        names.insert(layer.name);
        if (const auto* children = std::get_if<LayerList>(&layer.content))
            names.merge(flattenedLayerNames(*children));
    }
    return names;
}

} // namespace corvane::TemplateLibrary

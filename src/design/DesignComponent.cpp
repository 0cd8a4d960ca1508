/*
 * Draws each slide component as a short list of layers, bottom first. buildAll ties every
 * component's record to its builder, which sizes type from the frame, takes its wording through
 * slotText and tests its accent-coloured text through ruled before the layer helpers assemble the
 * result. Chips are the exception in sizing: their width can come from the label, so a caller
 * wanting a hugging chip measures first and then builds with the resulting frame. What lasts
 * between calls is the component list and the measuring engine, each made on first use.
 */
#include "design/DesignComponent.hpp"

#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "design/ContrastRule.hpp"
#include "render/DesignEngine.hpp"
#include "render/TextShrink.hpp"
#include "templates/TemplatePalette.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Texts = DesignComponent::Texts;
using Font = DesignComponent::Font;

constexpr const char* defaultFamily = "Helvetica Neue";
// Black at zero alpha, used wherever a stroke or shadow must not show.
constexpr ColorValue clear{0, 0, 0, 0};

LayerTransform transformOf(const ComponentFrame& frame) {
    LayerTransform transform;
    transform.x = frame.x;
    transform.y = frame.y;
    transform.width = frame.width;
    transform.height = frame.height;
    return transform;
}

// Every layer starts here with its own new id, so building the same component twice gives layers
// that can sit in one document without sharing ids.
Layer freshLayer(std::string name, const ComponentFrame& frame) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = transformOf(frame);
    return layer;
}

// A square-cornered rectangle with no stroke, to be given its paint.
ShapeContent plainShape() {
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.strokeColor = clear;
    shape.strokeWidth = 0;
    shape.sides = 4;
    return shape;
}

Layer shapeLayer(std::string name, const ComponentFrame& frame, ShapeContent shape) {
    Layer layer = freshLayer(std::move(name), frame);
    layer.content = std::move(shape);
    return layer;
}

// The corner radius is in pixels. Callers pass half the height to get round ends, and half the
// side of a square to get a circle.
Layer filledShape(std::string name, const ComponentFrame& frame, const ColorValue& fill, double cornerRadius) {
    ShapeContent shape = plainShape();
    shape.fillColor = fill;
    shape.cornerRadius = static_cast<float>(cornerRadius);
    return shapeLayer(std::move(name), frame, std::move(shape));
}

// The text attributes a builder chooses, turned into layer content by textContent. The 1.15 line
// spacing is also written out in the height sums of buildCategoryHeader and buildStatCard, so
// changing it here means changing it there. An unset `vertical` is handed on unset.
struct TextStyle {
    double size = 0;
    FontWeight weight = FontWeight::regular;
    ColorValue color;
    TextAlignment alignment = TextAlignment::left;
    std::optional<TextVerticalAlignment> vertical;
    double lineSpacing = 1.15;
    double letterSpacing = 0;
};

// Shared by the drawn text layers and by measureChipLabel, so a measured label has the same
// family, size, weight and spacing as the drawn one. A font that is set but empty is passed on as
// it is; only an absent one becomes the default family.
TextContent textContent(const std::string& text, const Font& font, const TextStyle& style) {
    TextContent content;
    content.text = text;
    content.fontFamily = font.value_or(defaultFamily);
    content.fontSize = static_cast<float>(style.size);
    content.fontWeight = style.weight;
    content.fontStyle = FontStyle::normal;
    content.color = style.color;
    content.alignment = style.alignment;
    content.lineSpacing = static_cast<float>(style.lineSpacing);
    content.letterSpacing = static_cast<float>(style.letterSpacing);
    // Clear colours keep the shadow and the stroke from showing, whatever colours TextContent
    // starts with.
    content.effects.shadow.color = clear;
    content.effects.stroke.color = clear;
    content.verticalAlignment = style.vertical;
    return content;
}

// A text layer named after its slot and marked as the text slot it fills.
Layer textLayer(const std::string& slot, const std::string& text, const Font& font, const TextStyle& style,
                const ComponentFrame& frame) {
    Layer layer = freshLayer(slot, frame);
    layer.slotRole = TemplateSlotRole::text;
    layer.content = textContent(text, font, style);
    return layer;
}

// The layer's font size brought down until its whole text shows in its
// frame with every word whole: a figure or a caption is shrunk, never cut.
Layer fittedToFrame(Layer layer) {
    // Works on text layers only: std::get throws for any other content. The frame must already be
    // in the transform, as textLayer leaves it, because its width and height are the limits of the
    // fit.
    auto& text = std::get<TextContent>(layer.content);
    text.fontSize = shrinkToFit(text, layer.transform.width, layer.transform.height);
    return layer;
}

// `preferred` when it stands apart from `against`, else the palette's ink.
ColorValue ruled(const ColorValue& preferred, const ColorValue& against, const TemplatePalette& palette) {
    // A ratio of exactly 3 keeps the preferred colour. The ink is returned without a test of its
    // own.
    return passesContrast(preferred, against) ? preferred : palette.ink;
}

// A pill with its label centred over the same frame. The label colour is tested against the
// accent, since that is what the text lies on, and not against the palette's background.
std::vector<Layer> buildCtaButton(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                  const Font& font) {
    const std::string text = DesignComponent::slotText(texts, "CTA", "CZYTAJ \u2192");
    // Characters as a reader counts them, so an accent or an emoji weighs one.
    const double characters = static_cast<double>(std::max<std::size_t>(graphemeCount(text), 1));
    TextStyle style;
    // The smaller of a width share per character and a height share. At 430 x 132 the height gives
    // 50.16; eight characters would allow 91.4, so the height decides. From 15 characters on the
    // width decides, with 430 / 15 * 1.7 = 48.7.
    style.size = std::min(f.width / characters * 1.7, f.height * 0.38);
    style.weight = FontWeight::black;
    style.color = ruled(palette.acc, palette.accent, palette);
    style.alignment = TextAlignment::center;
    style.vertical = TextVerticalAlignment::middle;
    return {filledShape("CTA Button", f, palette.accent, f.height / 2), textLayer("CTA", text, font, style, f)};
}

// The circle takes the shorter side and stays at the frame's top left corner: a 200 x 150 frame
// gives a 150 circle with 50 free on the right. The number uses the circle's frame, not the full
// one, so that it stays centred on the disc.
std::vector<Layer> buildSlideBadge(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                   const Font& font) {
    const double side = std::min(f.width, f.height);
    const ComponentFrame circle{f.x, f.y, side, side};
    TextStyle style;
    style.size = side * 0.44;
    style.weight = FontWeight::black;
    style.color = ruled(palette.acc, palette.accent, palette);
    style.alignment = TextAlignment::center;
    style.vertical = TextVerticalAlignment::middle;
    return {filledShape("Number Badge", circle, palette.accent, side / 2),
            textLayer("Number", DesignComponent::slotText(texts, "Number", "01"), font, style, circle)};
}

std::vector<Layer> buildUrlFooter(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                  const Font& font) {
    TextStyle style;
    // Grows with the frame up to 34: a height of 60 gives 31.6, and the cap takes over above 64.6.
    style.size = std::min(f.height / 1.9, 34.0);
    style.weight = FontWeight::semibold;
    style.color = palette.sub;
    style.alignment = TextAlignment::left;
    style.vertical = TextVerticalAlignment::middle;
    return {textLayer("URL", DesignComponent::slotText(texts, "URL", "example.com"), font, style, f)};
}

// Stacks the kicker and the accent bar from the top down, each placed from the height of the line
// above it. The kicker is tested against the palette's background because no shape lies behind it.
std::vector<Layer> buildCategoryHeader(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                       const Font& font) {
    const double size = std::min(f.height * 0.32, 40.0);
    // Font size times the 1.15 line spacing, with half as much again for slack. A 110 high frame
    // gives size 35.2 and a line of 60.72, so the bar runs from 72.72 to 84.72 below the frame's
    // top and stays inside it.
    const double line = size * 1.15 * 1.5;
    TextStyle style;
    style.size = size;
    style.weight = FontWeight::bold;
    style.color = ruled(palette.accent, paletteBackgroundColor(palette), palette);
    style.alignment = TextAlignment::left;
    style.letterSpacing = 6;
    style.vertical = TextVerticalAlignment::top;
    return {textLayer("Kicker", DesignComponent::slotText(texts, "Kicker", "PRZEGL\u0104D TYGODNIA"), font, style,
                      {f.x, f.y, f.width, line}),
            filledShape("Accent Bar", {f.x, f.y + line + 12, std::min(f.width * 0.2, 150.0), 12}, palette.accent, 6)};
}

// The unnamed texts and font are there to match the Builder signature. Half the height as radius
// rounds the ends fully, 6 for a bar 12 high.
std::vector<Layer> buildSeparatorBar(const ComponentFrame& f, const TemplatePalette& palette, const Texts&,
                                     const Font&) {
    return {filledShape("Separator", f, palette.accent, f.height / 2)};
}

// The darkest colour the palette holds, when it is dark enough for light
// text to read over it at full density; else black.
ColorValue overlayShade(const TemplatePalette& palette) {
    // The four fixed colours mean the list is never empty, so the result of min_element can be
    // dereferenced. On equal luminance the earlier entry wins, which puts the ink first.
    std::vector<ColorValue> colors{palette.ink, palette.sub, palette.accent, palette.acc};
    if (palette.paintColor) colors.push_back(*palette.paintColor);
    if (palette.paintGradient)
        for (const GradientStop& stop : palette.paintGradient->stops) colors.push_back(stop.color);
    const auto luminance = [](const ColorValue& c) { return relativeLuminance(c.r, c.g, c.b); };
    const ColorValue darkest =
        *std::min_element(colors.begin(), colors.end(),
                          [&](const ColorValue& a, const ColorValue& b) { return luminance(a) < luminance(b); });
    // White over this at full density reads at 4.5:1 or better.
    constexpr double darkEnough = 0.18;
    // White has luminance 1, so at the limit the ratio is 1.05 / 0.23 = 4.57. A higher limit soon
    // drops below 4.5: at 0.19 it is 4.375.
    ColorValue shade = luminance(darkest) <= darkEnough ? darkest : ColorValue{0, 0, 0, 1};
    // Luminance ignores alpha, so a see-through palette colour can be picked; it is made opaque
    // here and the caller sets the density.
    shade.a = 1;
    return shade;
}

std::vector<Layer> buildPhotoOverlay(const ComponentFrame& f, const TemplatePalette& palette, const Texts&,
                                     const Font&) {
    // Clear at the top, densest at the bottom where the text of a photo
    // slide sits; the angle points the gradient down the frame.
    ColorValue transparent = overlayShade(palette), dark = transparent;
    // Both stops keep the same red, green and blue and differ in alpha alone, so the fade changes
    // density without drifting through another hue.
    transparent.a = 0;
    dark.a = 0.82f;
    GradientFill gradient;
    gradient.type = GradientType::linear;
    gradient.angle = 270;
    gradient.stops = {{transparent, 0}, {dark, 1}};
    ShapeContent shape = plainShape();
    shape.fillGradient = gradient;
    return {shapeLayer("Photo Overlay", f, std::move(shape))};
}

std::vector<Layer> buildSlideCounter(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                     const Font& font) {
    TextStyle style;
    style.size = std::min(f.height / 1.9, 30.0);
    style.weight = FontWeight::bold;
    style.color = palette.sub;
    style.alignment = TextAlignment::right;
    style.vertical = TextVerticalAlignment::middle;
    return {textLayer("Counter", DesignComponent::slotText(texts, "Counter", "1/7"), font, style, f)};
}

// A large figure over a caption, both laid out from the card's height and then shrunk if the text
// is too long. A 260 high card gives a figure of 109.2 in a line of 188.4, which leaves 63.6 for
// the caption after the gap of 8.
std::vector<Layer> buildStatCard(const ComponentFrame& f, const TemplatePalette& palette, const Texts& texts,
                                 const Font& font) {
    const double statSize = f.height * 0.42;
    const double statLine = statSize * 1.15 * 1.5;
    const double captionSize = std::min(f.height * 0.13, 34.0);
    TextStyle stat;
    stat.size = statSize;
    stat.weight = FontWeight::black;
    stat.color = ruled(palette.accent, paletteBackgroundColor(palette), palette);
    stat.vertical = TextVerticalAlignment::top;
    TextStyle caption;
    caption.size = captionSize;
    caption.weight = FontWeight::semibold;
    caption.color = palette.sub;
    caption.vertical = TextVerticalAlignment::top;
    // The caption has room for two lines, within the card: a group shows
    // its children only inside its own frame, so a caption reaching past the
    // card's bottom would be cut there.
    const double captionTop = f.y + statLine + 8;
    // The floor of 1 keeps the caption frame's height positive in cards under about 33 high, where
    // the figure's line and the gap use up the rest.
    const double captionHeight = std::min(captionSize * 1.15 * 1.5 * 2, std::max(f.y + f.height - captionTop, 1.0));
    const ComponentFrame captionFrame{f.x, captionTop, f.width, captionHeight};
    return {fittedToFrame(textLayer("Stat", DesignComponent::slotText(texts, "Stat", "226 km"), font, stat,
                                    {f.x, f.y, f.width, statLine})),
            fittedToFrame(textLayer("Caption", DesignComponent::slotText(texts, "Caption", "pe\u0142ny dystans triathlonu"),
                                    font, caption, captionFrame))};
}

std::vector<Layer> buildLogoLockup(const ComponentFrame& f, const TemplatePalette&, const Texts&, const Font&) {
    // An empty image slot: a later image fill puts the logo in, aspect kept.
    Layer layer = freshLayer("Logo", f);
    layer.slotRole = TemplateSlotRole::image;
    layer.content = ImageContent{};
    return {layer};
}

// The attributes that decide how wide a chip's label is. buildChip and measureChipLabel both start
// from this style, so a change made here reaches the drawn and the measured label together;
// setting one of these in buildChip alone would make hugging chips too wide or too narrow.
TextStyle chipLabelStyle(double height) {
    TextStyle style;
    style.size = height * 0.42;
    style.weight = FontWeight::semibold;
    style.alignment = TextAlignment::center;
    style.lineSpacing = 1.0;
    style.letterSpacing = 0.3;
    return style;
}

DesignComponent chipRow(std::string id, std::string name, std::string summary, DesignComponent::ChipVariant variant) {
    return {std::move(id),
            std::move(name),
            std::move(summary),
            {180, 56},
            {"Label"},
            [variant](const ComponentFrame& frame, const TemplatePalette& palette, const Texts& texts,
                      const Font& font) { return DesignComponent::buildChip(variant, frame, palette, texts, font); },
            &DesignComponent::chipNaturalSize};
}

std::vector<DesignComponent> buildAll() {
    using V = DesignComponent::ChipVariant;
    // Values follow the member order of DesignComponent, and the last {} leaves naturalSize empty,
    // which marks a component of fixed size. The slot names must equal the keys its builder passes
    // to slotText, or a caller's text is looked up under another key and the fallback shows. The
    // id "photo_overlay" is also compared in coversCanvas.
    std::vector<DesignComponent> rows{
        {"cta_button", "CTA button", "Pill button with a centered label \u2014 the primary call to action.", {430, 132},
         {"CTA"}, buildCtaButton, {}},
        {"slide_badge", "Slide number badge", "Accent circle with the slide number \u2014 anchors a numbered carousel.",
         {150, 150}, {"Number"}, buildSlideBadge, {}},
        {"url_footer", "URL footer", "The brand URL, sized for the bottom of any slide.", {900, 60}, {"URL"},
         buildUrlFooter, {}},
        {"category_header", "Category header", "Letter-spaced kicker over an accent rule \u2014 labels the post's topic.",
         {900, 110}, {"Kicker"}, buildCategoryHeader, {}},
        {"separator_bar", "Separator bar", "Short accent rule used to break sections apart.", {150, 12}, {},
         buildSeparatorBar, {}},
        {"photo_overlay", "Photo overlay", "Transparent-to-dark gradient so light text stays readable over a photo.",
         {1080, 1350}, {}, buildPhotoOverlay, {}},
        {"slide_counter", "Slide counter", "Discreet \"3/7\" progress marker for the corner of a carousel slide.",
         {160, 50}, {"Counter"}, buildSlideCounter, {}},
        {"stat_card", "Stat card", "Big number over a caption \u2014 one fact, read at a glance.", {480, 260},
         {"Stat", "Caption"}, buildStatCard, {}},
        {"logo_lockup", "Logo lockup", "Empty image slot for the brand logo \u2014 aspect preserved, never stretched.",
         {220, 90}, {}, buildLogoLockup, {}},
    };
    rows.push_back(chipRow("chip", "Chip",
                           "Solid accent pill that sizes itself to its label \u2014 tags, categories, dates. Omit frame "
                           "width to hug the text.",
                           V::solid));
    rows.push_back(chipRow("chip_soft", "Soft chip",
                           "Tinted pill (accent at low opacity) with accent-colored label, self-sizing \u2014 quieter "
                           "tags and metadata.",
                           V::soft));
    rows.push_back(chipRow("chip_outline", "Outline chip",
                           "Accent-outlined pill with a transparent fill, self-sizing \u2014 secondary labels.",
                           V::outline));
    return rows;
}

} // namespace

const std::vector<DesignComponent>& DesignComponent::all() {
    static const std::vector<DesignComponent> components = buildAll();
    return components;
}

// The pointer leads into the list that all() keeps unchanged, so it stays valid between calls; an
// unknown id gives nullptr.
const DesignComponent* DesignComponent::find(std::string_view id) {
    for (const DesignComponent& component : all())
        if (component.id == id) return &component;
    return nullptr;
}

std::string DesignComponent::slotText(const Texts& texts, const std::string& slot, const std::string& fallback) {
    auto it = texts.find(slot);
    if (it == texts.end()) return fallback;
    std::string trimmed = trimWhitespace(it->second);
    // A caller can't blank out a slot: text of spaces alone trims to nothing and brings the
    // fallback back.
    return trimmed.empty() ? fallback : trimmed;
}

std::vector<Layer> DesignComponent::buildChip(ChipVariant variant, const ComponentFrame& frame,
                                              const TemplatePalette& palette, const Texts& texts, const Font& font) {
    ShapeContent pill = plainShape();
    pill.cornerRadius = static_cast<float>(frame.height / 2);
    TextStyle label = chipLabelStyle(frame.height);
    label.vertical = TextVerticalAlignment::middle;
    const ColorValue background = paletteBackgroundColor(palette);
    // A new variant needs its own case here: without one the pill gets no palette colour and the
    // label keeps the default colour of TextStyle.
    switch (variant) {
    case ChipVariant::solid:
        pill.fillColor = palette.accent;
        label.color = ruled(palette.acc, palette.accent, palette);
        break;
    case ChipVariant::soft: {
        ColorValue tint = palette.accent;
        // At this opacity most of what shows is the background, so the label is tested against the
        // background and not against the tint.
        tint.a = 0.16f;
        pill.fillColor = tint;
        label.color = ruled(palette.accent, background, palette);
        break;
    }
    case ChipVariant::outline:
        pill.strokeColor = palette.accent;
        // A twentieth of the height in whole pixels, never under 2: a height of 56 gives 2.8,
        // rounded to 3, while 20 gives 1 and is raised to 2.
        pill.strokeWidth = static_cast<float>(std::max(2.0, std::round(frame.height * 0.05)));
        label.color = ruled(palette.accent, background, palette);
        break;
    }
    return {shapeLayer("Chip", frame, std::move(pill)),
            textLayer("Label", slotText(texts, "Label", "NEW"), font, label, frame)};
}

ComponentSize DesignComponent::chipNaturalSize(const Texts& texts, const Font& font, double height) {
    // The slot and the fallback must match those in buildChip, or a chip without text would be
    // sized for one word and show another.
    return measureChipLabel(slotText(texts, "Label", "NEW"), font, height);
}

ComponentSize DesignComponent::measureChipLabel(const std::string& label, const Font& font, double height) {
    TextStyle style = chipLabelStyle(height);
    // A colour for the measuring call alone; the size returned doesn't carry it.
    style.color = ColorValue{0, 0, 0, 1};
    static const DesignEngine engine{};
    const TextSize measured = engine.measureText(textContent(label, font, style), 10000);
    const double margin = std::round(height * 0.55);
    // With a height of 56 the margin is 30.8, rounded to 31, so a label measured at 70.3 gives 62
    // + 71 + 2 = 135. Rounding the label up keeps a fraction of a pixel from being lost.
    return {2 * margin + std::ceil(measured.width) + 2, height};
}

} // namespace corvane

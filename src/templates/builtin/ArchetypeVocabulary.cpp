/*
 * Supplies what the layouts are assembled from: canvas sizes, colours with their palette roles,
 * fitted text, and ready blocks for background, eyebrow, pill and byline. A context from
 * makeArchetypeLayoutContext comes first, since the block helpers read their sizes and scheme from
 * it. Text follows one path: archetypeWidthEstimate caps the size by the box width, measuredText
 * gives the height, and archetypeSizedText shrinks further when a height limit is set. Blocks put
 * their anchor layer first, which offsetLayers relies on when a finished block is moved.
 */
#include "templates/builtin/ArchetypeVocabulary.hpp"

#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "render/DesignEngine.hpp"
#include "templates/builtin/CatalogueAssembly.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace TemplateLibrary {

// These words go into template names, while template ids use enumName, so a wording change here
// leaves the ids alone.
std::string_view displayName(Archetype archetype) {
    switch (archetype) {
    case Archetype::statement: return "Statement";
    case Archetype::showcase: return "Showcase";
    case Archetype::proof: return "Proof";
    case Archetype::announce: return "Announce";
    case Archetype::list: return "List";
    }
    return {};
}

std::string_view displayName(ArchetypeFormat format) {
    switch (format) {
    case ArchetypeFormat::square: return "Square";
    case ArchetypeFormat::portrait: return "Portrait";
    case ArchetypeFormat::story: return "Story";
    case ArchetypeFormat::landscape: return "Landscape";
    case ArchetypeFormat::link: return "Link Preview";
    case ArchetypeFormat::banner: return "Banner";
    }
    return {};
}

ArchetypeCanvasSize archetypeCanvasSize(ArchetypeFormat format) {
    switch (format) {
    case ArchetypeFormat::square: return {1080, 1080};
    case ArchetypeFormat::portrait: return {1080, 1350};
    case ArchetypeFormat::story: return {1080, 1920};
    case ArchetypeFormat::landscape: return {1920, 1080};
    case ArchetypeFormat::link: return {1200, 630};
    case ArchetypeFormat::banner: return {1584, 396};
    }
    return {};
}

} // namespace TemplateLibrary

// An empty word means the style is not mentioned in the template name; archetypeVariantSuffix
// tests for that.
std::string_view archetypeEyebrowNameWord(ArchetypeEyebrowStyle style) {
    switch (style) {
    case ArchetypeEyebrowStyle::rule: return {};
    case ArchetypeEyebrowStyle::pill: return "Badge";
    case ArchetypeEyebrowStyle::none: return "Plain";
    }
    return {};
}

ColorValue archetypeColor(ArchetypeColor color, bool isDark) {
    // The components are the schemes' own values; their hex spellings are
    // only roundings of these and would shift every stored colour.
    switch (color) {
    case ArchetypeColor::canvas: return isDark ? ColorValue{0.071f, 0.075f, 0.094f, 1} : ColorValue{0.976f, 0.972f, 0.961f, 1};
    case ArchetypeColor::ink: return isDark ? ColorValue{0.976f, 0.976f, 0.984f, 1} : ColorValue{0.086f, 0.09f, 0.11f, 1};
    case ArchetypeColor::sub: return isDark ? ColorValue{0.639f, 0.663f, 0.714f, 1} : ColorValue{0.392f, 0.408f, 0.447f, 1};
    case ArchetypeColor::accent: return isDark ? ColorValue{1, 0.451f, 0.322f, 1} : ColorValue{0.902f, 0.263f, 0.18f, 1};
    case ArchetypeColor::onAccent: return isDark ? ColorValue{0.071f, 0.075f, 0.094f, 1} : ColorValue{1, 1, 1, 1};
    // Avatar and hairline repeat the components of sub with an alpha of 0.28 and 0.22, so a change
    // to sub has to be carried into both, in both schemes.
    case ArchetypeColor::avatar:
        return isDark ? ColorValue{0.639f, 0.663f, 0.714f, 0.28f} : ColorValue{0.392f, 0.408f, 0.447f, 0.28f};
    case ArchetypeColor::hairline:
        return isDark ? ColorValue{0.639f, 0.663f, 0.714f, 0.22f} : ColorValue{0.392f, 0.408f, 0.447f, 0.22f};
    }
    return {};
}

// Links a colour to the palette role stored on a layer beside its fixed colour. Hairline shares
// the role of sub. Avatar has none, and archetypeByline accordingly sets no role on its circle.
std::optional<TemplatePaletteRole> archetypeColorRole(ArchetypeColor color) {
    switch (color) {
    case ArchetypeColor::canvas: return TemplatePaletteRole::paint;
    case ArchetypeColor::ink: return TemplatePaletteRole::ink;
    case ArchetypeColor::sub:
    case ArchetypeColor::hairline: return TemplatePaletteRole::sub;
    case ArchetypeColor::accent: return TemplatePaletteRole::accent;
    case ArchetypeColor::onAccent: return TemplatePaletteRole::acc;
    case ArchetypeColor::avatar: return std::nullopt;
    }
    return std::nullopt;
}

ArchetypeLayoutContext makeArchetypeLayoutContext(TemplateLibrary::ArchetypeFormat format, bool isDark,
                                                  ArchetypeEyebrowStyle eyebrowStyle) {
    const auto size = TemplateLibrary::archetypeCanvasSize(format);
    ArchetypeLayoutContext context;
    context.format = format;
    context.isDark = isDark;
    context.eyebrowStyle = eyebrowStyle;
    context.canvas.width = size.width;
    context.canvas.height = size.height;
    context.canvas.dpi = 72;
    context.canvas.colorProfile = ColorProfileType::sRGB;
    context.canvas.backgroundColor = archetypeColor(ArchetypeColor::canvas, isDark);
    context.width = static_cast<double>(size.width);
    context.height = static_cast<double>(size.height);
    // Limits the width that type scales with on wide canvases: landscape gets 1.6 * 1080 = 1728
    // instead of 1920, the link preview 1008 instead of 1200. Square, portrait and story keep
    // their full 1080.
    context.contentWidth = std::min(1.6 * context.height, context.width);
    return context;
}

namespace {

constexpr std::string_view fontFamily = "Helvetica Neue";
constexpr ColorValue transparentBlack{0, 0, 0, 0};

// The common base for layers made here. It assigns an id from makeUuid and leaves the palette role
// unset, so callers that want one must add it.
Layer plainLayer(std::string name, LayerContent content, double x, double y, double w, double h) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = LayerTransform{x, y, w, h, 0, false, false};
    layer.content = std::move(content);
    return layer;
}

// The longest line in characters: "→" and "×" count once however many bytes
// they take.
std::size_t longestLine(std::string_view text) {
    std::size_t longest = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        longest = std::max(longest, graphemeCount(piece));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return longest;
}

// Letter spacing is stored as an absolute length, tracking times size: 0.14 at size 20 gives 2.8.
// The content therefore has to be rebuilt whenever the size changes. boxWidth and startSize of the
// spec are not read, so it also works on a spec that is not complete yet.
TextContent textContent(const ArchetypeTextSpec& spec, double size, bool isDark) {
    TextContent content;
    content.text = spec.text;
    content.fontFamily = std::string(fontFamily);
    content.fontSize = static_cast<float>(size);
    content.fontWeight = spec.weight;
    content.fontStyle = FontStyle::normal;
    content.color = archetypeColor(spec.color, isDark);
    content.alignment = spec.alignment;
    content.lineSpacing = static_cast<float>(spec.lineSpacing);
    content.letterSpacing = static_cast<float>(spec.tracking * size);
    content.effects.shadow.color = transparentBlack;
    content.effects.stroke.color = transparentBlack;
    return content;
}

// Rounds up and adds two, so a measured height of 57.3 becomes 60 and the frame is at least two
// units taller than the text. The layouts stack by this padded height.
double textHeight(const TextContent& content, double width) {
    return std::ceil(TemplateLibrary::measuredText(content, width).height) + 2;
}

ShapeContent rectangle(ColorValue fill, double cornerRadius) {
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = fill;
    shape.strokeColor = transparentBlack;
    shape.strokeWidth = 0;
    shape.strokeStyle = StrokeStyle::solid;
    shape.cornerRadius = static_cast<float>(cornerRadius);
    shape.sides = 4;
    return shape;
}

LayerPaletteRoles fillRole(TemplatePaletteRole role) {
    LayerPaletteRoles roles;
    roles.fill = role;
    return roles;
}

} // namespace

// Treats a character as 0.56 of the type size wide, plus tracking. "3.2" with tracking -0.02 in a
// box of 324 fits up to 324 / (0.54 * 3) = 200, so a start of 219 becomes 200 and a start of 150
// stays. Empty text or a box without width returns startSize unchanged, which also avoids dividing
// by zero. Tracking has to stay above -0.56.
double archetypeWidthEstimate(std::string_view text, double startSize, double tracking, double boxWidth) {
    const std::size_t length = longestLine(text);
    if (length == 0 || boxWidth <= 0) return startSize;
    return std::min(startSize, boxWidth / ((0.56 + tracking) * static_cast<double>(length)));
}

// Returns the fitted size along with the layer, because proofLayers places the unit by it. size,
// content and height describe the same state and must be updated together.
ArchetypeSizedText archetypeSizedText(const ArchetypeLayoutContext& context, const ArchetypeTextSpec& spec, double x,
                                      double y) {
    double size = archetypeWidthEstimate(spec.text, spec.startSize, spec.tracking, spec.boxWidth);
    TextContent content = textContent(spec, size, context.isDark);
    double height = textHeight(content, spec.boxWidth);
    if (spec.maxHeight) {
        const double limit = *spec.maxHeight;
        // Height does not shrink in step with size, because smaller type can wrap into fewer
        // lines, so each round measures again. 400 against a limit of 250 scales by 0.625; 1000
        // against 250 is held to a half per round. After four rounds the last size is kept, even
        // if the text is still too tall.
        for (int round = 0; round < 4 && height > limit; ++round) {
            size *= std::max(limit / height, 0.5);
            content = textContent(spec, size, context.isDark);
            height = textHeight(content, spec.boxWidth);
        }
    }
    Layer layer = plainLayer(spec.name, content, x, y, spec.boxWidth, height);
    LayerPaletteRoles roles;
    roles.text = archetypeColorRole(spec.color);
    layer.paletteRole = roles;
    return {std::move(layer), size};
}

Layer archetypeText(const ArchetypeLayoutContext& context, const ArchetypeTextSpec& spec, double x, double y) {
    return archetypeSizedText(context, spec, x, y).layer;
}

namespace TemplateLibrary {

// Takes a level of the type scale instead of a size and returns its one layer in a vector, so it
// can be appended like a block. noShrink discards maxHeight; the width estimate can still reduce
// the size.
std::vector<Layer> archetypeTextLayer(const ArchetypeLayoutContext& context, const std::string& text,
                                      const std::string& name, int level, FontWeight weight, ArchetypeColor color,
                                      double x, double y, double boxWidth, double sizeFactor, double lineSpacing,
                                      double tracking, std::optional<double> maxHeight, bool noShrink,
                                      TextAlignment alignment) {
    ArchetypeTextSpec spec;
    spec.text = text;
    spec.name = name;
    spec.startSize = sizeFactor * context.contentWidth * archetypeTypeScale.at(static_cast<std::size_t>(level));
    spec.tracking = tracking;
    spec.boxWidth = boxWidth;
    if (!noShrink) spec.maxHeight = maxHeight;
    spec.weight = weight;
    spec.color = color;
    spec.lineSpacing = lineSpacing;
    spec.alignment = alignment;
    return {archetypeText(context, spec, x, y)};
}

// Covers the whole canvas in the canvas colour with the paint role. The layout builders put it in
// first, because it would hide whatever was added before it.
Layer archetypeBackground(const ArchetypeLayoutContext& context) {
    Layer layer = plainLayer("Background", rectangle(archetypeColor(ArchetypeColor::canvas, context.isDark), 0), 0, 0,
                             context.width, context.height);
    layer.paletteRole = fillRole(TemplatePaletteRole::paint);
    return layer;
}

// In all three styles the first layer sits exactly at x, y, so offsetLayers can move the block by
// that corner. The height covers bar, gap and label together, and callers need no knowledge of the
// style to stack below it.
ArchetypeBlock archetypeEyebrow(const ArchetypeLayoutContext& context, const std::string& text, double x, double y,
                                double width) {
    if (context.eyebrowStyle == ArchetypeEyebrowStyle::pill)
        return archetypePill(context, text, "Eyebrow", 5, x, y, width, 0.14, 0.95);

    ArchetypeBlock block;
    double offset = 0;
    if (context.eyebrowStyle == ArchetypeEyebrowStyle::rule) {
        // On the square r is 23.76, giving a bar about 76 wide and 5.2 high. On the banner 0.22 *
        // r is about 3.1, so the floor of four applies.
        const double r = 0.022 * context.contentWidth;
        // Thin canvases would make the bar vanish; four pixels stays visible.
        const double ruleHeight = std::max(0.22 * r, 4.0);
        Layer rule = plainLayer("Accent Rule", rectangle(archetypeColor(ArchetypeColor::accent, context.isDark), ruleHeight / 2),
                                x, y, 3.2 * r, ruleHeight);
        rule.paletteRole = fillRole(TemplatePaletteRole::accent);
        block.layers.push_back(std::move(rule));
        offset = ruleHeight + 0.0252 * context.shortSide();
    }
    ArchetypeTextSpec spec;
    spec.text = text;
    spec.name = "Eyebrow";
    spec.startSize = 0.022 * context.contentWidth;
    spec.tracking = 0.14;
    spec.boxWidth = width;
    spec.weight = FontWeight::semibold;
    spec.color = ArchetypeColor::accent;
    spec.lineSpacing = 1;
    Layer label = archetypeText(context, spec, x, y + offset);
    block.height = offset + label.transform.height;
    block.layers.push_back(std::move(label));
    return block;
}

// Works in two passes. The size estimated for maxWidth sets the insets and, through the measured
// text, the pill width; the label is then fitted to the space inside. The label may end up smaller
// than s1 while the insets keep to s1.
ArchetypeBlock archetypePill(const ArchetypeLayoutContext& context, const std::string& text, const std::string& name,
                             int level, double x, double y, double maxWidth, double tracking, double insetFactor) {
    const double start = context.contentWidth * archetypeTypeScale.at(static_cast<std::size_t>(level));
    const double s1 = archetypeWidthEstimate(text, start, tracking, maxWidth);

    ArchetypeTextSpec spec;
    spec.text = text;
    spec.name = name;
    spec.tracking = tracking;
    spec.weight = FontWeight::semibold;
    spec.color = ArchetypeColor::onAccent;
    spec.lineSpacing = 1;
    const double textAdvance = TemplateLibrary::measuredText(textContent(spec, s1, context.isDark), maxWidth).width;

    const double inset = insetFactor * s1;
    // With s1 40, an inset factor of 1.15 and a measured text of 250.4, the pill is 92 + 251 + 2 =
    // 345 wide and leaves 253 inside. maxWidth caps the outer width, so a long text loses inner
    // space, not its insets.
    const double pillWidth = std::min(2 * inset + std::ceil(textAdvance) + 2, maxWidth);
    // A text wider than the pill still gets a box to lay out in.
    const double innerWidth = std::max(pillWidth - 2 * inset, 1.0);
    const double vertical = insetFactor * s1 * 0.45;

    spec.startSize = archetypeWidthEstimate(text, start, tracking, innerWidth);
    spec.boxWidth = innerWidth;
    Layer label = archetypeText(context, spec, x + inset, y + vertical);
    // The height follows from the fitted label, so the shape can be built only after it. Half the
    // height as corner radius gives fully rounded ends.
    const double pillHeight = 2 * vertical + label.transform.height;

    Layer pill = plainLayer(name == "CTA" ? "CTA Pill" : "Accent Pill",
                            rectangle(archetypeColor(ArchetypeColor::accent, context.isDark), pillHeight / 2), x, y,
                            pillWidth, pillHeight);
    pill.paletteRole = fillRole(TemplatePaletteRole::accent);

    ArchetypeBlock block;
    // The shape goes in first to lie under the label. announceLayers also reads the pill width
    // from the first layer, and offsetLayers anchors the block on it.
    block.layers.push_back(std::move(pill));
    block.layers.push_back(std::move(label));
    block.height = pillHeight;
    return block;
}

ArchetypeBlock archetypeByline(const ArchetypeLayoutContext& context, const std::string& nameText,
                               const std::string& secondLine) {
    const double n = context.shortSide();
    const double m = context.margin();
    const double u = context.textWidth();
    // The avatar's side depends on the heights of the two lines, and the final line width depends
    // on that side. Measuring at a provisional 0.6 * u breaks the circle.
    const double measureWidth = 0.6 * u;

    ArchetypeTextSpec nameSpec;
    nameSpec.text = nameText;
    nameSpec.name = "Byline Name";
    nameSpec.startSize = 0.032 * context.contentWidth;
    nameSpec.boxWidth = measureWidth;
    nameSpec.weight = FontWeight::semibold;
    nameSpec.color = ArchetypeColor::ink;
    Layer name = archetypeText(context, nameSpec, 0, 0);

    ArchetypeTextSpec handleSpec;
    handleSpec.text = secondLine;
    handleSpec.name = "Byline Handle";
    handleSpec.startSize = 0.022 * context.contentWidth;
    handleSpec.boxWidth = measureWidth;
    handleSpec.weight = FontWeight::regular;
    handleSpec.color = ArchetypeColor::sub;
    Layer handle = archetypeText(context, handleSpec, 0, 0);

    const double nameHeight = name.transform.height;
    // The avatar is as tall as both lines together: heights of 40 and 28 give a circle of 68. top
    // then puts the lower edge on the bottom margin, so the block needs no offset from its caller.
    const double side = nameHeight + handle.transform.height;
    const double top = context.height - m - side;
    const double textX = m + side + 0.0288 * n;
    // What remains of the text width beside the avatar and its gap, so the lines end at m + u.
    const double lineWidth = u - side - 0.0288 * n;

    ShapeContent circle;
    circle.shapeType = ShapeType::ellipse;
    circle.fillColor = archetypeColor(ArchetypeColor::avatar, context.isDark);
    circle.strokeColor = transparentBlack;
    circle.sides = 0;
    Layer avatar = plainLayer("Avatar", circle, m, top, side, side);

    // The lines keep the heights measured at the narrower width.
    name.transform.x = textX;
    name.transform.y = top;
    name.transform.width = lineWidth;
    handle.transform.x = textX;
    handle.transform.y = top + nameHeight;
    handle.transform.width = lineWidth;

    ArchetypeBlock block;
    block.layers = {std::move(avatar), std::move(name), std::move(handle)};
    block.height = side;
    return block;
}

// Moves a block so that its first layer lands at x, y and the others keep their distance to it.
// Layers at (80, 0) and (80, 30) sent to (80, 113) end at (80, 113) and (80, 143). An empty block
// comes back unchanged.
std::vector<Layer> offsetLayers(std::vector<Layer> layers, double x, double y) {
    if (layers.empty()) return layers;
    // Both shifts are worked out before the loop, because the loop moves the first layer too.
    const double dx = x - layers.front().transform.x;
    const double dy = y - layers.front().transform.y;
    for (Layer& layer : layers) {
        layer.transform.x += dx;
        layer.transform.y += dy;
    }
    return layers;
}

} // namespace TemplateLibrary

} // namespace corvane

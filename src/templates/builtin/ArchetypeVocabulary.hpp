#pragma once
// The words and pieces of the generated archetype templates: which archetypes
// and formats exist, the eyebrow styles, the light and dark colour tables, the
// type scale, the layout context every builder receives, and the small kit of
// elements (text, background, eyebrow, pill, byline, group move) the layouts
// are assembled from. Every element returns finished layers with fresh ids;
// nothing is cached.
#include "base/Enum.hpp"
#include "model/Canvas.hpp"
#include "model/Layer.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

namespace TemplateLibrary {

enum class Archetype { statement, showcase, proof, announce, list };
enum class ArchetypeFormat { square, portrait, story, landscape, link, banner };

// English only: the names enter template names and there are no translations.
std::string_view displayName(Archetype archetype);
std::string_view displayName(ArchetypeFormat format);

// Canvas size of a format, in pixels.
struct ArchetypeCanvasSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
ArchetypeCanvasSize archetypeCanvasSize(ArchetypeFormat format);

} // namespace TemplateLibrary

// Raw value = case name. enumFromName is the exact parse callers rely on:
// letter case counts and nothing is trimmed.
template <>
struct EnumTable<TemplateLibrary::Archetype> {
    static constexpr std::array<std::pair<TemplateLibrary::Archetype, std::string_view>, 5> entries{{
        {TemplateLibrary::Archetype::statement, "statement"},
        {TemplateLibrary::Archetype::showcase, "showcase"},
        {TemplateLibrary::Archetype::proof, "proof"},
        {TemplateLibrary::Archetype::announce, "announce"},
        {TemplateLibrary::Archetype::list, "list"},
    }};
};

template <>
struct EnumTable<TemplateLibrary::ArchetypeFormat> {
    static constexpr std::array<std::pair<TemplateLibrary::ArchetypeFormat, std::string_view>, 6> entries{{
        {TemplateLibrary::ArchetypeFormat::square, "square"},
        {TemplateLibrary::ArchetypeFormat::portrait, "portrait"},
        {TemplateLibrary::ArchetypeFormat::story, "story"},
        {TemplateLibrary::ArchetypeFormat::landscape, "landscape"},
        {TemplateLibrary::ArchetypeFormat::link, "link"},
        {TemplateLibrary::ArchetypeFormat::banner, "banner"},
    }};
};

// The decoration above a layout's main text. The table name is the word the
// style puts into template ids.
enum class ArchetypeEyebrowStyle { rule, pill, none };

template <>
struct EnumTable<ArchetypeEyebrowStyle> {
    static constexpr std::array<std::pair<ArchetypeEyebrowStyle, std::string_view>, 3> entries{{
        {ArchetypeEyebrowStyle::rule, "rule"},
        {ArchetypeEyebrowStyle::pill, "pill"},
        {ArchetypeEyebrowStyle::none, "none"},
    }};
};

// The word the style adds to a template name: none for `rule`, "Badge", "Plain".
std::string_view archetypeEyebrowNameWord(ArchetypeEyebrowStyle style);

// The colours of the light and dark schemes.
enum class ArchetypeColor { canvas, ink, sub, accent, onAccent, avatar, hairline };

// The colour as stored, in the scheme's components (not rounded hex).
ColorValue archetypeColor(ArchetypeColor color, bool isDark);
// The palette role a layer painted in this colour carries; none for the avatar.
std::optional<TemplatePaletteRole> archetypeColorRole(ArchetypeColor color);

// Font-size factors of the content width, by level 0 (largest) to 5.
inline constexpr std::array<double, 6> archetypeTypeScale{0.15, 0.1, 0.07, 0.045, 0.032, 0.022};

// What every layout builder and element is computed from; a builder may hand
// a modified copy to the elements.
struct ArchetypeLayoutContext {
    TemplateLibrary::ArchetypeFormat format = TemplateLibrary::ArchetypeFormat::square;
    bool isDark = false;
    ArchetypeEyebrowStyle eyebrowStyle = ArchetypeEyebrowStyle::rule;
    CanvasSpec canvas;
    double contentWidth = 0;  // min(1.6 H, W): the base of every font size
    double width = 0;
    double height = 0;

    // n, the margin m and the full text width u of the layouts.
    double shortSide() const { return width < height ? width : height; }
    double margin() const { return 0.065 * shortSide(); }
    double textWidth() const { return width - 2 * margin(); }
};

// The context the generator builds for one template.
ArchetypeLayoutContext makeArchetypeLayoutContext(TemplateLibrary::ArchetypeFormat format, bool isDark,
                                                  ArchetypeEyebrowStyle eyebrowStyle);

// The inputs of the one text procedure every archetype text layer is made by.
struct ArchetypeTextSpec {
    std::string text;
    std::string name;
    double startSize = 0;
    double tracking = 0;  // letter spacing as a fraction of the font size
    double boxWidth = 0;
    std::optional<double> maxHeight;  // shrink until the text is at most this tall
    FontWeight weight = FontWeight::regular;
    ArchetypeColor color = ArchetypeColor::ink;
    double lineSpacing = 1;
    TextAlignment alignment = TextAlignment::left;
};

// The starting size lowered so the longest line (in characters) fits the box
// at 0.56 + tracking of an em per character.
double archetypeWidthEstimate(std::string_view text, double startSize, double tracking, double boxWidth);
// The text layer at (x, y): width estimate, measure, optional shrink. Its
// frame height is the measured height rounded up plus 2.
Layer archetypeText(const ArchetypeLayoutContext& context, const ArchetypeTextSpec& spec, double x, double y);

// The layer with the size it ended at, unrounded, for layouts that compute
// further geometry from it.
struct ArchetypeSizedText {
    Layer layer;
    double fontSize = 0;
};
ArchetypeSizedText archetypeSizedText(const ArchetypeLayoutContext& context, const ArchetypeTextSpec& spec, double x,
                                      double y);

namespace TemplateLibrary {

// Block results: the layers and the height of the block.
struct ArchetypeBlock {
    std::vector<Layer> layers;
    double height = 0;
};

// The text procedure with a start size from the type scale.
std::vector<Layer> archetypeTextLayer(const ArchetypeLayoutContext& context, const std::string& text,
                                      const std::string& name, int level, FontWeight weight, ArchetypeColor color,
                                      double x, double y, double boxWidth, double sizeFactor, double lineSpacing,
                                      double tracking, std::optional<double> maxHeight, bool noShrink,
                                      TextAlignment alignment);
Layer archetypeBackground(const ArchetypeLayoutContext& context);
ArchetypeBlock archetypeEyebrow(const ArchetypeLayoutContext& context, const std::string& text, double x, double y,
                                double width);
ArchetypeBlock archetypePill(const ArchetypeLayoutContext& context, const std::string& text, const std::string& name,
                             int level, double x, double y, double maxWidth, double tracking, double insetFactor);
ArchetypeBlock archetypeByline(const ArchetypeLayoutContext& context, const std::string& nameText,
                               const std::string& secondLine);
// Moves the group so its first layer starts at (x, y); sizes and order stay.
std::vector<Layer> offsetLayers(std::vector<Layer> layers, double x, double y);

} // namespace TemplateLibrary

} // namespace corvane

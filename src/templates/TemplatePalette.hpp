#pragma once
// A named colour scheme of five roles that recolours palette-swappable
// templates: a background paint (a colour, a gradient or both) and four
// colours for text and accents. The one palette format everywhere: user
// palette files and the palette a brand kit embeds.
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"
#include "model/TemplatePaletteRole.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Reading fails for the whole palette when a required key is missing or
// mistyped; a missing or null paint reads as absent and is not written.
struct TemplatePalette {
    using Role = TemplatePaletteRole;

    std::string id;      // built-in ids are lower-case words joined by "_"; user ids start with "user_"
    std::string name;    // display name
    std::string family;  // group label in listings
    std::optional<ColorValue> paintColor;
    std::optional<GradientFill> paintGradient;
    ColorValue ink;     // main text
    ColorValue sub;     // secondary text
    ColorValue accent;  // eyebrows, bars, pills, badges
    ColorValue acc;     // text on an accent fill

    static TemplatePalette decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const TemplatePalette& other) const;
};

// A hex colour byte as a stored channel: byte / 255 rounded to four decimals
// (0x0E -> 0.0549), the rule of every built-in colour table.
float hexByteChannel(unsigned byte);

// A linear gradient with the stops exactly as given (no sorting, no clamping).
GradientFill linearGradient(std::vector<GradientStop> stops, float angle);

// The 42 built-in palettes in their listing order; built once, read-only.
const std::vector<TemplatePalette>& builtInPalettes();

} // namespace corvane

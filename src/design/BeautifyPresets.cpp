/*
 * Builds the beautifier's list of named styles from two constant tables, one of gradients and one
 * of meshes. Every style starts from baseStyle, which sets the shared padding, corner and shadow
 * values; mesh styles then add their colours and seed. The list is built on first use and shared
 * by reference afterwards, while the default style is made afresh on each call.
 */
#include "design/BeautifyPresets.hpp"

namespace corvane {

namespace {

// Splits 0xRRGGBB into channels from 0 to 1 with full opacity: 0x0575E6 gives 5, 117 and 230, or
// about 0.02, 0.46 and 0.90.
ColorValue hex(std::uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// The numbers every preset shares.
BeautifyStyle baseStyle(const ColorValue& from, const ColorValue& to, float angle) {
    BeautifyStyle style;
    style.backgroundGradient.type = GradientType::linear;
    style.backgroundGradient.stops = {{from, 0}, {to, 1}};
    style.backgroundGradient.angle = angle;
    style.padding = 0.15;
    style.cornerRadius = 12;
    style.shadowRadius = 20;
    style.shadowOpacity = 0.3f;
    style.shadowOffset = {0, 8};
    // Only a starting value; meshBeautifyPreset replaces it with its own seed.
    style.meshSeed = 1;
    return style;
}

std::vector<BeautifyPreset> buildPresets() {
    struct Gradient {
        const char* name;
        std::uint32_t from, to;
        float angle;
    };
    // Table order is listing order, and the header states the counts, so a new row means updating
    // its comment. Rows whose two colours are equal, such as Clean White, give a flat background.
    static constexpr Gradient gradients[] = {
        {"Ocean Blue", 0x0575E6, 0x021B79, 135}, {"Sunset", 0xF2994A, 0xF2C94C, 90},
        {"Purple Haze", 0x7F00FF, 0xE100FF, 135}, {"Mint Fresh", 0x00B09B, 0x96C93D, 135},
        {"Rose Gold", 0xF4C4F3, 0xFC67FA, 90},    {"Midnight", 0x232526, 0x414345, 180},
        {"Fire", 0xED213A, 0x93291E, 135},        {"Peach", 0xFFB88C, 0xDE6262, 135},
        {"Sky", 0x2193B0, 0x6DD5ED, 90},          {"Forest", 0x134E5E, 0x71B280, 135},
        {"Coral", 0xFF9966, 0xFF5E62, 135},       {"Lavender", 0xC471ED, 0x12CBC4, 135},
        {"Slate", 0x2C3E50, 0x4CA1AF, 135},       {"Cotton Candy", 0xE8CBC0, 0x636FA4, 135},
        {"Neon", 0x00F260, 0x0575E6, 135},        {"Clean White", 0xF5F5F7, 0xF5F5F7, 0},
        {"Dark Mode", 0x1A1A2E, 0x1A1A2E, 0},
    };
    struct Mesh {
        const char* name;
        std::uint32_t colors[4];
        std::uint64_t seed;
    };
    static constexpr Mesh meshes[] = {
        {"Mesh \u00b7 Aurora", {0x0F172A, 0x14C68E, 0x267CF9, 0x7C3AED}, 1},
        {"Mesh \u00b7 Dawn", {0xFDE6D8, 0xFF9F68, 0xF25353, 0xBF5AF2}, 3},
        {"Mesh \u00b7 Lagoon", {0x06364F, 0x0E869C, 0x5ED5C0, 0x267CF9}, 5},
        {"Mesh \u00b7 Prism", {0xEFF5FF, 0xBF5AF2, 0x14C68E, 0xFFD900}, 7},
        {"Mesh \u00b7 Graphite", {0x101218, 0x3A4052, 0x6B7288, 0x14C68E}, 11},
    };
    std::vector<BeautifyPreset> presets;
    // Gradients go in before meshes, as the header promises.
    for (const Gradient& g : gradients) presets.emplace_back(g.name, baseStyle(hex(g.from), hex(g.to), g.angle));
    for (const Mesh& m : meshes)
        presets.emplace_back(m.name, meshBeautifyPreset({hex(m.colors[0]), hex(m.colors[1]), hex(m.colors[2]),
                                                         hex(m.colors[3])},
                                                        m.seed));
    return presets;
}

} // namespace

BeautifyStyle meshBeautifyPreset(const std::vector<ColorValue>& colors, std::uint64_t seed) {
    // Guards front() against an empty list, which falls back to a default ColorValue.
    const ColorValue first = colors.empty() ? ColorValue{} : colors.front();
    BeautifyStyle style = baseStyle(first, first, 0);
    style.meshColors = colors;
    style.meshSeed = seed;
    return style;
}

const std::vector<BeautifyPreset>& beautifyPresets() {
    // Initialised once, even with several threads calling, and never changed, so references and
    // pointers into the list stay valid until program exit.
    static const std::vector<BeautifyPreset> presets = buildPresets();
    return presets;
}

// Repeats the numbers of the Ocean Blue row instead of looking it up, so a change to one must be
// made to the other to keep them equal.
BeautifyStyle defaultBeautifyStyle() { return baseStyle(hex(0x0575E6), hex(0x021B79), 135); }

} // namespace corvane

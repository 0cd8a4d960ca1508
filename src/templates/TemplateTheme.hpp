#pragma once
// What a template looks like, read from its layer list without rendering:
// the tone of its backdrop, the backdrop colour, the text layer with the
// weakest contrast, and whether its id or name promises the opposite tone.
#include "base/Enum.hpp"
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"
#include "templates/Template.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct TemplateTheme {
    enum class Tone { light, dark, mid, photo };

    struct Contrast {
        std::string slot;  // the text layer's name
        double ratio = 0;
        bool operator==(const Contrast&) const = default;
    };

    Tone tone = Tone::light;
    std::optional<ColorValue> background;  // absent on a photo backdrop
    std::optional<Contrast> worstContrast;  // absent when no text was measured
    std::optional<std::string> nameMismatch;  // "light" or "dark"

    bool operator==(const TemplateTheme&) const = default;

    // The tone of a backdrop luminance: below 0.18 dark, from 0.45 light, mid between.
    static Tone toneOfLuminance(double luminance);
};

template <>
struct EnumTable<TemplateTheme::Tone> {
    static constexpr std::array<std::pair<TemplateTheme::Tone, std::string_view>, 4> entries{{
        {TemplateTheme::Tone::light, "light"},
        {TemplateTheme::Tone::dark, "dark"},
        {TemplateTheme::Tone::mid, "mid"},
        {TemplateTheme::Tone::photo, "photo"},
    }};
};

// What one layer contributes as a backdrop: a colour, a photo, or nothing.
struct BackdropSample {
    std::optional<ColorValue> color;  // absent: a photo
    static BackdropSample photo() { return {}; }
    bool isPhoto() const { return !color; }
};

// Nothing unless the layer is visible at opacity above 0.99; then a filled
// image is a photo, a shape gives its opaque gradient's mean or its opaque
// fill colour (alphas above 0.9), other layers nothing.
std::optional<BackdropSample> backdropSample(const Layer& layer);

// What lies behind top-level layer `index`: the last layer below it whose
// sample is something and whose frame contains its frame, else `backdrop`.
BackdropSample colorBehind(const std::vector<Layer>& layers, std::size_t index, const BackdropSample& backdrop);

TemplateTheme analyzeTheme(const Template& templ);

// One line: "[theme: dark #0E0F13]", then the name and contrast warnings.
std::string describeTheme(const TemplateTheme& theme);

// "#RRGGBB": a channel of 1 or more is FF, below 0 is 00, else c * 255
// rounded half away from zero.
std::string hexColorString(float r, float g, float b);

} // namespace corvane

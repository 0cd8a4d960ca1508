#include "templates/TemplateTheme.hpp"

#include "base/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

// Rectangle containment of stored frames (rotation ignored), edges included.
bool frameContains(const LayerTransform& outer, double x, double y, double w, double h) {
    auto span = [](double origin, double size) {
        return size < 0 ? std::pair{origin + size, origin} : std::pair{origin, origin + size};
    };
    const auto [ox0, ox1] = span(outer.x, outer.width);
    const auto [oy0, oy1] = span(outer.y, outer.height);
    const auto [ix0, ix1] = span(x, w);
    const auto [iy0, iy1] = span(y, h);
    return ox0 <= ix0 && ix1 <= ox1 && oy0 <= iy0 && iy1 <= oy1;
}

double contrastRatio(const ColorValue& a, const ColorValue& b) {
    const double la = relativeLuminance(a.r, a.g, a.b), lb = relativeLuminance(b.r, b.g, b.b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string oneDecimal(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

} // namespace

TemplateTheme::Tone TemplateTheme::toneOfLuminance(double luminance) {
    if (luminance < 0.18) return Tone::dark;
    if (luminance >= 0.45) return Tone::light;
    return Tone::mid;
}

std::optional<BackdropSample> backdropSample(const Layer& layer) {
    if (!layer.visible || !(layer.opacity > 0.99f)) return std::nullopt;
    if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
        if (image->assetId.empty()) return std::nullopt;  // an empty slot shows nothing
        return BackdropSample::photo();
    }
    if (const auto* shape = std::get_if<ShapeContent>(&layer.content)) {
        const auto& gradient = shape->fillGradient;
        if (gradient && !gradient->stops.empty() &&
            std::all_of(gradient->stops.begin(), gradient->stops.end(),
                        [](const GradientStop& s) { return s.color.a > 0.9f; })) {
            double r = 0, g = 0, b = 0;
            for (const auto& stop : gradient->stops) {
                r += stop.color.r;
                g += stop.color.g;
                b += stop.color.b;
            }
            const double n = static_cast<double>(gradient->stops.size());
            return BackdropSample{ColorValue{static_cast<float>(r / n), static_cast<float>(g / n),
                                             static_cast<float>(b / n), 1}};
        }
        if (shape->fillColor && shape->fillColor->a > 0.9f) return BackdropSample{*shape->fillColor};
    }
    return std::nullopt;
}

BackdropSample colorBehind(const std::vector<Layer>& layers, std::size_t index, const BackdropSample& backdrop) {
    BackdropSample behind = backdrop;
    if (index >= layers.size()) return behind;
    const LayerTransform& frame = layers[index].transform;
    for (std::size_t j = 0; j < index; ++j) {
        if (!frameContains(layers[j].transform, frame.x, frame.y, frame.width, frame.height)) continue;
        if (auto sample = backdropSample(layers[j])) behind = *sample;
    }
    return behind;
}

TemplateTheme analyzeTheme(const Template& templ) {
    const double canvasW = static_cast<double>(templ.canvas.width), canvasH = static_cast<double>(templ.canvas.height);
    BackdropSample backdrop{templ.canvas.backgroundColor};
    for (const auto& layer : templ.layers) {
        if (!frameContains(layer.transform, 0, 0, canvasW, canvasH)) continue;
        if (auto sample = backdropSample(layer)) backdrop = *sample;
    }

    TemplateTheme theme;
    for (std::size_t i = 0; i < templ.layers.size(); ++i) {
        const auto* text = std::get_if<TextContent>(&templ.layers[i].content);
        if (!text || !(text->color.a > 0.5f)) continue;
        const BackdropSample behind = colorBehind(templ.layers, i, backdrop);
        if (behind.isPhoto()) continue;
        const double ratio = contrastRatio(text->color, *behind.color);
        if (!theme.worstContrast || ratio < theme.worstContrast->ratio)
            theme.worstContrast = TemplateTheme::Contrast{templ.layers[i].name, ratio};
    }

    if (backdrop.isPhoto()) {
        theme.tone = TemplateTheme::Tone::photo;
    } else {
        const ColorValue& c = *backdrop.color;
        theme.tone = TemplateTheme::toneOfLuminance(relativeLuminance(c.r, c.g, c.b));
        theme.background = c;
    }

    const std::string words = lowercased(templ.id + " " + templ.name);
    if (words.find("light") != std::string::npos && theme.tone == TemplateTheme::Tone::dark)
        theme.nameMismatch = "light";
    else if (words.find("dark") != std::string::npos && theme.tone == TemplateTheme::Tone::light)
        theme.nameMismatch = "dark";
    return theme;
}

std::string describeTheme(const TemplateTheme& theme) {
    const std::string tone(enumName(theme.tone));
    // Built by appending: GCC 12 warns falsely about `literal + string` here.
    std::string out = "[theme: ";
    out.append(tone);
    if (theme.background) {
        out.push_back(' ');
        out.append(hexColorString(theme.background->r, theme.background->g, theme.background->b));
    }
    out.push_back(']');
    if (theme.nameMismatch) {
        out.append(" \u26A0 name says \"").append(*theme.nameMismatch).append("\" but it renders ");
        out.append(uppercased(tone));
    }
    if (theme.worstContrast && theme.worstContrast->ratio < 3) {
        out.append(" \u26A0 low contrast ").append(oneDecimal(theme.worstContrast->ratio)).append(":1 on \"");
        out.append(theme.worstContrast->slot).push_back('"');
    }
    return out;
}

std::string hexColorString(float r, float g, float b) {
    auto byte = [](float c) -> unsigned {
        if (c >= 1.0f) return 255;
        if (!(c > 0.0f)) return 0;  // below 0, and not a number
        return static_cast<unsigned>(std::round(c * 255.0f));
    };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(r), byte(g), byte(b));
    return buf;
}

} // namespace corvane

// A desktop window mock-up, shared by the Mac store screenshots and the
// before/after family.
#include "templates/builtin/AsoFamilies.hpp"
#include "templates/builtin/BuiltinLayers.hpp"

#include <algorithm>
#include <array>

namespace corvane::TemplateLibrary {

// Returns the layers bottom first, so the push order is the stacking order: shadows, frame, inner
// body, screenshot slot, then the three lights. Sizes follow the window: 1000 by 800 gives a
// radius of 16 and a title bar of 41.6. The floors of 8 and 18 take over below a width of 500 or a
// height of about 346.
std::vector<Layer> windowChromeLayers(const std::string& bodyName, const std::string& screenshotName, bool dark,
                                      double x, double y, double w, double h) {
    const double radius = std::max(0.016 * w, 8.0);
    const double titleBar = std::max(0.052 * h, 18.0);
    std::vector<Layer> layers;
    // Wider, fainter copies stacked under the window fall off like a soft
    // shadow that drops downward.
    struct Shadow {
        double spread;
        float alpha;
    };
    static constexpr std::array<Shadow, 6> shadows{{
        {0.006, 0.055f}, {0.012, 0.045f}, {0.02, 0.035f}, {0.03, 0.026f}, {0.044, 0.018f}, {0.062, 0.011f}}};
    for (std::size_t k = 0; k < shadows.size(); ++k) {
        // For a height of 1000 the last spread gives s = 62: the copy reaches 31 past each side,
        // starts 43.4 below the window's top and ends 80.6 below its bottom.
        const double s = shadows[k].spread * h;
        layers.push_back(shapeLayer("Window Shadow " + std::to_string(k + 1), ShapeType::rectangle, x - s / 2,
                                    y + 0.7 * s, w + s, h + 0.6 * s, ColorValue{0.04f, 0.05f, 0.09f, shadows[k].alpha},
                                    static_cast<float>(radius + s)));
    }
    const ColorValue body = dark ? ColorValue{0.16f, 0.17f, 0.19f, 1} : ColorValue{0.93f, 0.93f, 0.94f, 1};
    const ColorValue inside = dark ? ColorValue{0.11f, 0.12f, 0.14f, 1} : ColorValue{1, 1, 1, 1};
    layers.push_back(shapeLayer(bodyName, ShapeType::rectangle, x, y, w, h, body, static_cast<float>(radius)));
    // Covers the frame from the title bar down, so the frame's own colour shows as the bar. The
    // screenshot slot takes the same rectangle above it.
    layers.push_back(shapeLayer("Window Body", ShapeType::rectangle, x, y + titleBar, w, h - titleBar, inside,
                                static_cast<float>(radius)));
    layers.push_back(imageSlotLayer(screenshotName, x, y + titleBar, w, h - titleBar,
                                    static_cast<float>(0.35 * radius)));
    const double dot = 0.42 * titleBar;
    struct Light {
        const char* name;
        ColorValue color;
    };
    static constexpr std::array<Light, 3> lights{{{"Close", {1.0f, 0.37f, 0.34f, 1}},
                                                  {"Minimise", {1.0f, 0.74f, 0.20f, 1}},
                                                  {"Zoom", {0.16f, 0.79f, 0.25f, 1}}}};
    // With a title bar of 50 a light is 21 wide, the first starts 27.5 from the left and the next
    // ones follow 36.75 apart, centred in the bar's height.
    for (std::size_t i = 0; i < lights.size(); ++i)
        layers.push_back(shapeLayer(lights[i].name, ShapeType::ellipse,
                                    x + 0.55 * titleBar + 1.75 * dot * static_cast<double>(i),
                                    y + (titleBar - dot) / 2, dot, dot, lights[i].color));
    return layers;
}

} // namespace corvane::TemplateLibrary

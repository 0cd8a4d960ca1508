#pragma once
// Pictures for the sensitive-data tests: lines of text drawn by the text
// engine on white, and text-free pictures (flat, gradient, noise).
#include "base/Unicode.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corvane::test {

struct DrawnLine {
    std::string text;
    double x = 0, y = 0;  // top-left of the line's frame, image pixels
    double width = 0, height = 0;
};

// Straight 8-bit RGBA of `width` x `height` with each line drawn in black
// at `fontSize` in `family`, over white.
inline Bitmap drawTextPicture(int width, int height, std::vector<DrawnLine>& lines, double fontSize,
                              const std::string& family = "DejaVu Sans") {
    DesignEngine design;
    Image picture = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, width, height));
    for (DrawnLine& line : lines) {
        TextContent text;
        text.text = line.text;
        text.fontFamily = family;
        text.fontSize = static_cast<float>(fontSize);
        text.color = ColorValue{0, 0, 0, 1};
        TextSize size = design.measureText(text, width - line.x);
        line.width = size.width;
        line.height = size.height;
        std::optional<Bitmap> bitmap = design.drawTextLayer(text, width - line.x, size.height);
        if (!bitmap) continue;
        Image layer = imageFromBitmap(std::move(*bitmap), AlphaMode::premultiplied);
        const double top = height - line.y - layer.extent().height();
        picture = sourceOver(layer.translated(line.x, top), picture);
    }
    return RenderContext().render(picture, PixelRect{0, 0, width, height}, AlphaMode::straight);
}

inline Bitmap flatPicture(int width, int height, std::uint8_t grey) {
    Bitmap out(width, height);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4)
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = grey, out.pixels[i + 3] = 255;
    return out;
}

inline Bitmap gradientPicture(int width, int height) {
    Bitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out.at(x, y);
            p[0] = static_cast<std::uint8_t>(255 * x / width);
            p[1] = static_cast<std::uint8_t>(255 * y / height);
            p[2] = 160, p[3] = 255;
        }
    return out;
}

// A "photo": smooth blotches with sensor noise on top.
inline Bitmap noisyPhoto(int width, int height, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 18);
    Bitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double base = 120 + 60 * std::sin(x / 37.0) * std::cos(y / 53.0);
            std::uint8_t* p = out.at(x, y);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base + 20 * c + noise(random), 0.0, 255.0));
            p[3] = 255;
        }
    return out;
}

} // namespace corvane::test

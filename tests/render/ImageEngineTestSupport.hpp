#pragma once
// Small images and measurements shared by the ImageEngine and preset tests.
#include "imagecore/ColorSpace.hpp"
#include "imagecore/ImageOp.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace corvane::test {

// An opaque image of one sRGB colour (8-bit codes), extent (0, 0, w, h).
inline Image solidImage(int w, int h, std::array<int, 3> rgb) {
    Bitmap b(w, h);
    for (int i = 0; i < w * h; ++i) {
        b.pixels[4 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rgb[0]);
        b.pixels[4 * static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(rgb[1]);
        b.pixels[4 * static_cast<std::size_t>(i) + 2] = static_cast<std::uint8_t>(rgb[2]);
        b.pixels[4 * static_cast<std::size_t>(i) + 3] = 255;
    }
    return imageFromBitmap(std::move(b), AlphaMode::straight);
}

// An opaque image from a function of the bitmap position (x, row from the top).
inline Image patternImage(int w, int h, const std::function<std::array<int, 3>(int, int)>& colour) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto c = colour(x, y);
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
            p[3] = 255;
        }
    return imageFromBitmap(std::move(b), AlphaMode::straight);
}

// A colourful 64 x 48 test picture: hue across, lightness down, a bright
// square in the middle.
inline Image testPicture() {
    return patternImage(64, 48, [](int x, int y) -> std::array<int, 3> {
        if (x >= 28 && x < 36 && y >= 20 && y < 28) return {250, 250, 245};
        int r = (x * 4) % 256, g = 255 - y * 5, b = (x * 2 + y * 3) % 256;
        return {r, g, b};
    });
}

// An opaque image of one linear-light colour, exactly, over (0, 0, w, h).
inline Image linearColourImage(int w, int h, std::array<float, 3> linear) {
    ColorValue c{linearToSrgb(linear[0]), linearToSrgb(linear[1]), linearToSrgb(linear[2]), 1};
    return crop(constantColor(c), Rect::fromXYWH(0, 0, w, h));
}

inline PixelRect areaOf(const Image& image) { return RenderContext::integralExtent(image); }

inline Bitmap render8(const Image& image, PixelRect area = {}) {
    if (area.isEmpty()) area = areaOf(image);
    return RenderContext().render(image, area, AlphaMode::straight);
}

// Straight linear-light pixels, rows top-down.
inline FloatBitmap renderLinear(const Image& image, PixelRect area = {}) {
    if (area.isEmpty()) area = areaOf(image);
    return RenderContext().renderFloat(image, area, AlphaMode::straight, ColorEncoding::linear);
}

inline std::array<float, 4> linearPixel(const Image& image, int x, int row) {
    FloatBitmap f = renderLinear(image);
    const float* p = f.at(x, row);
    return {p[0], p[1], p[2], p[3]};
}

inline std::array<int, 4> pixel8(const Bitmap& b, int x, int row) {
    const std::uint8_t* p = b.at(x, row);
    return {p[0], p[1], p[2], p[3]};
}

// Mean of each straight linear channel over the whole image.
inline std::array<double, 4> meanLinear(const Image& image) {
    FloatBitmap f = renderLinear(image);
    std::array<double, 4> sum{0, 0, 0, 0};
    const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 4; ++c) sum[c] += f.pixels[4 * i + c];
    for (double& v : sum) v /= static_cast<double>(n);
    return sum;
}

inline double lumaOf(const std::array<double, 4>& p) {
    return kLumaWeights[0] * p[0] + kLumaWeights[1] * p[1] + kLumaWeights[2] * p[2];
}

// The nodes of a recipe, depth first, the image itself first.
inline void collectNodes(const Image& image, std::vector<const ImageOp*>& out) {
    out.push_back(&image.op());
    for (const Image& in : image.op().inputs()) collectNodes(in, out);
}

// The first node of that name in the recipe, or null; valid while `image` lives.
inline const ImageOp* findOp(const Image& image, const std::string& name) {
    std::vector<const ImageOp*> nodes;
    collectNodes(image, nodes);
    for (const ImageOp* op : nodes)
        if (op->name() == name) return op;
    return nullptr;
}

inline bool containsNode(const Image& image, const Image& node) {
    if (image.isSameAs(node)) return true;
    for (const Image& in : image.op().inputs())
        if (containsNode(in, node)) return true;
    return false;
}

// The names of the nodes on the way from the image down to `stop` (not
// included), following at each node its first input that leads there.
inline std::vector<std::string> chainNames(const Image& image, const Image& stop) {
    std::vector<std::string> names;
    const Image* at = &image;
    while (!at->isSameAs(stop)) {
        names.push_back(at->op().name());
        const Image* next = nullptr;
        for (const Image& in : at->op().inputs())
            if (containsNode(in, stop)) {
                next = &in;
                break;
            }
        if (!next) break;
        at = next;
    }
    return names;
}

inline bool sameBytes(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

} // namespace corvane::test

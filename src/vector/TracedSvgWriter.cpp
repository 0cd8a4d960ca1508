/*
 * Builds the document by plain string appending: XML header, root element, then one path element
 * per outline with its colour as hex text. Path data goes into the attribute unchanged.
 */
#include "vector/TracedSvgWriter.hpp"

#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

int channelByte(float c) {
    // NaN is tested here because it fails both comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(c) || c >= 1.0f) return 255;
    if (c < 0.0f) return 0;
    return static_cast<int>(255.0f * c);
}

} // namespace

std::string tracedColorText(const ColorValue& color) {
    // Exactly "#", six digits and the terminator; channelByte's 0 to 255 range keeps each channel
    // to two digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channelByte(color.r), channelByte(color.g), channelByte(color.b));
    return buf;
}

std::string tracedSvgDocument(int width, int height, const std::optional<std::vector<BitmapTracer::TracedPath>>& paths) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\">\n";
    if (paths)
        for (const auto& path : *paths)
            out += "  <path d=\"" + path.pathData + "\" fill=\"" + tracedColorText(path.color) +
                   "\" fill-rule=\"evenodd\"/>\n";
    out += "</svg>\n";
    return out;
}

} // namespace corvane

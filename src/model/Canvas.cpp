/*
 * Reads and writes the canvas record and checks canvas dimensions against the size limits. decode
 * only reads the values; the limits are a separate question, put to canvasSizeProblem.
 */
#include "model/Canvas.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

CanvasSpec CanvasSpec::decode(const RecordReader& r) {
    r.expectObject();
    CanvasSpec c;
    c.width = r.integer("width");
    c.height = r.integer("height");
    c.dpi = r.integer("dpi");
    c.colorProfile = readEnum<ColorProfileType>(r, "colorProfile");
    c.backgroundColor = ColorValue::decode(r.at("backgroundColor"));
    return c;
}

Json CanvasSpec::encode() const {
    return Json{{"width", width},
                {"height", height},
                {"dpi", dpi},
                {"colorProfile", enumJson(colorProfile)},
                {"backgroundColor", backgroundColor.encode()}};
}

std::optional<std::string> canvasSizeProblem(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > maxCanvasSide || height > maxCanvasSide)
        return "width/height must be 1...16384";
    // The side check has to come first: with both sides at most 16384 the product is at most
    // 268,435,456, so it cannot overflow.
    const std::int64_t pixels = width * height;
    // The megapixel figure is cut, not rounded: 11000 x 9500 is 104,500,000 pixels and shows as
    // ~104 MP.
    if (pixels > maxCanvasPixels)
        return "canvas " + std::to_string(width) + "x" + std::to_string(height) + " is ~" +
               std::to_string(pixels / 1'000'000) + " MP \u2014 over the 100 MP render budget; use a smaller canvas";
    return std::nullopt;
}

} // namespace corvane

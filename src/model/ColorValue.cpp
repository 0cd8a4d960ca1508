#include "model/ColorValue.hpp"

#include <nlohmann/json.hpp>
#include <cmath>
#include <cstdio>

namespace corvane {

ColorValue ColorValue::decode(const RecordReader& r) {
    r.expectObject();
    return ColorValue{r.float32("r"), r.float32("g"), r.float32("b"), r.float32("a")};
}

Json ColorValue::encode() const {
    return Json{{"r", jsonFloat(r)}, {"g", jsonFloat(g)}, {"b", jsonFloat(b)}, {"a", jsonFloat(a)}};
}

std::string ColorValue::hexString() const {
    // The product stays in single precision, as colours are stored; std::round
    // sends halves away from zero (0.5 * 255 = 127.5 becomes 128).
    // Components far outside 0...1 have no meaningful text; they are only kept
    // from undefined conversions.
    auto channel = [](float c) -> unsigned long long {
        float v = std::round(c * 255.0f);
        if (!std::isfinite(v) || v < 0.0f) return 0;
        if (v > 1.0e18f) return 1000000000000000000ULL;
        return static_cast<unsigned long long>(v);
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "#%02llX%02llX%02llX", channel(r), channel(g), channel(b));
    return buf;
}

double relativeLuminance(float r, float g, float b) {
    auto linear = [](float channel) {
        const double c = channel;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

void hashCombineFloat(std::size_t& seed, float value) {
    if (value == 0.0f) value = 0.0f;  // -0 hashes as +0
    std::size_t h = std::hash<float>{}(value);
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t ColorValue::hash() const {
    std::size_t seed = 0;
    hashCombineFloat(seed, r);
    hashCombineFloat(seed, g);
    hashCombineFloat(seed, b);
    hashCombineFloat(seed, a);
    return seed;
}

} // namespace corvane

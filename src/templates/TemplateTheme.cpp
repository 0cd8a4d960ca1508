/*
 * Walks a layer list from first to last and lets each later opaque layer that covers the area in
 * question replace the sample found before it, so list order decides what counts as behind.
 * analyzeTheme does this once for the whole canvas, to get the tone, and again for each
 * sufficiently opaque text, to get its contrast. Both passes take their colours from
 * backdropSample; where the sample came from a gradient, the text is measured against the colours
 * beneath it instead of the mean. describeTheme then turns the finished result into one line of
 * text. No state is kept between calls.
 */
#include "templates/TemplateTheme.hpp"

#include "base/Unicode.hpp"
#include "render/DesignEngine.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

// Rectangle containment of stored frames (rotation ignored), edges included.
bool frameContains(const LayerTransform& outer, double x, double y, double w, double h) {
    // Puts the ends of a side in ascending order, so a negative size works too: origin 100 with
    // size -40 spans 60 to 100.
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
    // Taking max over min makes the order of the arguments irrelevant. The 0.05 keeps the divisor
    // above zero for black: luminances 1 and 0 give 1.05 / 0.05 = 21, and equal ones give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Extent {
    double left = 0, top = 0, right = 0, bottom = 0;
};

bool frameContainsExtent(const LayerTransform& outer, const Extent& e) {
    return frameContains(outer, e.left, e.top, e.right - e.left, e.bottom - e.top);
}

bool framesMeet(const LayerTransform& a, const LayerTransform& b) {
    // The comparison is strict, so frames that merely share an edge do not meet.
    return std::min(a.x + a.width, b.x + b.width) > std::max(a.x, b.x) &&
           std::min(a.y + a.height, b.y + b.height) > std::max(a.y, b.y);
}

// Where a text layer's glyphs are drawn, as the fit lays them out; none when
// it draws nothing (or is rotated: its frame then says more).
std::optional<Extent> drawnExtent(const Layer& layer) {
    const auto* text = std::get_if<TextContent>(&layer.content);
    const LayerTransform& t = layer.transform;
    if (text == nullptr || t.rotation != 0) return std::nullopt;
    const std::vector<TextInkBox> boxes = DesignEngine().drawnInk(*text, t.width, t.height);
    if (boxes.empty()) return std::nullopt;
    // Starts from the first box, not from a default Extent, whose zeros would stretch the result
    // to the frame's top left corner.
    Extent e{boxes.front().left, boxes.front().top, boxes.front().right, boxes.front().bottom};
    for (const TextInkBox& b : boxes) {
        e.left = std::min(e.left, b.left);
        e.top = std::min(e.top, b.top);
        e.right = std::max(e.right, b.right);
        e.bottom = std::max(e.bottom, b.bottom);
    }
    // The ink boxes are relative to the layer's frame; adding its origin gives the coordinates the
    // other layers' frames use.
    return Extent{t.x + e.left, t.y + e.top, t.x + e.right, t.y + e.bottom};
}

// An opaque gradient, as backdropSample takes one.
const GradientFill* opaqueGradient(const Layer& layer) {
    const auto* shape = std::get_if<ShapeContent>(&layer.content);
    if (shape == nullptr || !shape->fillGradient || shape->fillGradient->stops.empty()) return nullptr;
    const auto& stops = shape->fillGradient->stops;
    // Must keep the same alpha limit as backdropSample. If the two drift apart, analyzeTheme would
    // measure text against a gradient that the sample did not come from, or miss one that it did.
    if (!std::all_of(stops.begin(), stops.end(), [](const GradientStop& s) { return s.color.a > 0.9f; })) return nullptr;
    return &*shape->fillGradient;
}

// Needs at least one stop, in ascending order of position. Outside the stops the nearest end
// colour holds. The alpha of an interpolated colour is set to 1.
ColorValue colorAt(const std::vector<GradientStop>& sorted, double t) {
    if (t <= sorted.front().position) return sorted.front().color;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const GradientStop& a = sorted[i - 1];
        const GradientStop& b = sorted[i];
        // Skips on to the first stop at or after t. With stops at 0.2 and 0.6, t = 0.3 gives f =
        // 0.1 / 0.4 = 0.25. Where two stops share a position, t exactly there gets the earlier
        // stop's colour.
        if (t > b.position) continue;
        const double span = b.position - a.position;
        const float f = span > 0 ? static_cast<float>((t - a.position) / span) : 1.0f;
        return ColorValue{a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                          a.color.b + (b.color.b - a.color.b) * f, 1};
    }
    return sorted.back().color;
}

// The colours of the gradient of `shape` under `e`: the stops whose
// positions lie in the part of the gradient the extent spans, and the
// colours at both ends of that part (the gradient drawn as the shape draws it).
std::vector<ColorValue> gradientColorsUnder(const GradientFill& gradient, const LayerTransform& shape, const Extent& e) {
    std::vector<GradientStop> sorted = gradient.stops;
    // Stops at one position form a hard edge, and the stable sort keeps their listed order, so the
    // colours stay on their own sides of it.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    // From here on, points are measured from the shape's top left corner, with (mx, my) as its
    // centre.
    const double w = shape.width, h = shape.height, mx = w / 2, my = h / 2;
    const double corners[4][2] = {{e.left - shape.x, e.top - shape.y},
                                  {e.right - shape.x, e.top - shape.y},
                                  {e.left - shape.x, e.bottom - shape.y},
                                  {e.right - shape.x, e.bottom - shape.y}};
    double lo = 0, hi = 0;
    if (gradient.type == GradientType::radial) {
        const double radius = std::max(w, h) / 2;
        // A shape without size has no positions to compute and would divide by zero; the negated
        // test also catches NaN.
        if (!(radius > 0)) return {sorted.front().color};
        // The nearest point of the extent to the centre, and its farthest corner.
        const double nx = std::clamp(mx, corners[0][0], corners[3][0]), ny = std::clamp(my, corners[0][1], corners[3][1]);
        lo = std::hypot(nx - mx, ny - my) / radius;
        for (const auto& c : corners) hi = std::max(hi, std::hypot(c[0] - mx, c[1] - my) / radius);
    } else {
        const double a = static_cast<double>(gradient.angle) * M_PI / 180;
        const double ux = std::cos(a), uy = std::sin(a);
        const double half = std::sqrt(w * w + h * h) / 2;
        if (!(half > 0)) return {sorted.front().color};
        // Starting values beyond any real position, so the first corner replaces both.
        lo = 1e300;
        hi = -1e300;
        for (const auto& c : corners) {
            // Projects the corner on the gradient's direction; the centre lands on 0.5 and half
            // the diagonal is the distance to 0 or 1. For a 300 by 400 shape at angle 0, half is
            // 250, so the right edge gives (150 + 250) / 500 = 0.8 and the left edge 0.2.
            const double t = ((c[0] - mx) * ux + (c[1] - my) * uy + half) / (2 * half);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    lo = std::clamp(lo, 0.0, 1.0);
    hi = std::clamp(hi, 0.0, 1.0);
    // The result is never empty, which analyzeTheme relies on when it takes the front colour.
    // Between neighbouring stops each channel runs in a straight line, so the two ends and the
    // stops between them bound every channel.
    std::vector<ColorValue> colors{colorAt(sorted, lo), colorAt(sorted, hi)};
    for (const GradientStop& s : sorted)
        if (s.position >= lo && s.position <= hi) colors.push_back(s.color);
    return colors;
}

// Whole-word match of `word` in `text` (letters and digits make words).
bool hasWord(const std::string& text, std::string_view word) {
    // A hit inside a longer word does not end the search: in "spotlight light" the hit at 4 fails
    // on the letter before it and the one at 10 matches. An underscore is no word character, so
    // "dark_poster" contains "dark".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        const bool startsWord = at == 0 || !wordChar(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool endsWord = end >= text.size() || !wordChar(text[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

std::string oneDecimal(double value) {
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

} // namespace

TemplateTheme::Tone TemplateTheme::toneOfLuminance(double luminance) {
    // NaN fails both comparisons and ends up as mid.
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
            // Each stop weighs the same wherever it lies: black at 0, white at 0.1 and white at 1
            // average to two thirds.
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
        // Also reached when a gradient is present but one of its stops is too transparent; the
        // fill colour then stands for the shape.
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
        // A containing layer that yields no sample, such as a half-transparent panel, leaves the
        // earlier one in place.
        if (auto sample = backdropSample(layers[j])) behind = *sample;
    }
    return behind;
}

TemplateTheme analyzeTheme(const Template& templ) {
    const double canvasW = static_cast<double>(templ.canvas.width), canvasH = static_cast<double>(templ.canvas.height);
    // The canvas colour holds until a layer that spans the whole canvas yields a sample.
    BackdropSample backdrop{templ.canvas.backgroundColor};
    const Layer* backdropLayer = nullptr;
    for (const auto& layer : templ.layers) {
        if (!frameContains(layer.transform, 0, 0, canvasW, canvasH)) continue;
        if (auto sample = backdropSample(layer)) {
            backdrop = *sample;
            backdropLayer = &layer;
        }
    }

    TemplateTheme theme;
    for (std::size_t i = 0; i < templ.layers.size(); ++i) {
        const Layer& textLayer = templ.layers[i];
        const auto* text = std::get_if<TextContent>(&textLayer.content);
        if (!text || !(text->color.a > 0.5f)) continue;
        const LayerTransform& frame = textLayer.transform;
        // What is behind the text: the last sampled layer below it whose
        // frame holds the text's frame, or at least its drawn lines (a label
        // whose frame runs past its pill still sits on the pill).
        BackdropSample behind = backdrop;
        // Has to change together with `behind`, since the gradient is later read from this layer;
        // null means the canvas colour.
        const Layer* behindLayer = backdropLayer;
        // The outer optional tells whether the extent was asked for yet, the inner one whether
        // there is any. The text is thus laid out at most once, and only when a sampled layer
        // meets its frame without containing it.
        std::optional<std::optional<Extent>> drawn;
        for (std::size_t j = 0; j < i; ++j) {
            const Layer& below = templ.layers[j];
            bool holds = frameContains(below.transform, frame.x, frame.y, frame.width, frame.height);
            if (!holds && framesMeet(below.transform, frame) && backdropSample(below)) {
                if (!drawn) drawn = drawnExtent(textLayer);
                holds = *drawn && frameContainsExtent(below.transform, **drawn);
            }
            if (!holds) continue;
            if (auto sample = backdropSample(below)) {
                behind = *sample;
                behindLayer = &below;
            }
        }
        // A photo has no single colour to compare with, so worstContrast stays absent if every
        // text sits on one.
        if (behind.isPhoto()) continue;
        // Over a gradient, each colour under the text counts and the worst wins.
        std::vector<ColorValue> colors{*behind.color};
        if (const GradientFill* gradient = behindLayer ? opaqueGradient(*behindLayer) : nullptr) {
            const Extent extent{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
            colors = gradientColorsUnder(*gradient, behindLayer->transform, extent);
        }
        double ratio = contrastRatio(text->color, colors.front());
        for (const ColorValue& c : colors) ratio = std::min(ratio, contrastRatio(text->color, c));
        // Strictly less, so on a tie the text that comes first in the list is kept.
        if (!theme.worstContrast || ratio < theme.worstContrast->ratio)
            theme.worstContrast = TemplateTheme::Contrast{textLayer.name, ratio};
    }

    if (backdrop.isPhoto()) {
        theme.tone = TemplateTheme::Tone::photo;
    } else {
        const ColorValue& c = *backdrop.color;
        theme.tone = TemplateTheme::toneOfLuminance(relativeLuminance(c.r, c.g, c.b));
        theme.background = c;
    }

    // Whole words only: "Spotlight" does not promise a light design.
    const std::string words = lowercased(templ.id + " " + templ.name);
    // Only the opposite tone is a mismatch; mid and photo backdrops contradict neither word.
    if (hasWord(words, "light") && theme.tone == TemplateTheme::Tone::dark)
        theme.nameMismatch = "light";
    else if (hasWord(words, "dark") && theme.tone == TemplateTheme::Tone::light)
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
    // Tests the unrounded ratio, so 2.96 is still reported, though it prints as 3.0.
    if (theme.worstContrast && theme.worstContrast->ratio < 3) {
        out.append(" \u26A0 low contrast ").append(oneDecimal(theme.worstContrast->ratio)).append(":1 on \"");
        out.append(theme.worstContrast->slot).push_back('"');
    }
    return out;
}

std::string hexColorString(float r, float g, float b) {
    // The range is settled before the cast, because converting a negative or too large float to
    // unsigned is undefined. 0.5 gives 127.5, which rounds to 128, or 80 in hex.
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

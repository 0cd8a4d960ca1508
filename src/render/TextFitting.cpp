#include "render/TextFitting.hpp"

#include "base/Unicode.hpp"
#include "render/DesignEngine.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::TemplateInstantiator {

bool textFits(const TextContent& content, double width, double height) {
    if (content.text.empty()) return true;
    const double w = std::ceil(width), h = std::ceil(height);
    if (!(w > 0) || !(h > 0)) return false;
    return DesignEngine().layoutText(content, w, h).allVisible;
}

namespace {

// Fits, and sets no word broken into a fragment of fewer than three letters:
// shrinking until the word keeps whole (or breaks into real pieces) reads
// better than a stray "Su-".
bool settles(const TextContent& content, double width, double height) {
    if (content.text.empty()) return true;
    const double w = std::ceil(width), h = std::ceil(height);
    if (!(w > 0) || !(h > 0)) return false;
    const TextLayoutSummary summary = DesignEngine().layoutText(content, w, h);
    return summary.allVisible && !summary.shortWordFragment;
}

} // namespace

float fitFloorFactor(const std::string& text) {
    // Words and characters of the trimmed text pick the floor; the blanks at
    // either end still take part in the measuring.
    const std::string trimmed = trimWhitespace(text);
    const std::size_t words = splitWords(trimmed).size();
    const std::size_t characters = graphemeCount(trimmed);
    return words > 2 && characters >= 13 ? 0.6f : 0.4f;
}

float fitFontSize(const TextContent& content, double width, double height) {
    const float start = content.fontSize;
    if (content.text.empty() || !(start > 0) || !(width >= 1) || !(height >= 1)) return start;
    const float floorSize = start * fitFloorFactor(content.text);
    TextContent trial = content;
    float size = start;
    for (;;) {
        trial.fontSize = size;
        if (settles(trial, width, height)) return size;
        if (!(size > floorSize)) return size;
        size = std::max(size * 0.95f, floorSize);
    }
}

} // namespace corvane::TemplateInstantiator

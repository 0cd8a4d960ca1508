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

float fitFloorFactor(const std::string& text) {
    // Words and characters of the trimmed text pick the floor; the blanks at
    // either end still take part in the measuring.
    const std::string trimmed = trimWhitespace(text);
    const std::size_t words = splitWords(trimmed).size();
    const std::size_t characters = graphemeCount(trimmed);
    return words > 2 && characters >= 13 ? 0.6f : 0.4f;
}

FittedText fitText(const TextContent& content, double width, double height) {
    const float start = content.fontSize;
    if (content.text.empty() || !(start > 0) || !(width >= 1) || !(height >= 1)) {
        FittedText unchanged{start, textFits(content, width, height), {}};
        if (!content.text.empty() && width > 0) unchanged.room = DesignEngine().layoutText(content, std::ceil(width), std::ceil(height)).suggestedSize;
        return unchanged;
    }
    const float floorSize = start * fitFloorFactor(content.text);
    TextContent trial = content;
    float size = start;
    const double w = std::ceil(width), h = std::ceil(height);
    for (;;) {
        trial.fontSize = size;
        const TextLayoutSummary summary = DesignEngine().layoutText(trial, w, h);
        // A size at which a word breaks into a fragment of under three
        // letters does not count: shrinking until the word keeps whole (or
        // breaks into real pieces) reads better than a stray "Su-".
        const bool settles = summary.allVisible && !summary.shortWordFragment;
        if (settles || !(size > floorSize)) return FittedText{size, summary.allVisible, summary.suggestedSize};
        size = std::max(size * 0.95f, floorSize);
    }
}

float fitFontSize(const TextContent& content, double width, double height) {
    const float start = content.fontSize;
    if (content.text.empty() || !(start > 0) || !(width >= 1) || !(height >= 1)) return start;  // nothing measured
    return fitText(content, width, height).size;
}

} // namespace corvane::TemplateInstantiator

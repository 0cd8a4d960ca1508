/*
 * Finds a font size at which a text shows completely and no word is split between lines. Each
 * candidate size is laid out afresh, and the start of every later line is checked against the
 * bytes around it. The ordinary fitting series supplies a first guess, which is then reduced
 * further if words still break.
 */
#include "render/TextShrink.hpp"

#include "render/DesignEngine.hpp"
#include "render/TextFitting.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace corvane {

namespace {

bool isBreakable(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '-' || c == '/'; }

// Ends of a dash or another break opportunity coded in several bytes: an
// en or em dash (U+2013, U+2014), a soft hyphen (U+00AD) or a zero-width space.
bool endsWithBreakMark(const std::string& text, std::size_t end) {
    // The length test comes first because end - mark.size() would wrap round near the start of the
    // text.
    const auto has = [&](std::string_view mark) {
        return end >= mark.size() && text.compare(end - mark.size(), mark.size(), mark) == 0;
    };
    return has("\u2013") || has("\u2014") || has("\u00AD") || has("\u200B");
}

bool fitsWhole(const TextContent& content, double width, double height) {
    return TemplateInstantiator::textFits(content, width, height) && !breaksInsideWord(content, width, height);
}

} // namespace

bool breaksInsideWord(const TextContent& content, double width, double height) {
    if (content.text.empty() || !(width > 0) || !(height > 0)) return false;
    const TextLayoutSummary layout = DesignEngine().layoutText(content, std::ceil(width), std::ceil(height));
    const std::string& text = content.text;
    for (std::size_t i = 1; i < layout.lines.size(); ++i) {
        const std::size_t start = layout.lines[i].startByte;
        // A break needs a byte on both sides to be judged, so lines starting at either end of the
        // text are passed over.
        if (start == 0 || start >= text.size()) continue;
        const unsigned char before = static_cast<unsigned char>(text[start - 1]);
        const unsigned char at = static_cast<unsigned char>(text[start]);
        // A line starting at the "d" of "Sunday" has "n" before it and counts as a split; one
        // starting at "known" in "well-known" follows a hyphen and does not.
        if (isBreakable(before) || isBreakable(at) || endsWithBreakMark(text, start)) continue;
        return true;
    }
    return false;
}

float shrinkToFit(const TextContent& content, double width, double height, float smallest) {
    if (content.text.empty() || !(content.fontSize > 0) || !(width >= 1) || !(height >= 1)) return content.fontSize;
    TextContent trial = content;
    if (fitsWhole(trial, width, height)) return trial.fontSize;
    // The fitting series first, then on in steps of a tenth.
    trial.fontSize = std::max(smallest, TemplateInstantiator::fitFontSize(content, width, height));
    // Needed because the fitting series accepts a split that leaves three or more letters. From 5
    // with a smallest size of 4, the tries are 5, 4.5 and 4.05, then 4 is returned untested.
    while (trial.fontSize > smallest && !fitsWhole(trial, width, height))
        trial.fontSize = std::max(smallest, trial.fontSize * 0.9f);
    return trial.fontSize;
}

} // namespace corvane

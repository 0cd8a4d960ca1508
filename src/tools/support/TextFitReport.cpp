/*
 * Fits one text layer to its frame and words the outcome for the agent. applyTextFit changes
 * either the font size or the frame height in place, depending on the mode, and returns a line
 * from shrinkReport or growReport, or an empty string if nothing changed. Separately,
 * overflowWarning walks a whole layer tree and names the texts that still do not fit. Both paths
 * ask TemplateInstantiator whether a text fits, so they share one measure.
 */
#include "tools/support/TextFitReport.hpp"

#include "base/Numeric.hpp"
#include "base/McpToolError.hpp"
#include "render/DesignEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/TextFitting.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <cmath>

namespace corvane {

namespace {

std::string wholeNumber(double value) { return std::to_string(saturatingInt64(value)); }

// Walks depth first, so names come out in layer order with a group's children at the group's
// place. A text is tested against its own frame only; the frame of the enclosing group plays no
// part. Layers with other content are ignored.
void collectOverflowing(const LayerList& layers, std::vector<std::string>& names) {
    for (const Layer& layer : layers) {
        if (const TextContent* text = std::get_if<TextContent>(&layer.content)) {
            if (!TemplateInstantiator::textFits(*text, layer.transform.width, layer.transform.height))
                names.push_back(layer.name);
        } else if (const LayerList* children = std::get_if<LayerList>(&layer.content)) {
            collectOverflowing(*children, names);
        }
    }
}

// Steps of the frame-growing search beyond the measured height.
constexpr int kGrowSteps = 200;
// With 200 steps of 2 px, the search adds at most 400 px to its starting height.
constexpr double kGrowStep = 2;

} // namespace

std::string shrinkReport(double oldSize, double newSize) {
    // An old size of zero or less counts as no drop, which avoids the division. 40 to 30 gives 25
    // and so the big-drop warning; 40 to 33 gives 17.5, rounds to 18 and stays without it.
    const double drop = oldSize > 0 ? std::round((oldSize - newSize) * 100 / oldSize) : 0;
    std::string report = "\nFont auto-shrunk " + wholeNumber(oldSize) + " \u2192 " + wholeNumber(newSize) + " (-" +
                         wholeNumber(drop) + "%) to fit the frame.";
    if (drop >= 20)
        report += " WARNING: that is a big drop \u2014 shorten the copy, enlarge the frame, or pass fit: \"grow\" if "
                  "legibility matters.";
    return report;
}

std::string growReport(double oldHeight, double newHeight, double fontSize) {
    return "\nFrame grown " + wholeNumber(oldHeight) + " \u2192 " + wholeNumber(newHeight) +
           " px tall to fit the text (font kept at " + wholeNumber(fontSize) + ").";
}

std::string overflowReport(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return "WARNING: still overflowing (lines dropped): " + joined +
           " \u2014 shorten the copy or pass text_fit: \"grow\".";
}

// The width is never changed. The old height and size are copied first, because the reports need
// them after the content or frame has been overwritten.
std::string applyTextFit(TextContent& content, LayerTransform& transform, const std::string& fit) {
    const double width = transform.width, height = transform.height;
    const float size = content.fontSize;
    if (fit == "none" || fit == "strict") return {};
    if (fit == "shrink") {
        const float fitted = TemplateInstantiator::fitFontSize(content, width, height);
        // Only a real reduction counts. An equal or larger result, or NaN, leaves the content
        // untouched and returns no report.
        if (!(fitted < size)) return {};
        std::string report = shrinkReport(size, fitted);
        content.fontSize = fitted;
        return report;
    }
    if (fit == "grow") {
        if (TemplateInstantiator::textFits(content, width, height)) return {};
        double grown = DesignEngine().measureText(content, width).height;
        // Growing must not lower the frame, so the search starts at the larger of the measured and
        // the current height.
        if (height > grown) grown = height;
        grown = std::ceil(grown);
        // An infinite or NaN height leaves the transform as it was.
        if (!std::isfinite(grown)) return {};
        // The measured height may still fail textFits, so it is raised until the check agrees. A
        // measured 130.4 starts at 131, then tries 133, 135 and so on, and ends at 531 at the
        // latest.
        for (int step = 0; step < kGrowSteps && !TemplateInstantiator::textFits(content, width, grown); ++step)
            grown += kGrowStep;
        transform.height = grown;
        return growReport(height, grown, size);
    }
    throw McpToolError("fit must be shrink, grow or none");
}

std::vector<std::string> overflowingTextLayerNames(const LayerList& layers) {
    std::vector<std::string> names;
    collectOverflowing(layers, names);
    return names;
}

std::optional<std::string> overflowWarning(const LayerList& layers) {
    std::vector<std::string> names = overflowingTextLayerNames(layers);
    if (names.empty()) return std::nullopt;
    return overflowReport(names);
}

} // namespace corvane

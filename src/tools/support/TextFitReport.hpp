#pragma once
// The text-fit step of the text tools and the report lines it makes.
#include "model/Layer.hpp"
#include "model/TextContent.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Fits `content` to `transform` as `fit` says: "shrink" lowers the font size,
// "grow" makes the frame taller, "none"/"strict" leave both. Returns the
// report line (empty when nothing changed). Throws McpToolError "fit must be
// shrink, grow or none" for another word.
std::string applyTextFit(TextContent& content, LayerTransform& transform, const std::string& fit);
// The names of the text layers, at any depth, whose text does not fit its frame.
std::vector<std::string> overflowingTextLayerNames(const LayerList& layers);
// overflowReport of those layers; nothing when every text fits.
std::optional<std::string> overflowWarning(const LayerList& layers);

// "\nFont auto-shrunk S → N (-P%) to fit the frame.", with the big-drop
// warning when P (the drop in per cent, halves away from zero) is 20 or more.
std::string shrinkReport(double oldSize, double newSize);

// "\nFrame grown H → M px tall to fit the text (font kept at S)."
std::string growReport(double oldHeight, double newHeight, double fontSize);

// "WARNING: still overflowing (lines dropped): <names> — shorten the copy or
// pass text_fit: "grow"."
std::string overflowReport(const std::vector<std::string>& names);

} // namespace corvane

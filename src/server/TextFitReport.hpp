#pragma once
// The report lines of the text-fit step. The registry's applyTextFit,
// overflowingTextLayerNames and overflowWarning are defined in
// TextFitReport.cpp on top of these.
#include <string>
#include <vector>

namespace corvane {

// "\nFont auto-shrunk S → N (-P%) to fit the frame.", with the big-drop
// warning when P (the drop in per cent, halves away from zero) is 20 or more.
std::string shrinkReport(double oldSize, double newSize);

// "\nFrame grown H → M px tall to fit the text (font kept at S)."
std::string growReport(double oldHeight, double newHeight, double fontSize);

// "WARNING: still overflowing (lines dropped): <names> — shorten the copy or
// pass text_fit: "grow"."
std::string overflowReport(const std::vector<std::string>& names);

} // namespace corvane

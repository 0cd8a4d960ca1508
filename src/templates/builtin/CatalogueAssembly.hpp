#pragma once
// How the built-in catalogue is put together: the sub-lists in catalogue
// order, text layers tagged as slots, sample text shrunk to its frame, and the
// blank presets last.
#include "model/Canvas.hpp"
#include "render/DesignEngine.hpp"
#include "templates/Template.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::TemplateLibrary {

// The room a text needs at a width with unlimited height, as the layout
// measures it. Remembered: the catalogue's variants (light and dark, rule,
// pill and none) lay out the same copy at the same sizes many times over.
TextSize measuredText(const TextContent& text, double width);

// Keeps the catalogue's measures in `file` between runs: a later process
// with the same fonts and program (FontRegistry::measureFingerprint) builds
// the catalogue without laying its text out again, which is most of the
// first template call's wait. Call before the first measure; without it the
// measures live only in memory. A missing, stale or damaged file is ignored
// and written afresh once the catalogue is built.
void keepMeasuresIn(std::filesystem::path file);

// Height a text needs at a width with unlimited height.
using TextHeightMeasure = std::function<double(const TextContent& text, double width)>;
// The text layout's own measure.
double measuredTextHeight(const TextContent& text, double width);

// The layer with its sample text shrunk (at most 12 steps of 6 %, never below
// 6 points) until it fits its frame; groups are fitted child by child, other
// layers come back unchanged.
Layer autoFitSampleText(const Layer& layer, const TextHeightMeasure& measure = measuredTextHeight);

// A white canvas with no layers, id "blank_<W>x<H>".
Template blankPreset(const std::string& name, const CanvasSpec& canvas);
// HD, square, print 4x6 and print 8x10.
const std::vector<Template>& blankPresets();

// The eleven sub-lists joined in catalogue order, tagged and fitted, then the
// blank presets; `subLists` are taken in the order given.
std::vector<Template> assembleCatalogue(const std::vector<const std::vector<Template>*>& subLists,
                                        const std::vector<Template>& blanks,
                                        const TextHeightMeasure& measure = measuredTextHeight);

// Every sub-list built afresh and assembled: the cost of a first catalogue read.
std::vector<Template> buildCatalogue();

} // namespace corvane::TemplateLibrary

#pragma once
// Pieces of preview_template and inspect_template that other template tools
// and the tests use on their own.
#include "base/Record.hpp"
#include "imagecore/Image.hpp"
#include "model/Layer.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/Template.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// The preview reply of `templ` drawn from `layers` and `images`: the text
// "<id> — <name> <W>x<H>" (then "\nWarnings: ..." when there are any) and
// the PNG, its longest side at most `longestSide` and never enlarged. Throws
// McpToolError for a canvas over the limits and when drawing or encoding fails.
std::vector<Json> templatePreviewContent(const Template& templ, const std::vector<Layer>& layers,
                                         const std::map<std::string, Image>& images,
                                         const std::vector<std::string>& warnings, double longestSide);

// One layer as inspect_template describes it, children included.
Json describeTemplateLayer(const Layer& layer);

// (field name, layer name) for every inferred field, in field order.
std::vector<std::pair<std::string, std::string>> semanticFieldPairs(const std::map<SemanticSlot, std::string>& fields);

} // namespace corvane

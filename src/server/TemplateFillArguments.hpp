#pragma once
// The slot content of one template fill as the agent sent it, validated: the
// value the registry's buildTemplateFill returns, and the copy-fit report it
// makes for each filled text slot.
#include "templates/TemplateInstantiator.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct BuiltTemplateFill {
    TemplateFill fill;
    // For every key of fill.images: the encoded bytes exactly as read, for
    // callers that store the pictures as document assets.
    std::map<std::string, std::string> imageBytes;
    std::vector<std::string> warnings;  // in the order the checks made them
};

// The shrink-mode report of one text slot: the copy designed at `designed`
// px was fitted to `fitted` px and does (or does not) fit there. Absent when
// the copy fits having lost less than 20 % of its size. `graphemes` counts
// the user-perceived characters of the new copy.
std::optional<std::string> copyFitWarning(const std::string& layerName, float designed, float fitted, bool fits,
                                          std::size_t graphemes);

} // namespace corvane

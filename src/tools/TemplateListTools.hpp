#pragma once
// The line builders of list_templates and list_palettes.
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"

#include <set>
#include <string>

namespace corvane {

// id — name [category] WxH, n layers, then theme, folder, family, palette
// mark, slots with their default copy and the inferred fields.
std::string templateListLine(const Template& templ);

// id — name [family], " (user)" for an id outside `builtInIds`, then paint
// kind, ink and accent colours.
std::string paletteListLine(const TemplatePalette& palette, const std::set<std::string>& builtInIds);

} // namespace corvane

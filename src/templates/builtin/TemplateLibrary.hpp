#pragma once
// The built-in template catalogue: one list, in a fixed order, built once on
// first use and never changed afterwards.
#include "templates/Template.hpp"

#include <vector>

namespace corvane::TemplateLibrary {

// Every built-in template, in catalogue order.
const std::vector<Template>& all();

} // namespace corvane::TemplateLibrary

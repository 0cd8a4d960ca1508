#pragma once
// The A-Z catalogue: 51 single-purpose built-in templates (avatars, covers,
// banners, stories, cards, thumbnails), in six alphabetical slices held as
// embedded data tables. Each list is built once, on its first read, on
// whichever thread gets there first, and is immutable afterwards; every read
// in one process sees the same layer ids.
#include "templates/Template.hpp"

#include <string_view>
#include <vector>

namespace corvane::TemplateLibrary {

// The six slices in id order: 9 templates each, the last 6.
const std::vector<Template>& azCataloguePart1();
const std::vector<Template>& azCataloguePart2();
const std::vector<Template>& azCataloguePart3();
const std::vector<Template>& azCataloguePart4();
const std::vector<Template>& azCataloguePart5();
const std::vector<Template>& azCataloguePart6();

// Slices 1 to 6 joined: 51 templates, ascending by id.
const std::vector<Template>& azCatalogue();

// The embedded table of slice `part` (1 to 6), for callers that build
// uncached copies (benchmarks); empty for any other number.
std::string_view azCatalogueSliceData(int part);

} // namespace corvane::TemplateLibrary

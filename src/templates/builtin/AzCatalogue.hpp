#pragma once
// The A-Z catalogue: 51 single-purpose built-in templates (avatars, covers,
// banners, stories, cards, thumbnails), held as six embedded data tables that
// each hold a run of the templates in id order. Each table is built once, on
// its first read, on whichever thread gets there first, and is immutable
// afterwards; every read in one process sees the same layer ids.
#include "templates/Template.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace corvane::TemplateLibrary {

// The tables in id order, each named after the first and last template ids
// it holds (9 templates each, the last 6); also their embedded file names
// without ".json".
inline constexpr std::array<std::string_view, 6> kAzCatalogueTables{
    "az_avatar_to_comparison", "az_countdown_to_giveaway", "az_goal_to_linkedin",
    "az_location_to_shorts",   "az_sport_to_twitch",       "az_weather_to_yt_thumb"};

// The templates of one table of kAzCatalogueTables; empty for any other name.
const std::vector<Template>& azCatalogueTable(std::string_view table);

// The tables joined: 51 templates, ascending by id.
const std::vector<Template>& azCatalogue();

// The embedded JSON of one table, for callers that build uncached copies
// (benchmarks); empty for any other name.
std::string_view azCatalogueTableData(std::string_view table);

} // namespace corvane::TemplateLibrary

#pragma once
// The built-in looks: each a fixed Adjustments and ImageEffects value for the
// photo pipelines of ImageEngine.
#include "base/Enum.hpp"
#include "model/Adjustments.hpp"
#include "model/ImageContent.hpp"
#include "render/FilterPresetId.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct FilterPreset {
    // Stored and shown by its text ("Popular", "B&W" ...): enumName gives the
    // text, enumFromName finds a category by its exact text.
    enum class FilterCategory { popular, vintage, blackAndWhite, color, creative };

    std::string id;  // the FilterPresetId's name, e.g. "warm_glow"
    std::string name;
    FilterCategory category = FilterCategory::popular;
    Adjustments adjustments;
    ImageEffects effects;

    bool operator==(const FilterPreset&) const = default;

    // The 25 presets in catalogue order (the order of FilterPresetId); built
    // once, on first use.
    static const std::vector<FilterPreset>& all();
    // The preset with this id (exact match), or null.
    static const FilterPreset* find(std::string_view id);
};

template <>
struct EnumTable<FilterPreset::FilterCategory> {
    static constexpr std::array<std::pair<FilterPreset::FilterCategory, std::string_view>, 5> entries{{
        {FilterPreset::FilterCategory::popular, "Popular"},
        {FilterPreset::FilterCategory::vintage, "Vintage"},
        {FilterPreset::FilterCategory::blackAndWhite, "B&W"},
        {FilterPreset::FilterCategory::color, "Color"},
        {FilterPreset::FilterCategory::creative, "Creative"},
    }};
};

} // namespace corvane

#pragma once
// The ids of the 25 built-in filter presets, in the order of the preset
// table. The stored name of each case is the id the agent passes to
// apply_filter ("warm_glow"); the looks themselves live with the presets.
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class FilterPresetId {
    vivid,
    warmGlow,
    coolBreeze,
    dramatic,
    softPortrait,
    sepia,
    vintageFilm,
    retro,
    faded,
    polaroid,
    noir,
    silver,
    highContrastBw,
    softBw,
    chrome,
    sunset,
    ocean,
    forest,
    candy,
    posterize,
    pixelArt,
    comic,
    dreamy,
    grainyFilm,
    neon,
};

template <>
struct EnumTable<FilterPresetId> {
    static constexpr std::array<std::pair<FilterPresetId, std::string_view>, 25> entries{{
        {FilterPresetId::vivid, "vivid"},
        {FilterPresetId::warmGlow, "warm_glow"},
        {FilterPresetId::coolBreeze, "cool_breeze"},
        {FilterPresetId::dramatic, "dramatic"},
        {FilterPresetId::softPortrait, "soft_portrait"},
        {FilterPresetId::sepia, "sepia"},
        {FilterPresetId::vintageFilm, "vintage_film"},
        {FilterPresetId::retro, "retro"},
        {FilterPresetId::faded, "faded"},
        {FilterPresetId::polaroid, "polaroid"},
        {FilterPresetId::noir, "noir"},
        {FilterPresetId::silver, "silver"},
        {FilterPresetId::highContrastBw, "high_contrast_bw"},
        {FilterPresetId::softBw, "soft_bw"},
        {FilterPresetId::chrome, "chrome"},
        {FilterPresetId::sunset, "sunset"},
        {FilterPresetId::ocean, "ocean"},
        {FilterPresetId::forest, "forest"},
        {FilterPresetId::candy, "candy"},
        {FilterPresetId::posterize, "posterize"},
        {FilterPresetId::pixelArt, "pixel_art"},
        {FilterPresetId::comic, "comic"},
        {FilterPresetId::dreamy, "dreamy"},
        {FilterPresetId::grainyFilm, "grainy_film"},
        {FilterPresetId::neon, "neon"},
    }};
};

} // namespace corvane

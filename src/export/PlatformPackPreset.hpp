#pragma once
// The named platform packs of export sizes. A pack is stored and offered to
// the agent by its display name, blanks included ("App Store Screenshots").
// The size table of each pack lives with the platform-pack exporter.
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class PlatformPackPreset {
    iosAppIcons,
    androidDensities,
    webFavicons,
    socialMedia,
    appStoreScreenshots,
    googlePlay,
};

template <>
struct EnumTable<PlatformPackPreset> {
    static constexpr std::array<std::pair<PlatformPackPreset, std::string_view>, 6> entries{{
        {PlatformPackPreset::iosAppIcons, "iOS App Icons"},
        {PlatformPackPreset::androidDensities, "Android Densities"},
        {PlatformPackPreset::webFavicons, "Web Favicons"},
        {PlatformPackPreset::socialMedia, "Social Media"},
        {PlatformPackPreset::appStoreScreenshots, "App Store Screenshots"},
        {PlatformPackPreset::googlePlay, "Google Play"},
    }};
};

} // namespace corvane

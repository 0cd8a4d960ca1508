#pragma once
// The output presets of the video tools (frame size and rate per platform),
// stored by case name. The dimensions belong to the video compositor.
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class SocialVideoPreset {
    instagramReel,
    instagramStory,
    instagramSquare,
    tiktok,
    youtubeShorts,
    landscapeHD,
    appPreviewPortrait,
    appPreviewLandscape,
    appPreviewIPad,
};

template <>
struct EnumTable<SocialVideoPreset> {
    static constexpr std::array<std::pair<SocialVideoPreset, std::string_view>, 9> entries{{
        {SocialVideoPreset::instagramReel, "instagramReel"},
        {SocialVideoPreset::instagramStory, "instagramStory"},
        {SocialVideoPreset::instagramSquare, "instagramSquare"},
        {SocialVideoPreset::tiktok, "tiktok"},
        {SocialVideoPreset::youtubeShorts, "youtubeShorts"},
        {SocialVideoPreset::landscapeHD, "landscapeHD"},
        {SocialVideoPreset::appPreviewPortrait, "appPreviewPortrait"},
        {SocialVideoPreset::appPreviewLandscape, "appPreviewLandscape"},
        {SocialVideoPreset::appPreviewIPad, "appPreviewIPad"},
    }};
};

} // namespace corvane

#pragma once
// Transitions between animated segments and between the scenes of a video
// template, stored by case name.
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class SceneTransition {
    cut,
    crossfade,
    slideLeft,
    slideRight,
    wipeLeft,
    wipeRight,
    zoomPunch,
};

template <>
struct EnumTable<SceneTransition> {
    static constexpr std::array<std::pair<SceneTransition, std::string_view>, 7> entries{{
        {SceneTransition::cut, "cut"},
        {SceneTransition::crossfade, "crossfade"},
        {SceneTransition::slideLeft, "slideLeft"},
        {SceneTransition::slideRight, "slideRight"},
        {SceneTransition::wipeLeft, "wipeLeft"},
        {SceneTransition::wipeRight, "wipeRight"},
        {SceneTransition::zoomPunch, "zoomPunch"},
    }};
};

} // namespace corvane

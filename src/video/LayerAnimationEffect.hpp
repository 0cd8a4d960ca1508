#pragma once
// The entrance (and, reversed, exit) effects of layers in animated posts and
// video templates, stored by case name. The layer animation engine names this
// type as its `Effect`.
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class LayerAnimationEffect {
    none,
    fadeIn,
    slideUp,
    slideDown,
    slideLeft,
    slideRight,
    popIn,
    pulse,
    kenBurns,
};

template <>
struct EnumTable<LayerAnimationEffect> {
    static constexpr std::array<std::pair<LayerAnimationEffect, std::string_view>, 9> entries{{
        {LayerAnimationEffect::none, "none"},
        {LayerAnimationEffect::fadeIn, "fadeIn"},
        {LayerAnimationEffect::slideUp, "slideUp"},
        {LayerAnimationEffect::slideDown, "slideDown"},
        {LayerAnimationEffect::slideLeft, "slideLeft"},
        {LayerAnimationEffect::slideRight, "slideRight"},
        {LayerAnimationEffect::popIn, "popIn"},
        {LayerAnimationEffect::pulse, "pulse"},
        {LayerAnimationEffect::kenBurns, "kenBurns"},
    }};
};

} // namespace corvane

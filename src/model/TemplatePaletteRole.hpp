#pragma once
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

// The five colour roles of a template palette. The template engine's palette
// type refers to it as its role enumeration.
enum class TemplatePaletteRole { paint, ink, sub, accent, acc };

template <>
struct EnumTable<TemplatePaletteRole> {
    static constexpr std::array<std::pair<TemplatePaletteRole, std::string_view>, 5> entries{{
        {TemplatePaletteRole::paint, "paint"},
        {TemplatePaletteRole::ink, "ink"},
        {TemplatePaletteRole::sub, "sub"},
        {TemplatePaletteRole::accent, "accent"},
        {TemplatePaletteRole::acc, "acc"},
    }};
};

} // namespace corvane

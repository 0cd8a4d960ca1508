#pragma once
#include "base/Enum.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace corvane {

// The procedural patterns the pattern tool can draw.
enum class PatternKind { grid, dots, stripes, waves };

template <>
struct EnumTable<PatternKind> {
    static constexpr std::array<std::pair<PatternKind, std::string_view>, 4> entries{{
        {PatternKind::grid, "grid"},
        {PatternKind::dots, "dots"},
        {PatternKind::stripes, "stripes"},
        {PatternKind::waves, "waves"},
    }};
};

// Exact, letter-case-sensitive match; any other text gives nothing.
inline std::optional<PatternKind> patternKind(std::string_view text) { return enumFromName<PatternKind>(text); }

} // namespace corvane

#pragma once
// Enumerations stored by case name. Each enumeration E declares its cases once:
//
//   template <> struct EnumTable<BlendMode> {
//       static constexpr std::array<std::pair<BlendMode, std::string_view>, 14> entries{{ {BlendMode::normal, "normal"}, ... }};
//   };
//
// and gets name lookup (exact, letter case included), reverse lookup and the
// case list in declared order from the helpers below.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

template <class E>
struct EnumTable;  // specialised beside each enumeration

template <class E>
std::string_view enumName(E value) {
    for (const auto& [v, n] : EnumTable<E>::entries)
        if (v == value) return n;
    return {};
}

template <class E>
std::optional<E> enumFromName(std::string_view name) {
    for (const auto& [v, n] : EnumTable<E>::entries)
        if (n == name) return v;
    return std::nullopt;
}

template <class E>
std::vector<E> enumCases() {
    std::vector<E> out;
    for (const auto& [v, n] : EnumTable<E>::entries) out.push_back(v);
    return out;
}

template <class E>
std::vector<std::string> enumCaseNames() {
    std::vector<std::string> out;
    for (const auto& [v, n] : EnumTable<E>::entries) out.emplace_back(n);
    return out;
}

} // namespace corvane

#pragma once
// Reading a site's design tokens — CSS custom properties (with dark-scheme
// blocks) or a nested JSON token object — and finding the brand's colours and
// fonts among them. Pure functions of the text; no state.
#include "model/ColorValue.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The colour of each palette role, the two fonts, and which token gave each.
struct BrandTokenMapping {
    std::optional<ColorValue> paint;
    std::optional<ColorValue> ink;
    std::optional<ColorValue> sub;
    std::optional<ColorValue> accent;
    std::optional<ColorValue> acc;
    std::optional<std::string> fontHeading;
    std::optional<std::string> fontBody;
    // Role ("paint" ... "acc", "font_heading", "font_body") → token name.
    std::map<std::string, std::string> sources;

    bool operator==(const BrandTokenMapping&) const = default;
};

namespace BrandTokenParser {

enum class Scheme { light, dark };

// Token name (lower case) → value as read.
using TokenTable = std::map<std::string, std::string>;

struct TokenTables {
    TokenTable light;
    TokenTable dark;
    bool operator==(const TokenTables&) const = default;
};

// JSON when the trimmed text begins with "{" and parses (nested at most 512
// levels), else CSS. Never fails: text without tokens gives empty tables.
TokenTables parse(std::string_view text);

// The roles found for `scheme`: the dark table laid over the light one for
// the dark scheme, the light table alone otherwise.
BrandTokenMapping map(const TokenTable& light, const TokenTable& dark, Scheme scheme);

// The colour a token value names after its references are followed:
// "#rgb(a)", "#rrggbb(aa)", rgb()/rgba(), hsl()/hsla() or bare "H S% L%".
// Channels are clamped into 0...1; absent for anything else.
std::optional<ColorValue> tokenColor(std::string_view value, const TokenTable& table);

} // namespace BrandTokenParser

} // namespace corvane

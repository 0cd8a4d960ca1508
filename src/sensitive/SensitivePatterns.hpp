#pragma once
// What counts as sensitive in a piece of text: thirteen regular-expression
// rows, each tied to a kind and, for five of them, to a validator that
// confirms a match; and the masking rule that is the only form in which a
// matched value is ever shown.
#include "sensitive/SensitiveKind.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SensitivePatterns {

// A half-open range of user-perceived characters of the scanned text.
struct CharacterRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - start; }
    bool operator==(const CharacterRange&) const = default;
};

struct Match {
    SensitiveKind kind = SensitiveKind::email;
    CharacterRange range;
    bool operator==(const Match&) const = default;
};

// The validated matches, ordered by start, no two overlapping: a longer match
// of any kind removes shorter overlapping ones of every other kind. Never fails.
std::vector<Match> scan(std::string_view text);

// "••••" followed by the last four characters of the trimmed value when at
// least 12 characters remain, "••••" alone otherwise: four of a short value
// would give most of it away.
std::string maskedPreview(std::string_view value);

// The text of a character range (empty past the end).
std::string characterSlice(std::string_view text, CharacterRange range);

// The greatest number of consecutive lower-case ASCII letters.
std::size_t longestLowercaseRun(std::string_view text);
// Bits per character of the text's character distribution; 0 when empty.
double shannonEntropy(std::string_view text);

} // namespace corvane::SensitivePatterns

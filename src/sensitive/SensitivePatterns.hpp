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

// `scan` over a line of recognised text, where recognition may have read
// one value as several words ("ghp_aB3d eF5g…", "sk live_…"): runs of up to
// six words one blank apart are also scanned joined, with nothing and with
// "_" in the gaps, and a value of a kind that never holds a blank (keys,
// addresses, paths) that reaches across every gap counts for the words it
// spans; numbers read with a letter for a digit (O for 0, l or I for 1)
// count as the number. A value found over fewer words wins; among equals,
// the longer, as in `scan`.
std::vector<Match> scanJoiningSplitWords(std::string_view text);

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

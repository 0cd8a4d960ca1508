#pragma once
// Text helpers over ICU. Texts are UTF-8 throughout; invalid sequences are
// treated as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// True when the two texts are canonically equivalent (equal after NFD).
bool canonicallyEqual(std::string_view a, std::string_view b);
// The NFC form, used where equivalent texts must hash alike.
std::string canonicalForm(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
std::string graphemePrefix(std::string_view text, std::size_t count);
std::vector<std::string> graphemes(std::string_view text);

// Lower-casing with the root locale (no Turkish dotless i surprises).
std::string lowercased(std::string_view text);
// Title-casing with the root locale: each word's first letter upper case, its
// other letters lower case.
std::string titlecased(std::string_view text);
// Upper-casing with the root locale.
std::string uppercased(std::string_view text);
// Removes leading and trailing Unicode whitespace and newlines.
std::string trimWhitespace(std::string_view text);
bool isWhitespaceCodePoint(char32_t c);
// Splits on runs of Unicode whitespace; no empty words.
std::vector<std::string> splitWords(std::string_view text);

// Replaces invalid UTF-8 with U+FFFD.
std::string sanitizeUtf8(std::string_view text);
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);
// UTF-16 (ICU's strings) to UTF-8; unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

// The text cut to at most `limit` bytes at a character boundary, with "…"
// after it when cut: what a message echoes of a value that may be huge.
std::string shortenedForMessage(std::string_view text, std::size_t limit);

// Levenshtein distance over characters (grapheme clusters), unit costs.
std::size_t editDistance(std::string_view a, std::string_view b);

// True when the first character with a strong direction is right-to-left
// (Arabic, Hebrew, ...); false for left-to-right text and text with none.
bool startsRightToLeft(std::string_view text);

} // namespace corvane

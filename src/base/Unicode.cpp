/*
 * Works on UTF-8 text as people see it, by characters, words and case, with ICU doing the Unicode
 * work. ICU strings are UTF-16, so text is converted with toIcu() and comes back through
 * fromIcu(); the trimming and word functions use UTF-32 instead, where one element is one code
 * point. Several functions answer pure ASCII text directly and skip ICU. The user-visible
 * character, or grapheme cluster, is the unit for counting, prefixes and edit distance.
 */
#include "base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

icu::UnicodeString toIcu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromIcu(const icu::UnicodeString& u) { return fromUtf16(std::u16string_view(u.getBuffer(), u.length())); }

// Through the three-argument normalize: the two-argument one makes its result
// with UnicodeString's inline constructor (see base/IcuLibrary.hpp).
icu::UnicodeString normalized(const icu::Normalizer2& form, std::string_view text, UErrorCode& status) {
    icu::UnicodeString result(u"");
    form.normalize(toIcu(text), result, status);
    return result;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// In ASCII text every character is a cluster of its own except CR LF, which
// is one: the answer of the break rules without making a break iterator.
std::vector<std::string> asciiGraphemes(std::string_view s) {
    std::vector<std::string> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "a\r\nb" gives three pieces, "a", "\r\n" and "b"; a lone CR or LF stays a piece of its
        // own.
        const std::size_t n = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
        out.emplace_back(s.substr(i, n));
        i += n - 1;
    }
    return out;
}

} // namespace

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and sets c negative when that was ill-formed,
        // so the loop advances on bad input too. Well-formed sequences are copied byte for byte.
        U8_NEXT(s, i, n, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    if (text.empty()) return out;
    // Unpaired surrogates become U+FFFD.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const auto units = static_cast<int32_t>(text.size());
    // A first pass with no buffer only measures: ICU stores the needed length and reports a buffer
    // overflow, which is the expected outcome here and not a failure.
    u_strToUTF8WithSub(nullptr, 0, &length, text.data(), units, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return out;
    out.resize(static_cast<std::size_t>(length));
    // ICU functions return at once when handed a failure status, so the overflow from the
    // measuring pass has to be cleared before the real conversion.
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, text.data(), units, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) out.clear();
    return out;
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        uint8_t buf[4];
        int32_t len = 0;
        UBool err = false;
        // err is set for surrogates and for values above U+10FFFF, which have no UTF-8 form; they
        // become U+FFFD.
        U8_APPEND(buf, len, 4, static_cast<UChar32>(c), err);
        if (err) out += "\xEF\xBF\xBD";
        else out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    // Both sides are fully decomposed before comparing, so "é" as U+00E9 equals "e" followed by
    // U+0301. If ICU fails, only byte-equal strings count as equal.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString na = normalized(*nfd, a, status);
    const icu::UnicodeString nb = normalized(*nfd, b, status);
    return U_SUCCESS(status) && na == nb;
}

std::string canonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When normalisation is unavailable or fails, the text comes back unchanged, so callers get no
    // sign of it.
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString n = normalized(*nfc, text, status);
    return U_SUCCESS(status) ? fromIcu(n) : std::string(text);
}

std::vector<std::string> graphemes(std::string_view text) {
    if (isAscii(text)) return asciiGraphemes(text);
    std::vector<std::string> out;
    icu::UnicodeString u = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each code point becomes its own piece, so an accent may be
    // separated from its letter. graphemeCount() falls back the same way, which keeps the two in
    // agreement.
    if (U_FAILURE(status)) {
        for (char32_t c : toUtf32(text)) out.push_back(fromUtf32(std::u32string_view(&c, 1)));
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // Boundaries are UTF-16 offsets into u, not byte offsets into text, so the pieces must be
        // cut from u.
        icu::UnicodeString piece(u, start, end - start);
        out.push_back(fromIcu(piece));
    }
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t crlf = 0;
        // Each CR LF pair is one cluster, so "a\r\nb" counts 4 bytes minus 1 pair, 3.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) crlf += text[i] == '\r' && text[i + 1] == '\n';
        return text.size() - crlf;
    }
    icu::UnicodeString u = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    auto parts = graphemes(text);
    std::string out;
    // Whole clusters are joined, so a prefix never splits a letter from its accent; a count beyond
    // the end gives all of them.
    for (std::size_t i = 0; i < parts.size() && i < count; ++i) out += parts[i];
    return out;
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = toIcu(text);
    // The root locale keeps the result independent of the machine's language settings; Turkish
    // rules, for one, would lowercase "I" differently.
    u.toLower(icu::Locale::getRoot());
    return fromIcu(u);
}

std::string titlecased(std::string_view text) {
    icu::UnicodeString u = toIcu(text);
    // With a null iterator ICU makes its own to find the words: "hello world" becomes "Hello
    // World".
    u.toTitle(nullptr, icu::Locale::getRoot());
    return fromIcu(u);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toIcu(text);
    // Uppercasing can lengthen the text: "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    return fromIcu(u);
}

bool isWhitespaceCodePoint(char32_t c) {
    // Whitespace and newlines in the Unicode sense: White_Space property.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trimWhitespace(std::string_view text) {
    // Decoded first because whitespace can take several bytes, as U+3000 does. Text that is all
    // whitespace ends with b equal to e and gives an empty string.
    std::u32string u = toUtf32(text);
    std::size_t b = 0, e = u.size();
    while (b < e && isWhitespaceCodePoint(u[b])) ++b;
    while (e > b && isWhitespaceCodePoint(u[e - 1])) --e;
    return fromUtf32(std::u32string_view(u).substr(b, e - b));
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> out;
    std::u32string cur;
    for (char32_t c : toUtf32(text)) {
        if (isWhitespaceCodePoint(c)) {
            // The test for an empty word makes a run of spaces act as one separator and drops
            // leading ones.
            if (!cur.empty()) out.push_back(fromUtf32(cur)), cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(fromUtf32(cur));
    return out;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    auto x = graphemes(a);
    auto y = graphemes(b);
    // Two rows of the edit table are enough: prev holds the distances for one cluster fewer of a.
    // For "ab" against "b", prev goes from 0,1 to 1,1 and then 2,1, so the answer is 1.
    std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            std::size_t sub = prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

bool startsRightToLeft(std::string_view text) {
    const icu::UnicodeString u = toIcu(text);
    // The first strongly directional character decides; text with none, such as digits alone, is
    // neutral and gives false.
    return ubidi_getBaseDirection(u.getBuffer(), u.length()) == UBIDI_RTL;
}

std::string shortenedForMessage(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The limit is in bytes. Continuation bytes are stepped back over so no character is cut:
    // "aéb" with limit 2 would cut inside "é", so cut drops to 1 and the result is "a…". The
    // ellipsis adds three bytes beyond the cut.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\u2026";
}

} // namespace corvane

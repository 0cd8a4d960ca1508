// The extractor is a hand-written scanner rather than an HTML parser or a
// backtracking regular-expression engine: its results are those of a few fixed
// element patterns (an opener, the first ">" after it, the first closer after
// that), and each pass is one linear walk, so a hostile page of unclosed tags
// costs no more than a tidy one.
#include "brand/ArticleIngest.hpp"

#include "base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace corvane::ArticleIngest {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `pos` begins with `word` (lower-case ASCII), letters
// compared without case.
bool startsWithAt(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[pos + i]) != word[i]) return false;
    return true;
}

// Every word searched for begins with "<"; a plain byte loop beats a library
// search on pages dense with "<".
std::size_t findNoCase(std::string_view text, std::string_view word, std::size_t from) {
    if (word.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (std::size_t i = from; i + word.size() <= text.size(); ++i)
        if (text[i] == word[0] && startsWithAt(text, i, word)) return i;
    return std::string_view::npos;
}

// Whether the text has at least `count` characters. Cleaned text holds no
// line breaks, so an ASCII text has one character per byte; only other texts
// need the grapheme count.
bool hasAtLeast(const std::string& text, std::size_t count) {
    if (text.size() < count) return false;  // never fewer bytes than characters
    // ASCII characters of a text without line breaks are one character each;
    // the one before a non-ASCII code point may join it (a combining mark),
    // so `count` of them are certain once one more ASCII byte follows.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (ascii == text.size() || ascii > count) return true;
    // Walk the character boundaries over the UTF-8 text itself and stop at
    // `count`: one iterator per thread, no conversion of the whole text.
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!characters) return graphemeCount(text) >= count;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return graphemeCount(text) >= count;
    characters->setText(utext, status);
    std::size_t seen = 0;
    characters->first();
    while (seen < count && characters->next() != icu::BreakIterator::DONE) ++seen;
    utext_close(utext);
    return seen >= count;
}

bool isLevel(char c) { return c >= '1' && c <= '5'; }

// The next "<h1".."<h5" (or "</h1>".."</h5>" when closing) at or after `from`;
// returns the position and sets `length` to the length of the match.
std::size_t findHeadingMark(std::string_view text, std::size_t from, bool closing, std::size_t& length) {
    const std::string_view lead = closing ? "</h" : "<h";
    for (std::size_t at = findNoCase(text, lead, from); at != std::string_view::npos;
         at = findNoCase(text, lead, at + 1)) {
        const std::size_t level = at + lead.size();
        if (level >= text.size() || !isLevel(text[level])) continue;
        if (closing) {
            if (level + 1 < text.size() && text[level + 1] == '>') {
                length = lead.size() + 2;
                return at;
            }
            continue;
        }
        length = lead.size() + 1;
        return at;
    }
    return std::string_view::npos;
}

struct Match {
    std::size_t begin = 0, contentBegin = 0, contentEnd = 0, end = 0;
};

// The next element match for an opener word ("<script") and closer ("</script>"),
// or the heading pattern when `heading` is set.
std::optional<Match> nextElement(std::string_view text, std::size_t from, std::string_view opener,
                                 std::string_view closer, bool heading) {
    std::size_t openLength = opener.size();
    const std::size_t open = heading ? findHeadingMark(text, from, false, openLength) : findNoCase(text, opener, from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t gt = text.find('>', open + openLength);
    if (gt == std::string_view::npos) return std::nullopt;
    std::size_t closeLength = closer.size();
    const std::size_t close =
        heading ? findHeadingMark(text, gt + 1, true, closeLength) : findNoCase(text, closer, gt + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return Match{open, gt + 1, close, close + closeLength};
}

std::vector<std::string> allCaptures(std::string_view text, std::string_view opener, std::string_view closer,
                                     bool heading, std::size_t most = std::string_view::npos) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (out.size() < most) {
        const auto m = nextElement(text, pos, opener, closer, heading);
        if (!m) break;
        out.emplace_back(text.substr(m->contentBegin, m->contentEnd - m->contentBegin));
        pos = m->end;
    }
    return out;
}

// Every match replaced by one space.
std::string removeElements(std::string_view text, std::string_view opener, std::string_view closer) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (const auto m = nextElement(text, pos, opener, closer, false)) {
        out.append(text.substr(pos, m->begin - pos));
        out.push_back(' ');
        pos = m->end;
    }
    out.append(text.substr(pos));
    return out;
}

std::string removeComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find("<!--", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("-->", open + 4);
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        out.push_back(' ');
        pos = close + 3;
    }
    out.append(text.substr(pos));
    return out;
}

bool isSpace(UChar32 c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);  // the ASCII part of White_Space
    return isWhitespaceCodePoint(static_cast<char32_t>(c));
}

// Runs of White_Space become one space. Bytes that are not valid UTF-8 are kept
// as they are and count as text.
std::string collapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {  // most text is ASCII: no decoding needed
            const char c = static_cast<char>(bytes[i++]);
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                if (!inRun) out.push_back(' ');
                inRun = true;
            } else {
                out.push_back(c);
                inRun = false;
            }
            continue;
        }
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isSpace(c)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            inRun = false;
        }
    }
    return out;
}

// Trims white space at both ends, leaving invalid bytes alone.
std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !isSpace(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

struct NamedReference {
    std::string_view name;  // lower case, with "&" and ";"
    std::string_view text;
};
constexpr std::array<NamedReference, 16> namedReferences{{
    {"&amp;", "&"},       {"&lt;", "<"},        {"&gt;", ">"},          {"&quot;", "\""},
    {"&#39;", "'"},       {"&apos;", "'"},      {"&nbsp;", " "},        {"&eacute;", "\xC3\xA9"},
    {"&egrave;", "\xC3\xA8"}, {"&mdash;", "\xE2\x80\x94"}, {"&ndash;", "\xE2\x80\x93"},
    {"&hellip;", "\xE2\x80\xA6"}, {"&rsquo;", "\xE2\x80\x99"}, {"&lsquo;", "\xE2\x80\x98"},
    {"&ldquo;", "\xE2\x80\x9C"}, {"&rdquo;", "\xE2\x80\x9D"},
}};

// One walk for all sixteen names: the text a replacement produces is never
// read again, so "&amp;lt;" comes out as "&lt;".
std::string decodeNamed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& ref : namedReferences) {
                if (startsWithAt(text, i, ref.name)) {
                    out.append(ref.text);
                    i += ref.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, char32_t c) { out += fromUtf32(std::u32string_view(&c, 1)); }

// "&#digits;" (decimal) or "&#xdigits;" (hexadecimal); references that name no
// character stay as written.
std::string decodeNumeric(std::string_view text, bool hex) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t amp = text.find("&#", pos);
        if (amp == std::string_view::npos) break;
        std::size_t d = amp + 2;
        if (hex) {
            if (d >= text.size() || (text[d] != 'x' && text[d] != 'X')) {
                out.append(text.substr(pos, d - pos));
                pos = d;
                continue;
            }
            ++d;
        }
        const std::size_t digitsBegin = d;
        std::uint64_t value = 0;
        bool fits = true;
        const unsigned base = hex ? 16 : 10;
        while (d < text.size() && digitValue(text[d], hex) >= 0) {
            value = value * base + static_cast<unsigned>(digitValue(text[d], hex));
            if (value > 0xFFFFFFFFull) fits = false, value = 0xFFFFFFFFull + 1;
            ++d;
        }
        if (d == digitsBegin || d >= text.size() || text[d] != ';') {
            out.append(text.substr(pos, d - pos));
            pos = d;
            continue;
        }
        const bool valid = fits && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        out.append(text.substr(pos, amp - pos));
        if (valid)
            appendUtf8(out, static_cast<char32_t>(value));
        else
            out.append(text.substr(amp, d + 1 - amp));
        pos = d + 1;
    }
    out.append(text.substr(pos));
    return out;
}

std::string cleaned(std::string_view fragment) { return trimmed(decodeEntities(stripTags(fragment))); }

constexpr std::array<std::string_view, 5> removedElements{"script", "style", "noscript", "svg", "head"};
constexpr std::size_t shortestHeading = 3;
constexpr std::size_t shortestParagraph = 60;
constexpr std::size_t fallbackParagraphs = 5;

} // namespace

std::vector<std::string> captures(std::string_view text, ElementPattern pattern) {
    switch (pattern) {
    case ElementPattern::title: return allCaptures(text, "<title", "</title>", false);
    case ElementPattern::heading: return allCaptures(text, "", "", true);
    case ElementPattern::paragraph: return allCaptures(text, "<p", "</p>", false);
    }
    return {};
}

std::string stripTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t lt = text.find('<', pos);
        // "<>" is no tag; the scan goes on from the ">".
        std::size_t gt = std::string_view::npos;
        while (lt != std::string_view::npos) {
            gt = text.find('>', lt + 1);
            if (gt == std::string_view::npos || gt > lt + 1) break;
            lt = text.find('<', lt + 1);
        }
        if (lt == std::string_view::npos || gt == std::string_view::npos) break;
        out.append(text.substr(pos, lt - pos));
        out.push_back(' ');
        pos = gt + 1;
    }
    out.append(text.substr(pos));
    return collapseWhitespace(out);
}

std::string decodeEntities(std::string_view text) {
    std::string s = decodeNamed(text);
    s = decodeNumeric(s, false);
    s = decodeNumeric(s, true);
    return trimmed(collapseWhitespace(s));
}

std::string firstSentence(std::string_view text) {
    const std::size_t end = text.find_first_of(".!?");
    return std::string(end == std::string_view::npos ? text : text.substr(0, end + 1));
}

Article extract(std::string_view html, std::string sourceURL) {
    std::string text(html);
    for (const std::string_view name : removedElements)
    {
        std::string opener = "<", closer = "</";
        opener += name;
        closer += name;
        closer += '>';
        text = removeElements(text, opener, closer);
    }
    text = removeComments(text);

    std::string title;
    const auto titles = allCaptures(html, "<title", "</title>", false, 1);
    if (!titles.empty()) title = cleaned(titles.front());

    std::vector<std::string> headings;
    for (const auto& h : captures(text, ElementPattern::heading)) {
        std::string c = cleaned(h);
        if (hasAtLeast(c, shortestHeading)) headings.push_back(std::move(c));
    }
    std::vector<std::string> paragraphs;
    for (const auto& p : captures(text, ElementPattern::paragraph)) {
        std::string c = cleaned(p);
        if (hasAtLeast(c, shortestParagraph)) paragraphs.push_back(std::move(c));
    }

    if (title.empty() && !headings.empty()) title = headings.front();
    if (title.empty() && paragraphs.empty()) throw ArticleIngestError::empty();

    Article article;
    for (const auto& h : headings)
        if (h != title) article.points.push_back(h);
    if (article.points.empty())
        for (std::size_t i = 0; i < paragraphs.size() && i < fallbackParagraphs; ++i)
            article.points.push_back(firstSentence(paragraphs[i]));
    article.title = title.empty() ? "Untitled" : title;
    if (!paragraphs.empty()) article.summary = firstSentence(paragraphs.front());
    article.sourceURL = std::move(sourceURL);
    article.isTrusted = false;
    return article;
}

} // namespace corvane::ArticleIngest

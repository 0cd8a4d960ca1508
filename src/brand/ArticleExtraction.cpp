// The extractor is a hand-written scanner rather than an HTML parser or a
// backtracking regular-expression engine: its results are those of a few fixed
// element patterns (an opener, the first ">" after it, the first closer after
// that), so a hostile page of unclosed tags costs no more than a tidy one.
//
// The page is read once, noting where each word of the patterns begins ("<p",
// "</p>", "<script", "<!--", ...); the removal passes then work on those
// offsets and on a list of removed spans instead of rewriting the page after
// each pass. A removed span begins with "<" and ends with ">", and no word has
// a "<" after its first byte or a ">" before its last, so a word lies either
// wholly inside a removed span or wholly outside all of them: the words of the
// page as a later pass would see it are exactly the words outside the spans
// (each span reading as one space).
#include "brand/ArticleIngest.hpp"

#include "base/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace corvane::ArticleIngest {
namespace {

constexpr std::size_t npos = std::string_view::npos;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `pos` begins with `word` (lower-case ASCII), letters
// compared without case.
bool startsWithAt(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[pos + i]) != word[i]) return false;
    return true;
}

bool isLevel(char c) { return c >= '1' && c <= '5'; }

// ---- The words of the patterns -------------------------------------------------

// Every word that begins with "<". The removed elements come first, opener
// then closer, in the order they are removed.
enum Word : std::uint8_t {
    scriptOpen, scriptClose, styleOpen, styleClose, noscriptOpen, noscriptClose, svgOpen, svgClose,
    headOpen, headClose, commentOpen, headingOpen, headingClose, paragraphOpen, paragraphClose,
    titleOpen, titleClose, wordCount, noWord = wordCount
};

struct ElementWords {
    Word open, close;
    std::size_t openLength, closeLength;
};
constexpr std::array<ElementWords, 5> removedElements{{
    {scriptOpen, scriptClose, 7, 9},      // "<script", "</script>"
    {styleOpen, styleClose, 6, 8},        // "<style", "</style>"
    {noscriptOpen, noscriptClose, 9, 11}, // "<noscript", "</noscript>"
    {svgOpen, svgClose, 4, 6},            // "<svg", "</svg>"
    {headOpen, headClose, 5, 7},          // "<head", "</head>"
}};
constexpr ElementWords headingWords{headingOpen, headingClose, 3, 5};       // "<h1".."<h5", "</h1>".."</h5>"
constexpr ElementWords paragraphWords{paragraphOpen, paragraphClose, 2, 4}; // "<p", "</p>"
constexpr ElementWords titleWords{titleOpen, titleClose, 6, 8};             // "<title", "</title>"
constexpr std::size_t commentOpenLength = 4;                                // "<!--"

// The eight bytes at `i` as one number, byte k in bits 8k..8k+7; bytes past the
// end read as zero.
std::uint64_t load8(std::string_view text, std::size_t i) {
    std::uint64_t w = 0;
    if (std::endian::native == std::endian::little && text.size() - i >= 8) {
        std::memcpy(&w, text.data() + i, 8);
        return w;
    }
    for (std::size_t k = 0; k < 8 && i + k < text.size(); ++k)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
    return w;
}

// A word (lower-case ASCII) as a masked comparison of its first eight bytes:
// letters are compared with their case bit set, so only the letter itself or
// its capital passes.
struct WordPattern {
    constexpr explicit WordPattern(std::string_view w) : word(w) {
        for (std::size_t k = 0; k < w.size() && k < 8; ++k) {
            const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(w[k]));
            value |= c << (8 * k);
            compare |= std::uint64_t{0xFF} << (8 * k);
            if (w[k] >= 'a' && w[k] <= 'z') caseBit |= std::uint64_t{0x20} << (8 * k);
        }
    }
    // Whether `text` at `i`, whose first eight bytes are `w`, begins with the word.
    bool at(std::string_view text, std::size_t i, std::uint64_t w) const {
        return ((w | caseBit) & compare) == value && (word.size() <= 8 || startsWithAt(text, i + 8, word.substr(8)));
    }
    std::string_view word;
    std::uint64_t value = 0, compare = 0, caseBit = 0;
};

constexpr WordPattern scriptOpenWord{"<script"}, styleOpenWord{"<style"}, svgOpenWord{"<svg"},
    noscriptOpenWord{"<noscript"}, headOpenWord{"<head"}, titleOpenWord{"<title"}, commentOpenWord{"<!--"},
    scriptCloseWord{"</script>"}, styleCloseWord{"</style>"}, svgCloseWord{"</svg>"},
    noscriptCloseWord{"</noscript>"}, headCloseWord{"</head>"}, titleCloseWord{"</title>"};

// The word that begins at the "<" at `i`, if any. No two words begin alike,
// so one "<" begins at most one.
Word wordAt(std::string_view text, std::size_t i) {
    const std::uint64_t w = load8(text, i);
    const auto byte = [w](unsigned k) { return lowerAscii(static_cast<char>(w >> (8 * k))); };
    switch (byte(1)) {
    case '!': return commentOpenWord.at(text, i, w) ? commentOpen : noWord;
    case 's':
        if (scriptOpenWord.at(text, i, w)) return scriptOpen;
        if (styleOpenWord.at(text, i, w)) return styleOpen;
        return svgOpenWord.at(text, i, w) ? svgOpen : noWord;
    case 'n': return noscriptOpenWord.at(text, i, w) ? noscriptOpen : noWord;
    case 'h':
        if (isLevel(byte(2))) return headingOpen;
        return headOpenWord.at(text, i, w) ? headOpen : noWord;
    case 'p': return paragraphOpen;
    case 't': return titleOpenWord.at(text, i, w) ? titleOpen : noWord;
    case '/':
        switch (byte(2)) {
        case 's':
            if (scriptCloseWord.at(text, i, w)) return scriptClose;
            if (styleCloseWord.at(text, i, w)) return styleClose;
            return svgCloseWord.at(text, i, w) ? svgClose : noWord;
        case 'n': return noscriptCloseWord.at(text, i, w) ? noscriptClose : noWord;
        case 'h':
            if (isLevel(byte(3)) && byte(4) == '>') return headingClose;
            return headCloseWord.at(text, i, w) ? headClose : noWord;
        case 'p': return byte(3) == '>' ? paragraphClose : noWord;
        case 't': return titleCloseWord.at(text, i, w) ? titleClose : noWord;
        default: return noWord;
        }
    default: return noWord;
    }
}

// Calls `f` with the offset of every `byte` in `text`, in order. Dense
// stretches go eight bytes at a time (one library search per hit would cost
// more than the hit); after a few words without one, the library search skips
// ahead.
template <class F> void forEachByte(std::string_view text, char byte, F&& f) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, low7 = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t pattern = ones * static_cast<unsigned char>(byte);
        for (unsigned empty = 0; i + 8 <= n;) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t x = w ^ pattern;
            // The high bit of each byte that equals `byte`, exactly (no carries between bytes).
            std::uint64_t hits = ~(((x & low7) + low7) | x | low7);
            if (!hits && ++empty == 4) {
                const void* hit = std::memchr(p + i + 8, byte, n - i - 8);
                if (!hit) return;
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
                empty = 0;
                continue;
            }
            if (hits) empty = 0;
            for (; hits; hits &= hits - 1) f(i + static_cast<std::size_t>(std::countr_zero(hits) >> 3));
            i += 8;
        }
    }
    for (; i < n; ++i)
        if (p[i] == byte) f(i);
}

struct Span {
    std::size_t begin, end;
};

// The offsets of one word in increasing order, each kept as its distance from
// the one before in seven-bit groups: a page dense with one word costs one byte
// per occurrence, and the lists are only ever read from the front.
class OffsetList {
public:
    void push(std::size_t offset) {
        std::size_t delta = offset - last_;
        last_ = offset;
        for (; delta >= 0x80; delta >>= 7) bytes_.push_back(static_cast<std::uint8_t>(delta | 0x80));
        bytes_.push_back(static_cast<std::uint8_t>(delta));
    }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t last_ = 0;
};

// The page with the offsets of its words, one list per word, and the spans
// removed so far (sorted, disjoint; each reads as one space).
struct Page {
    explicit Page(std::string_view text) : html(text) {
        forEachByte(html, '<', [this](std::size_t i) {
            const Word w = wordAt(html, i);
            if (w != noWord) words[w].push(i);
        });
    }
    std::string_view html;
    std::array<OffsetList, wordCount> words;
    std::vector<Span> removed;
};

// Answers "is this offset removed?" for offsets asked in increasing order.
class RemovedCursor {
public:
    explicit RemovedCursor(const std::vector<Span>& spans) : spans_(spans) {}
    // The end of the removed span that holds `pos`, or `pos` when it is kept.
    std::size_t keptFrom(std::size_t pos) {
        while (next_ < spans_.size() && spans_[next_].end <= pos) ++next_;
        return next_ < spans_.size() && spans_[next_].begin <= pos ? spans_[next_].end : pos;
    }
    // The first span that ends after `pos` (asked in increasing order too).
    const Span* firstEndingAfter(std::size_t pos) {
        while (next_ < spans_.size() && spans_[next_].end <= pos) ++next_;
        return next_ < spans_.size() ? &spans_[next_] : nullptr;
    }

private:
    const std::vector<Span>& spans_;
    std::size_t next_ = 0;
};

// The kept occurrences of one word, asked for in increasing order.
class WordStream {
public:
    WordStream(const OffsetList& list, const std::vector<Span>& removed)
        : next_(list.begin()), end_(list.end()), removed_(removed) {
        has_ = advance();
    }
    std::size_t next(std::size_t from) {
        for (; has_; has_ = advance())
            if (current_ >= from && removed_.keptFrom(current_) == current_) return current_;
        return npos;
    }

private:
    bool advance() {
        if (next_ == end_) return false;
        std::size_t delta = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = *next_++;
            delta |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        current_ += delta;
        return true;
    }
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    RemovedCursor removed_;
    std::size_t current_ = 0;
    bool has_ = false;
};

// The kept ">" bytes, asked for in increasing order.
class BracketStream {
public:
    BracketStream(std::string_view html, const std::vector<Span>& removed) : html_(html), removed_(removed) {}
    std::size_t next(std::size_t from) {
        while (from < html_.size()) {
            const void* hit = std::memchr(html_.data() + from, '>', html_.size() - from);
            if (!hit) return npos;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - html_.data());
            from = removed_.keptFrom(at);
            if (from == at) return at;
        }
        return npos;
    }

private:
    std::string_view html_;
    RemovedCursor removed_;
};

struct Match {
    std::size_t begin, contentBegin, contentEnd, end;
};

// Every match of one element pattern over the kept text, in order, passed to
// `f` until it returns false. When an opener lacks its ">" or its closer, no
// later opener has one either, so the walk ends there.
template <class F> void eachMatch(const Page& page, const std::vector<Span>& removed, const ElementWords& w, F&& f) {
    if (page.words[w.open].empty() || page.words[w.close].empty()) return;
    WordStream openers(page.words[w.open], removed), closers(page.words[w.close], removed);
    BracketStream brackets(page.html, removed);
    for (std::size_t pos = 0;;) {
        const std::size_t open = openers.next(pos);
        if (open == npos) return;
        const std::size_t gt = brackets.next(open + w.openLength);
        if (gt == npos) return;
        const std::size_t close = closers.next(gt + 1);
        if (close == npos) return;
        pos = close + w.closeLength;
        if (!f(Match{open, gt + 1, close, pos})) return;
    }
}

// Adds the spans of one pass. Each new span begins and ends on kept bytes, so
// it holds whole older spans or none of them.
void addRemoved(std::vector<Span>& removed, const std::vector<Span>& added) {
    if (added.empty()) return;
    std::vector<Span> out;
    out.reserve(removed.size() + added.size());
    std::size_t i = 0;
    for (const Span& a : added) {
        while (i < removed.size() && removed[i].end <= a.begin) out.push_back(removed[i++]);
        while (i < removed.size() && removed[i].begin < a.end) ++i;
        out.push_back(a);
    }
    out.insert(out.end(), removed.begin() + static_cast<std::ptrdiff_t>(i), removed.end());
    removed = std::move(out);
}

void removeElements(Page& page, const ElementWords& w) {
    std::vector<Span> added;
    eachMatch(page, page.removed, w, [&](const Match& m) {
        added.push_back({m.begin, m.end});
        return true;
    });
    addRemoved(page.removed, added);
}

// Comments end at the first "-->" after "<!--"; the ">" bytes are the rarer
// ones on a page of comment openers, so the search goes by them.
void removeComments(Page& page) {
    if (page.words[commentOpen].empty()) return;
    std::vector<Span> added;
    {
        WordStream openers(page.words[commentOpen], page.removed);
        BracketStream brackets(page.html, page.removed);
        for (std::size_t pos = 0;;) {
            const std::size_t open = openers.next(pos);
            if (open == npos) break;
            // A kept ">" after "--": the dashes are kept too, since a removed span ends in ">".
            std::size_t gt = open + commentOpenLength + 2;
            while ((gt = brackets.next(gt)) != npos && !(page.html[gt - 1] == '-' && page.html[gt - 2] == '-')) ++gt;
            if (gt == npos) break;
            pos = gt + 1;
            added.push_back({open, pos});
        }
    }
    addRemoved(page.removed, added);
}

// The content of a match as the cleaned page reads it: each removed span
// inside becomes one space. A view of the page when none lies inside.
std::string_view matchContent(std::string_view html, const Match& m, RemovedCursor& removed, std::string& buffer) {
    const Span* span = removed.firstEndingAfter(m.contentBegin);
    if (!span || span->begin >= m.contentEnd) return html.substr(m.contentBegin, m.contentEnd - m.contentBegin);
    buffer.clear();
    std::size_t pos = m.contentBegin;
    for (; span && span->begin < m.contentEnd; span = removed.firstEndingAfter(span->end)) {
        buffer.append(html.substr(pos, span->begin - pos));
        buffer.push_back(' ');
        pos = span->end;
    }
    buffer.append(html.substr(pos, m.contentEnd - pos));
    return buffer;
}

// ---- Text cleaning ---------------------------------------------------------

constexpr std::array<bool, 128> asciiSpaces = [] {
    std::array<bool, 128> t{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool isSpace(UChar32 c) {
    if (c < 0x80) return c >= 0 && asciiSpaces[static_cast<std::size_t>(c)];  // the ASCII part of White_Space
    return isWhitespaceCodePoint(static_cast<char32_t>(c));
}

// Appends `text` with runs of White_Space as one space; `inRun` carries a run
// across calls. Bytes that are not valid UTF-8 are kept as they are and count
// as text. The output is never longer than the input.
void appendCollapsed(std::string& out, std::string_view text, bool& inRun) {
    const std::size_t base = out.size();
    out.resize(base + text.size());
    char* w = out.data() + base;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {  // most text is ASCII: no decoding needed
            const std::uint8_t c = bytes[i++];
            if (asciiSpaces[c]) {
                if (!inRun) *w++ = ' ';
                inRun = true;
            } else {
                *w++ = static_cast<char>(c);
                inRun = false;
            }
            continue;
        }
        const std::size_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isSpace(c)) {
            if (!inRun) *w++ = ' ';
            inRun = true;
        } else {
            std::memcpy(w, bytes + start, i - start);
            w += i - start;
            inRun = false;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void collapseInto(std::string_view text, std::string& out) {
    out.clear();
    bool inRun = false;
    appendCollapsed(out, text, inRun);
}

// White space trimmed at both ends, leaving invalid bytes alone.
std::string_view trimmedView(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t begin = 0;
    while (begin < length) {
        std::size_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isSpace(c)) break;
        begin = next;
    }
    std::size_t end = length;
    while (end > begin) {
        auto prev = static_cast<std::int32_t>(end);
        UChar32 c = 0;
        U8_PREV(bytes, static_cast<std::int32_t>(begin), prev, c);
        if (c < 0 || !isSpace(c)) break;
        end = static_cast<std::size_t>(prev);
    }
    return text.substr(begin, end - begin);
}

// Each tag ("<", then at least one byte that is not ">", then ">") becomes one
// space, and white-space runs one space, in one walk into `out`.
void stripTagsInto(std::string_view text, std::string& out) {
    out.clear();
    bool inRun = false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t lt = text.find('<', pos);
        // "<>" is no tag; the scan goes on from the ">".
        std::size_t gt = npos;
        while (lt != npos) {
            gt = text.find('>', lt + 1);
            if (gt == npos || gt > lt + 1) break;
            lt = text.find('<', lt + 1);
        }
        if (lt == npos || gt == npos) break;
        appendCollapsed(out, text.substr(pos, lt - pos), inRun);
        if (!inRun) out.push_back(' ');
        inRun = true;
        pos = gt + 1;
    }
    appendCollapsed(out, text.substr(pos), inRun);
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
void decodeNamedInto(std::string_view text, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    for (std::size_t amp; (amp = text.find('&', pos)) != npos;) {
        out.append(text.substr(pos, amp - pos));
        const auto ref = std::find_if(namedReferences.begin(), namedReferences.end(),
                                      [&](const NamedReference& r) { return startsWithAt(text, amp, r.name); });
        if (ref != namedReferences.end()) {
            out.append(ref->text);
            pos = amp + ref->name.size();
        } else {
            out.push_back('&');
            pos = amp + 1;
        }
    }
    out.append(text.substr(pos));
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `c` is a scalar value (not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c) {
    std::uint8_t bytes[4];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(reinterpret_cast<const char*>(bytes), length);
}

// "&#digits;" (decimal) or "&#xdigits;" (hexadecimal); references that name no
// character stay as written.
void decodeNumericInto(std::string_view text, bool hex, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t amp = text.find("&#", pos);
        if (amp == npos) break;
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
}

// Scratch space reused across the fragments of one page.
struct Buffers {
    std::string content, stripped, decoded, scratch;
};

// The named, then the decimal, then the hexadecimal references decoded; the
// text itself when it has no "&" (each pass leaves such a text alone).
std::string_view decodeReferences(std::string_view text, Buffers& buffers) {
    if (text.find('&') == npos) return text;
    decodeNamedInto(text, buffers.decoded);
    if (buffers.decoded.find("&#") == npos) return buffers.decoded;
    decodeNumericInto(buffers.decoded, false, buffers.scratch);
    decodeNumericInto(buffers.scratch, true, buffers.decoded);
    return buffers.decoded;
}

// Tags stripped, references decoded, white space collapsed and trimmed (the
// decoded text's own trim, then the fragment's). The stripped text is collapsed
// already, so only decoded references (which may bring white space) call for a
// second collapse.
std::string cleaned(std::string_view fragment, Buffers& buffers) {
    stripTagsInto(fragment, buffers.stripped);
    std::string_view text = decodeReferences(buffers.stripped, buffers);
    if (text.data() != buffers.stripped.data()) {
        collapseInto(text, buffers.scratch);
        text = buffers.scratch;
    }
    return std::string(trimmedView(trimmedView(text)));
}

// Whether the text has at least `count` characters (grapheme clusters).
// A character has at least one code point, so fewer code points decide "no";
// before an ASCII code point whose predecessor lies below U+0600 a new
// character always begins (no prepended mark lives there; CR LF aside), so
// enough of those decide "yes". Only a text that neither bound decides gets
// the walk over character boundaries, stopping at `count`.
bool hasAtLeast(std::string_view text, std::size_t count) {
    if (text.size() < count) return false;  // never fewer bytes than code points
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t points = 0, certain = 0;
    UChar32 previous = -1;
    bool wellFormed = true;
    for (std::size_t i = 0; i < length && certain < count;) {
        UChar32 c = bytes[i];
        if (c < 0x80)
            ++i;
        else
            U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            wellFormed = false;  // the walk reads invalid bytes as it likes
            break;
        }
        ++points;
        if (previous < 0 || (c < 0x80 && previous < 0x600 && !(previous == '\r' && c == '\n'))) ++certain;
        previous = c;
    }
    if (certain >= count) return true;
    if (wellFormed && points < count) return false;

    // One iterator per thread, walking the UTF-8 text itself.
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

constexpr std::size_t shortestHeading = 3;
constexpr std::size_t shortestParagraph = 60;
constexpr std::size_t fallbackParagraphs = 5;

} // namespace

std::vector<std::string> captures(std::string_view text, ElementPattern pattern) {
    const Page page(text);
    const ElementWords& words = pattern == ElementPattern::title     ? titleWords
                                : pattern == ElementPattern::heading ? headingWords
                                                                     : paragraphWords;
    std::vector<std::string> out;
    eachMatch(page, page.removed, words, [&](const Match& m) {
        out.emplace_back(text.substr(m.contentBegin, m.contentEnd - m.contentBegin));
        return true;
    });
    return out;
}

std::string stripTags(std::string_view text) {
    std::string out;
    stripTagsInto(text, out);
    return out;
}

std::string decodeEntities(std::string_view text) {
    Buffers buffers;
    collapseInto(decodeReferences(text, buffers), buffers.scratch);
    return std::string(trimmedView(buffers.scratch));
}

std::string firstSentence(std::string_view text) {
    const std::size_t end = text.find_first_of(".!?");
    return std::string(end == npos ? text : text.substr(0, end + 1));
}

Article extract(std::string_view html, std::string sourceURL) {
    Page page(html);
    for (const ElementWords& element : removedElements) removeElements(page, element);
    removeComments(page);

    Buffers buffers;
    // The title is read from the page as it came in.
    std::string title;
    const std::vector<Span> nothingRemoved;
    eachMatch(page, nothingRemoved, titleWords, [&](const Match& m) {
        title = cleaned(html.substr(m.contentBegin, m.contentEnd - m.contentBegin), buffers);
        return false;
    });

    std::vector<std::string> headings;
    {
        RemovedCursor removed(page.removed);
        eachMatch(page, page.removed, headingWords, [&](const Match& m) {
            std::string c = cleaned(matchContent(html, m, removed, buffers.content), buffers);
            if (hasAtLeast(c, shortestHeading)) headings.push_back(std::move(c));
            return true;
        });
    }
    // Only the first few long paragraphs are read, and only those are needed.
    std::vector<std::string> paragraphs;
    {
        RemovedCursor removed(page.removed);
        eachMatch(page, page.removed, paragraphWords, [&](const Match& m) {
            std::string c = cleaned(matchContent(html, m, removed, buffers.content), buffers);
            if (hasAtLeast(c, shortestParagraph)) paragraphs.push_back(std::move(c));
            return paragraphs.size() < fallbackParagraphs;
        });
    }

    if (title.empty() && !headings.empty()) title = headings.front();
    if (title.empty() && paragraphs.empty()) throw ArticleIngestError::empty();

    Article article;
    for (auto& h : headings)
        if (h != title) article.points.push_back(std::move(h));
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

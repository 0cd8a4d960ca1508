// The scanner against the extraction's defining patterns run through ICU's
// backtracking engine, over many small generated pages.
#include "brand/ArticleIngest.hpp"

#include "base/SplitMix64.hpp"
#include "base/Unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>

namespace corvane::ArticleIngest {
namespace {

// The length is passed explicitly, so the view need not end in a null character.
icu::UnicodeString u(std::string_view s) { return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))); }
std::string s8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Each pattern is compiled once for the whole run.
icu::RegexMatcher& matcher(const std::string& pattern, bool caseless) {
    // Matchers are shared and keep their state between calls, so each user has to reset one with
    // its own input before matching. The case flag is part of the key because the same pattern
    // text can be wanted both ways.
    static std::map<std::pair<std::string, bool>, std::unique_ptr<icu::RegexMatcher>> cache;
    auto& slot = cache[{pattern, caseless}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot = std::make_unique<icu::RegexMatcher>(u(pattern), caseless ? UREGEX_CASE_INSENSITIVE : 0, status);
        EXPECT_TRUE(U_SUCCESS(status)) << pattern;
    }
    return *slot;
}

std::string replaceAll(const std::string& text, const std::string& pattern, const char* with, bool caseless) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher& m = matcher(pattern, caseless);
    // The matcher refers to this string instead of copying it, so it needs a named variable that
    // lives until the matching is done.
    const icu::UnicodeString input = u(text);
    m.reset(input);
    // ICU gives "$" and the backslash a special meaning in replacement text. None of the
    // replacements used here contains either.
    const icu::UnicodeString out = m.replaceAll(u(with), status);
    EXPECT_TRUE(U_SUCCESS(status)) << pattern;
    return s8(out);
}

std::vector<std::string> refCaptures(const std::string& text, const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher& m = matcher(pattern, true);
    const icu::UnicodeString input = u(text);
    m.reset(input);
    std::vector<std::string> out;
    // Each search resumes after the previous match, so captures never overlap and come out in page
    // order.
    while (m.find()) {
        if (m.start(1, status) >= 0) out.push_back(s8(m.group(1, status)));
    }
    return out;
}

// A tag needs at least one character between its brackets, so "<>" stays as text. Each tag becomes
// a space, which keeps the words on either side apart, and runs of whitespace then shrink to one
// space. The ends are not trimmed here.
std::string refStripTags(const std::string& text) {
    return replaceAll(replaceAll(text, "<[^>]+>", " ", false), "\\s+", " ", false);
}

std::string refDecode(std::string text) {
    // "&amp;" goes last so that no decoded ampersand starts a new reference,
    // which is what the scanner's single walk does.
    static const std::array<std::pair<const char*, const char*>, 16> named{{
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "},
        {"&eacute;", "\xC3\xA9"}, {"&egrave;", "\xC3\xA8"}, {"&mdash;", "\xE2\x80\x94"},
        {"&ndash;", "\xE2\x80\x93"}, {"&hellip;", "\xE2\x80\xA6"}, {"&rsquo;", "\xE2\x80\x99"},
        {"&lsquo;", "\xE2\x80\x98"}, {"&ldquo;", "\xE2\x80\x9C"}, {"&rdquo;", "\xE2\x80\x9D"}, {"&amp;", "&"},
    }};
    for (const auto& [ref, ch] : named) text = replaceAll(text, ref, ch, true);
    // Decimal references are handled first, then hexadecimal ones, each in a pass of its own over
    // the text left by the one before.
    for (const bool hex : {false, true}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher& m = matcher(hex ? "&#[xX]([0-9a-fA-F]+);" : "&#([0-9]+);", false);
        const icu::UnicodeString input = u(text);
        m.reset(input);
        icu::UnicodeString out;
        int32_t last = 0;
        while (m.find()) {
            const std::string digits = s8(m.group(1, status));
            // More than twelve digits could overflow the conversion and make it throw, so such a
            // number is replaced by the largest value, which the range check below rejects.
            const unsigned long long v = digits.size() > 12 ? ~0ull : std::stoull(digits, nullptr, hex ? 16 : 10);
            out.append(input, last, m.start(status) - last);
            // Only numbers that are real characters are decoded. "&#65;" becomes "A", while
            // "&#1114112;", one past the highest code point, and the surrogate "&#xD800;" are
            // copied through unchanged.
            if (v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                out.append(static_cast<UChar32>(v));
            else
                out.append(m.group(status));
            last = m.end(status);
        }
        // Adds the text after the last match, or the whole input if nothing matched.
        out.append(input, last, input.length() - last);
        text = s8(out);
    }
    // Whitespace is collapsed after decoding so that the space made from "&nbsp;" merges with its
    // neighbours.
    return trimWhitespace(replaceAll(text, "\\s+", " ", false));
}

// Tags go before references are decoded, so that "&lt;b&gt;" ends up as visible text and is not
// stripped as a tag.
std::string refClean(const std::string& fragment) { return trimWhitespace(refDecode(refStripTags(fragment))); }

// Returns nothing where the scanner is expected to throw, which lets the test compare the two
// outcomes directly.
std::optional<Article> referenceExtract(const std::string& html) {
    std::string text = html;
    // Each block runs from an opener to the nearest closer, and an opener without a closer removes
    // nothing. As any characters may follow the tag name, "<header>" also opens a head block.
    for (const char* t : {"script", "style", "noscript", "svg", "head"})
        text = replaceAll(text, std::string("<") + t + "[^>]*>[\\s\\S]*?</" + t + ">", " ", true);
    text = replaceAll(text, "<!--[\\s\\S]*?-->", " ", true);
    std::string title;
    // Titles come from the untouched page, because the loop above has already removed the head
    // they normally sit in.
    const auto titles = refCaptures(html, "<title[^>]*>([\\s\\S]*?)</title>");
    if (!titles.empty()) title = refClean(titles.front());
    std::vector<std::string> headings, paragraphs;
    for (const auto& h : refCaptures(text, "<h[12345][^>]*>([\\s\\S]*?)</h[12345]>"))
        if (const auto c = refClean(h); graphemeCount(c) > 2) headings.push_back(c);
    // The pattern also accepts "<pre>" as an opener. A paragraph needs at least 60 characters to
    // be kept.
    for (const auto& p : refCaptures(text, "<p[^>]*>([\\s\\S]*?)</p>"))
        if (const auto c = refClean(p); graphemeCount(c) > 59) paragraphs.push_back(c);
    // The first heading stands in for a missing title, and the loop below then leaves every
    // heading equal to it out of the points.
    if (title.empty() && !headings.empty()) title = headings.front();
    if (title.empty() && paragraphs.empty()) return std::nullopt;
    Article a;
    for (const auto& h : headings)
        if (h != title) a.points.push_back(h);
    // Paragraphs supply points only when no heading is left, one first sentence from each of the
    // first five.
    if (a.points.empty())
        for (std::size_t i = 0; i < paragraphs.size() && i < 5; ++i) a.points.push_back(firstSentence(paragraphs[i]));
    a.title = title.empty() ? "Untitled" : title;
    if (!paragraphs.empty()) a.summary = firstSentence(paragraphs.front());
    a.sourceURL = "https://example.com/";
    return a;
}

TEST(ArticleExtractionReference, ScannerAgreesWithThePatterns) {
    // The pieces are chosen to collide: openers without closers, lookalikes such as "<pre>" and
    // "<header>", and broken references. The long one has 87 characters once trimmed, enough to be
    // kept as a paragraph by itself, while "ab" is too short for a heading.
    static const char* fragments[] = {
        "<p>", "</p>", "<P class=a>", "<pre>", "</pre>", "<h1>", "<H2 id=x>", "</h2>", "</h5>", "<h6>", "</h6>",
        "<title>", "</TITLE>", "<script>", "</script>", "<style type=t>", "</style>", "<head>", "</head>",
        "<header>", "<svg>", "</svg>", "<noscript>", "</noscript>", "<!--", "-->", "<!-->", "&amp;", "&AMP;",
        "&lt;", "&gt;", "&#65;", "&#x42;", "&#xD800;", "&#1114112;", "&nbsp;", "&eacute;", "&", "#", ";", "x",
        "<", ">", "<>", " ", "\n", "\t", "  ", "<b>", "</b>", "<a href='q'>", "Hi. ", "Wow! ", "3.5 ",
        "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ",
        "Short heading", "ab",
    };
    // The fixed seed gives the same pages on every run, so a failure can be repeated.
    SplitMix64 random{20261226};
    int compared = 0, extracted = 0;
    for (int page = 0; page < 3000; ++page) {
        std::string html;
        const auto count = 1 + random.index(40);
        for (std::uint64_t i = 0; i < count; ++i) html += fragments[random.index(std::size(fragments))];
        const auto expected = referenceExtract(html);
        // Stays empty when extract throws, so a refused page matches an empty reference result.
        std::optional<Article> got;
        try {
            got = extract(html, "https://example.com/");
        } catch (const ArticleIngestError&) {
        }
        ++compared;
        if (got) ++extracted;
        ASSERT_EQ(got, expected) << html;
    }
    // More than 300 of the 3000 pages must yield an article; otherwise the two sides could agree
    // mostly by refusing.
    EXPECT_GT(extracted, compared / 10) << "the generator should reach the extraction's paths";
}

} // namespace
} // namespace corvane::ArticleIngest

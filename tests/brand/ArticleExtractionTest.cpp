/*
 * These tests pin down how a web page becomes an article and how an article becomes slides. The
 * extraction tests feed small HTML pages to extract() and compare the whole Article, or check the
 * refusal raised when a page has neither a title nor a long enough paragraph. Others call the
 * steps beneath it directly: decoding references, stripping tags and capturing elements. The last
 * group covers shortening text and planning slides. Many cases sit on either side of a limit, so a
 * change of one character or one slide shows up.
 */
#include "brand/ArticleIngest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::ArticleIngest {
namespace {

// It has 80 characters and its only full stop is at the end, so its first sentence is the whole
// text. Tests can therefore use it both as a paragraph and as the expected summary.
const std::string longText = "This paragraph is comfortably longer than the sixty characters a kept one needs.";
// The shortest paragraph that is kept, and below it the longest one that is dropped. Neither has a
// full stop, so the first sentence of the kept one is all of it.
const std::string p60(60, 'x');
const std::string p59(59, 'x');

// The address is fixed and has to match the one the test passes to extract, because it is part of
// the comparison. A missing title becomes an empty string.
Article articleOf(std::optional<std::string> title, std::optional<std::string> summary,
                  std::vector<std::string> points) {
    return Article{title.value_or(""), std::move(summary), std::move(points), "https://example.com/a", false};
}

TEST(ArticleExtraction, ReadsTitleHeadingsAndParagraphs) {
    struct Case {
        const char* what;
        std::string html;
        Article expected;
    };
    // Each page isolates one rule, and most carry a title so that extraction succeeds even when
    // nothing else is kept. In the first, all body text is hidden, so the title alone makes the
    // article. In the one with "Version 3.5", the sentence ends at the first full stop, giving
    // "Version 3." although a digit follows.
    const Case cases[] = {
        {"hidden text only, with a title",
         "<html><head><title>Only Title</title><style>h1{}</style></head><body><script><h1>Not this</h1></script>"
         "<noscript><p>" + longText + "</p></noscript><svg><h2>Icon</h2></svg><!-- <h1>Commented</h1> --></body>",
         articleOf("Only Title", std::nullopt, {})},
        {"title read before the head is removed; headings become points",
         "<head><title>T &amp; Co</title></head><h1>Point one</h1><h2 class=x>Point <b>two</b></h2>",
         articleOf("T & Co", std::nullopt, {"Point one", "Point two"})},
        {"headings of two characters are dropped, three kept; h6 not read",
         "<title>T</title><h3>ab</h3><h4>abc</h4><h6>six six</h6>", articleOf("T", std::nullopt, {"abc"})},
        {"levels need not agree", "<title>T</title><h1>Mixed close</h5>", articleOf("T", std::nullopt, {"Mixed close"})},
        {"paragraphs of 59 characters are dropped, 60 kept",
         "<title>T</title><p>" + p59 + "</p><p>" + p60 + "</p>", articleOf("T", p60, {p60})},
        {"no title: the first heading, not repeated among the points",
         "<h1>Lead heading</h1><h2>Second</h2><h2>Lead heading</h2>",
         articleOf("Lead heading", std::nullopt, {"Second"})},
        {"no headings: first sentences of at most five paragraphs, summary equals the first",
         "<title>T</title><p>One. " + longText + "</p><p>Two! " + longText + "</p><p>Three? " + longText +
             "</p><p>Four. " + longText + "</p><p>Five. " + longText + "</p><p>Six. " + longText + "</p>",
         articleOf("T", "One.", {"One.", "Two!", "Three?", "Four.", "Five."})},
        {"paragraphs without title or headings are Untitled",
         "<p>" + longText + "</p>", articleOf("Untitled", longText.substr(0, longText.size()), {longText})},
        {"<pre opens a paragraph and <header opens the head", "<title>T</title><header>gone</head><pre>" + longText +
                                                               "</p>",
         articleOf("T", longText, {longText})},
        {"a full stop inside a number ends the sentence",
         "<title>T</title><p>Version 3.5 ships today with many fixes that everyone has been waiting for.</p>",
         articleOf("T", "Version 3.", {"Version 3."})},
        {"unclosed script keeps the rest", "<title>T</title><script>x<h1>Kept heading</h1>",
         articleOf("T", std::nullopt, {"Kept heading"})},
    };
    for (const auto& c : cases) EXPECT_EQ(extract(c.html, "https://example.com/a"), c.expected) << c.what;
}

// Lengths are user-perceived characters: a combining accent, an emoji joined
// by ZWJ and a prepended mark followed by a letter each make one character of
// several code points, so the shortest kept heading and paragraph sit at the
// same character counts as for plain letters.
TEST(ArticleExtraction, LengthLimitsCountCharactersNotCodePoints) {
    // Three units that each count as one character: two code points here, three in the next and
    // two in the last. In the last one the combining part comes before the letter instead of after
    // it.
    const std::string accented = "e\xCC\x81";                                 // e + U+0301
    const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // woman ZWJ laptop
    const std::string prepended = "\xD8\x80x";                                // U+0600 + x
    const auto times = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    struct Case {
        std::string text;
        bool heading;
        bool kept;
    };
    // Pairs sit on either side of a limit: three characters against two for headings, 60 against
    // 59 for paragraphs. Counting code points would wrongly keep the shorter ones: 59 accented
    // letters are 118 code points. In the mixed texts, 30 emoji and 30 letters make 60, and 29 and
    // 30 make 59.
    const Case cases[] = {
        {times(accented, 3), true, true},
        {times(accented, 2), true, false},
        {times(prepended, 3), true, true},
        {times(prepended, 2), true, false},
        {times(accented, 60), false, true},
        {times(accented, 59), false, false},
        {times(technologist, 30) + times("x", 30), false, true},
        {times(technologist, 29) + times("x", 30), false, false},
        {times(prepended, 60), false, true},
        {times(prepended, 59), false, false},
        {"x" + times(technologist, 59), false, true},
        {"x" + times(technologist, 58), false, false},
    };
    for (const auto& c : cases) {
        // The title guarantees that extract succeeds, so dropped text shows up as a missing part
        // and not as an exception.
        const std::string html = "<title>T</title>" + std::string(c.heading ? "<h2>" : "<p>") + c.text +
                                 (c.heading ? "</h2>" : "</p>");
        const Article a = extract(html, "https://example.com/a");
        // A kept heading appears among the points because it differs from the title "T". A kept
        // paragraph always supplies the summary, so that is what is checked for it.
        const bool kept = c.heading ? !a.points.empty() : a.summary.has_value();
        EXPECT_EQ(kept, c.kept) << (c.heading ? "heading " : "paragraph ") << c.text;
    }
}

TEST(ArticleExtraction, FailsWithoutTitleOrLongParagraph) {
    // Each page comes close to having content: a long paragraph inside a script or a comment, a
    // heading of two characters that is too short to serve as a title, and a title that is only
    // spaces once "&nbsp;" is decoded.
    const std::string pages[] = {"", "<script><p>" + longText + "</p></script>", "<p>short</p><h1>ab</h1>",
                                 "<title> &nbsp; </title><p>" + p59 + "</p>", "<!-- <p>" + longText + "</p> -->"};
    for (const auto& html : pages) {
        // The exception is caught by hand because both its kind and its message are checked, and
        // reaching the line after the call counts as a failure.
        try {
            extract(html, "https://example.com/a");
            ADD_FAILURE() << "extracted: " << html;
        } catch (const ArticleIngestError& e) {
            EXPECT_EQ(e.kind(), ArticleIngestError::Case::empty) << html;
            EXPECT_STREQ(e.what(), "No readable article text found at that URL");
        }
    }
    // The title is read before cleaning, so a commented-out one still counts.
    EXPECT_EQ(extract("<!--<title>T</title>--><p>" + p59 + "</p>", "u").title, "T");
}

TEST(ArticleExtraction, DecodesReferencesAndStripsTags) {
    // A reference that cannot be decoded stays as written, whether it is a surrogate, beyond the
    // last code point, too long for a 64-bit number or without digits. In "&#65&#66;" the first
    // part lacks its semicolon and stays, while the second becomes "B". "&amp;lt;" yields "&lt;"
    // and goes no further, since decoded text is not read again.
    const std::pair<std::string, std::string> decoded[] = {
        {"Caf&eacute; &amp; bar", "Caf\xC3\xA9 & bar"},
        {"&#8212;", "\xE2\x80\x94"},
        {"&#x2014;", "\xE2\x80\x94"},
        {"&#X2014;", "\xE2\x80\x94"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"a&NBSP;b", "a b"},
        {"&LT;tag&GT; &QUOT;q&quot; &#39;s&apos; &egrave; &ndash;&hellip;&rsquo;&lsquo;&ldquo;&rdquo;",
         "<tag> \"q\" 's' \xC3\xA8 \xE2\x80\x93\xE2\x80\xA6\xE2\x80\x99\xE2\x80\x98\xE2\x80\x9C\xE2\x80\x9D"},
        {"&amp;lt;", "&lt;"},
        {"&#65&#66; &# &#x; &unknown;", "&#65B &# &#x; &unknown;"},
        {"  a \t\n b  ", "a b"},
    };
    for (const auto& [in, out] : decoded) EXPECT_EQ(decodeEntities(in), out) << in;

    // A tag runs from the first "<" to the next ">", so "<<b>" is one tag and leaves one space. A
    // "<" with no ">" after it is plain text, as is "<>". The leading space of " lead" survives
    // because trimming is not part of this step.
    const std::pair<std::string, std::string> stripped[] = {
        {"a<b>c</b>d", "a c d"}, {"a<>b", "a<>b"}, {"<<b>x", " x"}, {"a < b", "a < b"},
        {"x <a\nhref=y>\t\n z", "x z"}, {" lead", " lead"},
    };
    for (const auto& [in, out] : stripped) EXPECT_EQ(stripTags(in), out) << in;
}

TEST(ArticleExtraction, CapturesFollowTheFirstOpenerAndCloser) {
    // Captures are raw inner text, matched without regard to case. The final "<p>c" is never
    // closed, so it gives nothing.
    EXPECT_EQ(captures("<P>a</p><p class='x'>b</P><p>c", ElementPattern::paragraph),
              (std::vector<std::string>{"a", "b"}));
    // An h6 neither opens nor closes a heading, so the last capture runs past "</h6>" to "</h4>"
    // and keeps the inner tags. An opener of one level may be closed by another, as in
    // "<h2>c</h3>".
    EXPECT_EQ(captures("<h1>a</h1><h6>b</h6><h2>c</h3><H5 x>d<h6>e</h6></h4>", ElementPattern::heading),
              (std::vector<std::string>{"a", "c", "d<h6>e</h6>"}));
    EXPECT_EQ(captures("<title>a</title><title>b</title>", ElementPattern::title), (std::vector<std::string>{"a", "b"}));
}

// Pages built to make a backtracking extractor blow up end like any other
// page without a paragraph: refused with the agent's message. How the time
// grows with their size is measured by BM_ExtractHostile in
// bench/bench_article.cpp (4 and 8 MiB).
TEST(ArticleExtraction, HostilePagesAreRefusedLikeAnyPageWithoutText) {
    const std::size_t size = 4u << 20;
    const auto repeated = [size](const std::string& unit) {
        // Appends whole units until the text has at least 4 MiB, so it may run over by part of a
        // unit.
        std::string s;
        while (s.size() < size) s += unit;
        return s;
    };
    // Each page repeats something that is opened but never closed, so a search for the closer
    // finds none. No title, heading or paragraph can be captured, which is why each one must be
    // refused as empty.
    const std::string inputs[] = {repeated("<p"), "<script>" + repeated("x"), repeated("<!--"), "<h1>" + repeated("y"),
                                  "<title>" + repeated("&#" "1234567890")};
    for (const auto& html : inputs) {
        try {
            const Article article = extract(html, "https://example.com/");
            // Failure messages show only the first twelve characters, as printing the page would
            // put megabytes into the log.
            ADD_FAILURE() << "an article from " << html.substr(0, 12) << "...: " << article.title;
        } catch (const ArticleIngestError& error) {
            EXPECT_STREQ(error.what(), "No readable article text found at that URL") << html.substr(0, 12);
        }
    }
}

TEST(ArticlePlan, ClampsAtWordBoundaries) {
    const std::string ninety(90, 'a');
    // Text of exactly the limit comes back unchanged. One character more is cut to 90, and the
    // ellipsis is added on top of the limit, not counted within it.
    EXPECT_EQ(clamp(ninety, 90), ninety);
    EXPECT_EQ(clamp(ninety + "b", 90), ninety + "\xE2\x80\xA6");
    // A space after 50 characters: the cut goes before it.
    const std::string spaced = std::string(50, 'a') + " " + std::string(40, 'b');
    EXPECT_EQ(clamp(spaced, 90), std::string(50, 'a') + "\xE2\x80\xA6");
    // A space at 45 characters is not past half the limit: cut inside the word.
    const std::string early = std::string(45, 'a') + " " + std::string(60, 'b');
    EXPECT_EQ(clamp(early, 90), early.substr(0, 90) + "\xE2\x80\xA6");
    // Whitespace is collapsed and trimmed even when the text is short enough to need no cut, and
    // then no ellipsis is added.
    EXPECT_EQ(clamp(" a \t\n\n b ", 90), "a b");
    // Characters, not bytes: 91 accented letters clamp to 90 of them.
    std::string accented;
    for (int i = 0; i < 91; ++i) accented += "\xC3\xA9";
    // Each of these letters takes two bytes, so the 90 that are kept fill the first 180 bytes.
    EXPECT_EQ(clamp(accented, 90), accented.substr(0, 180) + "\xE2\x80\xA6");
}

TEST(ArticlePlan, PlansCoverContentAndCallToAction) {
    Article article{"Title", "Summary.", {}, "https://www.blog.www.example.com/post", false};
    for (int i = 1; i <= 10; ++i) article.points.push_back("Point " + std::to_string(i));
    struct Case {
        int slideCount;
        std::size_t expected;
    };
    // The requested count includes the cover and the closing slide, so 0 and 1 are raised to 2.
    // Asking for 6 leaves room for four points. Asking for 20 gives 12, which is all ten points
    // plus those two.
    for (const auto& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{6, 6}, Case{20, 12}}) {
        const auto slides = plan(article, c.slideCount);
        ASSERT_EQ(slides.size(), c.expected) << c.slideCount;
        EXPECT_EQ(slides.front(), (PlannedSlide{SlideRole::cover, "Title", "Summary."}));
        EXPECT_EQ(slides.back(), (PlannedSlide{SlideRole::cta, "Read the full piece", "blog.example.com"}));
        // Checks the slides between the first and the last: slide 1 holds "Point 1" and so on, in
        // order and without a body. With two slides the loop does not run.
        for (std::size_t i = 1; i + 1 < slides.size(); ++i)
            EXPECT_EQ(slides[i], (PlannedSlide{SlideRole::content, "Point " + std::to_string(i), std::nullopt}));
    }
    // Without a summary the cover has no body. An address without a host cannot be shortened to
    // one, so the closing slide shows it whole.
    article.summary.reset();
    article.sourceURL = "relative/page";
    const auto slides = plan(article, 2);
    EXPECT_FALSE(slides.front().body);
    EXPECT_EQ(slides.back().body, "relative/page");
    EXPECT_EQ(slideRoleName(SlideRole::cover), "cover");
    EXPECT_EQ(slideRoleName(SlideRole::content), "content");
    EXPECT_EQ(slideRoleName(SlideRole::cta), "cta");
}

} // namespace
} // namespace corvane::ArticleIngest

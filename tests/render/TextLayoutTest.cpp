/*
 * Exercises text layout and drawing through one engine: line breaking, measured sizes, visible
 * lines, spacing, alignment, effects, font weights, fallback fonts and use from several threads.
 * Most checks compare two results, such as a plain and a changed text, or a summary and the ink of
 * the drawing, so they hold without fixed glyph sizes. Test fonts must be registered before
 * anything is laid out. The last test stands outside the fixture and registers them itself,
 * because it needs faces that no earlier drawing has loaded.
 */
#include "base/Unicode.hpp"
#include "render/DesignEngine.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Fonts are registered once for the suite, while GoogleTest builds a new fixture, and so a new
// engine, for each test.
class TextLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::registerTestFonts(); }

    // The colour is opaque black, so ink can be found by alpha alone; tests that look at colour
    // channels set their own.
    static TextContent text(const std::string& s, float size = 20, const std::string& family = "Archivo") {
        TextContent t;
        t.text = s;
        t.fontFamily = family;
        t.fontSize = size;
        t.color = ColorValue{0, 0, 0, 1};
        return t;
    }
    DesignEngine engine;
};

// A line broken inside a word gets a hyphen glyph the text does not hold,
// except inside a web address, an e-mail address or a handle, where a hyphen
// would make another address.
TEST_F(TextLayoutTest, AddressesAreNeverHyphenated) {
    struct Case {
        const char* copy;
        bool hyphenated;
    };
    const Case cases[] = {
        {"Extraordinarily", true},  // the control: an ordinary word does get one
        {"brightloom.example", false},
        {"https://brightloom.example/blog", false},
        {"hello@brightloom.example", false},
        {"@brightloomapp", false},
    };
    for (const Case& c : cases) {
        const TextContent content = text(c.copy, 40);
        // A width of 10000 keeps the copy on one line and gives its glyph count without breaks;
        // the layout 120 wide must break it. A hyphen put in at a break shows up as a higher count
        // in the narrow layout.
        const TextLayoutSummary whole = engine.layoutText(content, 10000, 10000);
        const TextLayoutSummary narrow = engine.layoutText(content, 120, 10000);
        ASSERT_EQ(whole.lines.size(), 1u) << c.copy;
        // Without this check an address that never broke would have equal counts and pass without
        // showing anything.
        ASSERT_GT(narrow.lines.size(), 1u) << c.copy;
        EXPECT_EQ(narrow.glyphCount > whole.glyphCount, c.hyphenated) << c.copy;
    }
}

TEST_F(TextLayoutTest, EmptyTextOrNoWidthMeasuresNothing) {
    EXPECT_EQ(engine.measureText(text(""), 100), (TextSize{0, 0}));
    EXPECT_EQ(engine.measureText(text("Hello"), 0), (TextSize{0, 0}));
    EXPECT_EQ(engine.measureText(text("Hello"), -5), (TextSize{0, 0}));
    EXPECT_FALSE(engine.drawTextLayer(text(""), 100, 40).has_value());
    EXPECT_FALSE(engine.drawTextLayer(text("Hello"), std::numeric_limits<double>::infinity(), 40).has_value());
}

TEST_F(TextLayoutTest, ImageIsTheFrameRoundedUp) {
    // A text frame is rounded up, 100.2 to 101, so that no part of it is lost.
    auto image = engine.drawTextLayer(text("Hello"), 100.2, 40);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 101);
    EXPECT_EQ(image->height, 40);
    EXPECT_FALSE(test::inkBounds(*image).empty());
}

TEST_F(TextLayoutTest, MeasuredSizeHoldsEveryLineOfTheDrawing) {
    const TextContent t = text("The quick brown fox jumps over the lazy dog and keeps on running far away", 18);
    const TextSize size = engine.measureText(t, 180);
    EXPECT_LE(size.width, 180);
    EXPECT_GT(size.height, 18 * 2);  // wraps onto several lines
    // The measured height, rounded up to whole pixels, must be enough for all lines; if measuring
    // and layout disagreed, a frame sized from the measurement would lose its last line.
    const TextLayoutSummary fits = engine.layoutText(t, 180, std::ceil(size.height));
    EXPECT_TRUE(fits.allVisible);
    EXPECT_EQ(fits.visibleLines, fits.lines.size());
    auto image = engine.drawTextLayer(t, 180, std::ceil(size.height));
    ASSERT_TRUE(image);
    const test::InkBounds ink = test::inkBounds(*image);
    EXPECT_LE(ink.right, static_cast<int>(std::ceil(size.width)));
    // Descenders of the last line reach near the measured bottom.
    EXPECT_GT(ink.bottom, static_cast<int>(size.height) - 10);
}

TEST_F(TextLayoutTest, OnlyWholeLinesThatFitAreVisible) {
    const TextContent t = text("one\ntwo\nthree", 20);
    // A height of 1e9 acts as no limit, so this layout gives the true position of each line, from
    // which the frames below are worked out.
    const TextLayoutSummary all = engine.layoutText(t, 300, 1e9);
    ASSERT_EQ(all.lines.size(), 3u);
    const double twoLines = all.lines[1].top + all.lines[1].height;
    const double threeLines = all.lines[2].top + all.lines[2].height;

    // Halfway between the bottoms of lines two and three, so the frame cuts through the third
    // line. With bottoms at 48 and 72, say, the height would be 60.
    const TextLayoutSummary cut = engine.layoutText(t, 300, (twoLines + threeLines) / 2);
    EXPECT_EQ(cut.visibleLines, 2u);
    EXPECT_FALSE(cut.allVisible);
    // The end is counted in bytes and includes the line break after "two": 4 + 4 = 8.
    EXPECT_EQ(cut.visibleEndByte, std::string("one\ntwo\n").size());
    // The suggested height covers the visible lines only, not the one left out.
    EXPECT_NEAR(cut.suggestedSize.height, twoLines, 1e-9);

    // The third line is left out, not clipped: nothing is drawn below the second line box.
    auto image = engine.drawTextLayer(t, 300, (twoLines + threeLines) / 2);
    ASSERT_TRUE(image);
    const test::InkBounds ink = test::inkBounds(*image);
    EXPECT_LT(ink.bottom, static_cast<int>(std::ceil(twoLines)));

    // A frame exactly as high as the lines holds them all; the limit itself still counts as
    // fitting.
    EXPECT_TRUE(engine.layoutText(t, 300, threeLines).allVisible);
    EXPECT_EQ(engine.layoutText(t, 300, all.lines[0].height / 2).visibleLines, 0u);
    // A closing line break adds no line.
    EXPECT_EQ(engine.layoutText(text("one\n"), 300, 1e9).lines.size(), 1u);
}

TEST_F(TextLayoutTest, LetterSpacingWidensALineBySpacingPerGlyph) {
    TextContent plain = text("ABCDEFGHIJ", 20);
    TextContent spaced = plain;
    spaced.letterSpacing = 5;
    const double w0 = engine.measureText(plain, 1000).width;
    const double w1 = engine.measureText(spaced, 1000).width;
    // Spacing is added after every glyph, the last one included: ten glyphs give 50, not the 45 of
    // nine gaps.
    EXPECT_NEAR(w1 - w0, 10 * 5, 0.01);
    // Each line of a wrapped text, trailing blank or not, grows the same way.
    TextContent wrapped = text("ABCDE FGHIJ", 20);
    // Three quarters of the ten-letter width is too narrow for both words but wide enough for one,
    // so the break falls at the blank. The spaced text gets its own width, w1 * 0.75, to break at
    // the same place.
    const TextLayoutSummary narrow = engine.layoutText(wrapped, w0 * 0.75, 1e9);
    wrapped.letterSpacing = 5;
    const TextLayoutSummary narrowSpaced = engine.layoutText(wrapped, w1 * 0.75, 1e9);
    ASSERT_EQ(narrow.lines.size(), 2u);
    ASSERT_EQ(narrowSpaced.lines.size(), 2u);
    // Five letters at 5 each make 25; the blank at the break must not add a sixth share.
    EXPECT_NEAR(narrowSpaced.lines[0].width - narrow.lines[0].width, 5 * 5, 0.01);
    EXPECT_NEAR(narrowSpaced.lines[1].width - narrow.lines[1].width, 5 * 5, 0.01);
    spaced.letterSpacing = -1;
    EXPECT_LT(engine.measureText(spaced, 1000).width, w0 - 5);
    // The kern attribute is left out when no spacing was set, rather than passed as a number, and
    // carries the spacing unchanged when one is set.
    EXPECT_FALSE(engine.textAttributes(plain).kern.has_value());
    EXPECT_EQ(engine.textAttributes(spaced).kern, -1.0);
}

TEST_F(TextLayoutTest, LineHeightMultipleScalesTheLineBoxes) {
    TextContent t = text("one\ntwo\nthree", 20);
    const double natural = engine.measureText(t, 300).height;
    t.lineSpacing = 2;
    EXPECT_NEAR(engine.measureText(t, 300).height, 2 * natural, 1e-6);
    t.lineSpacing = 0;  // no multiple: the natural height
    EXPECT_NEAR(engine.measureText(t, 300).height, natural, 1e-6);
}

TEST_F(TextLayoutTest, JustifiedTextLeavesTheLastLineUnjustified) {
    TextContent t = text("aaa bb cccc d eee ff gggg hh iii jjjj kk l mmm nn ooo pp", 20);
    t.alignment = TextAlignment::justified;
    const TextLayoutSummary s = engine.layoutText(t, 150, 1e9);
    ASSERT_GE(s.lines.size(), 3u);
    EXPECT_NEAR(s.lines[0].width, 150, 1.0);
    EXPECT_LT(s.lines.back().width, 140);
}

TEST_F(TextLayoutTest, VerticalAlignmentPlacesTheLines) {
    TextContent t = text("Hello", 20);
    const double lineHeight = engine.measureText(t, 200).height;
    const int H = 200;
    // Changes the alignment of the shared text and returns the topmost inked row, or -1 if nothing
    // was drawn. Only differences between two results are used further down, which cancels the gap
    // between the top of the line box and the ink.
    auto topOf = [&](std::optional<TextVerticalAlignment> v) {
        t.verticalAlignment = v;
        auto image = engine.drawTextLayer(t, 200, H);
        return image ? test::inkBounds(*image).top : -1;
    };
    const int absent = topOf(std::nullopt);
    EXPECT_EQ(topOf(TextVerticalAlignment::top), absent);
    EXPECT_LT(absent, 20);
    EXPECT_NEAR(topOf(TextVerticalAlignment::bottom) - absent, H - lineHeight, 1.01);
    EXPECT_NEAR(topOf(TextVerticalAlignment::middle) - absent, std::floor((H - lineHeight) / 2), 1.01);
}

TEST_F(TextLayoutTest, ShadowOutlineAndGradientPasses) {
    TextContent t = text("Hi", 40);
    t.color = ColorValue{0, 0, 1, 1};
    const Bitmap plain = *engine.drawTextLayer(t, 120, 80);

    // Effects set to nothing must leave the drawing equal byte for byte. A shadow without offset
    // or blur would otherwise sit right behind the glyphs and tint their half-covered edge pixels
    // red.
    TextContent noShadow = t;
    noShadow.effects.shadow = TextShadow{ColorValue{1, 0, 0, 1}, 0, 0, 0};
    noShadow.effects.stroke = TextStroke{ColorValue{0, 1, 0, 1}, 0};
    noShadow.effects.gradientFill = GradientFill{GradientType::linear, {}, 0};
    EXPECT_EQ(engine.drawTextLayer(noShadow, 120, 80)->pixels, plain.pixels);

    TextContent shadowed = t;
    shadowed.effects.shadow = TextShadow{ColorValue{1, 0, 0, 1}, 0, 3, 0};
    const Bitmap s = *engine.drawTextLayer(shadowed, 120, 80);
    const test::InkBounds glyphs = test::inkBounds(plain);
    const test::InkBounds withShadow = test::inkBounds(s);
    EXPECT_EQ(withShadow.bottom, glyphs.bottom + 3);  // a hard shadow three pixels lower
    EXPECT_EQ(withShadow.top, glyphs.top);
    // Below the glyphs only red shadow shows.
    bool redSeen = false;
    for (int x = glyphs.left; x <= glyphs.right; ++x) {
        // Two rows below the glyphs lies within the three rows that only the shadow reaches, so a
        // fully red pixel without blue can come from nothing else.
        const std::uint8_t* p = s.at(x, glyphs.bottom + 2);
        if (p[3] == 255 && p[0] == 255 && p[2] == 0) redSeen = true;
    }
    EXPECT_TRUE(redSeen);

    TextContent outlined = t;
    outlined.effects.stroke = TextStroke{ColorValue{0, 1, 0, 1}, 4};
    const test::InkBounds o = test::inkBounds(*engine.drawTextLayer(outlined, 120, 80));
    EXPECT_LT(o.left, glyphs.left);  // half the outline lies outside the glyphs
    EXPECT_GT(o.bottom, glyphs.bottom);
}

TEST_F(TextLayoutTest, UltraLightIsLighterThanThin) {
    // CSS numbers Thin as 100 and Extra Light, also called Ultra Light, as 200. Here ultraLight is
    // the lighter of the two, so mapping by the CSS names would swap them.
    EXPECT_LT(fontWeightValue(FontWeight::ultraLight), fontWeightValue(FontWeight::thin));
    EXPECT_EQ(fontWeightValue(FontWeight::semibold), 600);
    // The summed alpha of the same word stands for its weight: bolder strokes cover more pixels.
    auto ink = [&](FontWeight w) {
        TextContent t = text("Weight", 40);
        t.fontWeight = w;
        return test::totalAlpha(*engine.drawTextLayer(t, 300, 60));
    };
    const FontWeight order[] = {FontWeight::ultraLight, FontWeight::thin,     FontWeight::light,
                                FontWeight::regular,    FontWeight::medium,   FontWeight::semibold,
                                FontWeight::bold,       FontWeight::heavy,    FontWeight::black};
    // The comparison is strict, so two weights that fell back to the same face would fail as well
    // as two in the wrong order.
    for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(ink(order[i - 1]), ink(order[i])) << i;
}

TEST_F(TextLayoutTest, SymbolsMissingFromTheFamilyComeFromDejaVuSans) {
    for (const char* symbol : {"\u2713", "\u2661", "\u25B2", "\u25B6", "\u2605", "\u2715", "\u21BA"}) {
        SCOPED_TRACE(symbol);
        const Bitmap archivo = *engine.drawTextLayer(text(symbol, 30, "Archivo"), 60, 50);
        const Bitmap dejavu = *engine.drawTextLayer(text(symbol, 30, "DejaVu Sans"), 60, 50);
        EXPECT_FALSE(test::inkBounds(archivo).empty());
        // Equal pixels show that the symbol comes from DejaVu Sans itself, not just from some font
        // that has it, and at the same size and place.
        EXPECT_EQ(archivo.pixels, dejavu.pixels);
    }
}

// Scripts the chosen family lacks fall back to installed fonts that cover
// them, so no character draws as a box or not at all.
TEST_F(TextLayoutTest, EveryScriptFindsAFont) {
    // The samples after the first are Arabic, Hebrew, Devanagari, Thai, two emoji, and a line that
    // mixes Latin with Arabic and so needs both directions and more than one script.
    const char* samples[] = {"\u65E5\u672C\u8A9E \u304B\u306A \uD55C\uAE00",  // Han, Kana, Hangul
                             "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                             "\u05E9\u05DC\u05D5\u05DD", "\u0939\u093F\u0928\u094D\u0926\u0940",
                             "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", "\U0001F600\U0001F680",
                             "Sale 50% \u2014 \u062A\u062E\u0641\u064A\u0636"};
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        const TextContent t = text(sample, 32);
        const TextLayoutSummary summary = engine.layoutText(t, 600, 200);
        EXPECT_EQ(summary.unknownGlyphs, 0u);
        // Guards the check above: a layout that dropped the text would have no unknown glyphs
        // either.
        EXPECT_GT(summary.glyphCount, 0u);
        auto image = engine.drawTextLayer(t, 600, 200);
        ASSERT_TRUE(image);
        const test::InkBounds ink = test::inkBounds(*image);
        EXPECT_FALSE(ink.empty());
        EXPECT_LE(ink.right, 600);
    }
}

TEST_F(TextLayoutTest, ArabicIsShapedAndAlignedOnTheCanvas) {
    // Lam followed by alef joins into one ligature glyph.
    const std::string arabic = "\u0644\u0627 \u0633\u0644\u0627\u0645";
    // The string has 7 code points and two lam-alef pairs. Unshaped text would give one glyph for
    // each code point, so a lower count shows that the pairs were joined.
    EXPECT_LT(engine.layoutText(text(arabic, 32), 600, 200).glyphCount, toUtf32(arabic).size());

    TextContent t = text(arabic, 32);
    // Left and right mean the sides of the canvas, whatever the writing direction; taken as start
    // and end, they would be swapped for Arabic.
    t.alignment = TextAlignment::left;
    const test::InkBounds left = test::inkBounds(*engine.drawTextLayer(t, 600, 60));
    t.alignment = TextAlignment::right;
    const test::InkBounds right = test::inkBounds(*engine.drawTextLayer(t, 600, 60));
    EXPECT_LT(left.left, 10);
    EXPECT_GT(right.right, 590);
}

TEST_F(TextLayoutTest, ColourEmojiKeepTheirColours) {
    TextContent t = text("\U0001F34E", 64);  // a red apple, drawn in black text colour
    const Bitmap image = *engine.drawTextLayer(t, 100, 100);
    int coloured = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto px = image.at(x, y);
            // The text colour is black, with red and blue both 0, so a glyph filled with it would
            // never pass this test; only the font's own red does.
            if (px[3] > 200 && px[0] > px[2] + 80) ++coloured;
        }
    EXPECT_GT(coloured, 100);
}

TEST_F(TextLayoutTest, MissingFamilyDrawsWithTheSystemFamily) {
    const Bitmap missing = *engine.drawTextLayer(text("Hello", 20, "Zyxwv Nonexistent Sans"), 100, 40);
    const Bitmap system = *engine.drawTextLayer(text("Hello", 20, std::string(FontRegistry::systemFamily)), 100, 40);
    // A family that is not installed is no error: the result is the system family's drawing, pixel
    // for pixel.
    EXPECT_EQ(missing.pixels, system.pixels);
}

TEST_F(TextLayoutTest, ThreadsDrawTheSameTextAlike) {
    TextContent t = text("Concurrent layout \u2605 with wrapping across several lines", 22, "Georgia");
    const Bitmap reference = *engine.drawTextLayer(t, 160, 120);
    std::vector<std::vector<std::uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // Every thread has its own engine, so what they share lies below the engines, such as
            // the registered fonts. Each writes only to its own slot of a vector sized beforehand,
            // so the results need no lock.
            DesignEngine own;
            for (int k = 0; k < 5; ++k) results[i] = own.drawTextLayer(t, 160, 120)->pixels;
        });
    for (std::thread& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, reference.pixels);
}

// Faces loaded for the first time by several threads at once, more of them
// than the glyph loader keeps open: it closes faces under the other threads'
// feet. Each test runs in a fresh process, so nothing here is loaded before.
TEST(TextLayoutThreadsTest, ThreadsDrawingManyFacesAtOnceAgreeWithOneThread) {
    test::registerTestFonts();
    // 3 families, 8 weights and 2 styles make 48 combinations.
    std::vector<TextContent> faces;
    for (const char* family : {"Archivo", "Montserrat", "Gelasio"})
        for (FontWeight weight : {FontWeight::thin, FontWeight::light, FontWeight::regular, FontWeight::medium,
                                  FontWeight::semibold, FontWeight::bold, FontWeight::heavy, FontWeight::black})
            for (FontStyle style : {FontStyle::normal, FontStyle::italic}) {
                TextContent t;
                t.text = "Many faces at once, wrapped over lines";
                t.fontFamily = family;
                t.fontSize = 19;
                t.fontWeight = weight;
                t.fontStyle = style;
                t.color = ColorValue{0, 0, 0, 1};
                faces.push_back(t);
            }
    const std::size_t threadCount = 8;
    std::vector<std::vector<std::vector<std::uint8_t>>> drawn(threadCount,
                                                             std::vector<std::vector<std::uint8_t>>(faces.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            DesignEngine own;
            for (std::size_t f = 0; f < faces.size(); ++f) {
                // Gives each thread its own order through the faces: thread 0 takes 0, 7, 14 and
                // thread 1 takes 5, 12, 19. As 7 and 48 share no factor, every index comes up
                // exactly once; with a face count divisible by 7 some slots would stay empty and
                // the comparison would fail.
                const std::size_t k = (f * 7 + i * 5) % faces.size();
                drawn[i][k] = own.drawTextLayer(faces[k], 150, 90)->pixels;
            }
        });
    for (std::thread& th : threads) th.join();
    // The reference is drawn only after the threads are done. Drawn first, it would load the faces
    // in advance and take away the first loading at once that this test is about.
    DesignEngine engine;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const std::vector<std::uint8_t> reference = engine.drawTextLayer(faces[k], 150, 90)->pixels;
        for (std::size_t i = 0; i < threadCount; ++i) EXPECT_EQ(drawn[i][k], reference) << "face " << k;
    }
}
} // namespace
} // namespace corvane

/*
 * Checks how text is measured against a frame and how far its font size is cut to fit. One helper
 * builds a text from a string and a size, and the tests pass it to the fitting functions with
 * frames that are roomy, tight, tiny or not a number. The size goes down in steps of 5 % and stops
 * at a floor that depends on the word and character counts. Fonts are registered before the first
 * test, since measured widths depend on them.
 */
#include "render/TextFitting.hpp"
#include "render/DesignEngine.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using TemplateInstantiator::fitFloorFactor;
using TemplateInstantiator::fitFontSize;
using TemplateInstantiator::textFits;

class TextFittingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::registerTestFonts(); }
    static TextContent text(const std::string& s, float size) {
        TextContent t;
        t.text = s;
        t.fontFamily = "Archivo";
        t.fontSize = size;
        return t;
    }
};

TEST_F(TextFittingTest, FitsAndOverflowsWithClearMargins) {
    EXPECT_TRUE(textFits(text("Sale", 20), 400, 100));
    EXPECT_FALSE(textFits(text("A much longer headline that wraps", 40), 60, 30));
    EXPECT_TRUE(textFits(text("", 40), 1, 1));
    // Half a pixel is measured as one pixel: nothing fits in it.
    EXPECT_FALSE(textFits(text("Hello", 20), 0.5, 0.5));
}

TEST_F(TextFittingTest, ShrinksOnlyAsFarAsNeeded) {
    EXPECT_EQ(fitFontSize(text("Sale", 20), 400, 100), 20.0f);

    // The size may drop to 48 * 0.6 = 28.8 at the lowest, as this text has more than two words and
    // is long enough for the higher floor.
    const TextContent headline = text("Summer collection arrives this week", 48);
    const float fitted = fitFontSize(headline, 300, 120);
    EXPECT_LT(fitted, 48.0f);
    EXPECT_GE(fitted, 48.0f * 0.6f);
    TextContent at = headline;
    at.fontSize = fitted;
    EXPECT_TRUE(textFits(at, 300, 120));
    // Dividing by 0.95 undoes the last step; the extra 0.1 % keeps float rounding from landing
    // just below that size.
    at.fontSize = fitted / 0.95f * 1.001f;  // the step before did not fit
    EXPECT_FALSE(textFits(at, 300, 120));
}

TEST_F(TextFittingTest, StopsAtTheFloorWhenNothingFits) {
    // In a 3 by 3 frame the loop runs to the end, and the result is exactly the floor: 40 * 0.6 =
    // 24 or 40 * 0.4 = 16, not the last 5 % step above it.
    struct Case {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"Many words here now!!", 24.0f},  // 4 words, 21 characters: 60 %
        {"Twowords here", 16.0f},           // 2 words: 40 %
        {"a b c d", 16.0f},                 // 7 characters: 40 %
        {"  \n a b c d \n ", 16.0f},        // blanks at either end do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const float size = fitFontSize(text(c.text, 40), 3, 3);
        EXPECT_EQ(size, c.expected);
    }
    EXPECT_EQ(fitFloorFactor("  Many words here now!!  "), 0.6f);
    // 11 user-perceived characters, though 20 code points.
    EXPECT_EQ(fitFloorFactor("e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301"), 0.4f);
    // Three words again, but 3 + 3 + 5 letters and two blanks make 13 characters, enough for the
    // higher floor.
    EXPECT_EQ(fitFloorFactor("e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301e\u0301e\u0301"), 0.6f);
}

TEST_F(TextFittingTest, LeavesTheSizeAloneWithoutARealFrameOrSize) {
    // Nothing to shrink for: empty text, a frame side below one pixel or not a number, and a size
    // of zero or less all return the size as given.
    EXPECT_EQ(fitFontSize(text("", 40), 10, 10), 40.0f);
    EXPECT_EQ(fitFontSize(text("Overflowing text here", 40), 0.5, 100), 40.0f);
    EXPECT_EQ(fitFontSize(text("Overflowing text here", 40), 100, std::nan("")), 40.0f);
    EXPECT_EQ(fitFontSize(text("Overflowing text here", 0), 10, 10), 0.0f);
    EXPECT_EQ(fitFontSize(text("Overflowing text here", -3), 10, 10), -3.0f);
}

TEST_F(TextFittingTest, WidthIsRoundedUpBeforeMeasuring) {
    TextContent t = text("Hello world", 20);
    const double exact = DesignEngine().measureText(t, 1000).width;
    const double height = 100;
    // With an exact width of 103.4, say, the frame is 104 - 0.8 = 103.2 wide: narrower than the
    // text, yet it fits because 103.2 is rounded up to 104. The height of 100 leaves width as the
    // only limit.
    EXPECT_EQ(textFits(t, std::ceil(exact) - 0.8, height), textFits(t, std::ceil(exact), height));
    EXPECT_TRUE(textFits(t, std::ceil(exact) - 0.8, height));
}

} // namespace
} // namespace corvane

/*
 * Checks the text fitting step and the sentences it reports. The first tests pin the wording and
 * rounding of the report functions with plain numbers. The TextFit tests then run applyTextFit on
 * real text, which changes the font size or the frame height in place and returns the matching
 * report, or an empty string when nothing changed. Expected sizes are taken from the layout code
 * itself, so the tests do not depend on exact font metrics.
 */
#include "tools/support/TextFitReport.hpp"

#include "base/McpToolError.hpp"
#include "render/DesignEngine.hpp"
#include "render/RenderTestSupport.hpp"
#include "render/TextFitting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

const std::string kBigDrop =
    " WARNING: that is a big drop \u2014 shorten the copy, enlarge the frame, or pass fit: \"grow\" if legibility "
    "matters.";

// The percentage comes from the unrounded sizes, while the sizes shown are cut to whole numbers.
// For 47.6 to 40 the loss is 7.6 / 47.6 = 15.97 %, shown as 16, next to a size of 47; starting
// from 47 it would be 15. The warning begins at exactly 20 %, as 40 to 32 shows, and 17 % stays
// without it.
TEST(ShrinkReport, PercentRoundsHalfAwayAndWarnsFromTwenty) {
    struct Case {
        double from, to;
        std::string expected;
    };
    for (const Case& c : {
             Case{48, 36, "\nFont auto-shrunk 48 \u2192 36 (-25%) to fit the frame." + kBigDrop},
             Case{48, 40, "\nFont auto-shrunk 48 \u2192 40 (-17%) to fit the frame."},
             Case{40, 32, "\nFont auto-shrunk 40 \u2192 32 (-20%) to fit the frame." + kBigDrop},
             Case{47.6, 40, "\nFont auto-shrunk 47 \u2192 40 (-16%) to fit the frame."},
             Case{200, 199, "\nFont auto-shrunk 200 \u2192 199 (-1%) to fit the frame."},  // 0.5 rounds away from zero
         })
        EXPECT_EQ(shrinkReport(c.from, c.to), c.expected) << c.from << " " << c.to;
}

TEST(GrowAndOverflowReports, ReadAsTheAgentSeesThem) {
    // Fractions are cut, not rounded: 100.7 reads as 100 and 36.9 as 36.
    EXPECT_EQ(growReport(100.7, 142, 36.9), "\nFrame grown 100 \u2192 142 px tall to fit the text (font kept at 36).");
    EXPECT_EQ(overflowReport({"Title", "Body"}),
              "WARNING: still overflowing (lines dropped): Title, Body \u2014 shorten the copy or pass text_fit: "
              "\"grow\".");
}

// Fonts are registered before each test because measuring needs the family that text sets. The
// long copy is meant to overflow the small frames used here.
class TextFit : public ::testing::Test {
protected:
    void SetUp() override { test::registerTestFonts(); }
    static TextContent text(std::string copy, float size) {
        TextContent t;
        t.text = std::move(copy);
        t.fontFamily = "DejaVu Sans";
        t.fontSize = size;
        t.color = ColorValue{0, 0, 0, 1};
        return t;
    }
    const std::string longCopy = "A headline that will never fit in a small frame at this size";
};

TEST_F(TextFit, ChoicesAreExactAndNoneChangesNothing) {
    TextContent t = text(longCopy, 48);
    LayerTransform frame{0, 0, 200, 40, 0, false, false};
    // Both words leave size and frame alone and report nothing, even though the copy is too long
    // for 200 x 40.
    for (std::string same : {"none", "strict"}) {
        EXPECT_EQ(applyTextFit(t, frame, same), "");
        EXPECT_EQ(t.fontSize, 48);
        EXPECT_EQ(frame.height, 40);
    }
    // Matching is case sensitive, and an empty word is refused like an unknown one.
    for (std::string bad : {"GROW", "", "stretch"}) {
        try {
            applyTextFit(t, frame, bad);
            // Reached when no exception was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const McpToolError& e) {
            EXPECT_EQ(e.message(), "fit must be shrink, grow or none");
        }
    }
}

TEST_F(TextFit, ShrinkUsesTheFittedSizeOnlyWhenSmaller) {
    TextContent fits = text("Hi", 24);
    LayerTransform roomy{0, 0, 400, 200, 0, false, false};
    EXPECT_EQ(applyTextFit(fits, roomy, "shrink"), "");
    // Short text in a roomy frame is not enlarged to fill it.
    EXPECT_EQ(fits.fontSize, 24);

    TextContent t = text(longCopy, 48);
    LayerTransform frame{0, 0, 300, 120, 0, false, false};
    // Must be computed before applyTextFit, which overwrites the font size that the fitting starts
    // from.
    const float expected = TemplateInstantiator::fitFontSize(t, 300, 120);
    // Stops the test if the sample would already fit at 48, since the checks below would then
    // prove nothing about shrinking.
    ASSERT_LT(expected, 48);
    EXPECT_EQ(applyTextFit(t, frame, "shrink"), shrinkReport(48, expected));
    EXPECT_EQ(t.fontSize, expected);
    EXPECT_EQ(frame.height, 120);
}

TEST_F(TextFit, GrowRaisesTheFrameUntilTheTextFits) {
    TextContent t = text(longCopy, 40);
    LayerTransform frame{0, 0, 300, 30, 0, false, false};
    const double measured = DesignEngine().measureText(t, 300).height;
    std::string report = applyTextFit(t, frame, "grow");
    // A lower bound, because the final height may exceed the measured one; textFits then confirms
    // that it is enough.
    EXPECT_GE(frame.height, std::ceil(measured));
    EXPECT_TRUE(TemplateInstantiator::textFits(t, 300, frame.height));
    EXPECT_EQ(report, growReport(30, frame.height, 40));
    EXPECT_EQ(t.fontSize, 40);

    // Grow does not lower a frame that is already tall enough.
    LayerTransform tall{0, 0, 300, 2000, 0, false, false};
    EXPECT_EQ(applyTextFit(t, tall, "grow"), "");
    EXPECT_EQ(tall.height, 2000);
}

TEST_F(TextFit, OverflowWarningNamesOverflowingLayersInOrder) {
    auto textLayer = [&](std::string name, std::string copy, double height) {
        Layer l;
        l.name = std::move(name);
        l.transform = LayerTransform{0, 0, 200, height, 0, false, false};
        l.content = text(std::move(copy), 40);
        return l;
    };
    Layer group;
    // Body sits inside a group, so finding it shows that the search goes down into groups. It is
    // listed after Title, in layer order.
    group.content = LayerList{textLayer("Body", longCopy, 20), textLayer("Fine", "Ok", 200)};
    LayerList layers = {textLayer("Title", longCopy, 20), group};
    EXPECT_EQ(overflowingTextLayerNames(layers), (std::vector<std::string>{"Title", "Body"}));
    EXPECT_EQ(overflowWarning(layers), overflowReport({"Title", "Body"}));
    // With nothing overflowing there is no warning at all, rather than an empty one.
    EXPECT_FALSE(overflowWarning({textLayer("Fine", "Ok", 200)}));
}

} // namespace
} // namespace corvane

/*
 * Feeds small SVG strings to the importer and checks the outcome at three depths. The SVGReader
 * tests look at the parsed document that importSVG leaves in the importer, and at the static
 * functions that turn attribute text into colours, numbers, transforms and points. The SVGImporter
 * tests look at the returned result: canvas size, layer frames in canvas pixels, layer contents
 * and warnings. The last tests expect input that is malformed, too large or reaching outside the
 * file to end in a CorvaneError. Where several cases share a test, a fresh importer reads each
 * input, so the cases do not depend on their order.
 */
#include "svg/SVGImporter.hpp"

#include "model/CorvaneError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// rootAttributes is pasted straight after the closing quote of xmlns, so a non-empty value must
// begin with a blank, as in " width=\"100\"". Without it the root tag is not well-formed XML.
std::string svgOf(const std::string& body, const std::string& rootAttributes = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + rootAttributes + ">" + body + "</svg>";
}

// Returns the document's single node as a T, reporting a wrong count or kind as a test failure.
// The checks are EXPECT because the ASSERT macros return without a value and cannot stand in a
// function that returns one. The reference points into doc, so it must not outlive the document.
template <typename T>
const T& only(const SVGDocument& doc) {
    EXPECT_EQ(doc.nodes.size(), 1u);
    // A default T to refer to after a failed check, so the caller's own expectations still run
    // instead of reading through a null pointer. It is static because the function returns a
    // reference.
    static const T none{};
    if (doc.nodes.empty()) return none;
    const T* node = std::get_if<T>(&doc.nodes[0]);
    EXPECT_TRUE(node);
    return node ? *node : none;
}

// The tolerance of 0.001 on each channel absorbs float rounding and shortened decimals such as
// 0.843 for 215/255, yet is smaller than one 8-bit step (1/255, about 0.0039), so neighbouring
// byte values still count as different.
bool near(const ColorValue& c, float r, float g, float b, float a = 1) {
    return std::fabs(c.r - r) < 1e-3f && std::fabs(c.g - g) < 1e-3f && std::fabs(c.b - b) < 1e-3f &&
           std::fabs(c.a - a) < 1e-3f;
}

// x and y are taken by value because apply overwrites its arguments; the changed copies are the
// result.
std::array<double, 2> mapped(const PathTransform& t, double x, double y) {
    t.apply(x, y);
    return {x, y};
}

TEST(SVGReader, EdgeCases) {
    // Each row pairs an input with a check of the parsed document. An ASSERT inside a check leaves
    // just that lambda, so the remaining rows still run. The row on nested defs guards the depth
    // count: the inner defs closes first, and the rect after it must still be hidden by the outer
    // one, which leaves the circle as the sole node.
    const struct {
        const char* name;
        std::string svg;
        std::function<void(const SVGDocument&)> check;
    } cases[] = {
        {"sizes with px, per cent, inf", "<svg width=\"200px\" height=\"100px\"/>",
         [](const SVGDocument& d) {
             // Comparing the optional with a plain number also fails when the optional is empty,
             // so this covers both presence and value.
             EXPECT_EQ(d.width, 200.0);
             EXPECT_EQ(d.height, 100.0);
         }},
        {"unreadable sizes", "<svg width=\"100%\" height=\"inf\"/>",
         [](const SVGDocument& d) {
             // A percentage has no length to refer to here and inf is not finite, so both sizes
             // stay empty rather than becoming zero.
             EXPECT_FALSE(d.width);
             EXPECT_FALSE(d.height);
         }},
        {"view box with commas", svgOf("", " viewBox=\"0,0,10,10\""),
         [](const SVGDocument& d) { EXPECT_EQ(d.viewBox, SVGRect{}); }},
        {"view box of three numbers", svgOf("", " viewBox=\"0 0 10\""),
         [](const SVGDocument& d) { EXPECT_EQ(d.viewBox, SVGRect{}); }},
        {"what clip paths, masks and symbols hold is drawn by reference only, like defs",
         svgOf("<clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath><mask><circle/></mask>"
               "<symbol><rect/></symbol><defs><g><rect/></g></defs><rect width=\"7\" clip-path=\"url(#c)\"/>"),
         [](const SVGDocument& d) {
             EXPECT_TRUE(d.warnings.empty());
             // The count comes from the one rect that refers to a clip path, not from the clipPath
             // element that defines it. At this stage it is a tally in dropped, while the
             // document's warnings stay empty.
             EXPECT_EQ(d.dropped, (SVGDroppedFeatures{{"clip paths", 1}}));
             EXPECT_EQ(only<svg::Rect>(d).width, 7);
         }},
        {"defs counted by depth", svgOf("<defs><defs/><rect/></defs><circle r=\"2\"/>"),
         [](const SVGDocument& d) { EXPECT_EQ(only<svg::Circle>(d).r, 2); }},
        {"gradient angles and stops",
         svgOf("<linearGradient id=\"a\" x1=\"0%\" y1=\"0%\" x2=\"100%\" y2=\"100%\">"
               "<stop offset=\"1%\"/><stop offset=\"100\" stop-color=\"#00f\"/><stop offset=\"50%\"/>"
               "<stop offset=\"2\" style=\"stop-color:#f00;stop-opacity:0.5\"/></linearGradient>"
               "<linearGradient id=\"b\" x2=\"0\" y2=\"1\"/><stop offset=\"0.5\"/><radialGradient><stop/></radialGradient>"),
         [](const SVGDocument& d) {
             // Two entries: the radial gradient has no id to be stored under. The stop that
             // follows b lies outside it, since b is closed in its own tag, so b must end up
             // without stops.
             ASSERT_EQ(d.gradientDefs.size(), 2u);
             const SVGGradientDef& a = d.gradientDefs.at("a");
             EXPECT_EQ(a.angle, 0);
             ASSERT_EQ(a.stops.size(), 4u);
             // Offsets are read as a fraction or a percentage and clamped to 0..1: 1% gives 0.01,
             // while 100 and 2 both give 1. The third stop keeps 0.5 although the one before it is
             // at 1, so the reader does not push offsets into rising order.
             EXPECT_FLOAT_EQ(a.stops[0].position, 0.01f);
             EXPECT_TRUE(near(a.stops[0].color, 0, 0, 0));
             EXPECT_FLOAT_EQ(a.stops[1].position, 1);
             EXPECT_TRUE(near(a.stops[1].color, 0, 0, 1));
             EXPECT_FLOAT_EQ(a.stops[2].position, 0.5f);
             EXPECT_FLOAT_EQ(a.stops[3].position, 1);
             EXPECT_TRUE(near(a.stops[3].color, 1, 0, 0, 0.5f));  // its stop-opacity taken into the colour
             // The vector from (0, 0) to (0, 1) points down the page, which is 90 degrees with y
             // growing downwards. The layer tests see the same direction as -90.
             EXPECT_FLOAT_EQ(d.gradientDefs.at("b").angle, 90);
             EXPECT_TRUE(d.gradientDefs.at("b").stops.empty());
         }},
        {"fills", svgOf("<rect fill=\"url(#sky)\"/><rect fill=\"none\"/><rect/>"),
         [](const SVGDocument& d) {
             ASSERT_EQ(d.nodes.size(), 3u);
             const auto& ref = std::get<svg::Rect>(d.nodes[0]).fill;
             // A reference without a fallback leaves the colour empty, so later steps can tell
             // "paint from a gradient" from "paint this colour".
             EXPECT_EQ(ref.gradientRef, "sky");
             EXPECT_FALSE(ref.color);
             // fill="none" is recorded as opacity 0, while a missing fill takes SVG's initial
             // value, opaque black. The two must stay distinct or unfilled shapes would turn
             // black.
             EXPECT_EQ(std::get<svg::Rect>(d.nodes[1]).fill.opacity, 0);
             EXPECT_TRUE(near(*std::get<svg::Rect>(d.nodes[2]).fill.color, 0, 0, 0));
             EXPECT_EQ(std::get<svg::Rect>(d.nodes[2]).fill.opacity, 1);
         }},
        {"dash array none is present and empty", svgOf("<line stroke-dasharray=\"none\"/>"),
         [](const SVGDocument& d) { EXPECT_EQ(only<svg::Line>(d).stroke.dashArray, std::vector<float>{}); }},
        {"inline style, then attribute, then the enclosing g or svg",
         svgOf("<g color=\"#00F\" stroke-width=\"3\"><rect fill=\"currentColor\" style=\"stroke: red\"/></g>"
               "<rect style=\"fill:#0f0\" fill=\"red\"/><g><circle stroke=\"currentColor\"/></g>",
               " fill=\"#ff0\""),
         [](const SVGDocument& d) {
             ASSERT_EQ(d.nodes.size(), 3u);
             const auto& group = std::get<svg::Group>(d.nodes[0]);
             const auto& rect = std::get<svg::Rect>(group.children.at(0));
             // currentColor is resolved while reading, against the color the g passes down, so the
             // node already holds plain blue. The red stroke comes from the rect's own style and
             // the width 3 from the g.
             EXPECT_TRUE(near(*rect.fill.color, 0, 0, 1));
             EXPECT_TRUE(near(*rect.stroke.color, 1, 0, 0));
             EXPECT_EQ(rect.stroke.width, 3);
             // The same property stands in both places; the inline style's green wins over the
             // attribute's red.
             EXPECT_TRUE(near(*std::get<svg::Rect>(d.nodes[1]).fill.color, 0, 1, 0));
             const auto& circle = std::get<svg::Circle>(std::get<svg::Group>(d.nodes[2]).children.at(0));
             EXPECT_TRUE(near(*circle.fill.color, 1, 1, 0));    // from the root
             EXPECT_TRUE(near(*circle.stroke.color, 0, 0, 0));  // currentColor without a colour
         }},
        {"a nested svg keeps the root's size and is a group",
         svgOf("<svg x=\"10\" y=\"5\" width=\"20\" height=\"20\" viewBox=\"0 0 10 10\"><rect/></svg>",
               " width=\"300\" height=\"200\""),
         [](const SVGDocument& d) {
             EXPECT_EQ(d.width, 300.0);
             EXPECT_EQ(d.height, 200.0);
             const auto& group = only<svg::Group>(d);
             // The nested viewport becomes a translation by (10, 5) and a scale of 20/10 = 2, so
             // (1, 1) goes to (10 + 2, 5 + 2) = (12, 7).
             EXPECT_EQ(mapped(group.transform, 1, 1), (std::array<double, 2>{12, 7}));
         }},
        {"text: blanks only, px size, transform ignored; tspans joined, CDATA left out",
         svgOf("<text> \n </text><text x=\"3\" font-size=\"12px\" transform=\"scale(2)\">A<tspan>B</tspan>"
               "<![CDATA[hidden]]>C</text>"),
         [](const SVGDocument& d) {
             const auto& text = only<svg::Text>(d);
             // A and C lie on either side of the tspan and B inside it, so the characters have to
             // be gathered until the outer text element ends. The first text holds only blanks and
             // yields no node, which is why a single node is expected.
             EXPECT_EQ(text.content, "ABC");
             EXPECT_EQ(text.fontSize, 16);
             EXPECT_EQ(text.x, 3);
             EXPECT_EQ(text.fontFamily, "Helvetica");
         }},
        {"a rect with a transform or an opacity is a one-child group; a g keeps its opacity",
         svgOf("<rect transform=\"translate(1 2)\"/><g opacity=\"0.5\"/><rect style=\"opacity:0.25\"/>"),
         [](const SVGDocument& d) {
             ASSERT_EQ(d.nodes.size(), 3u);
             // Shape nodes get their transform and opacity from a group around them, so later
             // steps need to combine these in one place, the group. The values 0.5 and 0.25 are
             // exact in binary, hence the plain equality below.
             EXPECT_EQ(std::get<svg::Group>(d.nodes[0]).children.size(), 1u);
             EXPECT_EQ(std::get<svg::Group>(d.nodes[1]).opacity, 0.5f);
             EXPECT_EQ(std::get<svg::Group>(d.nodes[2]).opacity, 0.25f);
         }},
        {"prefixed names are not SVG elements", svgOf("<svg:rect width=\"5\"/>"),
         [](const SVGDocument& d) { EXPECT_TRUE(d.nodes.empty()); }},
        {"fills name a gradient with quotes and a fallback colour",
         svgOf("<rect fill=\"url('#g') #f00\"/><path stroke=\"url(#g)\"/>"),
         [](const SVGDocument& d) {
             ASSERT_EQ(d.nodes.size(), 2u);
             const auto& fill = std::get<svg::Rect>(d.nodes[0]).fill;
             // The quotes inside url() and the # are stripped, leaving the bare id that keys
             // gradientDefs. The colour after the url is kept beside the reference; the stroke
             // below has none and stays empty.
             EXPECT_EQ(fill.gradientRef, "g");
             EXPECT_TRUE(near(*fill.color, 1, 0, 0));
             EXPECT_EQ(std::get<svg::Path>(d.nodes[1]).stroke.gradientRef, "g");
             EXPECT_FALSE(std::get<svg::Path>(d.nodes[1]).stroke.color);
         }},
    };
    for (const auto& c : cases) {
        // Adds the row's name to each failure inside the check, whose own line number would not
        // tell which input was read.
        SCOPED_TRACE(c.name);
        SVGImporter importer;
        importer.importSVG(c.svg);
        c.check(importer.document());
    }
}

TEST(SVGReader, ValuesReadLikeSvg) {
    // Short hex doubles each digit, so A becomes 0xAA, and a fourth digit is alpha: 8 gives
    // 0x88/255, about 0.53. Channels in rgb() run to 255 and are clamped, so 300 gives 1 and -5
    // gives 0; rgb(1, 1, 1) guards against reading 1 as full strength. Malformed values and none
    // give no colour, whereas an unknown name gives black.
    const struct {
        const char* text;
        std::optional<ColorValue> color;
    } colors[] = {
        {"#ABC", ColorValue{0xAA / 255.f, 0xBB / 255.f, 0xCC / 255.f, 1}},
        {" #aabbcc", ColorValue{0xAA / 255.f, 0xBB / 255.f, 0xCC / 255.f, 1}},
        {"#F008", ColorValue{1, 0, 0, 0x88 / 255.f}},
        {"#ff000080", ColorValue{1, 0, 0, 0x80 / 255.f}},
        {"#12", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgb(255, 0, 0)", ColorValue{1, 0, 0, 1}},
        {"rgb(1, 1, 1)", ColorValue{1 / 255.f, 1 / 255.f, 1 / 255.f, 1}},
        {"rgb(50%, 0%, 100%)", ColorValue{0.5f, 0, 1, 1}},
        {"rgb(300, -5, 0)", ColorValue{1, 0, 0, 1}},
        {"rgba(0, 0, 255, 0.25)", ColorValue{0, 0, 1, 0.25f}},
        {"rgb(1, 2)", std::nullopt},
        {"Gold", ColorValue{1, 0.843f, 0, 1}},
        {"none", std::nullopt},
        {"nosuchcolour", ColorValue{0, 0, 0, 1}},
    };
    for (const auto& c : colors) {
        const std::optional<ColorValue> got = SVGImporter::parseSVGColor(c.text);
        // Presence must agree before the comparison below, which dereferences both optionals.
        ASSERT_EQ(got.has_value(), c.color.has_value()) << c.text;
        if (got) {
            EXPECT_TRUE(near(*got, c.color->r, c.color->g, c.color->b, c.color->a)) << c.text;
        }
    }

    // The whole string has to be one finite decimal number. Blanks and units are refused, as are
    // the inf, nan and hex forms that strtod would accept, and 1e999 is refused because it
    // overflows a double.
    const struct {
        const char* text;
        std::optional<double> value;
    } numbers[] = {{"12", 12},          {"-1.5e2", -150},     {"+.5", 0.5},        {"3.", 3},
                   {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt},
                   {" 1", std::nullopt},  {"1px", std::nullopt}, {"", std::nullopt},     {"-", std::nullopt}};
    for (const auto& c : numbers) EXPECT_EQ(SVGImporter::readNumber(c.text), c.value) << c.text;

    // Entries in a list act from right to left on the point. For translate(5,5) matrix(2 0 0 2 0
    // 0) the point (60, 50) is first doubled to (120, 100), then moved to (125, 105). For
    // rotate(90 50 50) the offset from the centre, (10, 0), turns to (0, 10), which gives (50,
    // 60).
    const struct {
        const char* text;
        double x, y;  // where (60, 50) goes
    } transforms[] = {
        {"rotate(90 50 50)", 50, 60},
        {"rotate(90, 50)", -50, 60},
        {"skewX(20)", 60, 50},
        {"matrix(1 0 0 1 5 5)", 65, 55},
        {"translate(5,5) matrix(2 0 0 2 0 0)", 125, 105},
        {"translate(10, 0) scale(2)", 130, 100},
        {"translate(5px) scale(2)", 120, 100},
        {"translate (5)", 60, 50},
    };
    for (const auto& c : transforms) {
        const auto p = mapped(SVGImporter::parseTransformList(c.text), 60, 50);
        // Not an exact comparison, because the sine and cosine of 90 degrees converted to radians
        // carry rounding errors.
        EXPECT_NEAR(p[0], c.x, 1e-9) << c.text;
        EXPECT_NEAR(p[1], c.y, 1e-9) << c.text;
    }
    // A long attribute is read without recursion.
    std::string longList;
    // 200000 entries of 15 characters make an attribute of three million characters. A stack frame
    // for each entry could exhaust the stack, and the sum of the moves shows that no entry was
    // skipped.
    for (int i = 0; i < 200000; ++i) longList += "translate(1,0) ";
    EXPECT_NEAR(mapped(SVGImporter::parseTransformList(longList), 0, 0)[0], 200000, 1e-6);

    // Commas and blanks both separate the numbers, and the trailing 5 is dropped because it has no
    // partner to form a point.
    EXPECT_EQ(SVGImporter::parsePoints("1,2 3 4,5"), (std::vector<SVGPoint>{{1, 2}, {3, 4}}));
    // The property name must match as a whole: stop-color ends in color but does not answer a
    // query for it.
    EXPECT_EQ(SVGImporter::styleProperty("color", "stop-color: red; color :blue"), std::nullopt);
    // The value comes back without the blanks around it and without the semicolon.
    EXPECT_EQ(SVGImporter::styleProperty("fill", "stroke:red;fill:  #fff ;"), "#fff");
}

// ---- layers ------------------------------------------------------------------------------------

LayerTransform frameOf(const Layer& layer) { return layer.transform; }
// Expected frames have no rotation and both flags off; turned shapes are expected as upright
// boxes.
LayerTransform frame(double x, double y, double w, double h) { return LayerTransform{x, y, w, h, 0, false, false}; }

TEST(SVGImporter, WorkedValues) {
    // Rows worked by hand. A line without a stroke width has width 1, half on each side, so y = 50
    // gives a frame from 49.5 to 50.5. A rect with a 4 wide stroke grows by 2 on each side: 10
    // becomes 8, and 20 x 10 becomes 24 x 14. The 45 degree square keeps its centre at 50 and is
    // as wide as its diagonal, 20√2.
    const struct {
        const char* name;
        std::string svg;
        // The canvas takes the root's width and height when both are given, otherwise the view
        // box's size, otherwise 800 x 600. A lone width of 100 therefore has no effect.
        double width, height;
        // One frame per layer in document order, in canvas pixels. With a 200 x 150 view box on
        // 400 x 300 the scale is 2, so a rect at 10 with size 20 lands at 20 with size 40. The
        // text box starts one font size above the baseline, 40 - 20 = 20; five letters of 0.6 x 20
        // make its width 60, and 1.4 x 20 its height 28. The curve's box reaches y = 100, its
        // control points, although the curve itself peaks at 75.
        std::vector<LayerTransform> frames;
    } cases[] = {
        {"view box scaled onto the size", svgOf("<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>",
                                                " width=\"400\" height=\"300\" viewBox=\"0 0 200 150\""),
         400, 300, {frame(20, 20, 40, 40)}},
        {"a view box alone moves", svgOf("<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>", " viewBox=\"10 10 100 100\""),
         100, 100, {frame(0, 0, 20, 20)}},
        {"no sizes", svgOf("<circle cx=\"50\" cy=\"50\" r=\"10\"/>"), 800, 600, {frame(40, 40, 20, 20)}},
        {"one size is not enough", svgOf("<rect/>", " width=\"100\""), 800, 600, {frame(0, 0, 0, 0)}},
        {"a horizontal line's frame holds its stroke",
         svgOf("<line x1=\"10\" y1=\"50\" x2=\"90\" y2=\"50\"/><line x1=\"90\" y1=\"50\" x2=\"10\" y2=\"50\" "
               "stroke-width=\"6\"/>"),
         800, 600, {frame(10, 49.5, 80, 1), frame(10, 47, 80, 6)}},
        {"a stroked rect grows by half its stroke", svgOf("<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" stroke=\"red\" "
                                                          "stroke-width=\"4\"/>"),
         800, 600, {frame(8, 8, 24, 14)}},
        {"text box", svgOf("<text x=\"10\" y=\"40\" font-size=\"20\">Hello</text>"), 800, 600, {frame(10, 20, 60, 28)}},
        {"transforms compose", svgOf("<g transform=\"translate(5,5) matrix(2 0 0 2 0 0)\"><rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"/></g>"),
         800, 600, {frame(7, 7, 2, 2)}},
        {"a rotated square's box", svgOf("<rect x=\"40\" y=\"40\" width=\"20\" height=\"20\" transform=\"rotate(45 50 50)\"/>"),
         800, 600, {frame(50 - 10 * std::sqrt(2.0), 50 - 10 * std::sqrt(2.0), 20 * std::sqrt(2.0), 20 * std::sqrt(2.0))}},
        {"a path's box holds its control points", svgOf("<path d=\"M0 0 C0 100 100 100 100 0\"/>"), 800, 600,
         {frame(0, 0, 100, 100)}},
        {"a zero width grows under a translation only",
         svgOf("<rect width=\"0\" height=\"5\"/><rect width=\"0\" height=\"5\" transform=\"translate(0.5 0)\"/>"), 800, 600,
         {frame(0, 0, 0, 5), frame(0.5, 0, 1, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVGImporter importer;
        const SVGImporter::Result result = importer.importSVG(c.svg);
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
        // Fatal on purpose: the loop below indexes the layers by the number of expected frames.
        ASSERT_EQ(result.layers.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const LayerTransform& got = frameOf(result.layers[i]);
            EXPECT_NEAR(got.x, c.frames[i].x, 1e-9);
            EXPECT_NEAR(got.y, c.frames[i].y, 1e-9);
            EXPECT_NEAR(got.width, c.frames[i].width, 1e-9);
            EXPECT_NEAR(got.height, c.frames[i].height, 1e-9);
            // Rotation in the file goes into the box, so the layer's own rotation has to stay 0;
            // setting both would turn the shape twice.
            EXPECT_EQ(got.rotation, 0);
        }
    }
}

// Follows one file through to its layers. The 100 x 100 view box on a 200 x 200 canvas gives a
// scale of 2, which has to reach positions, stroke widths, corner radii and font sizes alike.
TEST(SVGImporter, LayersCarryWhatTheFileDraws) {
    SVGImporter importer;
    const SVGImporter::Result result = importer.importSVG(svgOf(
        "<defs><linearGradient id=\"down\" x2=\"0\" y2=\"1\"><stop offset=\"0\"/><stop offset=\"1\" stop-color=\"#fff\"/>"
        "</linearGradient></defs>"
        "<g transform=\"translate(5, 0)\"><path d=\"M10 10 L90 10 L90 90 Z\" fill=\"red\"/></g>"
        "<rect width=\"10\" height=\"10\" rx=\"2\" stroke=\"blue\" stroke-width=\"3\" stroke-dasharray=\"4,2\" fill=\"url(#down)\"/>"
        "<rect width=\"10\" height=\"10\" fill=\"url(#missing)\" transform=\"rotate(10)\"/>"
        "<polyline points=\"0,0 50,50\" transform=\"rotate(20)\"/>"
        "<text font-size=\"10\" font-family=\"'Inter', sans-serif\">Hi</text>",
        " width=\"200\" height=\"200\" viewBox=\"0 0 100 100\""));
    ASSERT_EQ(result.layers.size(), 5u);
    // The path lies in its frame's 100 x 100 box, y down, in canvas space.
    const Layer& path = result.layers[0];
    EXPECT_EQ(path.name, "SVG Path");
    // x runs from 10 to 90, moves by 5 to 15..95 and doubles to 30..190; y doubles from 10..90 to
    // 20..180. That leaves a 160 x 160 box at (30, 20).
    EXPECT_EQ(path.transform, frame(30, 20, 160, 160));
    const auto& pathShape = std::get<ShapeContent>(path.content);
    // Path data is relative to the frame, with 100 as full extent on both axes, so the corner at
    // canvas (190, 180) becomes 100 100. Moving or resizing the frame then needs no change to the
    // path.
    EXPECT_EQ(pathShape.svgPathData, "M0 0 L100 0 L100 100 Z");
    EXPECT_FALSE(pathShape.customPath);
    EXPECT_TRUE(near(*pathShape.fillColor, 1, 0, 0));
    EXPECT_EQ(pathShape.strokeWidth, 0);  // no stroke in the file
    EXPECT_EQ(pathShape.strokeColor.a, 0);

    const auto& rect = std::get<ShapeContent>(result.layers[1].content);
    EXPECT_EQ(rect.shapeType, ShapeType::rectangle);
    EXPECT_EQ(rect.strokeWidth, 6);   // lengths follow the view box's scale of 2
    EXPECT_EQ(rect.cornerRadius, 4);
    EXPECT_EQ(rect.strokeStyle, StrokeStyle::dashed);
    EXPECT_TRUE(near(rect.strokeColor, 0, 0, 1));
    // A fill is either a colour or a gradient; with the gradient found, the colour stays empty.
    EXPECT_FALSE(rect.fillColor);
    ASSERT_TRUE(rect.fillGradient);
    EXPECT_EQ(rect.fillGradient->angle, -90);  // downward, counted counter-clockwise as seen
    // The file's gradient spans the rect's 20 canvas pixels; the layer's runs
    // along the diagonal of its frame (grown by the stroke to 26 pixels).
    ASSERT_EQ(rect.fillGradient->stops.size(), 4u);
    // half is half the diagonal of the 26 pixel frame, about 18.38. ends is where the layer's axis
    // begins, measured in the file's gradient: 0.5 - 18.38/20, about -0.42, so the axis starts
    // before the gradient does. The two file stops then land at about 0.228 and 0.772, and the
    // outer two of the four stops carry the end colours to 0 and 1.
    const double half = 13 * std::sqrt(2.0), ends = 0.5 - half / 20;
    EXPECT_NEAR(rect.fillGradient->stops[1].position, -ends / (1 - 2 * ends), 1e-6);
    EXPECT_NEAR(rect.fillGradient->stops[2].position, (1 - ends) / (1 - 2 * ends), 1e-6);
    // The stroke is 6 canvas pixels wide, so the 20 pixel rect grows by 3 on each side.
    EXPECT_EQ(result.layers[1].transform, frame(-3, -3, 26, 26));

    const auto& missing = std::get<ShapeContent>(result.layers[2].content);
    // A reference to an id that is not defined, with no fallback colour, leaves the shape unfilled
    // rather than black.
    EXPECT_FALSE(missing.fillColor);
    EXPECT_FALSE(missing.fillGradient);

    const auto& polyline = std::get<ShapeContent>(result.layers[3].content);
    EXPECT_EQ(polyline.shapeType, ShapeType::custom);
    EXPECT_FALSE(polyline.customPath);
    EXPECT_TRUE(polyline.svgPathData);
    // The polyline names no stroke yet gets a black one, its width the default 1 times the scale
    // of 2. Compare the path above, which has no stroke in the file and gets none.
    EXPECT_TRUE(near(polyline.strokeColor, 0, 0, 0));
    EXPECT_EQ(polyline.strokeWidth, 2);

    const auto& text = std::get<TextContent>(result.layers[4].content);
    EXPECT_EQ(text.fontSize, 20);
    // The font list is passed on as written, quotes and fallback included.
    EXPECT_EQ(text.fontFamily, "'Inter', sans-serif");
    EXPECT_FLOAT_EQ(text.lineSpacing, 1.2f);
    // Alpha 0 means the imported text shows no shadow.
    EXPECT_EQ(text.effects.shadow.color.a, 0);

    // Two rotated elements, one warning.
    EXPECT_EQ(std::count_if(result.warnings.begin(), result.warnings.end(),
                            [](const std::string& w) { return w.find("rotation/skew") != std::string::npos; }),
              1);
}

// Gradients as drawing programs write them: stops taken through href,
// geometry in user space under a gradient transform.
TEST(SVGImporter, GradientsFollowTheirReferences) {
    // leaf reaches its stops in two hops, through mid, and takes its direction from mid on the
    // way. Both href and xlink:href are used, and a and b refer to each other to form a loop.
    const std::string defs =
        "<defs><linearGradient id=\"stops\"><stop offset=\"0\" stop-color=\"#000\"/>"
        "<stop offset=\"1\" stop-color=\"#fff\" stop-opacity=\"0.5\"/></linearGradient>"
        "<linearGradient id=\"mid\" xlink:href=\"#stops\" x2=\"0\" y2=\"1\"/>"
        "<linearGradient id=\"leaf\" href=\"#mid\"/>"
        "<linearGradient id=\"user\" xlink:href=\"#stops\" gradientUnits=\"userSpaceOnUse\" x1=\"20\" x2=\"30\"/>"
        "<linearGradient id=\"turned\" xlink:href=\"#stops\" gradientTransform=\"rotate(90 .5 .5)\"/>"
        "<linearGradient id=\"a\" href=\"#b\"/><linearGradient id=\"b\" href=\"#a\"/>"
        "<radialGradient id=\"ring\" xlink:href=\"#stops\" r=\"0.25\" fx=\"0.2\"/></defs>";
    // Imports one 100 x 100 rect filled with the given gradient. The fill is returned by value
    // because the result it comes from ends with the call, and at(0) throws if no layer came out,
    // where operator[] would be undefined behaviour.
    auto gradientOf = [&](const std::string& id) -> std::optional<GradientFill> {
        SVGImporter importer;
        const auto result = importer.importSVG(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + defs +
            "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"url(#" + id + ")\"/></svg>");
        EXPECT_EQ(result.layers.size(), 1u);
        return std::get<ShapeContent>(result.layers.at(0).content).fillGradient;
    };
    // The layer's axis is the frame's diagonal: 100√2 long where the file's
    // gradient spans 100, so the stops sit (1 - 1/√2) / 2 in from each end.
    const float inset = static_cast<float>((1 - 1 / std::sqrt(2.0)) / 2);
    const std::optional<GradientFill> leaf = gradientOf("leaf");
    ASSERT_TRUE(leaf);
    EXPECT_FLOAT_EQ(leaf->angle, -90);  // x2 0, y2 1 from mid
    // Two stops from the file plus one at each end of the layer's longer axis, which hold the end
    // colours beyond the file's gradient.
    ASSERT_EQ(leaf->stops.size(), 4u);
    EXPECT_NEAR(leaf->stops[1].position, inset, 1e-6);
    EXPECT_NEAR(leaf->stops[2].position, 1 - inset, 1e-6);
    EXPECT_TRUE(near(leaf->stops[3].color, 1, 1, 1, 0.5f));  // stops and their opacity from stops

    // x from 20 to 30 in user units: most of the frame is the end colours.
    const std::optional<GradientFill> user = gradientOf("user");
    ASSERT_TRUE(user);
    EXPECT_FLOAT_EQ(user->angle, 0);
    ASSERT_EQ(user->stops.size(), 4u);
    // The axis runs from 50 - 70.71 = -20.71 to 120.71, a length of 141.42. User x = 20 lies at
    // 40.71/141.42, about 0.288, and x = 30 at 50.71/141.42, about 0.359.
    const double half = 50 * std::sqrt(2.0);
    EXPECT_NEAR(user->stops[1].position, (20 - (50 - half)) / (2 * half), 1e-6);
    EXPECT_NEAR(user->stops[2].position, (30 - (50 - half)) / (2 * half), 1e-6);

    const std::optional<GradientFill> turned = gradientOf("turned");
    ASSERT_TRUE(turned);
    // The default left-to-right vector turned by 90 degrees about the box's centre points down,
    // the same -90 as for leaf. The angle passes through trigonometry, hence the tolerance.
    EXPECT_NEAR(turned->angle, -90, 1e-4);

    // A cycle ends: no stops, nothing painted.
    const std::optional<GradientFill> cycle = gradientOf("a");
    ASSERT_TRUE(cycle);
    // Unlike a reference to an undefined id, the loop still gives a gradient, but one whose first
    // stop is fully transparent.
    EXPECT_EQ(cycle->stops.at(0).color.a, 0);

    // A radial gradient a quarter of the box wide reaches half the layer's
    // circle (half the longer side); its focal point is reported.
    SVGImporter importer;
    const auto ring = importer.importSVG("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" +
                                         defs + "<rect width=\"100\" height=\"100\" fill=\"url(#ring)\"/></svg>");
    const auto& radial = *std::get<ShapeContent>(ring.layers.at(0).content).fillGradient;
    EXPECT_EQ(radial.type, GradientType::radial);
    // The file's radius is 0.25 x 100 = 25 and the layer's circle has radius 50, so the last file
    // stop lands at 0.5. The third stop carries its colour on to the rim.
    ASSERT_EQ(radial.stops.size(), 3u);
    EXPECT_NEAR(radial.stops[1].position, 0.5, 1e-6);
    EXPECT_THAT(ring.warnings, ::testing::Contains(StartsWith("radial gradient focal points left out (1 element)")));
}

// Two kinds of opacity take different routes. Element opacity multiplies down the groups into the
// layer, 0.5 x 0.5 = 0.25 for the rect, while fill-opacity and stroke-opacity end up in the alpha
// of their own colour. Mixing the two would fade a shape twice.
TEST(SVGImporter, OpacitiesReachLayersAndColours) {
    SVGImporter importer;
    const auto result = importer.importSVG(svgOf(
        "<g opacity=\"0.5\"><g style=\"opacity:0.5\"><rect width=\"4\" height=\"4\" fill=\"#f00\" fill-opacity=\"0.5\" "
        "stroke=\"#00f\" stroke-opacity=\"0.25\"/></g></g>"
        "<g fill-opacity=\"0.2\"><circle r=\"3\" opacity=\"0.8\"/></g><line x2=\"9\" y2=\"9\" stroke=\"red\" "
        "stroke-opacity=\"0.5\"/><text style=\"fill-opacity:0.5\">Hi</text>"));
    ASSERT_EQ(result.layers.size(), 4u);
    EXPECT_FLOAT_EQ(result.layers[0].opacity, 0.25f);
    const auto& rect = std::get<ShapeContent>(result.layers[0].content);
    EXPECT_TRUE(near(*rect.fillColor, 1, 0, 0, 0.5f));
    EXPECT_TRUE(near(rect.strokeColor, 0, 0, 1, 0.25f));
    EXPECT_FLOAT_EQ(result.layers[1].opacity, 0.8f);
    // fill-opacity is inherited from the g, unlike opacity, and applies to the default black fill.
    EXPECT_TRUE(near(*std::get<ShapeContent>(result.layers[1].content).fillColor, 0, 0, 0, 0.2f));
    EXPECT_TRUE(near(std::get<ShapeContent>(result.layers[2].content).strokeColor, 1, 0, 0, 0.5f));
    EXPECT_TRUE(near(std::get<TextContent>(result.layers[3].content).color, 0, 0, 0, 0.5f));
}

// Drawing programs write stroke-dasharray:none on every stroke: it is solid.
TEST(SVGImporter, OnlyDashLengthsMakeADashedStroke) {
    SVGImporter importer;
    const auto result = importer.importSVG(svgOf("<rect width=\"5\" height=\"5\" style=\"stroke:#000;stroke-dasharray:none\"/>"
                                                 "<rect width=\"5\" height=\"5\" stroke=\"#000\" stroke-dasharray=\"2,1\"/>"));
    ASSERT_EQ(result.layers.size(), 2u);
    // The keyword none is read as a dash list that is present but empty, so the style has to
    // depend on there being lengths, not on the attribute being there.
    EXPECT_EQ(std::get<ShapeContent>(result.layers[0].content).strokeStyle, StrokeStyle::solid);
    EXPECT_EQ(std::get<ShapeContent>(result.layers[1].content).strokeStyle, StrokeStyle::dashed);
}

// Lines the line kind cannot draw become paths of the same segment, their
// frames holding the whole stroke.
TEST(SVGImporter, LinesAreDrawnAsWritten) {
    // The third line runs from (0, 0) to (10, 0) and is turned to end at (0, 10). Its stroke of 2
    // then spans x from -1 to 1, which gives the frame (-1, 0, 2, 10).
    SVGImporter importer;
    const auto result = importer.importSVG(svgOf(
        "<line x1=\"40\" y1=\"5\" x2=\"40\" y2=\"75\" stroke=\"blue\" stroke-width=\"4\"/>"
        "<line x1=\"90\" y1=\"10\" x2=\"10\" y2=\"50\" stroke-width=\"2\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" transform=\"rotate(90)\" stroke-width=\"2\"/>"));
    ASSERT_EQ(result.layers.size(), 3u);
    const auto& vertical = std::get<ShapeContent>(result.layers[0].content);
    EXPECT_EQ(vertical.shapeType, ShapeType::custom);
    // A bare segment encloses no area, so the path that replaces the line must not pick up SVG's
    // default black fill.
    EXPECT_FALSE(vertical.fillColor);
    EXPECT_EQ(result.layers[0].transform, frame(38, 5, 4, 70));
    // The stroke of 4 around x = 40 gives a frame from 38 to 42, so the segment runs down its
    // middle, at 50 of 100.
    EXPECT_EQ(vertical.svgPathData, "M50 0 L50 100");

    const auto& diagonal = std::get<ShapeContent>(result.layers[1].content);
    EXPECT_EQ(diagonal.shapeType, ShapeType::custom);
    // The segment's ends widened across it by the stroke's half width, out
    // to whole pixels.
    const double across = 1 / std::hypot(80.0, 40.0);
    EXPECT_EQ(result.layers[1].transform,
              frame(std::floor(10 - 40 * across), std::floor(10 - 80 * across),
                    std::ceil(90 + 40 * across) - std::floor(10 - 40 * across),
                    std::ceil(50 + 80 * across) - std::floor(10 - 80 * across)));
    // A turned line is drawn exactly, so no bounding-box warning.
    EXPECT_EQ(result.layers[2].transform, frame(-1, 0, 2, 10));
    EXPECT_TRUE(result.warnings.empty());
}

// Features are counted where they are used, not where they are defined: the pattern counts twice,
// for a fill and a stroke, and the symbol in defs does not add to the two use elements. Style
// rules count three, the style element and two class attributes.
TEST(SVGImporter, WhatImportLeavesOutIsNamedWithItsCount) {
    SVGImporter importer;
    const auto result = importer.importSVG(svgOf(
        "<style>.a{fill:red}</style><defs><pattern id=\"p\"><rect width=\"2\" height=\"2\"/></pattern>"
        "<filter id=\"f\"/><marker id=\"m\"/><symbol id=\"s\"><rect/></symbol></defs>"
        "<rect class=\"a\" width=\"5\" height=\"5\" fill=\"url(#p)\" filter=\"url(#f)\"/>"
        "<rect class=\"a\" width=\"5\" height=\"5\" mask=\"url(#k)\" style=\"clip-path:url(#c)\"/>"
        "<path d=\"M0 0 L5 5\" marker-end=\"url(#m)\" stroke=\"url(#p)\"/><use href=\"#s\"/><use href=\"#s\"/>"
        "<image width=\"5\" height=\"5\"/><animate/><text transform=\"rotate(30)\">Hi</text>"));
    // Two rects, the path and the text. A shape that loses a filter, mask or marker is still
    // imported without it; the use, image and animate elements add no layer.
    EXPECT_EQ(result.layers.size(), 4u);
    std::vector<std::string> warnings = result.warnings;
    const std::string tail = " \u2014 import with rasterize: true for a faithful result";
    // The whole list is compared, so the sorted order counts as well as the wording; "<" sorts
    // before the letters.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "<style> rules and classes left out (3 elements)" + tail,
                            "animations left out (1 element)" + tail,
                            "clip paths left out (1 element)" + tail,
                            "embedded images left out (1 element)" + tail,
                            "filters left out (1 element)" + tail,
                            "markers left out (1 element)" + tail,
                            "masks left out (1 element)" + tail,
                            "patterns left out (2 elements)" + tail,
                            "transforms on text left out (1 element)" + tail,
                            "use/symbol references left out (2 elements)" + tail,
                        }));
}

// ---- hostile files -----------------------------------------------------------------------------

std::string failureOf(const std::string& bytes) {
    // Returns the message of the expected error. An import that succeeds returns "no failure"
    // instead, which matches none of the expected beginnings, and an exception of another type is
    // not caught here, so it fails the test.
    try {
        SVGImporter().importSVG(bytes);
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::importFailed);
        return e.message();
    }
    return "no failure";
}

TEST(SVGImporter, HostileFilesAreRefused) {
    std::string deep = "<svg>";
    // 300 open groups go past the limit of 256 levels. They are closed again so that the depth
    // alone is at fault, not the XML.
    for (int i = 0; i < 300; ++i) deep += "<g>";
    for (int i = 0; i < 300; ++i) deep += "</g>";
    deep += "</svg>";
    std::string crowded = "<svg>";
    // One element more than the 10000 allowed.
    for (int i = 0; i < 10001; ++i) crowded += "<rect/>";
    crowded += "</svg>";
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lollollollollollollollollollol\">";
    // Each entity holds ten references to the one before it, so l9 stands for 10^9 copies of l0.
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    laughs += "]><svg><text>&l9;</text></svg>";
    // About a gigabyte of text from a file of some hundred kilobytes.
    std::string quadratic = "<!DOCTYPE svg [<!ENTITY a \"" + std::string(100000, 'x') + "\">]><svg><text>";
    // 10000 references to a 100000 character entity. Nothing is nested here, so a limit on entity
    // depth alone would not stop it; the total growth has to be measured.
    for (int i = 0; i < 10000; ++i) quadratic += "&a;";
    quadratic += "</text></svg>";

    // Positions in the messages count lines from 1 and columns from 0: in <svg><rect></svg> the
    // name in the closing tag starts at column 13, after 5 + 6 + 2 characters. The public entity
    // is declared but not used, so the declaration alone must be refused.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;  // beginning of the message
    } cases[] = {
        {"malformed", "<svg><rect></svg>", "Import failed: SVG parsing failed: mismatched tag (line 1, column 13)"},
        {"empty", "", "Import failed: SVG parsing failed: no element found (line 1, column 0)"},
        {"external entity",
         "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg><text>&x;</text></svg>",
         "Import failed: SVG parsing failed: external entities are not allowed"},
        {"public entity", "<!DOCTYPE svg [<!ENTITY x PUBLIC \"-//x\" \"http://x/y\">]><svg/>",
         "Import failed: SVG parsing failed: external entities are not allowed"},
        {"nesting", deep, "Import failed: SVG parsing failed: elements nested deeper than 256 levels \u2014 import with rasterize: true"},
        {"element count", crowded, "Import failed: SVG parsing failed: more than 10000 drawable elements \u2014 import with rasterize: true"},
        {"billion laughs", laughs, "Import failed: SVG parsing failed: limit on input amplification factor"},
        {"quadratic blow-up", quadratic, "Import failed: SVG parsing failed: limit on input amplification factor"},
    };
    for (const auto& c : cases) EXPECT_THAT(failureOf(c.bytes), StartsWith(c.expected)) << c.name;

    // Entities with plain values, as some editors write for namespace names, still work.
    SVGImporter plain;
    // The namespace name arrives through an internal entity, so a ban on every entity declaration
    // would refuse this file.
    const auto result = plain.importSVG(
        "<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">]><svg xmlns=\"&ns;\"><rect width=\"5\" height=\"5\"/></svg>");
    EXPECT_EQ(result.layers.size(), 1u);
}

// Listens on a loopback port and puts its address into the document, so an attempt by the parser
// to fetch the entity or the DTD would show up as a connection.
TEST(SVGImporter, ParameterEntityNamingALocalPortMakesNoConnection) {
    // Non-blocking, so that the accept at the end returns at once when nobody has connected
    // instead of hanging the test.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname reads back
    // which. A fixed port could clash with other processes.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Passed in as the size of the buffer and overwritten by getsockname with the size of the
    // address.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.dtd";
    // The parameter entity is both declared and referenced inside the DTD, the place where a
    // parser would load it before reaching the svg element.
    EXPECT_THAT(failureOf("<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><svg/>"),
                HasSubstr("external entities are not allowed"));
    // The usual doctype line of editors names an external DTD: it is never
    // read, and the file imports.
    EXPECT_EQ(SVGImporter().importSVG("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"" + url +
                                      "\"><svg><rect width=\"5\" height=\"5\"/></svg>")
                  .layers.size(),
              1u);
    // Checked after both imports. The kernel completes connections and queues them without an
    // accept call, so an earlier attempt would still be waiting here and accept would return a
    // descriptor.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    ::close(listener);
}

} // namespace
} // namespace corvane

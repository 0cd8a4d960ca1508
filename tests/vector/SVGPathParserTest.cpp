/*
 * Checks the SVG path parser by comparing its elements as text or, for arcs, by measuring the
 * curve points. The describe helper turns a parsed path into a compact string, so tables can list
 * input and result side by side. Other tests cover malformed input, which must throw one kind of
 * error, and the geometry of arcs, which come out as cubic curves. Arc points are compared within
 * a small tolerance because they come from floating point calculation.
 */
#include "vector/SVGPathParser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane {
namespace {

using P = PathData;

// Compact text form of a path: "M10,20 L30,40 Q.. C.. Z", coordinates rounded
// to three decimals so curve math can be compared as text.
std::string describe(const VectorPath& path) {
    std::string out;
    auto num = [](double v) {
        double r = std::round(v * 1000) / 1000;
        // Turns a negative zero into a plain zero, which would otherwise print as -0 and break the
        // text comparison.
        if (r == 0) r = 0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", r);
        return std::string(buf);
    };
    for (const auto& e : path.elements()) {
        if (!out.empty()) out += ' ';
        if (auto* m = std::get_if<P::MoveTo>(&e)) out += "M" + num(m->x) + "," + num(m->y);
        else if (auto* l = std::get_if<P::LineTo>(&e)) out += "L" + num(l->x) + "," + num(l->y);
        else if (auto* q = std::get_if<P::QuadCurveTo>(&e))
            out += "Q" + num(q->cpx) + "," + num(q->cpy) + "," + num(q->x) + "," + num(q->y);
        else if (auto* c = std::get_if<P::CurveTo>(&e))
            out += "C" + num(c->cp1x) + "," + num(c->cp1y) + "," + num(c->cp2x) + "," + num(c->cp2y) + "," +
                   num(c->x) + "," + num(c->y);
        else out += "Z";
    }
    return out;
}

// In the first table expected is the output of describe, but in the arc flag table it is a second
// path text that must parse to the same result.
struct ParseCase {
    const char* text;
    const char* expected;
};

TEST(SVGPathParser, ParsesCommandsAndImplicitRepetition) {
    // Extra pairs after a move become lines, relative for a small m: 10,20 and then 30,40 gives
    // L40,60. After a close, relative commands count from the start of the subpath, so m 5 5 from
    // 10,10 gives 15,15. T and S mirror the last control point: after a curve with control 3,4
    // ending at 5,6 the next is 2 * 5 - 3 = 7 and 2 * 6 - 4 = 8. A sign or a second dot also
    // starts a new number, and a zero arc radius gives a line.
    const ParseCase cases[] = {
        {"", ""},
        {"  , ", ""},
        {"M 10 20 30 40", "M10,20 L30,40"},
        {"m 10 20 30 40", "M10,20 L40,60"},
        {"M0,0L10,0,10,10", "M0,0 L10,0 L10,10"},
        {"M 0 0 L 10 10 Z 5 5", "M0,0 L10,10 Z"},
        {"foo", ""},
        {"M 10 10 l 10 0 l 0 10 z m 5 5 l 1 0", "M10,10 L20,10 L20,20 Z M15,15 L16,15"},
        {"M 0 0 Q 10 0 10 10 T 0 20", "M0,0 Q10,0,10,10 Q10,20,0,20"},
        {"M 0 0 Q 10 0 10 10 S 20 20 20 30", "M0,0 Q10,0,10,10 C10,20,20,20,20,30"},
        {"M 0 0 C 1 2 3 4 5 6 S 7 8 9 10", "M0,0 C1,2,3,4,5,6 C7,8,7,8,9,10"},
        {"M 0 0 L 5 5 S 7 8 9 10", "M0,0 L5,5 C5,5,7,8,9,10"},
        {"M 1 1 h 4 v 3 H 0 V 0", "M1,1 L5,1 L5,4 L0,4 L0,0"},
        {"M10-5", "M10,-5"},
        {"M1.5.5", "M1.5,0.5"},
        {"M1e1 2E-1", "M10,0.2"},
        {"M 0 0 L 1 1 Z\nL 2 2", "M0,0 L1,1 Z L2,2"},
        {"M 0 0\r\nL 1 1\n2 2", "M0,0 L1,1 L2,2"},
        {"M.5.5l-.3-1e-2", "M0.5,0.5 L0.2,0.49"},
        {"M 0 0 A 0 5 0 0 1 20 20", "M0,0 L20,20"},
        {"M\t1\u00a02", "M1,2"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(SVGPathParser::parse(c.text)), c.expected);
    }
}

TEST(SVGPathParser, MissingOrMalformedNumbersThrow) {
    // Covers missing values, a lone dot, an exponent without digits and an arc flag of 2, which is
    // neither 0 nor 1. They share one error kind, so a caller cannot tell them apart by it.
    const char* cases[] = {"M 0 0 L 10", "M 0 0 L 10 10 X", "hello", "M . 1", "M 1 e5",
                           "A 1 1 0 0 1 5", "M 0 0 A 1 1 0 2 1 5 5", "M 0 0 A 1 1 0 0"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            SVGPathParser::parse(text);
            ADD_FAILURE() << "no error";
        } catch (const SVGPathParserError& e) {
            EXPECT_EQ(e.kind(), SVGPathParserError::Kind::unexpectedEndOfInput);
        }
    }
}

// Arc flags are single characters: written without separators they read as
// the spaced form does.
TEST(SVGPathParser, CompactArcFlagsReadAsSpacedOnes) {
    // In the first row 1020 splits into the flags 1 and 0 and the x of 20. In the last, 01.5.5
    // gives the flags 0 and 1, then .5 and .5. The second row also repeats the arc without a new
    // letter.
    const ParseCase cases[] = {
        {"M0 0a5 5 0 1020 0", "M0 0 a5 5 0 1 0 20 0"},
        {"M8 1a7 7 0 100 14 7 7 0 000-14z", "M8 1 a7 7 0 1 0 0 14 a7 7 0 0 0 0 -14 z"},
        {"M0,0A10,10,0,0,1,10,10", "M0 0 A10 10 0 0 1 10 10"},
        {"M0 0a1 1 0 01.5.5", "M0 0 a1 1 0 0 1 .5 .5"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string compact = describe(SVGPathParser::parse(c.text));
        EXPECT_EQ(compact, describe(SVGPathParser::parse(c.expected)));
        // Two paths without curves could also compare equal, so this makes sure that the arcs were
        // really read.
        EXPECT_NE(compact.find('C'), std::string::npos);
    }
}

double distanceFromCentre(double x, double y) { return std::hypot(x - 50, y - 50); }

TEST(SVGPathParser, FullCircleFromTwoHalfArcs) {
    // Each half circle is split into two quarter curves, so elements 1 to 4 end at right, bottom,
    // left and top.
    VectorPath p = SVGPathParser::parse("M 50 5 A 45 45 0 1 1 50 95 A 45 45 0 1 1 50 5 Z");
    ASSERT_EQ(p.elements().size(), 6u);  // move, 2 + 2 cubic curves, close
    for (std::size_t i = 1; i <= 4; ++i) {
        const auto* c = std::get_if<P::CurveTo>(&p.elements()[i]);
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(distanceFromCentre(c->x, c->y), 45, 1e-9);
    }
    const auto* mid = std::get_if<P::CurveTo>(&p.elements()[2]);
    EXPECT_NEAR(mid->x, 50, 1e-9);
    EXPECT_NEAR(mid->y, 95, 1e-9);
    // Sweep flag set: from the top the first quarter runs through x = 95
    // (positive angle direction in y-down coordinates).
    const auto* quarter = std::get_if<P::CurveTo>(&p.elements()[1]);
    EXPECT_NEAR(quarter->x, 95, 1e-9);
    EXPECT_NEAR(quarter->y, 50, 1e-9);
    EXPECT_TRUE(std::holds_alternative<P::CloseSubpath>(p.elements()[5]));
}

TEST(SVGPathParser, ArcTooSmallForItsChordIsEnlargedToReachTheEnd) {
    // The end is 20 away but a radius of 1 spans at most 2, so the radius has to grow to 10.
    VectorPath p = SVGPathParser::parse("M 0 0 A 1 1 0 0 1 20 0");
    ASSERT_GE(p.elements().size(), 2u);
    const auto* last = std::get_if<P::CurveTo>(&p.elements().back());
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->x, 20, 1e-9);
    EXPECT_NEAR(last->y, 0, 1e-9);
    // A half circle of radius 10 about (10, 0): its middle lies 10 off the chord.
    double extreme = 0;
    for (const auto& e : p.elements())
        if (auto* c = std::get_if<P::CurveTo>(&e)) extreme = std::max(extreme, std::fabs(c->y));
    // Uses the absolute height because the side on which the arc bulges is not the subject here.
    EXPECT_NEAR(extreme, 10, 1e-9);
}

TEST(SVGPathParser, RelativeArcMovesOnlyItsEndPoint) {
    VectorPath p = SVGPathParser::parse("M 10 10 a 5 5 0 0 1 10 0 l 1 0");
    // The arc ends at 10 + 10 = 20, 10 and the line adds 1. The line would end elsewhere if the
    // arc left the current point wrong.
    const auto* line = std::get_if<P::LineTo>(&p.elements().back());
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->x, 21, 1e-9);
    EXPECT_NEAR(line->y, 10, 1e-9);
}

TEST(SVGPathParser, InfiniteArcParametersDoNotStopTheParse) {
    // 1e400 is larger than a double can hold. The shape of such an arc is left open; what counts
    // is that the line after it is still parsed.
    VectorPath p = SVGPathParser::parse("M 0 0 A 1e400 1 0 0 1 10 10 L 1 1");
    EXPECT_FALSE(p.empty());
    EXPECT_TRUE(std::holds_alternative<P::LineTo>(p.elements().back()));
}

} // namespace
} // namespace corvane

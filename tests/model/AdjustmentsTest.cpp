/*
 * Checks how adjustments and tone curves are stored as JSON, compared and evaluated. The reading
 * tests start from one complete neutral record, change or remove values in a copy, and pass it to
 * shared helpers that return the decoded value or compare the path of the failure. Curve points
 * keep their stored order through reading and equality; they are sorted just for evaluation. No
 * test changes shared state, so the tests can run in any order.
 */
#include "model/Adjustments.hpp"
#include "model/ToneCurve.hpp"
#include "ModelTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

const char* identityPoints = R"({"points": [[0, 0], [0.25, 0.25], [0.5, 0.5], [0.75, 0.75], [1, 1]]})";

// Must hold each key that a default Adjustments writes, because the first test compares the two as
// whole objects. Zero is not the neutral value for temperature (6500) or noiseReductionSharpness
// (0.5).
Json neutralAdjustmentsJson() {
    Json curve = parseJson(identityPoints);
    return Json{{"brightness", 0},  {"contrast", 0},     {"saturation", 0},     {"exposure", 0},
                {"highlights", 0},  {"shadows", 0},      {"temperature", 6500}, {"tint", 0},
                {"sharpness", 0},   {"blurRadius", 0},   {"blurType", "gaussian"}, {"blurAngle", 0},
                {"hue", 0},         {"vibrance", 0},     {"blacks", 0},         {"whites", 0},
                {"noiseReduction", 0}, {"noiseReductionSharpness", 0.5},
                {"toneCurves", {{"rgb", curve}, {"red", curve}, {"green", curve}, {"blue", curve}}},
                {"hslGrading", {{"channels", Json::array()}}}};
}

ToneCurve curve(std::vector<ToneCurvePoint> points) { return ToneCurve{std::move(points)}; }

} // namespace

TEST(AdjustmentsTest, NeutralValueIsWrittenInFullAndReadsBackEqual) {
    EXPECT_EQ(Adjustments{}.encode(), neutralAdjustmentsJson());
    Adjustments read = expectStable<Adjustments>(neutralAdjustmentsJson());
    EXPECT_TRUE(read == Adjustments{});
    EXPECT_TRUE(Adjustments{}.toneCurves.blue == ToneCurve::identity());
}

TEST(AdjustmentsTest, EveryFieldTakesPartInEquality) {
    Json changed = neutralAdjustmentsJson();
    changed["blurType"] = "radial";
    changed["noiseReductionSharpness"] = 0.25;
    // The point at x = 1 comes first: a reader that sorted its points would make points[0].x 0
    // instead of 1.
    changed["toneCurves"]["green"] = parseJson(R"({"points": [[1, 1], [0, 0.1]]})");
    changed["hslGrading"] = parseJson(R"({"channels": ["aqua", {"hue": 5, "saturation": 0, "luminance": 0}]})");
    Adjustments a = expectStable<Adjustments>(changed);
    EXPECT_EQ(a.blurType, BlurType::radial);
    EXPECT_EQ(a.toneCurves.green.points[0].x, 1.0);  // stored order is kept

    Adjustments redDiagonal;
    // These two points lie on the same diagonal as the five of the neutral curve, but equality
    // compares the stored points and not the line they draw.
    redDiagonal.toneCurves.red = curve({{0, 0}, {1, 1}});
    EXPECT_FALSE(redDiagonal == Adjustments{});

    Adjustments negativeZero;
    // Negative zero has different bits from zero but equals it as a number, so a bytewise
    // comparison would fail here.
    negativeZero.brightness = -0.0f;
    EXPECT_TRUE(negativeZero == Adjustments{});
}

TEST(AdjustmentsTest, ReadingFailures) {
    struct {
        const char* pointer;  // the value to remove or replace
        Json replacement;     // null: remove the key
        // Written with dots and bracketed indexes where the pointer has slashes:
        // /toneCurves/blue/points/0/1 becomes toneCurves.blue.points[0][1]. A point of the wrong
        // shape is reported at the point itself, as points[1].
        const char* path;
    } cases[] = {
        {"/noiseReductionSharpness", nullptr, "noiseReductionSharpness"},
        {"/toneCurves", nullptr, "toneCurves"},
        {"/hslGrading", nullptr, "hslGrading"},
        {"/blurType", "Gaussian", "blurType"},
        {"/exposure", "1", "exposure"},
        {"/toneCurves/red/points/1", Json{{"x", 0.5}, {"y", 0.6}}, "toneCurves.red.points[1]"},
        {"/toneCurves/red/points/1", Json::array({0.5}), "toneCurves.red.points[1]"},
        {"/toneCurves/blue/points/0/1", "0", "toneCurves.blue.points[0][1]"},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps the damage of one case out of the next.
        Json j = neutralAdjustmentsJson();
        Json::json_pointer ptr(c.pointer);
        // A key has to be erased through the object that holds it; for /toneCurves that parent is
        // the root.
        if (c.replacement.is_null())
            j[ptr.parent_pointer()].erase(ptr.back());
        else
            j[ptr] = c.replacement;
        expectReadFailure<Adjustments>(j, c.path);
    }
}

TEST(ToneCurveTest, PointsAreArraysOfTwoNumbers) {
    ToneCurve c = expectStable<ToneCurve>(parseJson(R"({"points": [[0.5, 0.6], [0, 1]]})"));
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[0].x, 0.5);
    EXPECT_EQ(c.points[0].y, 0.6);
    EXPECT_FALSE(c == curve({{0, 1}, {0.5, 0.6}}));
}

TEST(ToneCurveTest, Evaluate) {
    const double tolerance = std::ldexp(1.0, -20);
    // A single point sets no level: {0.3, 0.9} leaves the input 0.4 at 0.4 and does not lift it to
    // 0.9.
    struct {
        ToneCurve curve;
        float input;
        float expected;
    } cases[] = {
        // Fewer than two points: the clamped input.
        {curve({}), 1.7f, 1.0f},
        {curve({{0.3, 0.9}}), -0.2f, 0.0f},
        {curve({{0.3, 0.9}}), 0.4f, 0.4f},
        // Flat outside the first and last point.
        {curve({{0.2, 0.3}, {0.8, 0.9}}), 0.1f, 0.3f},
        {curve({{0.2, 0.3}, {0.8, 0.9}}), 0.95f, 0.9f},
        // Sorted before evaluation; two points make a straight line.
        {curve({{1, 1}, {0, 0}}), 0.5f, 0.5f},
        {curve({{0, 0}, {0.5, 0.6}, {1, 1}}), 0.5f, 0.6f},
        // End values outside 0...1 are clamped.
        {curve({{0, -0.5}, {1, 1.5}}), 0.0f, 0.0f},
        {curve({{0, -0.5}, {1, 1.5}}), 1.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.curve.evaluate(c.input), c.expected, tolerance) << "input " << c.input;

    // Compared without tolerance, so the neutral curve must return these inputs bit for bit.
    for (float x : {0.0f, 0.1f, 0.3333f, 0.5f, 0.87f, 1.0f}) EXPECT_EQ(ToneCurve::identity().evaluate(x), x);

    // A steep curve overshoots between its points; results stay within 0...1.
    ToneCurve steep = curve({{0, 0}, {0.1, 1}, {0.2, 0}, {0.3, 1}, {1, 0}});
    for (int i = 0; i <= 1000; ++i) {
        float y = steep.evaluate(static_cast<float>(i) / 1000.0f);
        // NaN would fail both comparisons too, as it is neither above nor below a bound.
        EXPECT_GE(y, 0.0f);
        EXPECT_LE(y, 1.0f);
    }
}

/*
 * Checks reading typed values from JSON and writing JSON text. The reading half is a parameterised
 * suite: each ReadCase has its text parsed, runs a lambda on a RecordReader, and expects either
 * success or a RecordError with an exact message. The writing half covers number formatting,
 * sorted and indented output, the refusal of non-finite numbers and the replacement of invalid
 * UTF-8. In both halves an error names the offending value by its key path.
 */
#include "base/Record.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;

namespace {

struct ReadCase {
    const char* name;
    const char* json;
    // Calls the accessors under test. Checks on the value read sit inside the lambda, because
    // nothing is returned to the test body.
    std::function<void(const RecordReader&)> read;
    const char* expectedError;  // nullptr when reading succeeds
};

class RecordReadTest : public ::testing::TestWithParam<ReadCase> {};

// googletest finds this through the namespace of ReadCase and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

TEST_P(RecordReadTest, ReadsOrFailsWithKeyPath) {
    const auto& c = GetParam();
    Json j = Json::parse(c.json);
    RecordReader r(j);
    if (c.expectedError == nullptr) {
        EXPECT_NO_THROW(c.read(r));
    } else {
        try {
            c.read(r);
            // Reached only when read threw nothing. An exception of another type leaves the test
            // body and fails the test as well.
            FAIL() << "expected a failure";
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()), c.expectedError);
        }
    }
}

// The last argument makes each case's name part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReadTest,
    ::testing::Values(
        ReadCase{"missing", R"({})", [](auto& r) { r.integer("width"); }, "width: required key is missing"},
        ReadCase{"null", R"({"width": null})", [](auto& r) { r.integer("width"); }, "width: required key is null"},
        ReadCase{"wrongType", R"({"width": "10"})", [](auto& r) { r.integer("width"); },
                 "width: expected an integer, found a string"},
        ReadCase{"fractionalInt", R"({"width": 10.5})", [](auto& r) { r.integer("width"); },
                 "width: expected an integer, found a fractional number"},
        ReadCase{"integralFloatIsInt", R"({"width": 10.0})", [](auto& r) { EXPECT_EQ(r.integer("width"), 10); },
                 nullptr},
        ReadCase{"unknownKeyIgnored", R"({"width": 3, "extra": [1,2]})",
                 [](auto& r) { EXPECT_EQ(r.integer("width"), 3); }, nullptr},
        ReadCase{"optionalNull", R"({"name": null})", [](auto& r) { EXPECT_FALSE(r.optString("name")); }, nullptr},
        ReadCase{"optionalWrongType", R"({"name": 4})", [](auto& r) { r.optString("name"); },
                 "name: expected a string, found a number"},
        ReadCase{"deepPath", R"({"layers": [{}, {"content": {"data": {"fontSize": "x"}}}]})",
                 [](auto& r) { r.array("layers")[1].object("content").object("data").float32("fontSize"); },
                 "layers[1].content.data.fontSize: expected a number, found a string"},
        ReadCase{"floatPrecision", R"({"v": 0.1})",
                 [](auto& r) { EXPECT_EQ(r.float32("v"), 0.1f); EXPECT_EQ(r.number("v"), 0.1); }, nullptr},
        ReadCase{"boolNotNumber", R"({"b": 1})", [](auto& r) { r.boolean("b"); },
                 "b: expected a boolean, found a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.1f widened to double would print as 0.10000000149011612, so jsonFloat has to work from the
// float's own shortest digits.
TEST(RecordWriteTest, FloatsPrintInShortestRoundTripForm) {
    struct {
        float value;
        const char* text;
    } cases[] = {{0.4196f, "0.4196"}, {0.1f, "0.1"}, {1.0f, "1"}, {6500.0f, "6500"}, {-0.25f, "-0.25"}, {1e-7f, "1e-07"}};
    for (auto& c : cases) {
        Json j = {{"v", jsonFloat(c.value)}};
        EXPECT_EQ(compactJsonText(j), std::string("{\"v\":") + c.text + "}") << c.value;
        // And the text reads back to the same float.
        EXPECT_EQ(RecordReader(Json::parse(compactJsonText(j))).float32("v"), c.value);
    }
}

// Whole numbers gain a .0 here, unlike in the compact JSON above, where 1.0f is written as 1. A
// text with an exponent stays as it is: 1e+21.
TEST(RecordWriteTest, DecimalTextMarksWholeNumbers) {
    struct {
        double value;
        const char* text;
    } doubles[] = {{15, "15.0"}, {-7.5, "-7.5"}, {0, "0.0"}, {1e21, "1e+21"}, {0.1, "0.1"}};
    for (auto& c : doubles) EXPECT_EQ(shortestDecimalText(c.value), c.text) << c.value;
    // The 32-bit form prints the float's own shortest text, not its double's.
    struct {
        float value;
        const char* text;
    } floats[] = {{0.2f, "0.2"}, {15.0f, "15.0"}, {-0.1f, "-0.1"}, {400.0f, "400.0"}, {3e38f, "3e+38"}};
    for (auto& c : floats) EXPECT_EQ(shortestDecimalText(c.value), c.text) << c.value;
}

TEST(RecordWriteTest, SortedPrettyKeysAndNonFiniteRefused) {
    Json j = {{"b", 1}, {"a", {{"z", 2}, {"y", jsonDouble(0.5)}}}};
    EXPECT_EQ(storedJsonText(j), "{\n  \"a\": {\n    \"y\": 0.5,\n    \"z\": 2\n  },\n  \"b\": 1\n}");
    // The NaN sits inside an array element, so the reported path has to combine a key, an index
    // and another key.
    Json bad = {{"layers", Json::array({Json{{"opacity", std::numeric_limits<double>::quiet_NaN()}}})}};
    try {
        storedJsonText(bad);
        FAIL();
    } catch (const RecordError& e) {
        EXPECT_EQ(e.path(), "layers[0].opacity");
    }
    EXPECT_THROW(storedJsonText(Json{{"x", jsonFloat(INFINITY)}}), RecordError);
}

TEST(RecordWriteTest, InvalidUtf8IsReplacedNotFatal) {
    // The literal is split so that b is not read as part of the hex escape. The one bad byte
    // becomes EF BF BD, which is U+FFFD, the replacement character.
    Json j = std::string("a\xFF" "b");
    EXPECT_EQ(compactJsonText(j), "\"a\xEF\xBF\xBD" "b\"");
}

} // namespace

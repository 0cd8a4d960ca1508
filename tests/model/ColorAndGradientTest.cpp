/*
 * Checks colours, blend modes, gradients and layer shadows: their JSON form, equality, and the
 * values derived from them, such as hex strings, luminance and Core Image filter names. JSON texts
 * go through the shared helpers, which decode them and compare either the result or the path of
 * the failure. Gradient stops and shadows contain colours, so the rules for reading and comparing
 * a ColorValue carry over to them. Reading keeps what was stored, without clamping channels or
 * sorting stops.
 */
#include "model/BlendMode.hpp"
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"
#include "model/LayerShadow.hpp"
#include "ModelTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

using namespace corvane;
using namespace corvane::test;

TEST(ColorValueTest, RoundTripsKeepingValuesUnclamped) {
    const char* cases[] = {
        R"({"r": 1, "g": 0.5, "b": 0, "a": 0.25})",
        R"({"r": 1.5, "g": -0.25, "b": 0.4196, "a": 1})",
        R"({"r": 0, "g": 0, "b": 0, "a": 0})",
    };
    for (const char* text : cases) expectStable<ColorValue>(parseJson(text));

    // Floats keep 32-bit precision and are written in their shortest form.
    ColorValue c = ColorValue::decode(RecordReader(parseJson(R"({"r": 0.1, "g": 0.2, "b": 0.3, "a": 1})")));
    EXPECT_EQ(c.r, 0.1f);
    // 0.1f widened to a double prints as 0.10000000149..., so finding those digits would mean the
    // float was written with double precision.
    EXPECT_EQ(storedJsonText(c.encode()).find("0.10000000149"), std::string::npos);
}

// Each channel is scaled by 255 and rounded: 0.5 gives 127.5 and becomes 80, while 0.998 gives
// 254.49 and becomes FE. Alpha has no digits in the result. Channels are not clamped, so a value
// above 1 can make the string longer than seven characters.
TEST(ColorValueTest, HexString) {
    struct {
        ColorValue color;
        const char* hex;
    } cases[] = {
        {{1, 0.5f, 0, 0.25f}, "#FF8000"},
        {{0.2f, 0.2f, 0.2f, 0.25f}, "#333333"},
        {{0, 0, 0, 0}, "#000000"},
        {{1.2f, 0, 1, 1}, "#13200FF"},  // 306 needs three digits
        {{0.0019f, 0.998f, 0.5019608f, 1}, "#00FE80"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.color.hexString(), c.hex);
}

// Each channel is made linear and then weighted. For equal channels the weights add up to 1, so
// grey 0.5 gives the linear value of one channel, ((0.5 + 0.055) / 1.055)^2.4 = 0.21404. The
// tolerance fits expected values written with five decimals.
TEST(ColorValueTest, RelativeLuminance) {
    struct {
        float r, g, b;
        double expected;
    } cases[] = {
        {1, 1, 1, 1.0},
        {0, 0, 0, 0.0},
        {0.5f, 0.5f, 0.5f, 0.21404},
        // At the threshold the channel is still on the linear segment.
        {0.03928f, 0, 0, 0.2126 * 0.03928 / 12.92},
        {0, 1, 0, 0.7152},
        {0x0E / 255.0f, 0x0F / 255.0f, 0x13 / 255.0f, 0.00482},
    };
    for (const auto& c : cases) EXPECT_NEAR(relativeLuminance(c.r, c.g, c.b), c.expected, 5e-5) << c.r << " " << c.g;
}

TEST(ColorValueTest, EqualityAndHashTreatSignedZeroAlike) {
    ColorValue a{0.0f, 0.5f, 1, 1}, b{-0.0f, 0.5f, 1, 1};
    EXPECT_TRUE(a == b);
    // Equal values must have equal hashes or hashed containers break. The two zeros differ in
    // their sign bit, so hashing the raw bits would violate this.
    EXPECT_EQ(a.hash(), b.hash());
    std::unordered_set<ColorValue> set{a, b, ColorValue{0, 0.5f, 1, 0.5f}};
    // a and b collapse into one element; the third colour stays because its alpha is 0.5.
    EXPECT_EQ(set.size(), 2u);
    // The inner parentheses are needed because the preprocessor would otherwise take the commas
    // inside the braces as separators of macro arguments.
    EXPECT_FALSE(a == (ColorValue{0, 0.5f, 1, 0.5f}));

    // Both the colour and the position carry a negative zero here, so the stop has to follow the
    // same rule for its own float.
    GradientStop s1{a, 0.0f}, s2{b, -0.0f};
    EXPECT_TRUE(s1 == s2);
    EXPECT_EQ(std::hash<GradientStop>{}(s1), std::hash<GradientStop>{}(s2));
}

TEST(ColorValueTest, ReadingFailures) {
    struct {
        const char* json;
        // An empty path means that the value as a whole has the wrong type, here an array in place
        // of an object. A null channel fails like a wrong type and gets no default.
        const char* path;
    } cases[] = {
        {R"({"r": 1, "g": 0.5, "b": 0})", "a"},
        {R"({"r": 1, "g": "0.5", "b": 0, "a": 1})", "g"},
        {R"({"r": null, "g": 0.5, "b": 0, "a": 1})", "r"},
        {R"([1, 0.5, 0, 1])", ""},
    };
    for (const auto& c : cases) expectReadFailure<ColorValue>(parseJson(c.json), c.path);
}

TEST(BlendModeTest, NamesFiltersAndLookup) {
    // Pins both the names and their order, so adding or moving a mode means changing this list
    // too.
    const std::vector<std::string> names{"normal",     "multiply",  "screen",   "overlay",   "darken",
                                         "lighten",    "colorDodge", "colorBurn", "softLight", "hardLight",
                                         "difference", "exclusion", "hue",      "saturation"};
    EXPECT_EQ(enumCaseNames<BlendMode>(), names);
    EXPECT_EQ(ciFilterName(BlendMode::normal), "CISourceOverCompositing");
    EXPECT_EQ(ciFilterName(BlendMode::hue), "CIHueBlendMode");
    EXPECT_EQ(ciFilterName(BlendMode::colorDodge), "CIColorDodgeBlendMode");
    for (BlendMode m : enumCases<BlendMode>()) {
        // normal does not follow the naming pattern that the loop builds and is checked separately
        // above.
        if (m == BlendMode::normal) continue;
        std::string name(enumName(m));
        // Just the first letter changes, so colorDodge becomes ColorDodge and then
        // CIColorDodgeBlendMode.
        name[0] = static_cast<char>(std::toupper(name[0]));
        EXPECT_EQ(ciFilterName(m), "CI" + name + "BlendMode");
    }

    EXPECT_EQ(enumFromName<BlendMode>("colorDodge"), BlendMode::colorDodge);
    // Lookup needs the exact spelling and case, and an unknown name gives an empty optional and no
    // fallback mode.
    for (const char* bad : {"ColorDodge", "color-dodge", "Multiply", "luminosity", "color", ""})
        EXPECT_EQ(enumFromName<BlendMode>(bad), std::nullopt) << bad;
}

TEST(GradientFillTest, RoundTripsKeepingStopOrder) {
    const char* cases[] = {
        R"({"type": "linear", "stops": [], "angle": 0})",
        R"({"type": "radial", "stops": [{"color": {"r": 1, "g": 0, "b": 0, "a": 1}, "position": 0.5}], "angle": 45})",
        R"({"type": "linear", "angle": 90.5, "stops": [
              {"color": {"r": 1, "g": 0, "b": 0, "a": 1}, "position": 1},
              {"color": {"r": 0, "g": 0, "b": 1, "a": 1}, "position": 0}]})",
    };
    for (const char* text : cases) expectStable<GradientFill>(parseJson(text));

    GradientFill reversed = GradientFill::decode(RecordReader(parseJson(cases[2])));
    GradientFill sorted = reversed;
    // Swapping puts position 0 first. The same two stops in another order form a different
    // gradient, so code that sorts for drawing must not write the sorted list back.
    std::swap(sorted.stops[0], sorted.stops[1]);
    EXPECT_FALSE(sorted == reversed);
    EXPECT_EQ(reversed.stops[0].position, 1.0f);

    EXPECT_EQ(enumCaseNames<GradientType>(), (std::vector<std::string>{"linear", "radial"}));
}

// An empty list of stops can be read, but a missing one is an error. Faults inside a stop are
// reported with its index, as in stops[0].position.
TEST(GradientFillTest, ReadingFailures) {
    struct {
        const char* json;
        const char* path;
    } cases[] = {
        {R"({"type": "linear", "stops": []})", "angle"},
        {R"({"stops": [], "angle": 0})", "type"},
        {R"({"type": "Linear", "stops": [], "angle": 0})", "type"},
        {R"({"type": "linear", "angle": 0})", "stops"},
        {R"({"type": "linear", "stops": [{"color": {"r": 1, "g": 0, "b": 0, "a": 1}}], "angle": 0})", "stops[0].position"},
        {R"({"type": "linear", "stops": [{"position": 0}], "angle": 0})", "stops[0].color"},
    };
    for (const auto& c : cases) expectReadFailure<GradientFill>(parseJson(c.json), c.path);
}

TEST(LayerShadowTest, OptionalColour) {
    LayerShadow plain = expectStable<LayerShadow>(parseJson(R"({"radius": 10, "opacity": 0.5, "offsetX": -3, "offsetY": 4})"));
    EXPECT_FALSE(plain.color);
    LayerShadow tinted = expectStable<LayerShadow>(
        parseJson(R"({"radius": 10, "opacity": 0.5, "offsetX": -3, "offsetY": 4, "color": {"r": 0, "g": 0, "b": 1, "a": 1}})"));
    EXPECT_FALSE(plain == tinted);
    // A null colour reads as no colour, and writing then drops the key, which is why input and
    // expected output differ.
    expectRoundTrip<LayerShadow>(parseJson(R"({"radius": 1, "opacity": 1, "offsetX": 0, "offsetY": 0, "color": null})"),
                                 parseJson(R"({"radius": 1, "opacity": 1, "offsetX": 0, "offsetY": 0})"));
    expectReadFailure<LayerShadow>(parseJson(R"({"radius": 10, "opacity": 0.5, "offsetX": 0})"), "offsetY");
}

/*
 * Checks the colour grading by hue bands, both its JSON form and the lookup cube computed from it.
 * Gradings are stored as one flat array that alternates band names and adjustments, and are held
 * in a map keyed by band. HSLEngine turns a grading into a cube of RGBA floats, and the tests read
 * single grid points from it and compare them with values worked out by hand. The conversion from
 * HSL to RGB is also tested alone.
 */
#include "model/HSLEngine.hpp"
#include "model/HSLGrading.hpp"
#include "ModelTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

// The pair type has a const key to match the map's own element type, so the list can be passed
// straight on. If a band is repeated here, the map keeps the first entry, while the JSON reader
// keeps the last.
HSLGrading grading(std::initializer_list<std::pair<const HSLChannel, HSLChannelAdjustment>> entries) {
    return HSLGrading{std::map<HSLChannel, HSLChannelAdjustment>(entries)};
}

// The RGBA entry of grid point (r, g, b).
std::array<float, 4> entry(const ColorCube& cube, std::int64_t r, std::int64_t g, std::int64_t b) {
    const auto n = cube.dimension;
    // With n = 5, the point (0, 4, 4) is number (4 * 5 + 4) * 5 + 0 = 120 and starts at float 480.
    // Indexes are not checked and must stay within 0...n - 1.
    const auto i = static_cast<std::size_t>(((b * n + g) * n + r) * 4);
    return {cube.data[i], cube.data[i + 1], cube.data[i + 2], cube.data[i + 3]};
}

} // namespace

TEST(HSLGradingTest, FlatPairJson) {
    HSLGrading g = expectStable<HSLGrading>(parseJson(R"({"channels": [
        "red", {"hue": 10, "saturation": 0.2, "luminance": 0},
        "blue", {"hue": 0, "saturation": -0.3, "luminance": 0.1}]})"));
    ASSERT_EQ(g.channels.size(), 2u);
    EXPECT_EQ(g.channels.at(HSLChannel::blue).saturation, -0.3f);

    // Pairs in any order read alike; a later pair for a band replaces an earlier one.
    HSLGrading reordered = HSLGrading::decode(RecordReader(parseJson(R"({"channels": [
        "blue", {"hue": 9, "saturation": 9, "luminance": 9},
        "blue", {"hue": 0, "saturation": -0.3, "luminance": 0.1},
        "red", {"hue": 10, "saturation": 0.2, "luminance": 0}]})")));
    EXPECT_TRUE(reordered == g);

    HSLGrading three = grading({{HSLChannel::magenta, {1, 0, 0}}, {HSLChannel::red, {0, 1, 0}}, {HSLChannel::green, {0, 0, 1}}});
    // Three bands give six elements, a name and an adjustment for each.
    EXPECT_EQ(three.encode()["channels"].size(), 6u);
    EXPECT_TRUE(HSLGrading::decode(RecordReader(three.encode())) == three);

    EXPECT_EQ(HSLGrading{}.encode(), parseJson(R"({"channels": []})"));
}

TEST(HSLGradingTest, ReadingFailures) {
    struct {
        const char* json;
        // Indexes count the elements of the flat array, so the adjustment of the first pair is
        // channels[1]. A name without its adjustment is reported for the whole list.
        const char* path;
    } cases[] = {
        {R"({"channels": ["red"]})", "channels"},
        {R"({"channels": ["crimson", {"hue": 0, "saturation": 0, "luminance": 0}]})", "channels[0]"},
        {R"({"channels": ["Red", {"hue": 0, "saturation": 0, "luminance": 0}]})", "channels[0]"},
        {R"({"channels": ["red", {"hue": 0, "saturation": 0}]})", "channels[1].luminance"},
        {R"({"channels": [{"hue": 0, "saturation": 0, "luminance": 0}, "red"]})", "channels[0]"},
        {R"({})", "channels"},
    };
    for (const auto& c : cases) expectReadFailure<HSLGrading>(parseJson(c.json), c.path);
}

TEST(HSLGradingTest, Neutral) {
    EXPECT_TRUE(HSLGrading{}.isNeutral());
    // Neutral depends on the values and not on the map being empty: a band with three zeros
    // changes nothing.
    EXPECT_TRUE(grading({{HSLChannel::red, {0, 0, 0}}}).isNeutral());
    EXPECT_FALSE(grading({{HSLChannel::red, {0, 0, 0}}, {HSLChannel::aqua, {0, 0, 0.01f}}}).isNeutral());
}

TEST(HSLEngineTest, CubeLayoutOfTheNeutralGrading) {
    const ColorCube cube = HSLEngine{}.hslColorCube(HSLGrading{}, 5);
    ASSERT_EQ(cube.dimension, 5);
    // Has to stop the test on a wrong size, because the loops below index the data directly.
    ASSERT_EQ(cube.data.size(), 5u * 5 * 5 * 4);
    // Red varies fastest, blue slowest; index i stands for i / (N - 1).
    for (std::int64_t b = 0; b < 5; ++b)
        for (std::int64_t g = 0; g < 5; ++g)
            for (std::int64_t r = 0; r < 5; ++r) {
                auto e = entry(cube, r, g, b);
                EXPECT_NEAR(e[0], r / 4.0f, 1e-5f);
                EXPECT_NEAR(e[1], g / 4.0f, 1e-5f);
                EXPECT_NEAR(e[2], b / 4.0f, 1e-5f);
                EXPECT_EQ(e[3], 1.0f);
            }
    // A single grid point per axis would divide by N - 1 = 0, so the result is a cube without
    // data.
    EXPECT_TRUE(HSLEngine{}.hslColorCube(HSLGrading{}, 1).data.empty());
}

TEST(HSLEngineTest, BandWeights) {
    // With N = 7, grid point (6, 0, 1) is (1, 0, 1/6): hue 350, 10 degrees from red.
    const ColorCube cube = HSLEngine{}.hslColorCube(grading({{HSLChannel::red, {20, 0, 0}}}), 7);
    // The weight falls along a cosine from 1 at the band's centre to 0 at 45 degrees. At 10
    // degrees it is (cos 40° + 1) / 2 = 0.883.
    const float w = (std::cos(10.0f / 45.0f * 3.1415925f) + 1.0f) / 2.0f;
    EXPECT_NEAR(w, 0.883f, 0.001f);
    // The shift of 20 is scaled to 17.66, and 350 + 17.66 = 367.66 wraps round to 7.66.
    const float hue = std::fmod(350.0f + 20.0f * w, 360.0f);  // about 7.7
    EXPECT_NEAR(hue, 7.66f, 0.01f);
    auto e = entry(cube, 6, 0, 1);
    EXPECT_NEAR(e[0], 1.0f, 1e-5f);
    // At full saturation and half lightness, green rises from 0 to 1 over the first 60 degrees, so
    // 7.66 / 60 gives about 0.128.
    EXPECT_NEAR(e[1], hue / 60.0f, 1e-4f);
    EXPECT_NEAR(e[2], 0.0f, 1e-5f);

    // Grey has hue 0 and sits at the red band's centre: a luminance shift lifts it fully.
    const ColorCube lifted = HSLEngine{}.hslColorCube(grading({{HSLChannel::red, {0, 0, 0.2f}}}), 5);
    // Index 2 of 0...4 is 0.5, and 0.5 + 0.2 = 0.7. Without saturation the three channels stay
    // equal.
    auto grey = entry(lifted, 2, 2, 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], 0.7f, 1e-5f);

    // Cyan (hue 180) lies exactly 45 degrees from the blue band's centre: untouched.
    const ColorCube blueShift = HSLEngine{}.hslColorCube(grading({{HSLChannel::blue, {30, -1, 0.5f}}}), 5);
    // The weight at this distance is (cos 180° + 1) / 2 = 0, so even a saturation shift of -1 has
    // no effect.
    auto cyan = entry(blueShift, 0, 4, 4);
    EXPECT_NEAR(cyan[0], 0.0f, 1e-5f);
    EXPECT_NEAR(cyan[1], 1.0f, 1e-5f);
    EXPECT_NEAR(cyan[2], 1.0f, 1e-5f);
}

// Six rows sit on the boundaries between sectors, where a wrong comparison would swap channels. In
// the last row the chroma is 0.5 and the base is 0.25; hue 210 is halfway through its sector,
// which gives 0.25, 0.5 and 0.75. With saturation 0 the hue is ignored.
TEST(HSLEngineTest, HslToRgbSectors) {
    struct {
        float h, s, l;
        std::array<float, 3> rgb;
    } cases[] = {
        {0, 1, 0.5f, {1, 0, 0}},     {60, 1, 0.5f, {1, 1, 0}},   {120, 1, 0.5f, {0, 1, 0}},
        {180, 1, 0.5f, {0, 1, 1}},   {240, 1, 0.5f, {0, 0, 1}},  {300, 1, 0.5f, {1, 0, 1}},
        {30, 0, 0.25f, {0.25f, 0.25f, 0.25f}}, {210, 0.5f, 0.5f, {0.25f, 0.5f, 0.75f}},
    };
    for (const auto& c : cases) {
        auto rgb = HSLEngine::hslToRGB(c.h, c.s, c.l);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5f) << "h " << c.h << " channel " << i;
    }
}

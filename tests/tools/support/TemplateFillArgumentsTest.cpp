/*
 * Checks how loosely typed JSON arguments become a template fill, and which messages come back on
 * the way. The build helper passes the arguments to buildTemplateFill and turns an McpToolError
 * into text, so tables can compare successes and failures alike. Problems come in two grades: a
 * warning leaves the fill usable, while an error ends the call. Later tests write real pictures to
 * a temporary directory to check reading and caching, and the last two cover the copy fit
 * warnings, first with given sizes and then with real text layout.
 */
#include "tools/support/TemplateFillArguments.hpp"

#include "TestSupport.hpp"
#include "base/McpToolError.hpp"
#include "codecs/PngEncoder.hpp"
#include "render/RenderTestSupport.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "templates/TemplateTestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;
using namespace test;

// A data bar is a filled shape whose slot role is value. Bars made here share one frame, since
// these tests look at names and fractions and not at position.
Layer valueSlot(std::string name) {
    ShapeContent bar;
    bar.fillColor = ColorValue{0, 0, 0, 1};
    return layerOf(std::move(name), bar, frameAt(0, 900, 400, 20), TemplateSlotRole::value);
}

// "Title" carries the largest type, so it is the inferred headline.
Template fillTemplate() {
    // Bar B is declared before Bar A on purpose: the messages list the bars as Bar A, Bar B, so
    // the expected order is by name and not by layer.
    return templateOf({textSlot("Title", "Big news", 72, frameAt(40, 40, 1000, 200)),
                       textSlot("Caption", "Small print", 24, frameAt(40, 300, 1000, 80)),
                       imageSlot("Photo", frameAt(40, 400, 400, 400)), valueSlot("Bar B"), valueSlot("Bar A")});
}

// Holds either a fill or an error. After a failure built is still default constructed, so check
// error before reading it.
struct Outcome {
    BuiltTemplateFill built;
    std::string error;  // empty when the call succeeded
};

Outcome build(const json& arguments, const Template& templ = fillTemplate()) {
    // Keeps an absent key apart from an explicit null: the first gives a null pointer, the second
    // a pointer to a JSON null. The table relies on this, since absent values give a warning but
    // null values give an error.
    auto raw = [&](const char* key) -> const json* {
        const auto it = arguments.find(key);
        return it == arguments.end() ? nullptr : &*it;
    };
    Outcome out;
    // Catches McpToolError alone; another exception type passes through and fails the test that
    // called build.
    try {
        out.built = buildTemplateFill(stringDictionaryArgument(arguments, "texts"),
                                         stringDictionaryArgument(arguments, "image_paths"), templ,
                                         raw("image_fit"), raw("text_fit"), raw("image_focus"), raw("values"));
    } catch (const McpToolError& e) {
        out.error = e.what();
    }
    return out;
}

// Expected when a template has bars and the call has no values argument at all. An empty values
// object is enough to avoid it.
const std::string kBarsWarning =
    "this template has data bars (Bar A, Bar B) and no `values` \u2014 they render at FULL length and will not "
    "match the numbers you filled in";

TEST(BuildTemplateFill, ReadsTextsFitsFocusAndValuesAsTheAgentSentThem) {
    registerTestFonts();
    const json bars = {{"values", json::object()}};  // silences the bar warning
    // Adds the given keys to a copy of bars, so that rows about other arguments do not also have
    // to expect the bar warning.
    auto with = [&](json extra) {
        json a = bars;
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    };
    struct Case {
        const char* what;
        json arguments;
        std::map<std::string, std::string> texts;
        std::vector<std::string> warnings;
        std::string error;
    };
    // In the first row the unknown key Nope stays in texts and is also warned about, while the
    // number given for Caption is dropped without a warning. In the next rows headline stands for
    // Title, the largest text at 72, but gives way when Title is filled by name. The rows for
    // wrong words, types and ranges expect an error, and those for unknown slot names expect a
    // warning.
    const Case cases[] = {
        {"a key naming nothing and a number value", with({{"texts", {{"Nope", "x"}, {"Title", "Hi"}, {"Caption", 3}}}}),
         {{"Nope", "x"}, {"Title", "Hi"}}, {"no slot named \"Nope\""}, ""},
        {"a layer name wins over the canonical key aimed at it", with({{"texts", {{"headline", "A"}, {"Title", "B"}}}}),
         {{"Title", "B"}}, {}, ""},
        {"the canonical key fills the inferred layer", with({{"texts", {{"headline", "A"}}}}), {{"Title", "A"}}, {}, ""},
        {"image_fit other word per slot", with({{"image_fit", {{"Photo", "cover"}}}}), {}, {},
         "image_fit[Photo] must be \"fill\" or \"fit\""},
        {"image_fit other word", with({{"image_fit", "cover"}}), {}, {}, "image_fit must be \"fill\" or \"fit\""},
        {"text_fit grow", with({{"text_fit", "grow"}}), {}, {}, "text_fit must be \"shrink\" or \"strict\""},
        {"text_fit null", with({{"text_fit", nullptr}}), {}, {}, "text_fit must be \"shrink\" or \"strict\""},
        {"a capitalised focus name", with({{"image_focus", {{"Photo", "Top"}}}}), {}, {},
         "image_focus.Photo: use top/center/bottom/left/right or {x, y} 0\u20131"},
        {"a focus of another type", with({{"image_focus", {{"Photo", 3}}}}), {}, {},
         "image_focus.Photo: use top/center/bottom/left/right or {x, y} 0\u20131"},
        {"a focus key naming nothing", with({{"image_focus", {{"Ghost", "top"}}}}), {}, {"no slot named \"Ghost\""},
         ""},
        {"values absent", json::object(), {}, {kBarsWarning}, ""},
        {"values an array", {{"values", json::array()}}, {}, {}, "values must be an object of {slot name: 0\u20131}"},
        {"values null", {{"values", nullptr}}, {}, {}, "values must be an object of {slot name: 0\u20131}"},
        {"a bar over 1", {{"values", {{"Bar A", 1.2}}}}, {}, {},
         "values.Bar A = 1.2 is out of range \u2014 pass a fraction between 0 and 1"},
        {"a whole number printed with .0", {{"values", {{"Bar A", 2}}}}, {}, {},
         "values.Bar A = 2.0 is out of range \u2014 pass a fraction between 0 and 1"},
        {"the number check comes before the bar check", {{"values", {{"Ghost", "x"}}}}, {}, {},
         "values.Ghost must be a number 0\u20131 (fraction of the designed bar)"},
        {"a key naming no bar", {{"values", {{"Ghost", 0.5}}}}, {}, {"no data-bar slot named \"Ghost\" (bars: Bar A, Bar B)"},
         ""},
    };
    for (const Case& c : cases) {
        const Outcome out = build(c.arguments);
        EXPECT_EQ(out.error, c.error) << c.what;
        // A failed call produces no fill, so there are no texts or warnings to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(out.built.fill.texts, c.texts) << c.what;
        EXPECT_EQ(out.built.warnings, c.warnings) << c.what;
    }
}

TEST(BuildTemplateFill, FitsFocusAndValuesLandInTheFill) {
    const Outcome fit = build({{"values", json::object()}, {"image_fit", "fit"}, {"text_fit", "strict"}});
    // The template has five slots: two texts, one picture and two bars.
    ASSERT_EQ(fit.error, "");
    // One word reaches every slot key, whatever its role.
    EXPECT_EQ(fit.built.fill.fits.size(), 5u);
    EXPECT_EQ(fit.built.fill.fits.at("Photo"), SlotImageFit::fit);
    EXPECT_EQ(fit.built.fill.textFit, SlotTextFit::strict);

    // A number for image_fit is ignored and leaves fits empty, unlike a wrong word, which is an
    // error. With text_fit absent the mode is shrink.
    const Outcome ignored = build({{"values", {{"Bar A", 0.25}}}, {"image_fit", 3}});
    ASSERT_EQ(ignored.error, "");
    EXPECT_TRUE(ignored.built.fill.fits.empty());
    EXPECT_EQ(ignored.built.fill.textFit, SlotTextFit::shrink);
    EXPECT_EQ(ignored.built.fill.values, (std::map<std::string, double>{{"Bar A", 0.25}}));

    const Outcome focus = build({{"values", json::object()}, {"image_focus", {{"Photo", {{"x", 2}, {"y", "a"}}}}}});
    ASSERT_EQ(focus.error, "");
    // The x of 2 is clamped to 1.0, and the y that is not a number falls back to the middle, 0.5.
    // Neither is an error, although a focus that is a bare number is one.
    EXPECT_EQ(focus.built.fill.focus.at("Photo"), (std::pair<double, double>{1.0, 0.5}));
}

TEST(BuildTemplateFill, ReadsImagesUnderAnyKeyAndKeepsTheirBytes) {
    const TempDir dir;
    const auto png = pngData(pictureOf(4, 3, ColorValue{1, 0, 0, 1}));
    ASSERT_TRUE(png);
    // Kept as a string so that the bytes returned in imageBytes can be compared with what was
    // written to disk.
    const std::string bytes(png->begin(), png->end());
    writeFile(dir / "red.png", bytes);

    const Outcome read = build({{"values", json::object()},
                                {"image_paths", {{"Photo", (dir / "red.png").string()}, {"Extra", (dir / "red.png").string()}}}});
    ASSERT_EQ(read.error, "");
    // The picture under Extra is read and kept too, even though no slot has that name; the name
    // just adds a warning.
    EXPECT_EQ(read.built.fill.images.size(), 2u);
    EXPECT_EQ(read.built.imageBytes.at("Photo"), bytes);
    EXPECT_EQ(read.built.fill.images.at("Photo").extent().width(), 4);
    EXPECT_EQ(read.built.warnings, (std::vector<std::string>{"no slot named \"Extra\""}));

    // An unreadable path ends the call even when its key names no slot.
    writeFile(dir / "junk.png", "not an image");
    // The error is the only thing compared here: the bad picture ends the call, so the missing
    // values argument plays no part.
    EXPECT_EQ(build({{"image_paths", {{"Extra", (dir / "junk.png").string()}}}}).error, "Not a readable image");
    // Calls buildTemplateFill directly because a missing file may raise a type other than
    // McpToolError, and the macro accepts any.
    EXPECT_ANY_THROW(buildTemplateFill({}, {{"Extra", (dir / "missing.png").string()}}, fillTemplate(), nullptr,
                                          nullptr, nullptr, nullptr));
}

TEST(BuildTemplateFill, PicturesOfOneCallAreReadOnceThroughItsCache) {
    const TempDir dir;
    const auto png = pngData(pictureOf(4, 3, ColorValue{1, 0, 0, 1}));
    ASSERT_TRUE(png);
    const std::string bytes(png->begin(), png->end());
    const std::string path = (dir / "shot.png").string();
    writeFile(dir / "shot.png", bytes);

    // The same cache is handed to both fills. Its single byPath entry at the end shows that the
    // second fill found the path there and added nothing.
    ImageInputCache cache;
    const json values = json::object();
    const BuiltTemplateFill first =
        buildTemplateFill({}, {{"Photo", path}}, fillTemplate(), nullptr, nullptr, nullptr, &values, &cache);
    // Gone from disk: a later fill of the same call still has the picture.
    std::filesystem::remove(dir / "shot.png");
    // The file has been removed by now, so the bytes and the size can come from the cache alone.
    const BuiltTemplateFill again =
        buildTemplateFill({}, {{"Photo", path}}, fillTemplate(), nullptr, nullptr, nullptr, &values, &cache);
    EXPECT_EQ(again.imageBytes.at("Photo"), bytes);
    EXPECT_EQ(again.fill.images.at("Photo").extent().width(), 4);
    EXPECT_EQ(first.fill.images.at("Photo").extent().height(), 3);
    EXPECT_EQ(cache.byPath.size(), 1u);
    // Without the cache every fill reads the file itself.
    EXPECT_ANY_THROW(buildTemplateFill({}, {{"Photo", path}}, fillTemplate(), nullptr, nullptr, nullptr, &values));
}

TEST(CopyFitWarning, ReportsBigShrinksAndOverflowsOnly) {
    struct Case {
        float designed, fitted;
        bool fits;
        std::size_t graphemes;
        std::optional<std::string> expected;
    };
    // The first row loses 1 - 49.52 / 64 = 22.6 %, shown as 23, and its size is cut to 49, not
    // rounded to 50. Exactly 20 % is reported, while 18.5 % is not. The last row shrank by 60 %
    // and still overflows, so the overflow text replaces the shrink text.
    const Case cases[] = {
        {64, 49.52f, true, 5,
         "\"Title\" auto-shrunk 64\u219249px (-23%) to fit \u2014 check it is still readable, or shorten the copy"},
        {64, 52.13f, true, 5, std::nullopt},  // 18.5 % rounds to 19
        {64, 51.2f, true, 5,
         "\"Title\" auto-shrunk 64\u219251px (-20%) to fit \u2014 check it is still readable, or shorten the copy"},
        {64, 25.6f, false, 1,
         "\"Title\" STILL OVERFLOWS after shrinking to 25px \u2014 lines will be dropped; shorten the copy (1 chars) "
         "or pick a template with a bigger box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyFitWarning("Title", c.designed, c.fitted, c.fits, c.graphemes), c.expected) << c.fitted;
}

TEST(CopyFitWarning, FollowsRealLayoutAtClearMargins) {
    registerTestFonts();
    std::string words;
    // Gives 199 * 5 = 995 characters, spaces included; the emoji added next brings the count to
    // 996.
    for (int i = 0; i < 199; ++i) words += "word ";
    words += "\U0001F44D\U0001F3FD";  // one user-perceived character
    // There are no bars in this template, so the missing values argument adds no warning and the
    // counts below concern copy fit alone.
    Template templ = templateOf({textSlot("Title", "x", 48, frameAt(0, 0, 100, 40)),
                                 textSlot("Wide", "x", 48, frameAt(0, 100, 1000, 200))});
    const BuiltTemplateFill built = buildTemplateFill({{"Title", words}, {"Wide", "Hello \U0001F44D\U0001F3FD"}}, {},
                                                         templ, nullptr, nullptr, nullptr, nullptr);
    // Wide has room for its text, so the single warning belongs to Title.
    ASSERT_EQ(built.warnings.size(), 1u);
    // Tests for a prefix, because the size that follows it depends on the font layout.
    EXPECT_EQ(built.warnings[0].rfind("\"Title\" STILL OVERFLOWS after shrinking to ", 0), 0u) << built.warnings[0];
    // The emoji is two code points and eight UTF-8 bytes, so 996 shows that user-perceived
    // characters are counted.
    EXPECT_NE(built.warnings[0].find("(996 chars)"), std::string::npos) << built.warnings[0];

    // The temporary JSON lives until the end of this full statement, so the pointer stays valid
    // during the call. Strict mode keeps the designed size, and its warning speaks of that size
    // instead of a shrink.
    const BuiltTemplateFill strict = buildTemplateFill({{"Title", words}}, {}, templ, nullptr,
                                                          std::make_unique<json>("strict").get(), nullptr, nullptr);
    EXPECT_EQ(strict.warnings, (std::vector<std::string>{
                                   "\"Title\" overflows its frame at the designed size \u2014 lines will be dropped "
                                   "(pass text_fit: \"shrink\" or shorten the copy)"}));
}

} // namespace
} // namespace corvane

/*
 * Covers the readers that turn a tool call's JSON arguments into typed values, from plain strings
 * and numbers up to colors, frames, images and palettes. The cases separate three outcomes: a
 * value that is used, perhaps after clamping; one that is ignored in favor of a default or an
 * empty result; and one that is refused with an exact message. Refusals are compared through one
 * helper that catches McpToolError, while file system failures are expected as std::system_error.
 * The image tests build their own PNG and base64 input with two small helpers.
 */
#include "tools/support/ArgumentReaders.hpp"

#include "base/McpToolError.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "templates/Template.hpp"
#include "templates/UserPaletteStore.hpp"
#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <system_error>

namespace corvane {
namespace {

// The message of the McpToolError `f` throws, or "(no error)".
template <typename F>
std::string failure(F&& f) {
    // Other exception types are not caught here, so a call that fails with the wrong kind of error
    // fails the test instead of passing as a refusal.
    try {
        f();
    } catch (const McpToolError& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(RequireString, AcceptsAnyNonEmptyTextUntrimmed) {
    EXPECT_EQ(requireString(Json{{"document", " "}}, "document"), " ");
    EXPECT_EQ(requireString(Json{{"document", "Poster"}}, "document"), "Poster");
    // An absent key, an empty text, a value of another type and arguments that are not an object
    // at all share one message.
    for (const Json& args : {Json::object(), Json{{"document", ""}}, Json{{"document", 5}}, Json{{"document", nullptr}},
                             Json{{"document", Json::array({"a"})}}, Json::array()})
        EXPECT_EQ(failure([&] { requireString(args, "document"); }), "document is required") << args.dump();
}

TEST(NumberArgument, ReadsJsonNumbersOnly) {
    EXPECT_EQ(numberArgument(Json(2.5)), 2.5);
    EXPECT_EQ(numberArgument(Json(-7)), -7.0);
    // The largest unsigned value has no exact double. Both sides round to 2^64, so they compare
    // equal.
    EXPECT_EQ(numberArgument(Json(std::uint64_t{18446744073709551615u})), 18446744073709551615.0);
    for (const Json& v : {Json("0.5"), Json(true), Json(nullptr), Json::array(), Json::object()})
        EXPECT_FALSE(numberArgument(v)) << v.dump();
    // The form with a key gives an empty result for a missing key, not an error.
    EXPECT_FALSE(numberArgument(Json{{"x", 1}}, "y"));
    EXPECT_EQ(numberArgument(Json{{"x", 1}}, "x"), 1.0);
}

TEST(MeshSeedArgument, CutsTowardZeroAndRefusesWhatSixtyFourBitsCannotHold) {
    // Fractions are cut first, so 2.9 gives 2 and 1.99 gives 1, and anything below 1 is raised to
    // 1. The text "7" is not read as a number and gives the default 1. The literal
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so it is already
    // 9007199254740992 before the call.
    const struct {
        Json value;  // null: the key is absent
        std::uint64_t seed;
    } cases[] = {{nullptr, 1}, {0, 1}, {1, 1}, {-3, 1}, {2.9, 2}, {1.99, 1}, {"7", 1},
                 {9007199254740993.0, 9007199254740992u}, {std::int64_t{4611686018427387904}, 4611686018427387904u}};
    for (const auto& c : cases) {
        const Json arguments = c.value.is_null() ? Json::object() : Json{{"seamless_seed", c.value}};
        EXPECT_EQ(meshSeedArgument(arguments, "seamless_seed"), c.seed) << c.value.dump();
    }
    // 2^63 is the first value past the range; -2^63 itself still fits.
    EXPECT_EQ(meshSeedArgument(Json{{"seed", -0x1p63}}, "seed"), 1u);
    for (const Json& v : {Json(1e30), Json(-1e30), Json(0x1p63), Json(std::numeric_limits<double>::infinity()),
                          Json(std::uint64_t{18446744073709551615u})})
        EXPECT_EQ(failure([&] { meshSeedArgument(Json{{"seamless_seed", v}}, "seamless_seed"); }),
                  "seamless_seed must be a whole number within the 64-bit integer range")
            << v.dump();
}

TEST(PositiveSizeArgument, ReadsWholeNumbersAndStrictDigitTexts) {
    // Despite the name, zero and negative sizes are returned as they are, so the caller has to
    // check the range. Numbers are cut toward zero, 627.9 to 627 and -2.7 to -2. Texts may hold
    // one sign and digits only, so "1.5" gives nothing although a JSON number with a fraction is
    // accepted.
    const struct {
        Json value;
        std::optional<std::int64_t> size;
    } cases[] = {
        {Json(1080), 1080},
        {Json(627.9), 627},
        {Json(0.5), 0},
        {Json(-2.7), -2},
        {Json("1200"), 1200},
        {Json("+12"), 12},
        {Json("-5"), -5},
        // Past the 64-bit range a size saturates, so the canvas bound refuses it.
        {Json(1e300), INT64_MAX},
        {Json(-1e300), INT64_MIN},
        {Json(std::uint64_t{18446744073709551615u}), INT64_MAX},
        {Json("99999999999999999999"), INT64_MAX},
        {Json("12px"), std::nullopt},
        {Json(" 12"), std::nullopt},
        {Json("1e3"), std::nullopt},
        {Json("1.5"), std::nullopt},
        {Json("+"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(true), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json::array({1}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(positiveSizeArgument(&c.value), c.size) << c.value.dump();
    // A null pointer stands for an argument that was not given and yields no size.
    EXPECT_FALSE(positiveSizeArgument(nullptr));
}

TEST(ParseColor, ReadsSixOrEightHexDigits) {
    EXPECT_FALSE(parseColor(std::nullopt));
    // Spaces and tabs around the text are dropped, the "#" is optional and a missing alpha means
    // 1. Each pair of digits is divided by 255: 88 is 136, giving 136 / 255.
    EXPECT_EQ(parseColor(" #ff8800\t"), (ColorValue{1, 136 / 255.0f, 0, 1}));
    EXPECT_EQ(parseColor("FF880080"), (ColorValue{1, 136 / 255.0f, 0, 128 / 255.0f}));
    EXPECT_EQ(parseColor("#AbCdEf"), (ColorValue{0xAB / 255.0f, 0xCD / 255.0f, 0xEF / 255.0f, 1}));
    // Only one "#" is accepted, and a trailing line break is not trimmed. The message quotes the
    // text as given, with its outer spaces.
    for (std::string bad : {"##ff8800", "#fff", "", " #12345g ", "#ff8800\n", "0xff8800", "#ff88001"})
        EXPECT_EQ(failure([&] { parseColor(bad); }), "color must be #RRGGBB or #RRGGBBAA, got '" + bad + "'");
}

TEST(ParseLayerCommon, ClampsOpacityAndMatchesModesExactly) {
    struct Case {
        Json args;
        LayerCommon expected;
    };
    // Expected values are opacity, visibility and blend mode. A value of the wrong type falls back
    // to the default: opacity "0.5" gives 1, not 0.5, and visible "false" leaves the layer shown.
    for (const Case& c : {Case{Json::object(), {1, true, BlendMode::normal}},
                          Case{Json{{"opacity", 1.5}}, {1, true, BlendMode::normal}},
                          Case{Json{{"opacity", -2}}, {0, true, BlendMode::normal}},
                          Case{Json{{"opacity", "0.5"}}, {1, true, BlendMode::normal}},
                          Case{Json{{"opacity", 0.25}}, {0.25f, true, BlendMode::normal}},
                          Case{Json{{"blend_mode", 3}}, {1, true, BlendMode::normal}},
                          Case{Json{{"blend_mode", "colorDodge"}}, {1, true, BlendMode::colorDodge}},
                          Case{Json{{"visible", "false"}}, {1, true, BlendMode::normal}},
                          Case{Json{{"visible", false}}, {1, false, BlendMode::normal}}})
        EXPECT_EQ(parseLayerCommon(c.args), c.expected) << c.args.dump();
    // Unlike a wrong type, an unknown name is an error, and matching is case-sensitive. The
    // message lists the modes in a fixed order, so adding or renaming one changes this text.
    EXPECT_EQ(failure([] { parseLayerCommon(Json{{"blend_mode", "Multiply"}}); }),
              "unknown blend_mode 'Multiply'. Valid: normal, multiply, screen, overlay, darken, lighten, colorDodge, "
              "colorBurn, softLight, hardLight, difference, exclusion, hue, saturation");
}

TEST(ClampNote, SaysOnlyAValueThatWasMoved) {
    // Both ends of the range are allowed values, so 0 and 1 give no note, and neither does an
    // absent value.
    const struct {
        std::optional<double> given;
        std::optional<std::string> note;
    } cases[] = {
        {1.7, "opacity 1.7 clamped to 1"},
        {-0.25, "opacity -0.25 clamped to 0"},
        {1e300, "opacity 1e+300 clamped to 1"},
        {0, std::nullopt},
        {1, std::nullopt},
        {0.5, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The -99 only labels the case without a value in a failure report; it is not passed to the
    // function.
    for (const auto& c : cases) EXPECT_EQ(clampNote("opacity", c.given, 0, 1), c.note) << c.given.value_or(-99);
    // The line brings its own leading line break and is empty when nothing moved, so it can be
    // appended to a reply without a check.
    EXPECT_EQ(opacityClampLine({{"opacity", 3}}), "\nopacity 3 clamped to 1");
    EXPECT_EQ(opacityClampLine({{"opacity", 0.4}}), "");
    EXPECT_EQ(opacityClampLine(Json::object()), "");
}

TEST(ParseFrame, NeedsPositiveWidthAndHeight) {
    // Position is optional: the text "3" is not a number and the y is missing, so both become 0.
    LayerTransform t = parseFrame(Json{{"frame", {{"width", 10}, {"height", 20.5}, {"x", "3"}}}});
    EXPECT_EQ(t, (LayerTransform{0, 0, 10, 20.5, 0, false, false}));
    t = parseFrame(Json{{"frame", {{"width", 1}, {"height", 2}, {"x", -3}, {"y", 4.5}, {"rotation", 90}}}});
    EXPECT_EQ(t, (LayerTransform{-3, 4.5, 1, 2, 90, false, false}));
    // Width and height have no default: zero, negative, missing and text values are all refused,
    // as is a frame given as an array.
    for (const Json& args : {Json::object(), Json{{"frame", Json::array({1, 2, 3, 4})}},
                             Json{{"frame", {{"width", 0}, {"height", 5}}}}, Json{{"frame", {{"width", 5}}}},
                             Json{{"frame", {{"width", 5}, {"height", "5"}}}},
                             Json{{"frame", {{"width", -1}, {"height", 5}}}}})
        EXPECT_EQ(failure([&] { parseFrame(args); }), "frame with positive width/height is required") << args.dump();
}

TEST(PatchFrame, ReplacesOnlyTheNumbersGiven) {
    const LayerTransform base{1, 2, 30, 40, 15, true, false};
    EXPECT_EQ(patchFrame(Json{{"x", 9}}, base), (LayerTransform{9, 2, 30, 40, 15, true, false}));
    // A patch does not insist on positive sizes as parseFrame does, so -5 goes through. The text
    // "7" is skipped and keeps 40, while a rotation of 0 counts as given and replaces 15.
    EXPECT_EQ(patchFrame(Json{{"width", -5}, {"height", "7"}, {"rotation", 0}}, base),
              (LayerTransform{1, 2, -5, 40, 0, true, false}));
    // A patch that is not an object changes nothing and raises no error.
    EXPECT_EQ(patchFrame(Json(nullptr), base), base);
    EXPECT_EQ(patchFrame(Json::array({1}), base), base);
}

TEST(DecodeBase64Strict, RefusesAnythingButCanonicalGroups) {
    EXPECT_EQ(decodeBase64Strict("aGVsbG8="), "hello");
    EXPECT_EQ(decodeBase64Strict("aGk="), "hi");
    EXPECT_EQ(decodeBase64Strict("aGVs"), "hel");
    EXPECT_EQ(decodeBase64Strict("aA=="), "h");
    // Empty text is valid and decodes to an empty string, which differs from the empty result
    // given for bad input.
    EXPECT_EQ(decodeBase64Strict(""), "");
    // The refused forms are missing padding, white space inside the text, padding in the wrong
    // place or before the end, and a character outside the alphabet.
    for (std::string bad : {"aGVsbG8", "aGVs bG8=", "aGVs\nbG8=", "a===", "aG=s", "aA==aGVs", "aGV$"})
        EXPECT_FALSE(decodeBase64Strict(bad)) << bad;
}

// Every byte is 255, so the picture is opaque white and its pixels are the same in premultiplied
// and straight alpha. Tests also rely on equal sizes giving identical bytes.
std::string pngOf(int w, int h) {
    Bitmap b(w, h);
    for (auto& v : b.pixels) v = 255;
    auto bytes = encodePng(b, AlphaMode::premultiplied, 1);
    return std::string(bytes->begin(), bytes->end());
}

// Packs three bytes into 24 bits and writes them as four groups of six, with "=" for each byte
// missing at the end. For "hi" the bits are 0x686900, the groups 26, 6 and 36, and the result
// "aGk=".
std::string base64Of(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first; where char is signed, a byte above 127 would
        // otherwise spread its sign over the upper bits.
        std::uint32_t w = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) w |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) w |= std::uint8_t(bytes[i + 2]);
        out += alphabet[(w >> 18) & 63];
        out += alphabet[(w >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(w >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[w & 63] : '=';
    }
    return out;
}

TEST(LoadImageInput, PathWinsOverBase64AndTildeIsHome) {
    test::TempHome home;
    const std::string file = pngOf(3, 2);
    test::writeFile(home.path() / "pic.png", file);
    // The two pictures differ in size, so the extent shows which one was used. The bytes must be
    // the file's own, not a new encoding.
    ImageInput input = loadImageInput("~/pic.png", base64Of(pngOf(5, 5)));
    EXPECT_EQ(input.bytes, file);
    EXPECT_EQ(input.image.extent(), Rect::fromXYWH(0, 0, 3, 2));

    input = loadImageInput(std::nullopt, base64Of(pngOf(5, 4)));
    EXPECT_EQ(input.image.extent(), Rect::fromXYWH(0, 0, 5, 4));
}

TEST(LoadImageInput, RefusesWithTheAgentsMessages) {
    test::TempDir dir;
    // One pixel over the limit of 16384; the edge file below sits exactly on it and must load.
    test::writeFile(dir / "wide.png", pngOf(16385, 1));
    test::writeFile(dir / "edge.png", pngOf(16384, 1));
    test::writeFile(dir / "junk.png", "not an image at all");
    EXPECT_EQ(failure([] { loadImageInput(std::nullopt, std::nullopt); }), "Provide image_path or image_base64");
    EXPECT_EQ(failure([] { loadImageInput(std::nullopt, "@@@@"); }), "image_base64 is not valid base64");
    EXPECT_EQ(failure([&] { loadImageInput((dir / "wide.png").string(), std::nullopt); }),
              "Image too large: 16385x1 (max 16384 per side)");
    EXPECT_EQ(failure([&] { loadImageInput((dir / "junk.png").string(), std::nullopt); }), "Not a readable image");
    EXPECT_EQ(loadImageInput((dir / "edge.png").string(), std::nullopt).image.extent().width(), 16384);
    // A file that cannot be read passes the system's error, not a tool error.
    EXPECT_THROW(loadImageInput((dir / "absent.png").string(), base64Of(pngOf(1, 1))), std::system_error);
    EXPECT_THROW(loadImageInput(dir.path().string(), std::nullopt), std::system_error);
    // An empty path still counts as given, so it fails as a file error and not with the request to
    // provide an input.
    EXPECT_THROW(loadImageInput("", std::nullopt), std::system_error);
}

// A deferred picture is checked when named (the same refusals) and read
// again when drawn: it shows the file as it was, and a file changed in
// between fails the render instead of showing something else.
TEST(LoadDeferredImageInput, ChecksNowReadsWhenDrawnAndRefusesAChangedFile) {
    test::TempDir dir;
    test::writeFile(dir / "pic.png", pngOf(3, 2));
    test::writeFile(dir / "wide.png", pngOf(16385, 1));
    test::writeFile(dir / "junk.png", "not an image at all");
    EXPECT_EQ(failure([&] { loadDeferredImageInput((dir / "wide.png").string()); }),
              "Image too large: 16385x1 (max 16384 per side)");
    EXPECT_EQ(failure([&] { loadDeferredImageInput((dir / "junk.png").string()); }), "Not a readable image");
    EXPECT_THROW(loadDeferredImageInput((dir / "absent.png").string()), std::system_error);

    const ImageInput input = loadDeferredImageInput((dir / "pic.png").string());
    // Bytes and extent are available right after the call, before anything is drawn.
    EXPECT_EQ(input.bytes, pngOf(3, 2));
    EXPECT_EQ(input.image.extent(), Rect::fromXYWH(0, 0, 3, 2));
    const Bitmap drawn = RenderContext().render(input.image, PixelRect{0, 0, 3, 2}, AlphaMode::straight);
    // Six pixels of four channels, each 255, match the white source.
    EXPECT_EQ(drawn.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 255));

    const ImageInput changed = loadDeferredImageInput((dir / "pic.png").string());
    // The overwrite has to come after the load and before the render. The new picture has the same
    // number of pixels in another shape, and the refusal appears only when the image is drawn.
    test::writeFile(dir / "pic.png", pngOf(2, 3));
    EXPECT_EQ(failure([&] { RenderContext().render(changed.image, PixelRect{0, 0, 3, 2}); }),
              (dir / "pic.png").string() + " changed while the call was using it \u2014 run the call again");
}

TEST(ImageFromAssetData, DecodesOrGivesNothing) {
    ProjectBundleIO::Contents contents;
    contents.assetPayloads["A"] = pngOf(4, 3);
    contents.assetPayloads["B"] = "garbage";
    // Stops the test if nothing was decoded, because the next line dereferences the result.
    ASSERT_TRUE(imageFromAssetData(contents, "A"));
    EXPECT_EQ(imageFromAssetData(contents, "A")->extent(), Rect::fromXYWH(0, 0, 4, 3));
    // Bytes that cannot be decoded and an id with no payload look the same to the caller: both
    // give an empty result, with no error.
    EXPECT_FALSE(imageFromAssetData(contents, "B"));
    EXPECT_FALSE(imageFromAssetData(contents, "C"));
}

TEST(PaletteArguments, LookUpAndRepaintOnlySwappableTemplates) {
    test::TempHome home;
    // A missing, empty or non-text palette means none was asked for and is not an error.
    EXPECT_FALSE(lookupPalette(Json::object()));
    EXPECT_FALSE(lookupPalette(Json{{"palette", ""}}));
    EXPECT_FALSE(lookupPalette(Json{{"palette", 5}}));
    EXPECT_EQ(lookupPalette(Json{{"palette", "MIDNIGHT NAVY"}})->id, "midnight_navy");
    // This has to fail before the palette is saved; the lookup of the same name after saving then
    // proves that the store is read again.
    EXPECT_EQ(failure([] { lookupPalette(Json{{"palette", "Sea Foam"}}); }),
              "Unknown palette \"Sea Foam\". Use list_palettes.");
    // Saved palettes are read afresh on every lookup.
    TemplatePalette mine = *lookupPalette(Json{{"palette", "obsidian"}});
    mine.id = "user_sea";
    mine.name = "Sea Foam";
    UserPaletteStore::shared().savePalette(mine);
    // Found by its display name, ignoring case, although its id is "user_sea".
    EXPECT_EQ(lookupPalette(Json{{"palette", "sea foam"}})->id, "user_sea");

    Layer background;
    background.id = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF";
    background.name = "Background";
    ShapeContent fill;
    fill.fillColor = ColorValue{1, 1, 1, 1};
    background.content = fill;
    Template plain;
    plain.id = "nobody";
    plain.layers = {background};
    // The two templates differ only in their id, so the id alone decides whether a palette may be
    // applied.
    Template swappable = plain;
    swappable.id = "instagram_post";

    EXPECT_EQ(applyPaletteArgument(plain, Json::object()), plain);
    EXPECT_EQ(applyPaletteArgument(plain, Json{{"palette", ""}}), plain);
    EXPECT_EQ(failure([&] { applyPaletteArgument(plain, Json{{"palette", "paper"}}); }),
              "Template nobody is not palette-swappable (see list_templates).");
    // The template is not swappable either, yet the palette error is the one reported, so the
    // palette is looked up first.
    EXPECT_EQ(failure([&] { applyPaletteArgument(plain, Json{{"palette", "nope"}}); }),
              "Unknown palette \"nope\". Use list_palettes.");
    const Template painted = applyPaletteArgument(swappable, Json{{"palette", "paper"}});
    // The white background takes the palette's paper color, about 245, 241 and 232 out of 255.
    EXPECT_EQ(std::get<ShapeContent>(painted.layers[0].content).fillColor, (ColorValue{0.9608f, 0.9451f, 0.9098f, 1}));
}

} // namespace
} // namespace corvane

/*
 * Checks the JSON form and equality of what a layer can hold: images, texts, shapes, paths and
 * brush strokes. Builder functions return a valid record for each kind, and with and without
 * derive variants from it by setting or removing one value. The variants then go to shared helpers
 * that compare the decoded value, the JSON written back, or the path of a failure. Across these
 * types, optional keys may be missing or null, while a required key that is missing is an error
 * naming its full path.
 */
#include "model/DrawingContent.hpp"
#include "model/ImageContent.hpp"
#include "model/PathData.hpp"
#include "model/ShapeContent.hpp"
#include "model/TextContent.hpp"
#include "ModelTestSupport.hpp"

#include <nlohmann/json.hpp>

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds just the two required keys, so the tests can see what reading fills in for the others.
Json neutralImageJson() {
    Json j{{"assetId", "A1"}, {"adjustments", Adjustments{}.encode()}};
    return j;
}

// Spells out all the effect keys, since an effects object that is present must be complete. The
// two radii are not zero in the neutral state: vignetteRadius is 1 and bloomRadius is 10.
Json neutralEffectsJson() {
    return parseJson(R"({"vignette": 0, "vignetteRadius": 1, "grain": 0, "bloom": 0, "bloomRadius": 10,
                         "posterizeLevels": 0, "pixelateScale": 0, "halftoneWidth": 0, "sepia": 0})");
}

// Leaves out verticalAlignment and gradientFill, which are optional. Tests add them when they need
// them.
Json textJson() {
    return parseJson(R"({
        "text": "Hello", "fontFamily": "Nunito", "fontSize": 48, "fontWeight": "semibold", "fontStyle": "normal",
        "color": {"r": 0, "g": 0, "b": 0, "a": 1}, "alignment": "left", "lineSpacing": 1.2, "letterSpacing": 0,
        "effects": {
            "shadow": {"color": {"r": 0, "g": 0, "b": 0, "a": 0}, "offsetX": 0, "offsetY": 0, "blurRadius": 0},
            "stroke": {"color": {"r": 0, "g": 0, "b": 0, "a": 1}, "width": 0}}})");
}

// Contains the required keys without any fill, path or shadow, so it must be written back
// unchanged.
Json shapeJson() {
    return parseJson(R"({"shapeType": "rectangle", "strokeColor": {"r": 0, "g": 0, "b": 0, "a": 1},
                         "strokeWidth": 0, "strokeStyle": "solid", "cornerRadius": 8, "sides": 4})");
}

Json strokeJson() {
    return parseJson(R"({"id": "22222222-3333-4444-8555-666666666666", "points": [{"x": 1, "y": 2, "pressure": 0.5}],
                         "color": {"r": 1, "g": 0, "b": 0, "a": 1}, "brushType": "round", "brushSize": 12,
                         "opacity": 0.8, "hardness": 0.4})");
}

// Works on its own copy, so calls can be nested and the base record stays as it was. A missing key
// is created, and passing nullptr stores a JSON null, which is not the same as removing the key.
Json with(Json j, const char* pointer, Json value) {
    j[Json::json_pointer(pointer)] = std::move(value);
    return j;
}

// The parent must already exist as an object, because the last part of the pointer is erased by
// name. It may lie inside an array, as with /points/0/pressure.
Json without(Json j, const char* pointer) {
    Json::json_pointer ptr(pointer);
    j[ptr.parent_pointer()].erase(ptr.back());
    return j;
}

} // namespace

TEST(ImageContentTest, DefaultsForOlderManifests) {
    Json expected = neutralImageJson();
    expected["effects"] = neutralEffectsJson();
    expected["cornerRadius"] = 0;

    // Runs once with the optional keys missing and once with them set to null; both must give the
    // same defaults.
    for (const Json& stored : {neutralImageJson(), with(with(neutralImageJson(), "/effects", nullptr), "/cornerRadius", nullptr)}) {
        // Effects and corner radius are written out even though the input had none, so the output
        // is fuller than the input. Crop and shadow have no default value and remain absent.
        ImageContent c = expectRoundTrip<ImageContent>(stored, expected);
        EXPECT_FALSE(c.crop);
        EXPECT_FALSE(c.shadow);
        EXPECT_TRUE(c.effects == ImageEffects{});
        EXPECT_EQ(c.cornerRadius, 0.0);
    }
    ImageContent fresh;
    fresh.assetId = "A1";
    // The defaults used by the reader and those of a newly made ImageContent must agree. Changing
    // one without the other breaks this comparison.
    EXPECT_TRUE(ImageContent::decode(RecordReader(neutralImageJson())) == fresh);
}

TEST(ImageContentTest, FullPayloadAndEquality) {
    Json full = neutralImageJson();
    full["crop"] = parseJson(R"({"x": 100, "y": 850, "width": 200, "height": 100})");
    // Just one effect differs from neutral, which is enough to make the effects unequal to the
    // default below.
    full["effects"] = with(neutralEffectsJson(), "/vignetteRadius", 1.2);
    full["cornerRadius"] = 0.5;
    full["shadow"] = parseJson(R"({"radius": 4, "opacity": 1, "offsetX": 0, "offsetY": 2})");
    ImageContent c = expectStable<ImageContent>(full);
    EXPECT_FALSE(c.effects == ImageEffects{});

    // Each copy differs from the original in one field, so a field left out of the comparison
    // would show up.
    ImageContent square = c;
    square.cornerRadius = 0;
    EXPECT_FALSE(square == c);
    ImageContent uncropped = c;
    uncropped.crop.reset();
    EXPECT_FALSE(uncropped == c);
}

// Effects may be missing as a whole, but once present they need each of their keys, hence the
// failure at effects.sepia. A crop without its height fails in the same way, and a number given as
// a string is not converted.
TEST(ImageContentTest, ReadingFailures) {
    struct {
        Json json;
        const char* path;
    } cases[] = {
        {without(neutralImageJson(), "/assetId"), "assetId"},
        {without(neutralImageJson(), "/adjustments"), "adjustments"},
        {with(neutralImageJson(), "/effects", without(neutralEffectsJson(), "/sepia")), "effects.sepia"},
        {with(neutralImageJson(), "/crop", parseJson(R"({"x": 0, "y": 0, "width": 10})")), "crop.height"},
        {with(neutralImageJson(), "/cornerRadius", "4"), "cornerRadius"},
    };
    for (const auto& c : cases) expectReadFailure<ImageContent>(c.json, c.path);
}

TEST(TextContentTest, RoundTripsAndOptionalKeys) {
    TextContent plain = expectStable<TextContent>(textJson());
    EXPECT_FALSE(plain.verticalAlignment);
    EXPECT_FALSE(plain.effects.gradientFill);

    // Null is read as absent, and the key is gone after writing.
    expectRoundTrip<TextContent>(with(textJson(), "/verticalAlignment", nullptr), textJson());
    TextContent top = expectStable<TextContent>(with(textJson(), "/verticalAlignment", "top"));
    EXPECT_FALSE(top == plain);  // absent and top draw alike but differ

    Json rich = with(with(textJson(), "/alignment", "justified"), "/verticalAlignment", "bottom");
    // A gradient without stops still counts as present and must not be dropped.
    rich["effects"]["gradientFill"] = parseJson(R"({"type": "radial", "stops": [], "angle": 0})");
    TextContent r = expectStable<TextContent>(rich);
    EXPECT_EQ(r.alignment, TextAlignment::justified);
    EXPECT_TRUE(r.effects.gradientFill);

    // Pins the stored names in their order; a new weight has to be added here as well.
    EXPECT_EQ(enumCaseNames<FontWeight>(), (std::vector<std::string>{"ultraLight", "thin", "light", "regular", "medium",
                                                                     "semibold", "bold", "heavy", "black"}));
    // Names are matched by exact case, and this one has a capital B.
    EXPECT_EQ(enumFromName<FontWeight>("semiBold"), std::nullopt);
}

TEST(TextContentTest, TextsCompareByCanonicalEquivalence) {
    // The first text stores é as one code point, the second as e followed by a combining accent.
    // Their bytes differ, so a plain string comparison would call them unequal.
    TextContent composed = TextContent::decode(RecordReader(with(textJson(), "/text", "Caf\xC3\xA9")));
    TextContent decomposed = TextContent::decode(RecordReader(with(textJson(), "/text", "Cafe\xCC\x81")));
    EXPECT_TRUE(composed == decomposed);
    // With a different font the values must differ again, which shows that the looser rule for the
    // text does not hide other fields.
    decomposed.fontFamily = "Archivo";
    EXPECT_FALSE(composed == decomposed);
}

TEST(TextContentTest, ReadingFailures) {
    struct {
        Json json;
        // For nested objects the path runs from the text record down to the key, as in
        // effects.shadow.blurRadius.
        const char* path;
    } cases[] = {
        {with(textJson(), "/fontWeight", "semiBold"), "fontWeight"},
        {with(textJson(), "/alignment", "centre"), "alignment"},
        {with(textJson(), "/fontStyle", "oblique"), "fontStyle"},
        {with(textJson(), "/verticalAlignment", "center"), "verticalAlignment"},
        {with(textJson(), "/fontSize", "48"), "fontSize"},
        {without(textJson(), "/effects/stroke"), "effects.stroke"},
        {without(textJson(), "/effects/shadow/blurRadius"), "effects.shadow.blurRadius"},
        {without(textJson(), "/letterSpacing"), "letterSpacing"},
    };
    for (const auto& c : cases) expectReadFailure<TextContent>(c.json, c.path);
}

// Each element is an object with one known key that names the kind of step, and the value under it
// holds the coordinates. closeSubpath has none but still needs an object.
TEST(PathDataTest, ElementsRoundTrip) {
    PathData p = expectStable<PathData>(parseJson(R"({"elements": [
        {"moveTo": {"x": 1, "y": 2}},
        {"lineTo": {"x": 3.5, "y": -4}},
        {"quadCurveTo": {"cpx": 5, "cpy": 6, "x": 7, "y": 8}},
        {"curveTo": {"cp1x": 9, "cp1y": 10, "cp2x": 11, "cp2y": 12, "x": 13, "y": 14}},
        {"closeSubpath": {}}]})"));
    ASSERT_EQ(p.elements.size(), 5u);
    // The braces fill the members in order: control point 5, 6 and then end point 7, 8.
    EXPECT_TRUE(p.elements[2] == PathData::PathElement(PathData::QuadCurveTo{5, 6, 7, 8}));
    EXPECT_TRUE(expectStable<PathData>(parseJson(R"({"elements": []})")).elements.empty());

    // Keys that name no case are ignored, also inside the payload.
    expectRoundTrip<PathData>(parseJson(R"({"elements": [{"moveTo": {"x": 1, "y": 2, "z": 3}, "label": "start"},
                                                        {"closeSubpath": {"x": 1}}]})"),
                              parseJson(R"({"elements": [{"moveTo": {"x": 1, "y": 2}}, {"closeSubpath": {}}]})"));

    PathData other = p;
    // Order is part of a path's meaning, so the same elements in another order must compare
    // unequal.
    std::swap(other.elements[0], other.elements[1]);
    EXPECT_FALSE(other == p);
}

TEST(PathDataTest, ReadingFailures) {
    struct {
        const char* json;
        const char* path;
        // nullptr means that just the path is checked. The text about the number of keys covers
        // both too many and too few known keys; an unknown key such as label does not count, so an
        // element with nothing else has none.
        const char* problem;
    } cases[] = {
        {R"({"elements": [{"moveTo": {"x": 1, "y": 2}, "lineTo": {"x": 3, "y": 4}}]})", "elements[0]",
         "Invalid number of keys found, expected one."},
        {R"({"elements": [{}]})", "elements[0]", "Invalid number of keys found, expected one."},
        {R"({"elements": [{"label": "start"}]})", "elements[0]", "Invalid number of keys found, expected one."},
        {R"({"elements": [{"moveTo": {"x": 1}}]})", "elements[0].moveTo.y", nullptr},
        {R"({"elements": [{"lineTo": [1, 2]}]})", "elements[0].lineTo", nullptr},
        {R"({"elements": [{"curveTo": {"cp1x": 0, "cp1y": 0, "cp2x": 0, "cp2y": "0", "x": 0, "y": 0}}]})",
         "elements[0].curveTo.cp2y", nullptr},
        {R"({})", "elements", nullptr},
    };
    for (const auto& c : cases) {
        expectReadFailure<PathData>(parseJson(c.json), c.path);
        if (c.problem) {
            try {
                // Decodes a second time to get at the problem text, because the helper above is
                // given the path alone. The comparison runs when a RecordError is thrown.
                PathData::decode(RecordReader(parseJson(c.json)));
            } catch (const RecordError& e) {
                EXPECT_EQ(e.problem(), c.problem);
            }
        }
    }
}

TEST(ShapeContentTest, OptionalFieldsAreKeptIndependently) {
    ShapeContent bare = expectStable<ShapeContent>(shapeJson());
    EXPECT_FALSE(bare.fillColor || bare.fillGradient || bare.customPath || bare.svgPathData || bare.shadow);
    // An unknown key such as rotation is ignored on reading and not written back, so the output
    // equals the bare record.
    expectRoundTrip<ShapeContent>(with(with(shapeJson(), "/fillColor", nullptr), "/rotation", 45), shapeJson());

    // Sets colour and gradient together, and a custom path on a rectangle. Reading must keep them
    // all, even where they seem to exclude each other.
    Json everything = shapeJson();
    everything["fillColor"] = parseJson(R"({"r": 1, "g": 0, "b": 0, "a": 1})");
    everything["fillGradient"] = parseJson(R"({"type": "linear", "stops": [], "angle": 90})");
    everything["customPath"] = parseJson(R"({"elements": [{"moveTo": {"x": 0, "y": 0}}]})");
    everything["svgPathData"] = "M0 0 L100 100";
    everything["shadow"] = parseJson(R"({"radius": 2, "opacity": 0.3, "offsetX": 1, "offsetY": 1})");
    ShapeContent full = expectStable<ShapeContent>(everything);
    EXPECT_EQ(full.shapeType, ShapeType::rectangle);
    EXPECT_TRUE(full.customPath && full.svgPathData && full.fillColor && full.fillGradient);

    ShapeContent moreSides = bare;
    // sides belongs to equality even for a rectangle.
    moreSides.sides = 5;
    EXPECT_FALSE(moreSides == bare);
    ShapeContent noSvg = full;
    noSvg.svgPathData.reset();
    EXPECT_FALSE(noSvg == full);

    EXPECT_EQ(enumCaseNames<ShapeType>(),
              (std::vector<std::string>{"rectangle", "ellipse", "line", "polygon", "star", "arrow", "custom"}));
    EXPECT_EQ(enumCaseNames<StrokeStyle>(), (std::vector<std::string>{"solid", "dashed", "dotted"}));
}

TEST(ShapeContentTest, ReadingFailures) {
    struct {
        Json json;
        // sides must be a whole number, so 4.5 is refused and not rounded. For a broken customPath
        // the error leads down to the coordinate, through the index of the element.
        const char* path;
    } cases[] = {
        {with(shapeJson(), "/shapeType", "Rectangle"), "shapeType"},
        {with(shapeJson(), "/shapeType", "hexagon"), "shapeType"},
        {without(shapeJson(), "/strokeStyle"), "strokeStyle"},
        {with(shapeJson(), "/sides", 4.5), "sides"},
        {without(shapeJson(), "/strokeColor"), "strokeColor"},
        {with(shapeJson(), "/customPath", parseJson(R"({"elements": [{"lineTo": {"x": 1}}]})")),
         "customPath.elements[0].lineTo.y"},
        {with(shapeJson(), "/svgPathData", 3), "svgPathData"},
    };
    for (const auto& c : cases) expectReadFailure<ShapeContent>(c.json, c.path);
}

TEST(DrawingContentTest, RoundTripsAndOrder) {
    Json second = with(with(strokeJson(), "/id", "33333333-3333-4444-8555-666666666666"), "/points", Json::array());
    second["brushType"] = "eraser";
    // The inner braces become a JSON array because their elements are objects; the outer pair,
    // which starts with a string, becomes a key and its value.
    Json drawing{{"strokes", {strokeJson(), second}}};
    DrawingContent d = expectStable<DrawingContent>(drawing);
    ASSERT_EQ(d.strokes.size(), 2u);
    // A stroke without points is kept and not dropped from the list.
    EXPECT_TRUE(d.strokes[1].points.empty());
    EXPECT_TRUE(expectStable<DrawingContent>(parseJson(R"({"strokes": []})")).strokes.empty());

    DrawingContent swapped = d;
    // Strokes compare in sequence, so swapping two different ones makes another drawing.
    std::swap(swapped.strokes[0], swapped.strokes[1]);
    EXPECT_FALSE(swapped == d);

    // Ids are kept in upper case whatever case they were read in.
    Json lower = with(strokeJson(), "/id", "abcdef12-3333-4444-8555-66666666abcd");
    // The letters come back in upper case, so input and expected output differ. Code that looks up
    // a stroke by id has to use the upper-case form.
    BrushStroke s = expectRoundTrip<BrushStroke>(lower, with(strokeJson(), "/id", "ABCDEF12-3333-4444-8555-66666666ABCD"));
    EXPECT_EQ(s.id, "ABCDEF12-3333-4444-8555-66666666ABCD");
}

TEST(DrawingContentTest, ReadingFailures) {
    struct {
        Json json;
        // Paths start at the stroke here, since a single BrushStroke is read. An id must have the
        // form of a UUID, and null is no substitute for a required number.
        const char* path;
    } cases[] = {
        {without(strokeJson(), "/points/0/pressure"), "points[0].pressure"},
        {without(strokeJson(), "/hardness"), "hardness"},
        {with(strokeJson(), "/brushType", "Pencil"), "brushType"},
        {with(strokeJson(), "/id", "not-a-uuid"), "id"},
        {with(strokeJson(), "/opacity", nullptr), "opacity"},
    };
    for (const auto& c : cases) expectReadFailure<BrushStroke>(c.json, c.path);
    // Read as part of a drawing, the same kind of error gets the stroke's index in front. The
    // first stroke is valid, so the index must be 1.
    expectReadFailure<DrawingContent>(Json{{"strokes", {strokeJson(), with(strokeJson(), "/brushSize", true)}}},
                                      "strokes[1].brushSize");
}

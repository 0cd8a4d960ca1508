/*
 * Checks how a template is read from JSON, written back and compared. The cases start from one
 * valid record with only the required keys and change a single key at a time, so a failure points
 * at that key. Successful reads go through decode and encode; failing ones must name the path of
 * the offending value.
 */
#include "templates/Template.hpp"
#include "TestSupport.hpp"
#include "model/ModelTestSupport.hpp"

#include <nlohmann/json.hpp>

using namespace corvane;
using namespace corvane::test;

namespace {

// A complete layer record, kept as text so that it can be parsed afresh and placed in a layers
// array.
const char* kLayer = R"({"id": "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF", "name": "Title", "visible": true,
    "locked": false, "opacity": 1, "blendMode": "normal",
    "transform": {"x": 0, "y": 0, "width": 100, "height": 50, "rotation": 0, "flipH": false, "flipV": false},
    "content": {"type": "shape", "data": {"shapeType": "rectangle", "strokeColor": {"r": 0, "g": 0, "b": 0, "a": 1},
        "strokeWidth": 0, "strokeStyle": "solid", "cornerRadius": 0, "sides": 0}}})";

Json fiveKeys() {
    Json j = parseJson(R"({"id": "promo", "name": "Promo", "category": "socialMedia",
        "canvas": {"width": 1080, "height": 1080, "dpi": 72, "colorProfile": "sRGB",
                   "backgroundColor": {"r": 1, "g": 1, "b": 1, "a": 1}},
        "layers": []})");
    return j;
}

// Takes the record by value, so the base a test passes in stays unchanged and can be reused. An
// existing key is overwritten, and passing nullptr stores a JSON null, which is not the same as
// leaving the key out.
Json withKey(Json j, const char* key, Json value) {
    j[key] = std::move(value);
    return j;
}

Template read(const Json& j) { return Template::decode(RecordReader(j)); }

} // namespace

TEST(TemplateTest, JsonReadsWritesAndCompares) {
    const Json base = fiveKeys();
    const Json withLayer = withKey(base, "layers", Json::array({parseJson(kLayer)}));

    // The five required keys round-trip to exactly those five keys; empty layers are valid.
    Template minimal = expectStable<Template>(base);
    EXPECT_EQ(minimal.category, TemplateCategory::socialMedia);
    EXPECT_TRUE(minimal.layers.empty());
    // Each optional member must be absent, not merely empty: a present but empty value would be
    // written back as a sixth key.
    EXPECT_FALSE(minimal.thumbnailName || minimal.assets || minimal.folder || minimal.familyId ||
                 minimal.familyRole || minimal.familyOrder);
    EXPECT_EQ(minimal.encode().size(), 5u);

    // Optional keys set are written back; null reads as a missing key.
    Json full = withKey(withKey(withKey(withKey(withKey(withKey(withLayer, "thumbnailName", "t.png"), "assets",
                                                        Json::array()),
                                                "folder", "Ads"),
                                        "familyId", "weekly"),
                                "familyRole", "cover"),
                        "familyOrder", 2);
    Template all = expectStable<Template>(full);
    EXPECT_EQ(all.familyOrder, 2);
    EXPECT_TRUE(all.assets && all.assets->empty());
    EXPECT_TRUE(read(withKey(base, "familyOrder", nullptr)) == minimal);
    // Equality alone would not show whether the null is written out again, so the encoded record
    // is checked as well.
    EXPECT_FALSE(read(withKey(base, "familyOrder", nullptr)).encode().contains("familyOrder"));
    EXPECT_TRUE(read(withKey(base, "folder", nullptr)) == minimal);

    // An unknown key is dropped on reading and not written back.
    expectRoundTrip<Template>(withKey(base, "colour", "red"), base);
    // A whole-valued float is an integer; 3.0 reads as 3.
    EXPECT_EQ(read(withKey(base, "familyOrder", 3.0)).familyOrder, 3);

    // Absent and empty asset lists differ; so do templates differing in one layer id.
    EXPECT_FALSE(read(withKey(base, "assets", Json::array())) == minimal);
    Json otherId = withLayer;
    otherId["layers"][0]["id"] = "B1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF";
    // Two separate reads of one record must be equal; without this, the inequality below could
    // pass simply because reading gives a layer a new id.
    EXPECT_TRUE(read(withLayer) == read(withLayer));
    EXPECT_FALSE(read(otherId) == read(withLayer));
    EXPECT_FALSE(read(withKey(base, "familyRole", "cover")) == minimal);
}

TEST(TemplateTest, ReadingFailsNamingTheKey) {
    const Json base = fiveKeys();
    // withKey can only set a key, so the missing one is made by erasing it from a copy.
    Json noLayers = base;
    noLayers.erase("layers");
    struct {
        Json stored;
        // The expected path of the failure. Nested values use dots and indexes, so an empty asset
        // object is reported as assets[0].id and an empty canvas by its width. Null is tolerated
        // for optional keys but fails for a required one such as name. Order 1.5 is refused
        // although 3.0 is accepted, and the string "1" is not converted to a number.
        const char* path;
    } cases[] = {
        {withKey(base, "category", "SocialMedia"), "category"},
        {withKey(base, "category", ""), "category"},
        {withKey(base, "familyOrder", 1.5), "familyOrder"},
        {withKey(base, "familyOrder", "1"), "familyOrder"},
        {withKey(base, "id", 7), "id"},
        {withKey(base, "name", nullptr), "name"},
        {noLayers, "layers"},
        {withKey(base, "thumbnailName", false), "thumbnailName"},
        {withKey(base, "canvas", Json::object()), "canvas.width"},
        {withKey(base, "assets", Json::array({Json::object()})), "assets[0].id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        expectReadFailure<Template>(c.stored, c.path);
    }
}

TEST(TemplateTest, CategoriesParseExactlyInDeclarationOrder) {
    // The list is compared in order, so inserting or moving a category shows up here.
    EXPECT_EQ(enumCaseNames<TemplateCategory>(),
              (std::vector<std::string>{"socialMedia", "marketing", "presentation", "screenshot", "blank"}));
    EXPECT_EQ(enumFromName<TemplateCategory>("screenshot"), TemplateCategory::screenshot);
    // A name that differs only in case gives an empty result; there is no fallback category.
    EXPECT_FALSE(enumFromName<TemplateCategory>("Blank"));
}

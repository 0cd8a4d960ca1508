/*
 * Checks the built-in template lists against values written out by hand here, so that a changed
 * table or loader default shows up as a named failure. The expected rows in listCases drive two of
 * the tests: one compares ids, names, sizes and layer counts in order, the other walks every layer
 * against shared defaults. The remaining tests probe single design values, the geometry of the
 * phone mock-up, the weekly palette roles and the error text for malformed tables. Lookups go by
 * template id and layer name and throw when nothing matches, which GoogleTest reports as a failure
 * of the running test.
 */
#include "base/Uuid.hpp"
#include "templates/builtin/BuiltinTemplateData.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Searches top-level layers only and returns the first match, so a repeated name hides the later
// layer. The result refers into the template, which must outlive it; callers that want to edit the
// layer take a copy.
const Layer& layerNamed(const Template& t, const std::string& name) {
    for (const auto& l : t.layers)
        if (l.name == name) return l;
    throw std::runtime_error(t.id + " has no layer " + name);
}

// Returns a reference into the list, which stays usable because the callers pass the library's
// long-lived lists rather than temporaries.
const Template& templateWithId(const std::vector<Template>& list, const std::string& id) {
    for (const auto& t : list)
        if (t.id == id) return t;
    throw std::runtime_error("no template " + id);
}

std::vector<std::string> layerNames(const Template& t) {
    std::vector<std::string> out;
    for (const auto& l : t.layers) out.push_back(l.name);
    return out;
}

// These three accessors double as kind checks: std::get throws std::bad_variant_access when the
// layer holds another kind of content, so a probe on the wrong layer fails instead of reading
// nonsense.
const TextContent& text(const Layer& l) { return std::get<TextContent>(l.content); }
const ShapeContent& shape(const Layer& l) { return std::get<ShapeContent>(l.content); }
const ImageContent& image(const Layer& l) { return std::get<ImageContent>(l.content); }

// Expected headline facts of one template. It is filled by position in listCases, so the field
// order here must match the order of values in those rows.
struct Row {
    std::string id;
    std::string name;
    TemplateCategory category;
    std::int64_t width, height;
    // Number of top-level layers, the background included.
    std::size_t layers;
};

struct ListCase {
    const char* list;
    // Holds the accessor itself, not its result, so a list is first read inside the test that
    // calls it and an exception from building it is reported there.
    std::function<const std::vector<Template>&()> get;
    std::vector<Row> rows;
};

// Row order is part of the expectation: row i is compared with element i of the list. A template
// added, removed or moved in the library needs the same change here, and a new list needs an entry
// of its own, or neither table-driven test will visit it.
std::vector<ListCase> listCases() {
    using C = TemplateCategory;
    return {
        {"presentation",
         TemplateLibrary::presentationTemplates,
         {{"presentation_title", "Title Slide", C::presentation, 1920, 1080, 4},
          {"presentation_section", "Section Divider", C::presentation, 1920, 1080, 4}}},
        {"social",
         TemplateLibrary::socialTemplates,
         {{"instagram_post", "Quote — Attributed", C::socialMedia, 1080, 1080, 7},
          {"instagram_story", "Drop — Story", C::socialMedia, 1080, 1920, 7},
          {"instagram_minimal", "Product — Editorial", C::socialMedia, 1080, 1350, 6},
          {"facebook_post", "Announcement — Split", C::socialMedia, 1200, 630, 6},
          {"twitter_post", "Quote — Dark", C::socialMedia, 1200, 675, 6},
          {"youtube_thumbnail", "Thumbnail — Bold", C::socialMedia, 1280, 720, 6},
          {"linkedin_banner", "Banner — Profile", C::socialMedia, 1584, 396, 4}}},
        {"marketing",
         TemplateLibrary::marketingTemplates,
         {{"sale_banner", "Flash Sale", C::marketing, 1920, 1080, 5},
          {"event_poster", "Event Poster", C::marketing, 1080, 1350, 5},
          {"product_launch", "Product Launch", C::marketing, 1920, 1080, 6},
          {"webinar_promo", "Webinar Promo", C::marketing, 1200, 627, 6}}},
        {"spotlight",
         TemplateLibrary::spotlightTemplates,
         {{"product_spotlight", "Product Spotlight", C::marketing, 1080, 1080, 5},
          {"photo_story", "Photo Story", C::socialMedia, 1080, 1920, 6},
          {"split_hero", "Split Hero", C::marketing, 1200, 627, 5},
          {"quote_avatar", "Quote + Avatar", C::socialMedia, 1080, 1080, 5}}},
        {"weekly",
         TemplateLibrary::weeklyCarousel,
         {{"vq_weekly_cover", "VQ Weekly — Cover", C::socialMedia, 1080, 1350, 6},
          {"vq_weekly_content", "VQ Weekly — Topic", C::socialMedia, 1080, 1350, 6},
          {"vq_weekly_cta", "VQ Weekly — CTA", C::socialMedia, 1080, 1350, 5}}},
        {"store",
         TemplateLibrary::storeScreenshots,
         {{"appstore_hero_67", "App Store — Hero", C::screenshot, 1290, 2796, 10},
          {"appstore_feature_67", "App Store — Feature", C::screenshot, 1290, 2796, 9},
          {"screenshot_showcase_x", "Screenshot — X Post", C::screenshot, 1200, 675, 8},
          {"screenshot_spotlight_portrait", "Screenshot — Spotlight", C::screenshot, 1080, 1350, 5},
          {"screenshot_square", "Screenshot — Square", C::screenshot, 1080, 1080, 7},
          {"screenshot_story", "Screenshot — Story", C::screenshot, 1080, 1920, 8}}},
    };
}

TEST(HandBuiltTemplates, ListsHoldTheirTemplatesInOrder) {
    for (const auto& c : listCases()) {
        const auto& list = c.get();
        // Fatal on purpose: the loop below indexes both sequences with the same i, so unequal
        // lengths would read past the end of the shorter one. It ends the whole test, so later
        // lists are not checked in that run.
        ASSERT_EQ(list.size(), c.rows.size()) << c.list;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& t = list[i];
            const auto& want = c.rows[i];
            SCOPED_TRACE(want.id);
            EXPECT_EQ(t.id, want.id);
            EXPECT_EQ(t.name, want.name);
            EXPECT_EQ(t.category, want.category);
            EXPECT_EQ(t.canvas.width, want.width);
            EXPECT_EQ(t.canvas.height, want.height);
            EXPECT_EQ(t.layers.size(), want.layers);
            // Guards the front() call on the next line, which is undefined on an empty vector.
            ASSERT_FALSE(t.layers.empty());
            EXPECT_EQ(t.layers.front().name, "Background");
        }
    }
    // Lazy lists are built once: the same layer ids on every read.
    EXPECT_EQ(&TemplateLibrary::socialTemplates(), &TemplateLibrary::socialTemplates());
    // A direct build gives its layers fresh ids, which is why the cached list matters: code that
    // remembers a layer id would lose its layer if each read built the list again.
    EXPECT_NE(TemplateLibrary::buildSocialTemplates()[0].layers[0].id,
              TemplateLibrary::socialTemplates()[0].layers[0].id);
}

// Spot checks on values that are easily lost on the way from table to template: letter spacing,
// line spacing, gradients, alphas, slot roles and family data. Floats are compared exactly, so a
// table value has to round to the same float as the literal here.
TEST(HandBuiltTemplates, ProbesKeepTheDesignsValues) {
    const auto& post = templateWithId(TemplateLibrary::socialTemplates(), "instagram_post");
    EXPECT_EQ(shape(layerNamed(post, "Background")).fillColor, (ColorValue{0.99f, 0.95f, 0.87f, 1}));
    EXPECT_EQ(text(layerNamed(post, "Eyebrow")).letterSpacing, 7.0f);
    const auto& quote = text(layerNamed(post, "Quote"));
    EXPECT_EQ(quote.text, "“Make something\npeople remember.”");
    EXPECT_EQ(quote.fontFamily, "Georgia");
    EXPECT_EQ(quote.fontSize, 92.0f);
    EXPECT_EQ(quote.fontWeight, FontWeight::bold);
    EXPECT_EQ(quote.lineSpacing, 1.15f);
    EXPECT_EQ(text(layerNamed(post, "Handle")).text, "Design Lead · @mara.makes");

    const auto& sale = templateWithId(TemplateLibrary::marketingTemplates(), "sale_banner");
    EXPECT_EQ(text(layerNamed(sale, "Amount")).letterSpacing, -4.0f);
    const auto& saleBackground = shape(layerNamed(sale, "Background"));
    // Solid colour and gradient exclude each other: a gradient background must leave fillColor
    // unset. The fatal check that follows protects the dereferences after it.
    EXPECT_FALSE(saleBackground.fillColor);
    ASSERT_TRUE(saleBackground.fillGradient);
    EXPECT_EQ(saleBackground.fillGradient->angle, 135.0f);
    EXPECT_EQ(saleBackground.fillGradient->stops[1].color, (ColorValue{0.96f, 0.30f, 0.35f, 1}));

    const auto& story = templateWithId(TemplateLibrary::spotlightTemplates(), "photo_story");
    EXPECT_EQ(layerNames(story), (std::vector<std::string>{"Background", "Photo", "Scrim", "Headline", "CTA Pill", "CTA"}));
    const auto& scrim = shape(layerNamed(story, "Scrim"));
    EXPECT_FALSE(scrim.fillColor);
    ASSERT_TRUE(scrim.fillGradient);
    // Both stops share the same red, green and blue and differ only in alpha, 0 at position 0 and
    // 1 at position 1, so the scrim fades in without a shift in hue.
    const ColorValue navy{0.05f, 0.06f, 0.16f, 1};
    EXPECT_EQ(*scrim.fillGradient,
              linearGradient({GradientStop{{navy.r, navy.g, navy.b, 0}, 0}, GradientStop{navy, 1}}, 90));

    const auto& avatarCard = templateWithId(TemplateLibrary::spotlightTemplates(), "quote_avatar");
    const auto& avatar = layerNamed(avatarCard, "Avatar");
    EXPECT_EQ(avatar.slotRole, TemplateSlotRole::image);
    EXPECT_EQ(image(avatar).cornerRadius, 80.0);

    const auto& thumb = templateWithId(TemplateLibrary::socialTemplates(), "youtube_thumbnail");
    // Read by index instead of by name, to pin the photo directly after the background. Its frame
    // equals the 1280 by 720 canvas, so it fills the whole thumbnail.
    EXPECT_EQ(thumb.layers[1].name, "Shot");
    EXPECT_EQ(thumb.layers[1].transform, (LayerTransform{0, 0, 1280, 720, 0, false, false}));
    EXPECT_EQ(shape(layerNamed(thumb, "Scrim")).fillColor, (ColorValue{0.05f, 0.05f, 0.07f, 0.72f}));

    const auto& content = templateWithId(TemplateLibrary::weeklyCarousel(), "vq_weekly_content");
    // The number shares the exact frame of its badge, so it depends on middle alignment to sit at
    // the badge's centre. Moving one of the two layers means moving the other.
    EXPECT_EQ(text(layerNamed(content, "Number")).verticalAlignment, TextVerticalAlignment::middle);
    EXPECT_EQ(layerNamed(content, "Number").transform, layerNamed(content, "Number Badge").transform);
    const auto& cta = templateWithId(TemplateLibrary::weeklyCarousel(), "vq_weekly_cta");
    EXPECT_EQ(cta.canvas.backgroundColor, (ColorValue{0.0784f, 0.7765f, 0.5569f, 1}));
    EXPECT_EQ(content.canvas.backgroundColor, (ColorValue{0.8745f, 0.9686f, 0.9412f, 1}));
    EXPECT_EQ(cta.familyId, "vq_weekly");
    EXPECT_EQ(cta.familyRole, "cta");
    EXPECT_EQ(cta.familyOrder, 3);
    // One builder for every "URL" layer: only the colour differs between members.
    Layer url = layerNamed(cta, "URL");
    EXPECT_EQ(text(url).color, (ColorValue{1, 1, 1, 1}));
    Layer expected = TemplateLibrary::weeklyCarouselURLLayer({1, 1, 1, 1});
    // Each built layer has its own id, so the id is copied over first; the comparison then rests
    // on every other property, frame and font included.
    expected.id = url.id;
    EXPECT_EQ(url, expected);
    EXPECT_EQ(text(url).text, "tydzien.example");
    EXPECT_EQ(text(url).fontFamily, "Nunito");
}

// Allows 1e-6 because the mock-up's frames come out of floating-point arithmetic. The checks are
// non-fatal, so one run reports all four numbers of a wrong frame.
void expectFrame(const Layer& l, double x, double y, double w, double h) {
    SCOPED_TRACE(l.name);
    EXPECT_NEAR(l.transform.x, x, 1e-6);
    EXPECT_NEAR(l.transform.y, y, 1e-6);
    EXPECT_NEAR(l.transform.width, w, 1e-6);
    EXPECT_NEAR(l.transform.height, h, 1e-6);
}

// Pins the proportions with a 720 by 1560 body at (285, 1060). The bezel sits 11.52 inside the
// panel on each side (296.52 - 285) and the screenshot 30.24 inside (315.24 - 285), which gives
// widths of 720 - 23.04 = 696.96 and 720 - 60.48 = 659.52.
TEST(HandBuiltTemplates, PhoneMockUpFollowsTheBodyFrame) {
    auto phone = phoneMockupLayers(285, 1060, 720, 1560);
    ASSERT_EQ(phone.size(), 5u);
    std::vector<std::string> names;
    for (const auto& l : phone) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Panel", "Device Bezel", "Screenshot", "Dynamic Island", "Camera"}));
    expectFrame(phone[0], 285, 1060, 720, 1560);
    EXPECT_FLOAT_EQ(shape(phone[0]).cornerRadius, 112.68f);
    expectFrame(phone[1], 296.52, 1071.52, 696.96, 1536.96);
    // Corner radii shrink by the inset so that the curves stay concentric: 112.68 - 11.52 = 101.16
    // here, and 112.68 - 30.24 = 82.44 for the screenshot.
    EXPECT_FLOAT_EQ(shape(phone[1]).cornerRadius, 101.16f);
    expectFrame(phone[2], 315.24, 1090.24, 659.52, 1499.52);
    EXPECT_NEAR(image(phone[2]).cornerRadius, 82.44, 1e-6);
    EXPECT_EQ(phone[2].slotRole, TemplateSlotRole::image);
    // The island is centred on the body: 549.3696 + 191.2608 / 2 = 645 = 285 + 720 / 2. Its radius
    // is half its height, 54.74016 / 2 = 27.37008, which makes it a pill.
    expectFrame(phone[3], 549.3696, 1106.06848, 191.2608, 54.74016);
    EXPECT_FLOAT_EQ(shape(phone[3]).cornerRadius, 27.37008f);
    // The camera is centred vertically in the island, both centres lying at y = 1133.43856, and
    // stops one camera width short of the island's right edge: 740.6304 - 712.1655168 =
    // 28.4648832.
    expectFrame(phone[4], 683.7006336, 1119.2061184, 28.4648832, 28.4648832);
    EXPECT_EQ(shape(phone[4]).shapeType, ShapeType::ellipse);
    EXPECT_EQ(shape(phone[0]).fillColor, (ColorValue{0.63f, 0.63f, 0.65f, 1}));

    // The hero and feature screens carry the same mock-up, 890 pixels apart.
    const auto& hero = templateWithId(TemplateLibrary::storeScreenshots(), "appstore_hero_67");
    const auto& feature = templateWithId(TemplateLibrary::storeScreenshots(), "appstore_feature_67");
    for (std::size_t i = 0; i < phone.size(); ++i) {
        // Copies, because the id and y of the second layer are overwritten below before the two
        // are compared.
        Layer a = layerNamed(hero, phone[i].name);
        Layer b = layerNamed(feature, phone[i].name);
        expectFrame(a, phone[i].transform.x, phone[i].transform.y, phone[i].transform.width,
                    phone[i].transform.height);
        EXPECT_NEAR(a.transform.y - b.transform.y, 890, 1e-9) << a.name;
        b.id = a.id;
        // Takes over y instead of adding 890, so rounding cannot upset the exact comparison. With
        // id and y levelled, the two layers must agree in everything else.
        b.transform.y = a.transform.y;
        EXPECT_EQ(a, b) << a.name;
    }
}

// Every layer of the six lists against the built-in conventions; catches a
// default the loader drops or a row that sets more than it should.
TEST(HandBuiltTemplates, EveryLayerFollowsTheConventions) {
    const ColorValue clear{0, 0, 0, 0};
    for (const auto& c : listCases()) {
        for (const auto& t : c.get()) {
            EXPECT_EQ(t.canvas.dpi, 72) << t.id;
            EXPECT_EQ(t.canvas.colorProfile, ColorProfileType::sRGB) << t.id;
            // rfind with position 0 tests for a prefix. The weekly templates are left out because
            // they have coloured canvases, checked in the probes test.
            if (t.id.rfind("vq_weekly", 0) != 0) {
                EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1})) << t.id;
            }
            EXPECT_FALSE(t.thumbnailName || t.assets || t.folder) << t.id;
            // Wrapping the literal in std::string compares characters; two const char pointers
            // would compare addresses.
            EXPECT_EQ(t.familyId.has_value(), c.list == std::string("weekly")) << t.id;
            for (const auto& l : t.layers) {
                SCOPED_TRACE(t.id + " / " + l.name);
                EXPECT_TRUE(parseUuid(l.id));
                EXPECT_TRUE(l.visible);
                EXPECT_FALSE(l.locked);
                EXPECT_EQ(l.opacity, 1.0f);
                EXPECT_EQ(l.blendMode, BlendMode::normal);
                EXPECT_EQ(l.transform.rotation, 0);
                EXPECT_FALSE(l.transform.flipH || l.transform.flipV);
                EXPECT_FALSE(l.mask);
                EXPECT_FALSE(l.paletteRole);
                if (const auto* tx = std::get_if<TextContent>(&l.content)) {
                    EXPECT_FALSE(l.slotRole);
                    EXPECT_EQ(tx->fontStyle, FontStyle::normal);
                    EXPECT_EQ(tx->effects, (TextEffects{TextShadow{clear, 0, 0, 0}, TextStroke{clear, 0}, std::nullopt}));
                    EXPECT_GT(tx->fontSize, 0);
                    EXPECT_FALSE(tx->text.empty());
                    // Only these two texts set a vertical alignment. Everywhere else it must stay
                    // absent, not merely equal to some default, so a loader that fills it in fails
                    // here.
                    bool centredBothWays = (t.id == "vq_weekly_content" && l.name == "Number") ||
                                           (t.id == "vq_weekly_cta" && l.name == "CTA");
                    EXPECT_EQ(tx->verticalAlignment.has_value(), centredBothWays);
                } else if (const auto* s = std::get_if<ShapeContent>(&l.content)) {
                    EXPECT_FALSE(l.slotRole);
                    EXPECT_EQ(s->strokeColor, clear);
                    EXPECT_EQ(s->strokeWidth, 0);
                    EXPECT_EQ(s->strokeStyle, StrokeStyle::solid);
                    // Rectangles carry 4 sides and ellipses 0, so the value depends on the shape
                    // type and is not one shared default.
                    EXPECT_EQ(s->sides, s->shapeType == ShapeType::rectangle ? 4 : 0);
                    EXPECT_TRUE(s->shapeType == ShapeType::rectangle || s->shapeType == ShapeType::ellipse);
                    if (s->shapeType == ShapeType::ellipse) {
                        EXPECT_EQ(s->cornerRadius, 0);
                    }
                    EXPECT_FALSE(s->customPath || s->svgPathData || s->shadow);
                    // Comparing the two flags for inequality demands exactly one paint: a shape
                    // with both fails, and so does a shape with none.
                    EXPECT_NE(s->fillColor.has_value(), s->fillGradient.has_value());
                } else if (const auto* im = std::get_if<ImageContent>(&l.content)) {
                    EXPECT_EQ(l.slotRole, TemplateSlotRole::image);
                    // Built-in image layers are empty slots: they are marked with the image role
                    // and hold no asset until one is put in.
                    EXPECT_TRUE(im->assetId.empty());
                    EXPECT_EQ(im->adjustments, Adjustments{});
                    EXPECT_EQ(im->effects, ImageEffects{});
                    EXPECT_FALSE(im->crop || im->shadow);
                } else {
                    ADD_FAILURE() << "unexpected layer kind";
                }
            }
        }
    }
}

// All three members must have the same full set of rows, although each uses only some of them. The
// cover has 6 layers, yet its table holds 13 rows, including the number and call-to-action rows
// that other members need.
TEST(HandBuiltTemplates, WeeklyRoleTableGivesEveryMemberTheWholeTable) {
    const auto& rows = weeklyCarouselPaletteRoles();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& member : TemplateLibrary::weeklyCarousel()) {
        ASSERT_TRUE(rows.count(member.id)) << member.id;
        EXPECT_EQ(rows.at(member.id), rows.at("vq_weekly_cover"));
    }
    const auto& cover = rows.at("vq_weekly_cover");
    EXPECT_EQ(cover.size(), 13u);
    // Not trimmed to the cover's own layers.
    EXPECT_EQ(cover.at("Number").at("text"), "acc");
    EXPECT_EQ(cover.at("CTA").at("text"), "acc");
    EXPECT_EQ(cover.at("URL").at("text"), "sub");
    EXPECT_EQ(cover.at("Background").at("fill"), "paint");
}

TEST(HandBuiltTemplates, BadTablesNameTheTableAndThePath) {
    // Wraps the row under test in an otherwise valid table. The background takes index 0, so the
    // row is layers[1] in every expected path.
    auto tableWith = [](Json layer) {
        Json background{{"kind", "rectangle"}, {"name", "Background"}, {"frame", {0, 0, 100, 100}}, {"fill", {1, 1, 1}}};
        Json templ{{"id", "t"}, {"name", "T"}, {"category", "marketing"}, {"canvas", {100, 100}},
                   {"layers", Json::array({background, layer})}};
        return Json{{"templates", Json::array({templ})}};
    };
    struct Case {
        Json layer;
        std::string message;
    };
    // Each row has one defect, and the whole message is compared, so the file name, the path down
    // to the array element and the wording are all fixed by this test.
    const std::vector<Case> cases{
        {{{"kind", "text"}, {"name", "Title"}, {"frame", {0, 0, 10, 10}}, {"text", "x"}, {"font", "Georgia"},
          {"size", 10}, {"weight", "bold"}, {"color", {0, 0, 0}}, {"line", 1.1}, {"spacing", 3}},
         "bad.json: templates[0].layers[1].spacing: unknown key"},
        {{{"kind", "rectangle"}, {"name", "Rule"}, {"frame", {0, 0, 10, 10}}, {"fill", {"0.1", "0.2", "0.3"}}},
         "bad.json: templates[0].layers[1].fill[0]: expected a number"},
        {{{"kind", "text"}, {"name", "Title"}, {"frame", {0, 0, 10, 10}}, {"text", "x"}, {"font", "Georgia"},
          {"size", 10}, {"weight", "loud"}, {"color", {0, 0, 0}}, {"line", 1.1}},
         "bad.json: templates[0].layers[1].weight: unknown value \"loud\""},
        {{{"kind", "star"}, {"name", "S"}, {"frame", {0, 0, 10, 10}}},
         "bad.json: templates[0].layers[1].kind: unknown kind \"star\""},
    };
    for (const auto& c : cases) {
        try {
            expandTemplateTable("bad.json", tableWith(c.layer));
            // Reached only when the bad row was accepted. An exception of another type passes the
            // handler by and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.layer.dump();
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The good part of the fixture reads, so the failures above are the rows' own.
    Json good = tableWith({{"kind", "image"}, {"name", "Shot"}, {"frame", {0, 0, 10, 10}}});
    EXPECT_EQ(expandTemplateTable("bad.json", good).at(0).layers.size(), 2u);
    EXPECT_THROW(loadTemplateTable("missing.json"), RecordError);
}

} // namespace
} // namespace corvane

/*
 * Pins the built-in template catalogue to its design and checks the compact table reader that
 * builds it. The data is compared with an index of ids and sizes, then counted by kind, then
 * summed, and a few layers are compared exactly, so a wrong value can be narrowed down from the
 * whole catalogue to a slice or a layer. Further tests cover the JSON form, the reader's colours,
 * defaults and error paths, font coverage, and the colours of rendered pixels. Most helpers walk
 * the layer tree including group children, so totals count nested layers unless they say
 * otherwise. Font and render tests register the test fonts before they run.
 */
#include "templates/builtin/AzCatalogue.hpp"
#include "templates/builtin/CompactTemplateData.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/RenderTestSupport.hpp"
#include "imagecore/Ops.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using TemplateLibrary::azCatalogue;

// Every layer of a list, group children after their group, in stack order.
void forEachLayer(const std::vector<Layer>& layers, const std::function<void(const Layer&)>& visit) {
    for (const auto& layer : layers) {
        visit(layer);
        if (const auto* children = std::get_if<LayerList>(&layer.content)) forEachLayer(*children, visit);
    }
}

// Passes the owning template along, because layer names are unique only within a template and
// failure messages need both.
void forEachCatalogueLayer(const std::function<void(const Template&, const Layer&)>& visit) {
    for (const auto& t : azCatalogue()) forEachLayer(t.layers, [&](const Layer& l) { visit(t, l); });
}

// Returns a reference into the catalogue's storage and throws on an unknown id, so callers needn't
// test for a missing template.
const Template& templateById(const std::string& id) {
    const auto& all = azCatalogue();
    auto it = std::find_if(all.begin(), all.end(), [&](const Template& t) { return t.id == id; });
    if (it == all.end()) throw std::runtime_error("no template " + id);
    return *it;
}

// Alpha is part of the sum, so a wrong opacity moves the colour fingerprint as well. Adding in
// double keeps rounding far below the tolerance used there.
double colorSum(const ColorValue& c) { return double(c.r) + double(c.g) + double(c.b) + double(c.a); }

// The 30 sample texts the catalogue describes in words; our own copy fills them.
const std::set<std::pair<std::string, std::string>>& describedInWords() {
    // Keyed by template id and layer name, since names such as "Meta" recur across templates.
    // Built once, on the first call.
    static const std::set<std::pair<std::string, std::string>> texts{
        {"blog_pin", "Meta"}, {"carousel_set", "Meta 2"}, {"carousel_square", "Meta 2"},
        {"case_study_wide", "Eyebrow"}, {"discord_banner", "Meta"}, {"event_story", "Text 2"},
        {"event_story", "Text 3"}, {"faq_card", "Meta"}, {"github_square", "Meta"},
        {"giveaway_square", "Text"}, {"goal_story", "Meta"}, {"launch_square", "Meta"},
        {"launch_story", "Meta"}, {"launch_wide", "Text 2"}, {"linkedin_banner_v2", "Meta"},
        {"sale_portrait", "CTA 2"}, {"shorts_cover", "Meta"}, {"threads_post", "Text"},
        {"tiktok_cover", "Text"}, {"year_wrapped", "Meta"}, {"hiring_square_v2", "Meta"},
        {"job_multipack", "Meta"}, {"mrr_square", "Meta"}, {"podcast_square", "Text"},
        {"podcast_square", "Text 2"}, {"sport_story", "Meta"}, {"streak_square", "Meta"},
        {"twitch_offline", "Meta 2"}, {"twitch_offline", "Meta 3"}, {"twitch_offline", "Meta 4"},
    };
    return texts;
}

// Counts the bytes that start a UTF-8 character by leaving out continuation bytes, whose top two
// bits are 10. A long dash takes three bytes, E2 80 94, of which only E2 counts, so the length
// doesn't depend on how many bytes a character needs.
std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `slice` counts from 1. `topLayers` takes a group as one layer, whereas `imageSlots` is compared
// with a count that also looks inside groups.
struct IndexRow {
    const char* id;
    const char* name;
    TemplateCategory category;
    std::int64_t width;
    std::int64_t height;
    int slice;
    std::size_t topLayers;
    int imageSlots;
};

// Rows are matched to the catalogue by position, so they must stay sorted by id in byte order,
// with slice numbers that never go down. A new template needs its row at the right place, and then
// new slice sizes, starts and totals in the tests below.
const std::vector<IndexRow> kIndex{
    {"avatar_mono", "Avatar — Monogram", TemplateCategory::socialMedia, 1080, 1080, 1, 3, 0},
    {"before_after", "Before / After", TemplateCategory::socialMedia, 1080, 1080, 1, 5, 2},
    {"blog_pin", "Blog Post — Pin", TemplateCategory::marketing, 1000, 1500, 1, 8, 1},
    {"branded_bg", "Branded Background", TemplateCategory::socialMedia, 1080, 1920, 1, 4, 1},
    {"carousel_set", "Carousel — Cover", TemplateCategory::socialMedia, 1080, 1350, 1, 7, 0},
    {"carousel_square", "Carousel — Thread", TemplateCategory::socialMedia, 1080, 1080, 1, 6, 0},
    {"case_study_wide", "Case Study — Wide", TemplateCategory::marketing, 1920, 1080, 1, 8, 1},
    {"coming_soon", "Coming Soon", TemplateCategory::marketing, 1080, 1080, 1, 8, 0},
    {"comparison_2col", "Comparison — 2 Col", TemplateCategory::marketing, 1080, 1080, 1, 18, 0},
    {"countdown_story", "Countdown — Story", TemplateCategory::marketing, 1080, 1920, 2, 6, 0},
    {"discord_banner", "Discord Banner", TemplateCategory::socialMedia, 960, 540, 2, 6, 1},
    {"email_header", "Email Header", TemplateCategory::marketing, 1200, 400, 2, 4, 0},
    {"event_story", "Event Invite — Story", TemplateCategory::marketing, 1080, 1920, 2, 16, 1},
    {"facebook_cover", "Facebook Cover", TemplateCategory::socialMedia, 1640, 624, 2, 7, 1},
    {"faq_card", "FAQ Card", TemplateCategory::marketing, 1080, 1080, 2, 8, 0},
    {"followers_story", "Follower Milestone", TemplateCategory::socialMedia, 1080, 1920, 2, 9, 1},
    {"github_square", "Contribution Graph", TemplateCategory::socialMedia, 1080, 1080, 2, 15, 0},
    {"giveaway_square", "Giveaway — Square", TemplateCategory::marketing, 1080, 1080, 2, 14, 0},
    {"goal_story", "Goal Reached — Story", TemplateCategory::socialMedia, 1080, 1920, 3, 7, 0},
    {"highlight_covers", "Highlight Covers", TemplateCategory::socialMedia, 1080, 1080, 3, 20, 6},
    {"hiring_square_v2", "Job Opening — Square", TemplateCategory::marketing, 1080, 1080, 3, 14, 1},
    {"holiday_sale", "Holiday Sale", TemplateCategory::marketing, 1080, 1350, 3, 9, 1},
    {"job_multipack", "Open Roles — Multi", TemplateCategory::marketing, 1080, 1350, 3, 20, 0},
    {"launch_square", "Product Launch — Square", TemplateCategory::marketing, 1080, 1080, 3, 9, 1},
    {"launch_story", "Product Launch — Story", TemplateCategory::marketing, 1080, 1920, 3, 9, 1},
    {"launch_wide", "Product Launch — Wide", TemplateCategory::marketing, 1200, 675, 3, 7, 1},
    {"linkedin_banner_v2", "LinkedIn Banner — Bold", TemplateCategory::socialMedia, 1584, 396, 3, 4, 0},
    {"location_pin", "Event Location", TemplateCategory::socialMedia, 1080, 1080, 4, 9, 1},
    {"menu_card", "Menu Card", TemplateCategory::marketing, 1080, 1350, 4, 13, 0},
    {"mrr_square", "MRR Card", TemplateCategory::socialMedia, 1080, 1080, 4, 14, 0},
    {"now_playing", "Now Playing", TemplateCategory::socialMedia, 1080, 1920, 4, 12, 1},
    {"podcast_square", "Podcast Episode", TemplateCategory::socialMedia, 1080, 1080, 4, 18, 1},
    {"pricing_card", "Pricing Card", TemplateCategory::marketing, 1080, 1350, 4, 15, 0},
    {"sale_portrait", "Product Drop — Portrait", TemplateCategory::marketing, 1080, 1350, 4, 11, 1},
    {"sale_square", "Sale — Square", TemplateCategory::marketing, 1080, 1080, 4, 8, 1},
    {"shorts_cover", "Shorts Cover", TemplateCategory::socialMedia, 1080, 1920, 4, 8, 2},
    {"sport_square", "Activity Stats — Square", TemplateCategory::socialMedia, 1080, 1080, 5, 14, 0},
    {"sport_story", "Activity Stats — Story", TemplateCategory::socialMedia, 1080, 1920, 5, 16, 1},
    {"spotify_canvas", "Spotify Canvas", TemplateCategory::socialMedia, 1080, 1920, 5, 7, 1},
    {"streak_square", "Streak Card", TemplateCategory::socialMedia, 1080, 1080, 5, 14, 0},
    {"testimonial_logos", "Testimonial + Logos", TemplateCategory::marketing, 1200, 675, 5, 7, 4},
    {"this_or_that", "This or That", TemplateCategory::socialMedia, 1080, 1080, 5, 9, 2},
    {"threads_post", "Threads Post", TemplateCategory::socialMedia, 1080, 1350, 5, 8, 1},
    {"tiktok_cover", "TikTok Cover", TemplateCategory::socialMedia, 1080, 1920, 5, 9, 0},
    {"twitch_offline", "Twitch Offline", TemplateCategory::socialMedia, 1920, 1080, 5, 8, 0},
    {"weather_card", "Weather Card", TemplateCategory::socialMedia, 1080, 1080, 6, 18, 0},
    {"x_header", "X Header", TemplateCategory::socialMedia, 1500, 500, 6, 5, 1},
    {"year_wrapped", "Year Wrapped", TemplateCategory::socialMedia, 1080, 1920, 6, 10, 0},
    {"youtube_banner", "YouTube Banner", TemplateCategory::socialMedia, 2560, 1440, 6, 5, 1},
    {"yt_thumb_bold", "YouTube Thumb — Bold", TemplateCategory::marketing, 1280, 720, 6, 6, 1},
    {"yt_thumb_stat", "YouTube Thumb — Stat", TemplateCategory::marketing, 1280, 720, 6, 7, 1},
};

TEST(AzCatalogueIndexTest, HoldsTheFiftyOneTemplatesOfTheIndexInSliceOrder) {
    const auto& all = azCatalogue();
    // Has to stop the test on a mismatch, because the loop indexes kIndex with the catalogue's
    // positions.
    ASSERT_EQ(all.size(), kIndex.size());
    std::vector<const std::vector<Template>*> slices;
    // Keeps addresses, which works because azCatalogueTable hands out references to stored lists.
    for (std::string_view table : TemplateLibrary::kAzCatalogueTables) slices.push_back(&TemplateLibrary::azCatalogueTable(table));
    std::vector<std::size_t> sliceSizes;
    for (const auto* s : slices) sliceSizes.push_back(s->size());
    EXPECT_EQ(sliceSizes, (std::vector<std::size_t>{9, 9, 9, 9, 9, 6}));

    // Running totals of the slice sizes above. Template 20, "hiring_square_v2", lies in slice 3,
    // which starts at 18, so it is that slice's element 2.
    std::vector<std::size_t> sliceStart{0, 9, 18, 27, 36, 45};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = kIndex[i];
        const auto& t = all[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(t.id, row.id);
        EXPECT_EQ(t.name, row.name);
        EXPECT_EQ(t.category, row.category);
        EXPECT_EQ(t.canvas.width, row.width);
        EXPECT_EQ(t.canvas.height, row.height);
        EXPECT_EQ(t.canvas.dpi, 72);
        EXPECT_EQ(t.canvas.colorProfile, ColorProfileType::sRGB);
        EXPECT_EQ(t.canvas.backgroundColor, (ColorValue{1, 1, 1, 1}));
        EXPECT_EQ(t.layers.size(), row.topLayers);
        int images = 0;
        forEachLayer(t.layers, [&](const Layer& l) { images += l.content.type() == LayerType::image ? 1 : 0; });
        EXPECT_EQ(images, row.imageSlots);
        // The slice that holds it, at the same place.
        const auto& slice = *slices[row.slice - 1];
        // Unsigned, so a template placed ahead of its slice's start wraps to a huge number and is
        // caught by the bound check that follows.
        const std::size_t at = i - sliceStart[row.slice - 1];
        ASSERT_LT(at, slice.size());
        // Compares everything, layer ids included. Since each read of a table makes fresh ids,
        // this holds only if the catalogue was put together from these same slices and not from a
        // second read.
        EXPECT_EQ(slice[at], t);
        if (i > 0) {
            // Strictly less, so this proves the ids unique as well as sorted.
            EXPECT_LT(all[i - 1].id, t.id);  // plain byte order
        }
        ASSERT_FALSE(t.layers.empty());
        // The first layer is the bottom of the stack. It has to fill the canvas exactly, and other
        // tests rely on layers[0] being this Background.
        const Layer& bottom = t.layers.front();
        EXPECT_EQ(bottom.name, "Background");
        EXPECT_EQ(bottom.transform.x, 0);
        EXPECT_EQ(bottom.transform.y, 0);
        EXPECT_EQ(bottom.transform.width, double(t.canvas.width));
        EXPECT_EQ(bottom.transform.height, double(t.canvas.height));
    }
    // The last id of each slice shows where the table was cut, which makes a template moved to a
    // neighbouring slice easy to spot.
    EXPECT_EQ(slices[0]->back().id, "comparison_2col");
    EXPECT_EQ(slices[1]->back().id, "giveaway_square");
    EXPECT_EQ(slices[2]->back().id, "linkedin_banner_v2");
    EXPECT_EQ(slices[3]->back().id, "shorts_cover");
    EXPECT_EQ(slices[4]->back().id, "twitch_offline");
    EXPECT_EQ(slices[5]->back().id, "yt_thumb_stat");
}

// One walk gathers all the counters, and the totals are compared at the end. Rules that hold for
// each layer are checked during the walk, where the message can still name the template and layer.
TEST(AzCatalogueCensusTest, CountsKindsFontsAndShapesAsDesigned) {
    std::size_t top = 0, all = 0, texts = 0, shapes = 0, images = 0, groups = 0;
    std::map<std::string, int> families, weights, aligns;
    int line12 = 0, letter0 = 0, rectangles = 0, ellipses = 0, stroked = 0, dashed = 0, fillAndStroke = 0, neither = 0;
    int gradientBackgrounds = 0, plainBackgrounds = 0, twoStop = 0, threeStop = 0, slotRoles = 0;
    std::map<float, int> angles, opacities;
    std::map<double, int> imageRadii;
    std::set<std::string> ids;
    for (const auto& t : azCatalogue()) top += t.layers.size();
    forEachCatalogueLayer([&](const Template& t, const Layer& l) {
        ++all;
        // The set drops repeats, so its final size of 696 equals the layer count only if no two
        // layers in the catalogue share an id.
        ids.insert(l.id);
        if (l.opacity != 1) ++opacities[l.opacity];
        // A slot role may sit only on an image, and there are 40 of each at the end, so each image
        // has one.
        if (l.slotRole) {
            ++slotRoles;
            EXPECT_EQ(*l.slotRole, TemplateSlotRole::image) << t.id << " " << l.name;
            EXPECT_EQ(l.content.type(), LayerType::image) << t.id << " " << l.name;
        }
        EXPECT_FALSE(l.paletteRole) << t.id << " " << l.name;
        EXPECT_FALSE(l.mask) << t.id << " " << l.name;
        EXPECT_EQ(l.transform.rotation, 0);
        EXPECT_FALSE(l.transform.flipH || l.transform.flipV);
        EXPECT_TRUE(l.visible && !l.locked);
        EXPECT_EQ(l.blendMode, BlendMode::normal);
        // Every frame lies inside its canvas.
        EXPECT_GE(l.transform.x, 0) << t.id << " " << l.name;
        EXPECT_GE(l.transform.y, 0) << t.id << " " << l.name;
        // The small margin absorbs rounding in the double addition. Children of a group are held
        // to the same bound because their frames are in canvas coordinates, not relative to the
        // group.
        EXPECT_LE(l.transform.x + l.transform.width, double(t.canvas.width) + 1e-9) << t.id << " " << l.name;
        EXPECT_LE(l.transform.y + l.transform.height, double(t.canvas.height) + 1e-9) << t.id << " " << l.name;
        if (const auto* text = std::get_if<TextContent>(&l.content)) {
            ++texts;
            ++families[text->fontFamily];
            ++weights[std::string(enumName(text->fontWeight))];
            ++aligns[std::string(enumName(text->alignment))];
            // Exact float comparison: it counts values that were stored as the nearest float to
            // 1.2.
            line12 += text->lineSpacing == 1.2f ? 1 : 0;
            letter0 += text->letterSpacing == 0 ? 1 : 0;
            EXPECT_EQ(text->fontStyle, FontStyle::normal);
            EXPECT_FALSE(text->verticalAlignment);
            EXPECT_EQ(text->effects.shadow.color, (ColorValue{0, 0, 0, 0}));
            EXPECT_EQ(text->effects.stroke.width, 0);
            EXPECT_FALSE(text->effects.gradientFill);
        } else if (const auto* shape = std::get_if<ShapeContent>(&l.content)) {
            ++shapes;
            if (shape->shapeType == ShapeType::rectangle) {
                ++rectangles;
                EXPECT_EQ(shape->sides, 4);
            } else {
                EXPECT_EQ(shape->shapeType, ShapeType::ellipse);
                ++ellipses;
                EXPECT_EQ(shape->sides, 0);
            }
            const bool stroke = shape->strokeWidth > 0;
            const bool fill = shape->fillColor || shape->fillGradient;
            // Flat colour and gradient exclude each other; a shape carries one of them or neither.
            EXPECT_FALSE(shape->fillColor && shape->fillGradient);
            stroked += stroke ? 1 : 0;
            dashed += shape->strokeStyle == StrokeStyle::dashed ? 1 : 0;
            fillAndStroke += stroke && fill ? 1 : 0;
            neither += !stroke && !fill ? 1 : 0;
            // Without a stroke the colour must stay fully zero, so two unstroked shapes can't
            // differ in a colour that is never painted.
            if (!stroke) {
                EXPECT_EQ(shape->strokeColor, (ColorValue{0, 0, 0, 0})) << t.id << " " << l.name;
            }
            EXPECT_FALSE(shape->customPath || shape->svgPathData || shape->shadow);
            if (shape->fillGradient) {
                // Gradients occur on backgrounds alone, which is why the number of gradient
                // backgrounds also gives the number of gradients.
                EXPECT_EQ(l.name, "Background") << t.id;
                EXPECT_EQ(shape->fillGradient->type, GradientType::linear);
                ++angles[shape->fillGradient->angle];
                const auto& stops = shape->fillGradient->stops;
                std::vector<float> positions;
                for (const auto& s : stops) positions.push_back(s.position);
                // Stop positions follow one of two patterns. Any other number of stops falls into
                // the second branch and fails there, because the vectors differ in length.
                if (stops.size() == 2) {
                    ++twoStop;
                    EXPECT_EQ(positions, (std::vector<float>{0, 1})) << t.id;
                } else {
                    ++threeStop;
                    EXPECT_EQ(positions, (std::vector<float>{0, 0.55f, 1})) << t.id;
                }
            }
            if (l.name == "Background") (shape->fillGradient ? gradientBackgrounds : plainBackgrounds) += 1;
        } else if (const auto* image = std::get_if<ImageContent>(&l.content)) {
            ++images;
            ++imageRadii[image->cornerRadius];
            // Everything but the corner radius must be at its default. The radius is copied from
            // the layer itself, so this line says nothing about it; the imageRadii map below does.
            EXPECT_EQ(*image, (ImageContent{.assetId = {}, .adjustments = {}, .crop = {}, .effects = {},
                                            .cornerRadius = image->cornerRadius, .shadow = {}}));
        } else {
            // What is neither text, shape nor image ends up here, and must be one of the two
            // groups.
            ++groups;
            EXPECT_EQ(l.name, "Pattern");
        }
    });
    EXPECT_EQ(top, 502u);
    // The 502 top-level layers plus the groups' children, 182 grid cells and 12 others. By kind it
    // is 308 texts + 346 shapes + 40 images + 2 groups.
    EXPECT_EQ(all, 696u);
    EXPECT_EQ(ids.size(), 696u);
    EXPECT_EQ(texts, 308u);
    EXPECT_EQ(shapes, 346u);
    EXPECT_EQ(images, 40u);
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(slotRoles, 40);
    // Families, weights and alignments each add up to the 308 texts, so changing one font means
    // moving a count from one entry to another, not altering a single number.
    EXPECT_EQ(families, (std::map<std::string, int>{{"Archivo", 167}, {"Helvetica Neue", 79}, {"Menlo", 53}, {"Georgia", 9}}));
    EXPECT_EQ(weights, (std::map<std::string, int>{{"regular", 111}, {"bold", 74}, {"heavy", 55}, {"black", 51},
                                                   {"semibold", 9}, {"medium", 8}}));
    EXPECT_EQ(aligns, (std::map<std::string, int>{{"left", 243}, {"center", 63}, {"right", 2}}));
    EXPECT_EQ(line12, 230);
    EXPECT_EQ(letter0, 212);
    EXPECT_EQ(rectangles, 336);
    EXPECT_EQ(ellipses, 10);
    // Together with the 23 plain ones this makes 51, one background for each template. The
    // gradients split again into 25 + 3 by stops and 3 + 4 + 17 + 4 by angle.
    EXPECT_EQ(gradientBackgrounds, 28);
    EXPECT_EQ(plainBackgrounds, 23);
    EXPECT_EQ(twoStop, 25);
    EXPECT_EQ(threeStop, 3);
    EXPECT_EQ(angles, (std::map<float, int>{{290.f, 3}, {295.f, 4}, {300.f, 17}, {330.f, 4}}));
    EXPECT_EQ(stroked, 43);
    EXPECT_EQ(dashed, 1);
    // Of the 43 stroked shapes 2 are filled too, which leaves 41 outlines. With 303 filled shapes
    // and the 2 that have neither, that gives 346.
    EXPECT_EQ(fillAndStroke, 2);
    EXPECT_EQ(neither, 2);
    int belowOne = 0;
    for (const auto& [value, count] : opacities) belowOne += count;
    EXPECT_EQ(belowOne, 13);
    EXPECT_EQ(imageRadii, (std::map<double, int>{{0, 19}, {12, 4}, {14, 2}, {20, 2}, {22, 5}, {24, 3}, {26, 3}, {28, 2}}));
}

TEST(AzCatalogueCensusTest, OpacitiesNamesAndSliceSizesPerTemplate) {
    std::map<std::string, int> lowOpacity;
    forEachCatalogueLayer([&](const Template& t, const Layer& l) {
        if (l.opacity < 1) ++lowOpacity[t.id];
    });
    // The three counts add up to the 13 layers with reduced opacity in the census above. Templates
    // without such a layer don't appear in the map, so a new one shows as an extra key.
    EXPECT_EQ(lowOpacity, (std::map<std::string, int>{{"podcast_square", 7}, {"streak_square", 5}, {"weather_card", 1}}));

    for (const auto& t : azCatalogue()) {
        // Layers are looked up by name, both here and by the palette role table, so a repeated
        // name would make a role or a lookup ambiguous. Children share one set with the top-level
        // layers.
        std::set<std::string> names;
        std::size_t count = 0;
        forEachLayer(t.layers, [&](const Layer& l) {
            names.insert(l.name);
            ++count;
        });
        EXPECT_EQ(names.size(), count) << t.id << ": two layers share a name";
    }

    std::vector<const std::vector<Template>*> slices;
    for (std::string_view table : TemplateLibrary::kAzCatalogueTables) slices.push_back(&TemplateLibrary::azCatalogueTable(table));
    std::vector<int> perSlice;
    for (const auto* slice : slices) {
        int n = 0;
        for (const auto& t : *slice) forEachLayer(t.layers, [&](const Layer&) { ++n; });
        perSlice.push_back(n);
    }
    // Slice 1 has 67 top-level layers plus 12 children, slice 2 has 85 plus the 182 grid cells.
    // The other four contain no group, so there the number equals the sum of `topLayers` in
    // kIndex.
    EXPECT_EQ(perSlice, (std::vector<int>{79, 267, 99, 108, 92, 51}));
}

// Layer ids are made when a table is read, not stored in it. They stay stable only because the
// catalogue is built once and the same object is returned each time.
TEST(AzCatalogueCensusTest, IdsAreFreshPerLayerAndStableAcrossReads) {
    std::vector<std::string> first;
    forEachCatalogueLayer([&](const Template&, const Layer& l) { first.push_back(l.id); });
    std::vector<std::string> second;
    forEachCatalogueLayer([&](const Template&, const Layer& l) { second.push_back(l.id); });
    EXPECT_EQ(first, second);
    EXPECT_EQ(&azCatalogue(), &azCatalogue());
    // A fresh read of the same table makes fresh ids and otherwise equal layers.
    const std::string_view table = TemplateLibrary::kAzCatalogueTables[0];
    // Goes past the stored list and parses the raw table again. The second argument is the name
    // that error paths start with.
    auto rebuilt = readCompactTemplates(TemplateLibrary::azCatalogueTableData(table), std::string(table));
    ASSERT_EQ(rebuilt.size(), 9u);
    const Layer& built = TemplateLibrary::azCatalogueTable(table)[0].layers[0];
    EXPECT_NE(rebuilt[0].layers[0].id, built.id);
    // Gives the copy the stored id, so that the comparison on the next line covers all the other
    // fields.
    rebuilt[0].layers[0].id = built.id;
    EXPECT_EQ(rebuilt[0].layers[0], built);
    // A name that belongs to no slice gives an empty result from both functions instead of an
    // exception.
    EXPECT_TRUE(TemplateLibrary::azCatalogueTable("az_slice1").empty());
    EXPECT_TRUE(TemplateLibrary::azCatalogueTableData("az_slice1").empty());
}

// Sums over every value of one kind: one mistyped number or colour anywhere moves them.
TEST(AzCatalogueFingerprintTest, SumsOfFramesFontsColoursAndRadiiMatchTheDesign) {
    double frames = 0, fontSizes = 0, lines = 0, letters = 0, colours = 0, radii = 0, strokes = 0;
    int colourCount = 0, quoted = 0;
    std::size_t quotedCodePoints = 0;
    std::map<std::string, double> frameBySlice;
    forEachCatalogueLayer([&](const Template& t, const Layer& l) {
        frames += l.transform.x + l.transform.y + l.transform.width + l.transform.height;
        if (const auto* text = std::get_if<TextContent>(&l.content)) {
            fontSizes += text->fontSize;
            lines += text->lineSpacing;
            letters += text->letterSpacing;
            colours += colorSum(text->color);
            ++colourCount;
            // Texts on the list are left out of the count and the length, so their wording can
            // change without touching these totals: 308 texts - 30 = 278.
            if (!describedInWords().count({t.id, l.name})) {
                ++quoted;
                quotedCodePoints += codePoints(text->text);
            }
        } else if (const auto* shape = std::get_if<ShapeContent>(&l.content)) {
            radii += shape->cornerRadius;
            if (shape->fillColor) {
                colours += colorSum(*shape->fillColor);
                ++colourCount;
            }
            if (shape->fillGradient)
                for (const auto& stop : shape->fillGradient->stops) {
                    colours += colorSum(stop.color);
                    ++colourCount;
                }
            // The zero colour of an unstroked shape would add nothing to the sum but would raise
            // the number of colours, so only real strokes are counted.
            if (shape->strokeWidth > 0) {
                colours += colorSum(shape->strokeColor);
                ++colourCount;
                strokes += shape->strokeWidth;
            }
        } else if (const auto* image = std::get_if<ImageContent>(&l.content)) {
            radii += image->cornerRadius;
        }
    });
    // The tolerance allows for rounding in a sum over 696 layers while still showing a change of
    // more than 0.01 in a single coordinate.
    EXPECT_NEAR(frames, 1045535.242, 0.01);
    EXPECT_NEAR(fontSizes, 15830, 0.01);
    EXPECT_NEAR(lines, 356.89, 0.01);
    EXPECT_NEAR(letters, 171.22, 0.01);
    // Made up of 308 text colours, 275 flat fills, 59 gradient stops (25 x 2 + 3 x 3) and 43
    // strokes. When the colour sum is off, this tells a changed colour from an added or lost one.
    EXPECT_EQ(colourCount, 685);
    EXPECT_NEAR(colours, 1866.4722, 0.01);
    EXPECT_NEAR(radii, 2561.8, 0.01);
    EXPECT_NEAR(strokes, 71, 0.01);
    EXPECT_EQ(quoted, 278);
    EXPECT_EQ(quotedCodePoints, 5557u);

    // The same frame sum as above, one value per slice; the six add up to 1045535.242. A mistyped
    // coordinate moves the total and exactly one of these, which names the table to look in.
    const std::vector<double> expected{136262.233, 342252.55, 152128.7, 175073.396, 153907.496, 85910.867};
    for (std::size_t part = 0; part < TemplateLibrary::kAzCatalogueTables.size(); ++part) {
        double sum = 0;
        for (const auto& t : readCompactTemplates(TemplateLibrary::azCatalogueTableData(TemplateLibrary::kAzCatalogueTables[part]), "slice"))
            forEachLayer(t.layers, [&](const Layer& l) {
                sum += l.transform.x + l.transform.y + l.transform.width + l.transform.height;
            });
        EXPECT_NEAR(sum, expected[part], 0.01) << TemplateLibrary::kAzCatalogueTables[part];
    }
}

// ---- exact layers -------------------------------------------------------

// How the templates are designed, field by field, is checked by the
// reference images tests/render/templates_designed/<id>.png.

TEST(AzCatalogueExactLayerTest, TheContributionGridFollowsItsLevelTable) {
    // Seven rows of 26 characters, one per cell, where '1' means a filled cell. The cells are
    // stored row by row in the same order.
    static const char* const kLevels[7] = {
        "00010111011001000110001110", "11101100110111110110101011", "11101100111111001101111100",
        "01001111011101101011001100", "01111001101110111100010111", "11111111110111111101110011",
        "10011111010100010011011011"};
    const Template& t = templateById("github_square");
    // Taken by position, so the name check below guards against a layer inserted before it. The
    // render test for these cells uses the same index.
    const Layer& pattern = t.layers[5];
    EXPECT_EQ(pattern.name, "Pattern");
    EXPECT_EQ(pattern.transform, (LayerTransform{84, 460.633, 912, 239.734}));
    const auto& cells = std::get<LayerList>(pattern.content);
    ASSERT_EQ(cells.size(), 182u);
    int filled = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto& cell = cells[i];
        EXPECT_EQ(cell.name, "cell" + std::to_string(i));
        EXPECT_FALSE(cell.slotRole);
        const auto& shape = std::get<ShapeContent>(cell.content);
        // Division gives the row and remainder the column: cell 27 is row 1, column 1, a '1' in
        // the table.
        const bool level1 = kLevels[i / 26][i % 26] == '1';
        filled += level1 ? 1 : 0;
        const ColorValue expected = level1 ? ColorValue{0.2902f, 0.8706f, 0.6196f, 1} : ColorValue{0.949f, 0.949f, 0.9569f, 0.08f};
        EXPECT_EQ(*shape.fillColor, expected) << cell.name;
        EXPECT_EQ(cell.transform.width, 27.3906);
        // Each cell shares its x with the top cell of its column and, on the next line, its y with
        // the first cell of its row. Exact equality shows that no cell was rounded differently
        // from its neighbours.
        EXPECT_EQ(cell.transform.x, cells[i % 26].transform.x);
        EXPECT_EQ(cell.transform.y, cells[(i / 26) * 26].transform.y);
    }
    EXPECT_EQ(filled, 117);
    // Fixes the far end of the grid. This cell's bottom edge, 672.977 + 27.3906 = 700.368, meets
    // that of the group, 460.633 + 239.734 = 700.367, so the spacing is right over the whole
    // height.
    EXPECT_EQ(cells[181].transform, (LayerTransform{968.766, 672.977, 27.3906, 27.3906}));
}

TEST(AzCatalogueJsonTest, LeavesUnsetOptionalsOutAndPrintsFourDecimals) {
    for (const auto& t : azCatalogue()) {
        const Json json = t.encode();
        // An optional without a value must be absent from the JSON, not written as null.
        for (const char* key : {"thumbnailName", "assets", "folder", "familyId", "familyRole", "familyOrder"})
            EXPECT_FALSE(json.contains(key)) << t.id << " " << key;
        // A std::function captured by reference, because the lambda calls itself for the children
        // of a group.
        std::function<void(const Json&)> checkLayers = [&](const Json& layers) {
            for (const auto& layer : layers) {
                EXPECT_FALSE(layer.contains("mask")) << t.id;
                EXPECT_FALSE(layer.contains("paletteRole")) << t.id;
                // Holds both ways: an image must have a slot role, and nothing else may have one.
                EXPECT_EQ(layer.contains("slotRole"), layer.at("content").at("type") == "image") << t.id;
                if (layer.at("content").at("type") == "group") checkLayers(layer.at("content").at("data"));
            }
        };
        checkLayers(json.at("layers"));
    }
    const std::string text = storedJsonText(templateById("avatar_mono").encode());
    // 0x6B is 107, and 107 / 255 = 0.41961 is stored as 0.4196. The next line finds a longer print
    // of the same channel, since both the unrounded quotient and the widened float begin with
    // 0.41960.
    EXPECT_NE(text.find("0.4196"), std::string::npos);
    EXPECT_EQ(text.find("0.41960"), std::string::npos);
}

// ---- the table reader ---------------------------------------------------

TEST(CompactTemplateDataTest, ColoursFollowTheStoredChannelRule) {
    struct Case {
        Json input;
        ColorValue expected;
    };
    // Covers three ways to give alpha: two more hex digits (33 is 51 / 255 = 0.2), a decimal after
    // "@", or the fourth array element. Without any of them alpha is 1. Hex digits may be in
    // either case.
    const std::vector<Case> cases{
        {"#FF6B4A", {1, 0.4196f, 0.2902f, 1}},
        {"#0e0f13", {0.0549f, 0.0588f, 0.0745f, 1}},
        {"#16181C33", {0.0863f, 0.0941f, 0.1098f, 0.2f}},
        {"#EDEEF099", {0.9294f, 0.9333f, 0.9412f, 0.6f}},
        {"#2B2E34@0.58", {0.1686f, 0.1804f, 0.2039f, 0.58f}},
        {Json::array({0.06, 0.09, 0.07, 1}), {0.06f, 0.09f, 0.07f, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(readCompactColor(RecordReader(c.input, "c")), c.expected) << c.input.dump();
    // Each input breaks one rule: no "#", five digits, letters that aren't hex in the alpha or the
    // colour, two alphas at once, an empty alpha, one above 1, too few channels, and a value that
    // is neither string nor array. All must end in a RecordError and not in a guessed colour.
    for (const Json& bad : {Json("FF6B4A"), Json("#FF6B4"), Json("#FF6B4AZZ"), Json("#GG6B4A"), Json("#FF6B4A33@0.5"),
                            Json("#FF6B4A@"), Json("#FF6B4A@1.5"), Json::array({1, 2, 3}), Json(7)})
        EXPECT_THROW(readCompactColor(RecordReader(bad, "c")), RecordError) << bad.dump();
}

TEST(CompactTemplateDataTest, AMalformedTableNamesTheRecordPath) {
    // Turns the error into its path so that cases can be compared as strings. The text for "no
    // error" equals no expected path, so input that is wrongly accepted shows up clearly.
    const auto pathOf = [](const std::string& json) -> std::string {
        try {
            readCompactTemplates(json, "slice");
        } catch (const RecordError& e) {
            return e.path();
        }
        return "(no error)";
    };
    // Leaves the layer list open; the loop below adds the background, the faulty layer and the
    // closing brackets. The background takes index 0, which is why the expected paths say
    // layers[1].
    const std::string head = R"({"id": "t", "name": "T", "category": "marketing", "size": [10, 10], "layers": [)";
    const std::string background = R"({"name": "Background", "frame": [0, 0, 10, 10], "shape": {"type": "rectangle", "fill": "#FFFFFF"}})";
    struct Case {
        std::string layer;
        std::string path;
    };
    // A path goes as deep as the fault can be placed. An unknown weight is reported at font[2],
    // but a stroke or frame with too few elements at the whole array, and a layer with two
    // contents or none at the layer itself.
    const std::vector<Case> cases{
        {R"({"name": "G", "frame": [0, 0, 10, 10], "group": [{"name": "c", "frame": [0, 0, 1], "shape": {"type": "rectangle"}}]})",
         "slice[0].layers[1].group[0].frame"},
        {R"({"name": "T", "frame": [0, 0, 1, 1], "text": {"text": "x", "font": ["Archivo", 10, "hairline"], "color": "#000000", "align": "left", "line": 1, "letter": 0}})",
         "slice[0].layers[1].text.font[2]"},
        {R"({"name": "S", "frame": [0, 0, 1, 1], "shape": {"type": "rectangle", "fill": "#12345"}})", "slice[0].layers[1].shape.fill"},
        {R"({"name": "S", "frame": [0, 0, 1, 1], "shape": {"type": "blob"}})", "slice[0].layers[1].shape.type"},
        {R"({"name": "S", "frame": [0, 0, 1, 1], "shape": {"type": "rectangle", "stroke": ["#000000", 1]}})",
         "slice[0].layers[1].shape.stroke"},
        {R"({"name": "Two", "frame": [0, 0, 1, 1], "image": {"radius": 0}, "shape": {"type": "rectangle"}})", "slice[0].layers[1]"},
        {R"({"name": "None", "frame": [0, 0, 1, 1]})", "slice[0].layers[1]"},
    };
    for (const auto& c : cases) EXPECT_EQ(pathOf("[" + head + background + ", " + c.layer + "]}]"), c.path) << c.layer;
    // Cut off in the middle, this text doesn't parse as JSON at all, so there is no record to
    // point to and the path is just the table's name.
    EXPECT_EQ(pathOf("[" + head), "slice");
    EXPECT_EQ(pathOf(R"([{"id": "t", "name": "T", "category": "poster", "size": [1, 1], "layers": []}])"), "slice[0].category");
}

TEST(CompactTemplateDataTest, ReadsDefaultsForEverythingATableLeavesOut) {
    // Three layers that each leave out something different: a filled ellipse without a stroke, an
    // outline without a fill, and an image. The canvas gives only its size, so resolution, colour
    // profile and white background come from defaults.
    const auto templates = readCompactTemplates(R"([{"id": "t", "name": "T", "category": "marketing", "size": [20, 10], "layers": [
        {"name": "Background", "frame": [0, 0, 20, 10], "shape": {"type": "ellipse", "fill": "#FFFFFF"}},
        {"name": "Outline", "frame": [1, 1, 5, 5], "opacity": 0.5, "shape": {"type": "rectangle", "stroke": ["#000000@0.5", 2, "dotted"], "radius": 3}},
        {"name": "Photo", "frame": [2, 2, 4, 4], "image": {"radius": 1.5}}]}])",
                                                "t");
    ASSERT_EQ(templates.size(), 1u);
    const auto& t = templates[0];
    EXPECT_EQ(t.canvas, (CanvasSpec{20, 10, 72, ColorProfileType::sRGB, {1, 1, 1, 1}}));
    const auto& ellipse = std::get<ShapeContent>(t.layers[0].content);
    // Sides follow from the shape type, 0 for an ellipse and 4 for the rectangle below; the table
    // has no entry for them.
    EXPECT_EQ(ellipse.sides, 0);
    EXPECT_EQ(ellipse.strokeColor, (ColorValue{0, 0, 0, 0}));
    const auto& outline = std::get<ShapeContent>(t.layers[1].content);
    EXPECT_EQ(t.layers[1].opacity, 0.5f);
    EXPECT_FALSE(outline.fillColor || outline.fillGradient);
    // The "@0.5" in the stroke colour is its own alpha and separate from the layer's opacity,
    // which happens to be 0.5 too.
    EXPECT_EQ(outline.strokeColor, (ColorValue{0, 0, 0, 0.5f}));
    EXPECT_EQ(outline.strokeStyle, StrokeStyle::dotted);
    EXPECT_EQ(outline.cornerRadius, 3);
    EXPECT_EQ(outline.sides, 4);
    // The table states no slot role; having image content is enough to get one.
    EXPECT_EQ(t.layers[2].slotRole, TemplateSlotRole::image);
    EXPECT_EQ(std::get<ImageContent>(t.layers[2].content).cornerRadius, 1.5);
    EXPECT_FALSE(t.layers[0].slotRole || t.layers[1].slotRole);
}

// ---- fonts --------------------------------------------------------------

class AzCatalogueFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::registerTestFonts(); }
};

TEST_F(AzCatalogueFontTest, FamiliesResolveAndEveryGlyphHasAFace) {
    const DesignEngine design;
    // On the left the family a template asks for, on the right the face it must resolve to with
    // the test fonts. Only Archivo is present under its own name, so the other three rely on
    // substitution.
    const std::map<std::string, std::string> faces{
        {"Archivo", "Archivo"}, {"Helvetica Neue", "Nimbus Sans"}, {"Menlo", "DejaVu Sans Mono"}, {"Georgia", "Gelasio"}};
    for (const auto& [family, face] : faces) {
        const auto resolved = design.resolveFont(family, FontWeight::regular, FontStyle::normal, 20);
        EXPECT_TRUE(resolved.familyFound) << family;
        EXPECT_EQ(resolved.family, face) << family;
    }
    forEachCatalogueLayer([&](const Template& t, const Layer& l) {
        const auto* text = std::get_if<TextContent>(&l.content);
        if (!text) return;
        // The layer's width wraps the text, but the height is unlimited, so no line is cut off and
        // glyphs in overflowing lines are checked as well.
        const auto layout = design.layoutText(*text, l.transform.width, std::numeric_limits<double>::infinity());
        EXPECT_EQ(layout.unknownGlyphs, 0u) << t.id << " " << l.name << ": " << text->text;
        // Our own copy in the monospace face was sized to its frame: one line at the designed size.
        if (text->fontFamily == "Menlo" && describedInWords().count({t.id, l.name})) {
            EXPECT_EQ(layout.lines.size(), 1u) << t.id << " " << l.name << ": " << text->text;
        }
    });
}

// ---- render probes ------------------------------------------------------

class AzCatalogueRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::registerTestFonts(); }
    // Draws a template at canvas size over its background colour. The asset list is empty, so
    // image slots have no picture to show and probes should aim at shapes or backgrounds.
    Bitmap render(const Template& t) {
        const double w = double(t.canvas.width), h = double(t.canvas.height);
        const Image background = constantColor(t.canvas.backgroundColor).cropped(Rect::fromXYWH(0, 0, w, h));
        const Image composite = compositeLayers(t.layers, background, AssetImages{}, design_, engine_, w, h);
        return RenderContext({.threads = 4})
            .render(composite, PixelRect{0, 0, int(t.canvas.width), int(t.canvas.height)}, AlphaMode::straight);
    }
    // Drops the fourth byte, alpha, because the probes compare colour alone.
    static std::array<int, 3> rgb(const Bitmap& b, int x, int y) {
        const std::uint8_t* p = b.at(x, y);
        return {p[0], p[1], p[2]};
    }
    // Checks channels one by one, so a message tells which of them is off; `where` names the spot.
    static void expectNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected, int tolerance,
                           const std::string& where) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
    }

    DesignEngine design_;
    ImageEngine engine_;
};

TEST_F(AzCatalogueRenderTest, ContributionCellsShowTheirLevel) {
    const Template& t = templateById("github_square");
    const Bitmap b = render(t);
    for (const auto& cell : std::get<LayerList>(t.layers[5].content)) {
        // Probes the centre of the cell, away from its blended edges. Cell 181 starts at x 968.766
        // and is 27.3906 wide, so its centre at 982.46 becomes pixel 982.
        const int x = int(cell.transform.x + cell.transform.width / 2);
        const int y = int(cell.transform.y + cell.transform.height / 2);
        // Alpha tells the two kinds of cell apart: filled ones are opaque, faint ones have 0.08
        // and let the field show through.
        const bool level1 = std::get<ShapeContent>(cell.content).fillColor->a == 1;
        if (level1)
            expectNear(rgb(b, x, y), {74, 222, 158}, 2, cell.name);
        else
            expectNear(rgb(b, x, y), {78, 78, 79}, 3, cell.name);
    }
}

TEST_F(AzCatalogueRenderTest, ProbesHitTheDesignedColours) {
    {
        const Bitmap b = render(templateById("branded_bg"));
        // The middle of a 1080 x 1920 canvas, which is covered by the logo card.
        expectNear(rgb(b, 540, 960), {255, 255, 255}, 2, "branded_bg logo card");
        expectNear(rgb(b, 4, 155), {15, 23, 18}, 2, "branded_bg between rows");
    }
    expectNear(rgb(render(templateById("coming_soon")), 540, 200), {17, 17, 20}, 2, "coming_soon field");
    expectNear(rgb(render(templateById("giveaway_square")), 90, 600), {45, 91, 255}, 2, "giveaway_square step disc");
}

// A corner that shows the background's own colour proves that the layer reaches all four edges and
// that nothing above it covers the corners.
TEST_F(AzCatalogueRenderTest, PlainBackgroundsPaintTheCorners) {
    int plain = 0;
    for (const auto& t : azCatalogue()) {
        const auto& background = std::get<ShapeContent>(t.layers[0].content);
        // Gradient backgrounds have no single colour to expect and are passed over; the total at
        // the end makes sure that exactly 28 of the 51 were.
        if (!background.fillColor) continue;
        ++plain;
        const ColorValue c = *background.fillColor;
        // Goes back from the stored fraction to a byte: 0.0667 x 255 = 17.009, which rounds to 17.
        const std::array<int, 3> expected{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
        const Bitmap b = render(t);
        // Last pixel in each direction, so 1079 for a width of 1080.
        const int w = int(t.canvas.width) - 1, h = int(t.canvas.height) - 1;
        for (auto [x, y] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{0, h}, std::pair{w, h}})
            expectNear(rgb(b, x, y), expected, 2, t.id + " corner " + std::to_string(x) + "," + std::to_string(y));
    }
    EXPECT_EQ(plain, 23);
}

} // namespace
} // namespace corvane

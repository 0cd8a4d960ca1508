/*
 * Pins the built-in collage layouts: their order, shared defaults, lookup rules and slot
 * rectangles. One test walks the whole catalogue, the other compares chosen layouts with frames
 * written out by hand, which framesOf fetches by id. Frames are fractions of the canvas, so a full
 * row or column adds up to 1.
 */
#include "design/CollageTemplate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<UnitRect> framesOf(const std::string& id) {
    const CollageTemplate* layout = CollageTemplate::find(id);
    // An unknown id yields an empty list, which then fails the caller's comparison or size check.
    if (!layout) return {};
    std::vector<UnitRect> frames;
    for (std::size_t i = 0; i < layout->slots.size(); ++i) {
        // Slot ids must equal their positions, counted from 0.
        EXPECT_EQ(layout->slots[i].id, static_cast<std::int64_t>(i)) << id;
        EXPECT_EQ(layout->slots[i].cornerRadius, 0) << id;
        frames.push_back(layout->slots[i].frame);
    }
    return frames;
}

TEST(CollageTemplateTest, EighteenLayoutsInCategoryOrder) {
    const std::vector<std::string> expected{
        "grid-2x1",          "grid-1x2",           "grid-2x2",          "grid-3x1",
        "grid-1x3",          "grid-2x3",           "grid-3x3",          "creative-diagonal",
        "creative-l-shape",  "creative-big-small", "creative-center-corners", "creative-mosaic",
        "social-carousel-3", "social-comparison",  "social-feature-strip",    "story-vertical-3",
        "story-hero-thumbnails", "story-split-hero"};
    std::vector<std::string> ids;
    for (const CollageTemplate& layout : CollageTemplate::all()) {
        ids.push_back(layout.id);
        EXPECT_EQ(layout.backgroundColor, (ColorValue{1, 1, 1, 1}));
        EXPECT_EQ(layout.spacing, 4);
    }
    EXPECT_EQ(ids, expected);
    // Layout lookup is case-sensitive, while the category name at the end of this test is given
    // with a capital.
    EXPECT_EQ(CollageTemplate::find("Grid-2x1"), nullptr);
    // This is 16 / 9 as a double, compared exactly and without tolerance.
    EXPECT_EQ(CollageTemplate::find("social-comparison")->aspectRatio, 1.7777777777777777);
    EXPECT_EQ(CollageTemplate::find("story-split-hero")->category, CollageCategory::story);
    EXPECT_EQ(CollageTemplate::find("grid-2x3")->aspectRatio, 0.75);
    EXPECT_EQ(enumFromName<CollageCategory>("Creative"), CollageCategory::creative);
}

TEST(CollageTemplateTest, SlotsOfRuledAndTabledLayouts) {
    const double third = 0.3333333333333333, twoThirds = 0.6666666666666666;
    const std::vector<UnitRect> nine = framesOf("grid-3x3");
    // Stops here on a wrong count, before the indexing below. Slots run row by row: index 5 is row
    // 1, column 2, so x is two thirds and y one third.
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[0], (UnitRect{0, 0, third, third}));
    EXPECT_EQ(nine[4], (UnitRect{third, third, third, third}));
    EXPECT_EQ(nine[5], (UnitRect{twoThirds, third, third, third}));
    EXPECT_EQ(nine[7], (UnitRect{third, twoThirds, third, third}));

    // The right column's heights 0.33, 0.34 and 0.33 fill it exactly, with the middle slot taking
    // the remainder.
    EXPECT_EQ(framesOf("creative-big-small"),
              (std::vector<UnitRect>{{0, 0, 0.65, 1}, {0.65, 0, 0.35, 0.33}, {0.65, 0.33, 0.35, 0.34},
                                     {0.65, 0.67, 0.35, 0.33}}));
    EXPECT_EQ(framesOf("social-feature-strip"),
              (std::vector<UnitRect>{{0, 0, 0.4, 1}, {0.4, 0, 0.3, 0.5}, {0.4, 0.5, 0.3, 0.5}, {0.7, 0, 0.3, 1}}));
    EXPECT_EQ(framesOf("grid-3x1")[1], (UnitRect{third, 0, third, 1}));
}

} // namespace
} // namespace corvane

/*
 * Checks the sticker catalogue as data and as drawings. The first tests look at ids, categories
 * and path text, and parse each path to see that it stays in its 100 x 100 box and is open or
 * closed as its kind requires. The later ones turn a sticker into a ShapeContent, draw it with
 * DesignEngine and probe pixels on the strokes and in the areas an open path would enclose if it
 * were filled. Those tests depend on one distinction: a line-drawn sticker shows its colour in the
 * stroke, another in its fill.
 */
#include "design/Sticker.hpp"

#include "render/DesignEngine.hpp"
#include "vector/SVGPathParser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

// Whether each subpath of the parsed path ends closed, in order.
std::vector<bool> closedSubpaths(const VectorPath& path) {
    std::vector<bool> closed;
    for (const auto& element : path.elements()) {
        // A move opens a new entry and a close marks the latest one; a close before the first move
        // is ignored. The sun's path gives true for its disc and then false for each of its eight
        // rays.
        if (std::holds_alternative<PathData::MoveTo>(element)) closed.push_back(false);
        else if (std::holds_alternative<PathData::CloseSubpath>(element) && !closed.empty()) closed.back() = true;
    }
    return closed;
}

TEST(StickerTest, CatalogueOrderNamesAndUniqueIds) {
    const auto& all = Sticker::all();
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front().id, "arrow_right");
    EXPECT_EQ(all.front().name, "Arrow Right");
    EXPECT_EQ(all.back().id, "flower");
    std::set<std::string> ids;
    for (const Sticker& sticker : all) ids.insert(sticker.id);
    // The set drops duplicates, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(ids.size(), all.size());
    // Lookup is case-sensitive and returns null for an unknown id.
    EXPECT_EQ(Sticker::find("Heart"), nullptr);
    ASSERT_NE(Sticker::find("heart"), nullptr);
    EXPECT_EQ(Sticker::find("heart")->category, StickerCategory::shapes);
    EXPECT_EQ(enumFromName<StickerCategory>("Speech Bubbles"), StickerCategory::speechBubbles);
    EXPECT_FALSE(enumFromName<StickerCategory>("arrows"));
}

TEST(StickerTest, EveryPathParsesInsideItsBoxOpenOnlyWhereStroked) {
    // These two lists are the expected answer, so a new sticker with an open subpath has to be
    // entered in one of them: here if it is nothing but strokes, below if open strokes accompany a
    // closed shape.
    const std::set<std::string> lineDrawn{"arrow_right", "arrow_left", "arrow_up",   "arrow_down",
                                          "arrow_curved", "arrow_double", "check_mark", "x_mark"};
    const std::set<std::string> withOpenStrokes{"bubble_thought", "sun"};
    for (const Sticker& sticker : Sticker::all()) {
        SCOPED_TRACE(sticker.id);
        const VectorPath path = SVGPathParser::parse(sticker.svgPathData);
        const auto box = path.boundingBox();
        ASSERT_TRUE(box);
        EXPECT_GE(box->x, 0);
        EXPECT_GE(box->y, 0);
        EXPECT_LE(box->x + box->width, 100);
        EXPECT_LE(box->y + box->height, 100);
        EXPECT_EQ(sticker.svgPathData.find("  "), std::string::npos);
        // This leaves the absolute commands M, L, Q, C, A and Z with spaces as separators.
        // Absolute coordinates can be read directly as positions in the 100 x 100 box.
        EXPECT_EQ(sticker.svgPathData.find_first_of("mlqcaz,hvHVsStT"), std::string::npos);

        const std::vector<bool> closed = closedSubpaths(path);
        // Guards the call to front() below, which needs at least one subpath.
        ASSERT_FALSE(closed.empty());
        if (lineDrawn.count(sticker.id)) {
            for (bool c : closed) EXPECT_FALSE(c);
            // A transparent default fill keeps the area between open strokes from being painted.
            EXPECT_EQ(sticker.defaultFill.a, 0);
        } else {
            EXPECT_TRUE(closed.front());
            EXPECT_GT(sticker.defaultFill.a, 0);
            bool anyOpen = false;
            for (bool c : closed) anyOpen = anyOpen || !c;
            // The comparison works both ways: a listed sticker must have an open subpath, and one
            // that is not listed must have none.
            EXPECT_EQ(anyOpen, withOpenStrokes.count(sticker.id) == 1);
        }
    }
}

TEST(StickerTest, PrintedPathsAreKeptVerbatim) {
    const std::vector<std::pair<std::string, std::string>> printed{
        {"arrow_right", "M 10 50 L 70 50 L 55 30 M 70 50 L 55 70"},
        {"arrow_fat", "M 10 40 L 60 40 L 60 25 L 90 50 L 60 75 L 60 60 L 10 60 Z"},
        {"bubble_round", "M 50 10 C 80 10 95 25 95 45 C 95 65 80 80 50 80 C 45 80 40 79 35 77 L 15 90 L 25 72 C 12 65 "
                         "5 55 5 45 C 5 25 20 10 50 10 Z"},
        {"badge_circle", "M 50 5 A 45 45 0 1 1 50 95 A 45 45 0 1 1 50 5 Z M 50 12 A 38 38 0 1 1 50 88 A 38 38 0 1 1 "
                         "50 12 Z"},
        {"check_mark", "M 15 50 L 40 75 L 85 25"},
        {"sun", "M 50 25 A 25 25 0 1 1 50 75 A 25 25 0 1 1 50 25 Z M 50 5 L 50 15 M 50 85 L 50 95 M 5 50 L 15 50 M 85 "
                "50 L 95 50 M 18 18 L 25 25 M 75 75 L 82 82 M 82 18 L 75 25 M 25 75 L 18 82"},
    };
    // The text is compared character by character, so a path that draws the same shape but is
    // spaced or split differently still fails.
    for (const auto& [id, path] : printed) {
        ASSERT_NE(Sticker::find(id), nullptr) << id;
        EXPECT_EQ(Sticker::find(id)->svgPathData, path) << id;
    }
}

TEST(StickerTest, CheckMarkStrokesGreenAndFillsOnlyWhenAsked) {
    const Sticker& check = *Sticker::find("check_mark");
    // Filled in field by field rather than through Sticker::shape, so this test exercises the
    // drawing by itself. At 100 x 100 the box coordinates are also pixel coordinates.
    ShapeContent shape;
    shape.shapeType = ShapeType::custom;
    shape.fillColor = check.defaultFill;
    shape.strokeColor = check.defaultStroke;
    shape.strokeWidth = check.defaultStrokeWidth;
    shape.svgPathData = check.svgPathData;
    const DesignEngine engine;
    auto pixel = [](const Bitmap& bitmap, int x, int y) { return bitmap.row(y) + 4 * x; };

    auto plain = engine.drawShapeLayer(shape, 100, 100);
    ASSERT_TRUE(plain);
    // The first arm runs from (15, 50) to (40, 75), so (27, 62) lies on it. The expected colour is
    // (0.2, 0.8, 0.3) times 255.
    const std::uint8_t* stroke = pixel(*plain, 27, 62);
    EXPECT_NEAR(stroke[0], 51, 1);
    EXPECT_NEAR(stroke[1], 204, 1);
    EXPECT_NEAR(stroke[2], 77, 1);
    EXPECT_EQ(stroke[3], 255);
    // (40, 60) lies between the two arms, above their corner at (40, 75). It stays clear with the
    // default fill and turns red below, once an opaque fill closes the open path.
    EXPECT_EQ(pixel(*plain, 40, 60)[3], 0);

    shape.fillColor = ColorValue{1, 0, 0, 1};
    auto filled = engine.drawShapeLayer(shape, 100, 100);
    ASSERT_TRUE(filled);
    const std::uint8_t* inside = pixel(*filled, 40, 60);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[3], 255);
}

// One sticker drawn at one size. The points are given in box units, so they hold for whatever side
// is chosen.
struct StickerProbe {
    std::string id;
    double side;
    std::vector<std::pair<double, double>> stroke;  // points on the drawing, in the 100 x 100 box
    std::vector<std::pair<double, double>> clear;   // points it must leave clear
};

// A chosen colour recolours a line sticker's stroke and gives its open paths
// no fill area; a filled sticker takes it as its fill. Strokes keep their
// weight relative to the drawing at any size.
TEST(StickerTest, FillRecoloursEveryStickerAsItIsDrawn) {
    const ColorValue red{1, 0, 0, 1};
    const DesignEngine engine;
    // Filling arrow_right would join (55, 30) back to (10, 50). At x 50 that line passes y 32.2
    // and the shaft is at y 50, so the clear point (50, 45) lies in between and would turn red.
    const std::vector<StickerProbe> cases{
        // Inside the wedge that filling the open arrow would close.
        {"arrow_right", 200, {{40, 50}, {62, 40}}, {{50, 45}, {45, 42}}},
        {"arrow_double", 300, {{50, 50}, {22, 42}}, {{25, 50 - 6}, {50, 30}}},
        {"x_mark", 120, {{50, 50}}, {{50, 30}, {30, 50}}},
        {"check_mark", 400, {{40, 75}, {60, 52}}, {{40, 55}, {60, 70}}},
        {"arrow_curved", 250, {{75, 30}}, {{40, 60}}},
    };
    for (const StickerProbe& c : cases) {
        SCOPED_TRACE(c.id);
        const Sticker& sticker = *Sticker::find(c.id);
        ASSERT_TRUE(sticker.isLineDrawn());
        const ShapeContent shape = sticker.shape(red, c.side, c.side);
        EXPECT_EQ(shape.strokeColor, red);
        // The width grows with the side: the check mark's default of 8 becomes 8 * 400 / 100 = 32.
        EXPECT_FLOAT_EQ(shape.strokeWidth, sticker.defaultStrokeWidth * static_cast<float>(c.side) / 100);
        const std::optional<Bitmap> drawn = engine.drawShapeLayer(shape, c.side, c.side);
        ASSERT_TRUE(drawn);
        // Converts box units to pixels and drops the fraction: x 75 at side 250 is 187.5 and reads
        // column 187. The pointer refers into the drawn bitmap, which has to outlive it.
        const auto at = [&](const std::pair<double, double>& p) {
            return drawn->at(static_cast<int>(p.first * c.side / 100), static_cast<int>(p.second * c.side / 100));
        };
        for (const auto& p : c.stroke) {
            const std::uint8_t* px = at(p);
            EXPECT_GT(px[3], 200) << "stroke at " << p.first << "," << p.second;
            EXPECT_GT(px[0], 200);
            // Green and blue together stay low, which separates the chosen red from a default
            // colour that also happens to have much red.
            EXPECT_LT(px[1] + px[2], 40);
        }
        for (const auto& p : c.clear) EXPECT_EQ(at(p)[3], 0) << "fill area at " << p.first << "," << p.second;
    }

    // A filled sticker takes the colour as its fill and keeps its outline.
    const Sticker& heart = *Sticker::find("heart");
    const ShapeContent filled = heart.shape(red, 300, 300);
    EXPECT_EQ(filled.fillColor, red);
    EXPECT_EQ(filled.strokeColor, heart.defaultStroke);
    const std::optional<Bitmap> drawn = engine.drawShapeLayer(filled, 300, 300);
    ASSERT_TRUE(drawn);
    // Pixel 150 at side 300 is 50 in box units, the middle of the heart and away from its outline.
    EXPECT_EQ(drawn->at(150, 150)[0], 255);
    EXPECT_EQ(drawn->at(150, 150)[1], 0);

    // Without a colour each keeps its own, at the size it was drawn for.
    const ShapeContent plain = Sticker::find("check_mark")->shape(std::nullopt, 100, 100);
    EXPECT_EQ(plain.strokeColor, Sticker::find("check_mark")->defaultStroke);
    EXPECT_FLOAT_EQ(plain.strokeWidth, 8);
    // Without a chosen colour the check mark's fill stays transparent, so its open path still
    // encloses no painted area.
    EXPECT_EQ(plain.fillColor->a, 0);
}

} // namespace
} // namespace corvane

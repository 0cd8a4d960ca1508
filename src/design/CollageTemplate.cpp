#include "design/CollageTemplate.hpp"

#include "base/Uuid.hpp"

#include <cmath>
#include <initializer_list>

namespace corvane {

namespace {

constexpr double third = 1.0 / 3.0;
constexpr double twoThirds = 2.0 / 3.0;
constexpr double widescreen = 16.0 / 9.0;

CollageTemplate layout(std::string id, std::string name, CollageCategory category, double aspectRatio,
                       std::initializer_list<UnitRect> frames) {
    CollageTemplate templ;
    templ.id = std::move(id);
    templ.name = std::move(name);
    templ.category = category;
    templ.aspectRatio = aspectRatio;
    std::int64_t next = 0;
    for (const UnitRect& frame : frames) templ.slots.push_back({next++, frame, 0, std::nullopt});
    return templ;
}

std::vector<CollageTemplate> gridLayouts() {
    using C = CollageCategory;
    std::vector<CollageTemplate> rows{
        layout("grid-2x1", "2 Side by Side", C::grid, 1, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}),
        layout("grid-1x2", "2 Stacked", C::grid, 1, {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}}),
        layout("grid-2x2", "2x2 Grid", C::grid, 1,
               {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}),
        layout("grid-3x1", "3 Columns", C::grid, 1, {{0, 0, third, 1}, {third, 0, third, 1}, {twoThirds, 0, third, 1}}),
        layout("grid-1x3", "3 Rows", C::grid, 1, {{0, 0, 1, third}, {0, third, 1, third}, {0, twoThirds, 1, third}}),
        layout("grid-2x3", "2x3 Grid", C::grid, 0.75,
               {{0, 0, 0.5, third},
                {0.5, 0, 0.5, third},
                {0, third, 0.5, third},
                {0.5, third, 0.5, third},
                {0, twoThirds, 0.5, third},
                {0.5, twoThirds, 0.5, third}}),
    };
    CollageTemplate nine = layout("grid-3x3", "3x3 Grid", C::grid, 1, {});
    for (std::int64_t j = 0; j < 9; ++j)
        nine.slots.push_back(
            {j, {static_cast<double>(j % 3) / 3, static_cast<double>(j / 3) / 3, third, third}, 0, std::nullopt});
    rows.push_back(std::move(nine));
    return rows;
}

// Two photos meeting on a slanted seam through the strip where their slots
// overlap, from the top at 0.55 of the width to the bottom at 0.45. Only the
// upper photo is cut: the lower one runs on under it, so no background shows
// through the seam's soft edge.
CollageTemplate diagonalSplit() {
    CollageTemplate templ =
        layout("creative-diagonal", "Diagonal Split", CollageCategory::creative, 1, {{0, 0, 0.55, 1}, {0.45, 0, 0.55, 1}});
    templ.slots[1].seam = UnitLine{0.45, 1, 0.55, 0};
    return templ;
}

std::vector<CollageTemplate> creativeLayouts() {
    using C = CollageCategory;
    return {
        diagonalSplit(),
        layout("creative-l-shape", "L-Shape", C::creative, 1, {{0, 0, 0.6, 1}, {0.6, 0, 0.4, 0.5}, {0.6, 0.5, 0.4, 0.5}}),
        layout("creative-big-small", "Big + Small", C::creative, 1,
               {{0, 0, 0.65, 1}, {0.65, 0, 0.35, 0.33}, {0.65, 0.33, 0.35, 0.34}, {0.65, 0.67, 0.35, 0.33}}),
        // The centre photo lies under the whole canvas, so the corners sit on
        // it and nothing between them shows the bare background.
        layout("creative-center-corners", "Center + Corners", C::creative, 1,
               {{0, 0, 1, 1},
                {0, 0, 0.25, 0.25},
                {0.75, 0, 0.25, 0.25},
                {0, 0.75, 0.25, 0.25},
                {0.75, 0.75, 0.25, 0.25}}),
        layout("creative-mosaic", "Mosaic", C::creative, 1,
               {{0, 0, 0.5, 0.5},
                {0.5, 0, 0.25, 0.5},
                {0.75, 0, 0.25, 0.25},
                {0.75, 0.25, 0.25, 0.25},
                {0, 0.5, 0.33, 0.5},
                {0.33, 0.5, 0.67, 0.5}}),
    };
}

std::vector<CollageTemplate> socialLayouts() {
    using C = CollageCategory;
    return {
        layout("social-carousel-3", "Carousel 3 Panels", C::social, 3,
               {{0, 0, third, 1}, {third, 0, third, 1}, {twoThirds, 0, third, 1}}),
        layout("social-comparison", "Side-by-Side Compare", C::social, widescreen, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}),
        layout("social-feature-strip", "Feature Strip", C::social, widescreen,
               {{0, 0, 0.4, 1}, {0.4, 0, 0.3, 0.5}, {0.4, 0.5, 0.3, 0.5}, {0.7, 0, 0.3, 1}}),
    };
}

std::vector<CollageTemplate> storyLayouts() {
    using C = CollageCategory;
    return {
        layout("story-vertical-3", "Vertical 3 Panels", C::story, 0.5625,
               {{0, 0, 1, third}, {0, third, 1, third}, {0, twoThirds, 1, third}}),
        layout("story-hero-thumbnails", "Hero + Thumbnails", C::story, 0.5625,
               {{0, 0, 1, 0.6}, {0, 0.6, 0.5, 0.4}, {0.5, 0.6, 0.5, 0.4}}),
        layout("story-split-hero", "Split Hero", C::story, 0.5625, {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 1, 0.5}}),
    };
}

std::vector<CollageTemplate> buildAll() {
    std::vector<CollageTemplate> rows;
    for (auto part : {gridLayouts(), creativeLayouts(), socialLayouts(), storyLayouts()})
        for (CollageTemplate& row : part) rows.push_back(std::move(row));
    return rows;
}

// Dabs this many times the frame's diagonal in radius, tangent to the seam:
// over one frame their rims stray from the straight line by well under a
// pixel, and a row of them along the seam covers all of the kept side.
constexpr double kSeamDabRadius = 64;
constexpr int kSeamDabs = 13;

} // namespace

std::optional<LayerMask> CollageSlot::seamMask(double canvasWidth, double canvasHeight) const {
    if (!seam) return std::nullopt;
    const double fx = frame.x * canvasWidth, fy = frame.y * canvasHeight;
    const double fw = frame.width * canvasWidth, fh = frame.height * canvasHeight;
    const double ax = seam->x0 * canvasWidth - fx, ay = seam->y0 * canvasHeight - fy;
    const double dx = seam->x1 * canvasWidth - fx - ax, dy = seam->y1 * canvasHeight - fy - ay;
    const double length = std::hypot(dx, dy), diagonal = std::hypot(fw, fh);
    if (!(length > 0) || !(diagonal > 0) || !std::isfinite(length) || !std::isfinite(diagonal)) return std::nullopt;
    const double ux = dx / length, uy = dy / length;
    const double nx = -uy, ny = ux;  // towards the kept side
    // The foot of the frame's centre on the seam: every pixel of the frame
    // lies within half a diagonal of it along the seam.
    const double along = (fw / 2 - ax) * ux + (fh / 2 - ay) * uy;
    const double footX = ax + along * ux, footY = ay + along * uy;
    const double radius = kSeamDabRadius * diagonal;
    LayerMask mask;
    for (int k = 0; k < kSeamDabs; ++k) {
        const double s = diagonal * (-0.6 + 1.2 * k / (kSeamDabs - 1));
        BrushStroke dab;
        dab.id = makeUuid();
        dab.points = {StrokePoint{footX + ux * s + nx * radius, footY + uy * s + ny * radius, 1}};
        dab.color = ColorValue{1, 1, 1, 1};
        dab.brushType = BrushType::pencil;
        dab.brushSize = static_cast<float>(2 * radius);
        dab.opacity = 1;
        dab.hardness = 1;
        mask.drawing.strokes.push_back(std::move(dab));
    }
    return mask;
}

const std::vector<CollageTemplate>& CollageTemplate::all() {
    static const std::vector<CollageTemplate> layouts = buildAll();
    return layouts;
}

const CollageTemplate* CollageTemplate::find(std::string_view id) {
    for (const CollageTemplate& templ : all())
        if (templ.id == id) return &templ;
    return nullptr;
}

} // namespace corvane

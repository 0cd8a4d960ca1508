/*
 * Holds the table of built-in stickers, finds one by id and turns it into the shape content of a
 * layer. The usual path is find(), then shape() on the result with the chosen colour and the frame
 * size. shape() passes the drawing on untouched and works out just the colours and the stroke
 * weight. Lookup and listing share one constant table, so a sticker's address stays valid once
 * handed out.
 */
#include "design/Sticker.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Each entry is filled by position: id, name, category, path, fill, stroke, stroke width. Fill
// comes before stroke, and both are colours, so swapping them compiles and paints the sticker
// inside out.
std::vector<Sticker> buildAll() {
    using C = StickerCategory;
    // The zero alpha is what isLineDrawn() tests, so using this fill does more than hide the
    // inside: it also sends a chosen colour to the stroke. An open path such as check_mark given a
    // visible fill would have its colour go to the fill instead, leaving the line in its default
    // colour.
    const ColorValue clear{0, 0, 0, 0};
    const ColorValue black{0, 0, 0, 1};
    const ColorValue white{1, 1, 1, 1};
    const ColorValue gold{1, 0.85f, 0, 1};
    const ColorValue darkGold{0.8f, 0.6f, 0, 1};
    const ColorValue sky{0.2f, 0.6f, 1, 1};
    const ColorValue red{0.9f, 0.2f, 0.2f, 1};
    const ColorValue darkRed{0.7f, 0.1f, 0.1f, 1};
    const ColorValue orange{0.9f, 0.6f, 0, 1};
    // Full circles are written as two half arcs, because an SVG arc that ends where it starts
    // draws nothing. badge_circle goes from 50 5 to 50 95 and back with radius 45, which centres
    // it on 50 50. A new round part needs the same pair of arcs. The order of the entries is the
    // listing order.
    return {
        // The line-drawn arrows: open strokes, meant to be stroked only.
        {"arrow_right", "Arrow Right", C::arrows, "M 10 50 L 70 50 L 55 30 M 70 50 L 55 70", clear, black, 4},
        {"arrow_left", "Arrow Left", C::arrows, "M 90 50 L 30 50 L 45 30 M 30 50 L 45 70", clear, black, 4},
        {"arrow_up", "Arrow Up", C::arrows, "M 50 90 L 50 30 L 30 45 M 50 30 L 70 45", clear, black, 4},
        {"arrow_down", "Arrow Down", C::arrows, "M 50 10 L 50 70 L 30 55 M 50 70 L 70 55", clear, black, 4},
        {"arrow_curved", "Curved Arrow", C::arrows, "M 15 80 Q 20 30 75 30 M 75 30 L 60 18 M 75 30 L 60 42", clear,
         black, 3},
        {"arrow_double", "Double Arrow", C::arrows,
         "M 15 50 L 85 50 M 15 50 L 30 35 M 15 50 L 30 65 M 85 50 L 70 35 M 85 50 L 70 65", clear, black, 3},
        {"arrow_fat", "Fat Arrow", C::arrows, "M 10 40 L 60 40 L 60 25 L 90 50 L 60 75 L 60 60 L 10 60 Z", sky, black,
         2},
        {"bubble_round", "Speech Bubble", C::speechBubbles,
         "M 50 10 C 80 10 95 25 95 45 C 95 65 80 80 50 80 C 45 80 40 79 35 77 L 15 90 L 25 72 C 12 65 5 55 5 45 C 5 "
         "25 20 10 50 10 Z",
         white, black, 2},
        {"bubble_rect", "Rectangular Bubble", C::speechBubbles, "M 10 10 L 90 10 L 90 70 L 40 70 L 20 90 L 25 70 L 10 70 Z",
         white, black, 2},
        // A cloud of thought with two trailing dots drawn as short strokes.
        {"bubble_thought", "Thought Bubble", C::speechBubbles,
         "M 30 25 C 30 10 55 5 62 18 C 75 8 95 20 88 38 C 98 50 85 68 70 62 C 62 75 38 75 32 62 C 15 68 2 50 12 40 C "
         "5 28 18 18 30 25 Z M 24 78 L 27 81 M 14 89 L 16 91",
         white, black, 2},
        {"bubble_shout", "Shout Bubble", C::speechBubbles,
         "M 50 5 L 58 22 L 78 12 L 74 32 L 95 35 L 78 48 L 92 65 L 70 64 L 72 85 L 55 72 L 45 95 L 40 72 L 22 85 L 26 "
         "64 L 5 62 L 22 48 L 8 30 L 28 30 L 25 10 L 42 22 Z",
         white, black, 2},
        {"badge_circle", "Circle Badge", C::badges,
         "M 50 5 A 45 45 0 1 1 50 95 A 45 45 0 1 1 50 5 Z M 50 12 A 38 38 0 1 1 50 88 A 38 38 0 1 1 50 12 Z", gold,
         darkGold, 2},
        {"badge_star", "Star Badge", C::badges,
         "M 50 5 L 61.17 34.63 L 92.8 36.09 L 68.07 55.87 L 76.45 86.41 L 50 69 L 23.55 86.41 L 31.93 55.87 L 7.2 "
         "36.09 L 38.83 34.63 Z",
         gold, darkGold, 2},
        // A rosette with two tails hanging below it.
        {"badge_ribbon", "Ribbon Badge", C::badges,
         "M 50 5 A 30 30 0 1 1 50 65 A 30 30 0 1 1 50 5 Z M 36 58 L 25 95 L 38 86 L 46 97 L 50 65 Z M 64 58 L 75 95 "
         "L 62 86 L 54 97 L 50 65 Z",
         red, darkRed, 2},
        {"badge_shield", "Shield", C::badges, "M 50 5 L 90 18 L 90 45 C 90 70 72 87 50 95 C 28 87 10 70 10 45 L 10 18 Z",
         ColorValue{0.2f, 0.4f, 0.8f, 1}, ColorValue{0.15f, 0.3f, 0.6f, 1}, 2},
        {"heart", "Heart", C::shapes,
         "M 50 88 C 20 68 5 50 5 32 C 5 18 16 8 29 8 C 39 8 46 14 50 22 C 54 14 61 8 71 8 C 84 8 95 18 95 32 C 95 50 "
         "80 68 50 88 Z",
         ColorValue{1, 0.2f, 0.3f, 1}, ColorValue{0.8f, 0.1f, 0.2f, 1}, 2},
        {"lightning", "Lightning Bolt", C::shapes, "M 58 5 L 20 55 L 45 55 L 38 95 L 80 40 L 55 40 L 65 5 Z", gold,
         darkGold, 2},
        {"diamond", "Diamond", C::shapes, "M 50 5 L 90 50 L 50 95 L 10 50 Z", ColorValue{0.6f, 0.85f, 1, 1},
         ColorValue{0.3f, 0.6f, 0.9f, 1}, 2},
        {"cross", "Cross", C::shapes,
         "M 38 10 L 62 10 L 62 38 L 90 38 L 90 62 L 62 62 L 62 90 L 38 90 L 38 62 L 10 62 L 10 38 L 38 38 Z", red,
         black, 2},
        {"hexagon", "Hexagon", C::shapes, "M 95 50 L 72.5 11.03 L 27.5 11.03 L 5 50 L 27.5 88.97 L 72.5 88.97 Z",
         ColorValue{0.3f, 0.8f, 0.5f, 1}, black, 2},
        // A cuff and a hand with its thumb raised.
        {"thumbs_up", "Thumbs Up", C::social,
         "M 10 45 L 28 45 L 28 90 L 10 90 Z M 34 45 L 50 20 C 52 10 64 10 64 22 L 60 40 L 84 40 C 92 40 95 48 91 54 C "
         "95 60 92 66 88 68 C 91 74 87 80 82 81 C 84 88 79 92 72 92 L 34 90 Z",
         sky, black, 2},
        {"check_mark", "Check Mark", C::social, "M 15 50 L 40 75 L 85 25", clear, ColorValue{0.2f, 0.8f, 0.3f, 1}, 8},
        {"x_mark", "X Mark", C::social, "M 20 20 L 80 80 M 80 20 L 20 80", clear, red, 8},
        {"exclamation", "Exclamation", C::social,
         "M 40 10 L 60 10 L 56 65 L 44 65 Z M 50 73 A 9 9 0 1 1 50 91 A 9 9 0 1 1 50 73 Z", gold, black, 2},
        {"question", "Question Mark", C::social,
         "M 28 35 C 28 15 40 5 52 5 C 68 5 78 16 78 30 C 78 44 68 50 60 55 L 60 66 L 42 66 L 42 50 C 42 42 60 38 60 "
         "30 C 60 24 56 21 51 21 C 46 21 44 26 44 35 Z M 51 74 A 9 9 0 1 1 51 92 A 9 9 0 1 1 51 74 Z",
         sky, black, 2},
        {"burst", "Starburst", C::decorative,
         "M 50 5 L 58.28 19.09 L 72.5 11.03 L 72.63 27.37 L 88.97 27.5 L 80.91 41.72 L 95 50 L 80.91 58.28 L 88.97 "
         "72.5 L 72.63 72.63 L 72.5 88.97 L 58.28 80.91 L 50 95 L 41.72 80.91 L 27.5 88.97 L 27.37 72.63 L 11.03 72.5 "
         "L 19.09 58.28 L 5 50 L 19.09 41.72 L 11.03 27.5 L 27.37 27.37 L 27.5 11.03 L 41.72 19.09 Z",
         gold, orange, 2},
        // A banner with its two folded ends behind it.
        {"ribbon_banner", "Ribbon Banner", C::decorative,
         "M 20 30 L 80 30 L 80 60 L 20 60 Z M 20 38 L 5 38 L 12 52 L 5 66 L 28 66 L 28 60 L 20 60 Z M 80 38 L 95 38 L "
         "88 52 L 95 66 L 72 66 L 72 60 L 80 60 Z",
         red, darkRed, 2},
        {"cloud", "Cloud", C::decorative,
         "M 25 75 C 10 75 5 62 12 52 C 5 40 18 28 30 34 C 34 18 58 14 65 30 C 78 24 92 36 86 50 C 96 56 94 75 78 75 Z",
         white, ColorValue{0.7f, 0.7f, 0.7f, 1}, 2},
        {"sun", "Sun", C::decorative,
         "M 50 25 A 25 25 0 1 1 50 75 A 25 25 0 1 1 50 25 Z M 50 5 L 50 15 M 50 85 L 50 95 M 5 50 L 15 50 M 85 50 L "
         "95 50 M 18 18 L 25 25 M 75 75 L 82 82 M 82 18 L 75 25 M 25 75 L 18 82",
         gold, orange, 3},
        // Five round petals about a round heart.
        {"flower", "Flower", C::decorative,
         "M 50 5 A 18 18 0 1 1 50 41 A 18 18 0 1 1 50 5 Z M 75.68 23.66 A 18 18 0 1 1 75.68 59.66 A 18 18 0 1 1 75.68 "
         "23.66 Z M 65.87 53.84 A 18 18 0 1 1 65.87 89.84 A 18 18 0 1 1 65.87 53.84 Z M 34.13 53.84 A 18 18 0 1 1 "
         "34.13 89.84 A 18 18 0 1 1 34.13 53.84 Z M 24.32 23.66 A 18 18 0 1 1 24.32 59.66 A 18 18 0 1 1 24.32 23.66 Z "
         "M 50 36 A 14 14 0 1 1 50 64 A 14 14 0 1 1 50 36 Z",
         ColorValue{1, 0.4f, 0.6f, 1}, ColorValue{0.8f, 0.2f, 0.4f, 1}, 2},
    };
}

} // namespace

const std::vector<Sticker>& Sticker::all() {
    // Built on the first call and kept until the program ends; find() relies on this when it
    // returns a pointer into the vector.
    static const std::vector<Sticker> stickers = buildAll();
    return stickers;
}

// Starts from the sticker's default colours, replaces at most one of them, then scales the stroke
// to the frame. The sticker itself is not changed, so one table entry can serve many layers.
ShapeContent Sticker::shape(const std::optional<ColorValue>& color, double width, double height) const {
    ShapeContent shape;
    shape.shapeType = ShapeType::custom;
    shape.fillColor = defaultFill;
    shape.strokeColor = defaultStroke;
    // Without a chosen colour both defaults stay. With one, check_mark changes its stroke and
    // keeps its clear fill, while heart changes its fill and keeps its dark red outline. The
    // colour replaces the default whole, alpha included.
    if (color && isLineDrawn()) shape.strokeColor = *color;
    else if (color) shape.fillColor = *color;
    // The shorter side sets the stroke weight, so a stretched frame does not thicken the line. The
    // absolute values let a frame with a negative width or height give the same weight as its
    // positive twin.
    const double side = std::min(std::abs(width), std::abs(height));
    // The default width belongs to a drawing of 100 x 100, hence the division. A heart, with width
    // 2, in a 300 x 200 frame gives 2 x 200 / 100 = 4; in a 50 x 80 frame it gives 1.
    const double scaled = static_cast<double>(defaultStrokeWidth) * side / 100;
    // A frame with a zero side scales to 0, and one with two infinite sides to infinity. Both fall
    // back to the unscaled default, so the shape still gets a usable stroke.
    shape.strokeWidth = std::isfinite(scaled) && scaled > 0 ? static_cast<float>(scaled) : defaultStrokeWidth;
    shape.strokeStyle = StrokeStyle::solid;
    // Corner radius and side count do not describe a custom path; they are set to fixed values so
    // that every sticker's shape carries the same ones.
    shape.cornerRadius = 0;
    shape.sides = 4;
    // The path stays in its 100 x 100 units whatever the frame, unlike the stroke width, which is
    // already scaled at this point. Scaling the coordinates here as well would break that
    // convention.
    shape.svgPathData = svgPathData;
    return shape;
}

// Walks the table in listing order and returns the first match, so a duplicated id would hide the
// later entry. The result is null for an unknown id and otherwise points into the shared table:
// callers must check it and must not delete it.
const Sticker* Sticker::find(std::string_view id) {
    // Bound by reference on purpose: with a copy, the returned address would dangle as soon as the
    // loop ended.
    for (const Sticker& sticker : all())
        if (sticker.id == id) return &sticker;
    return nullptr;
}

} // namespace corvane

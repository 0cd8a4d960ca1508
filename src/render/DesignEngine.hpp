#pragma once
#include "imagecore/Bitmap.hpp"
#include "model/ShapeContent.hpp"
#include "model/TextContent.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// OpenType weight (100 ... 900) of a FontWeight. The scale runs ultraLight
// (100) below thin (200): the names follow the design tools, not OpenType.
int fontWeightValue(FontWeight weight);

// A font as the text layout uses it: the family actually laid out (an alias
// stand-in or the system family when the requested one is missing), weight,
// slant and size in pixels.
struct ResolvedFont {
    std::string requestedFamily;
    std::string family;
    int weight = 400;
    bool italic = false;
    double size = 0;
    bool familyFound = false;  // false: fell back to the system family
};

// Everything layout takes from a TextContent; the same value measures,
// fits and draws, so they cannot disagree.
struct TextAttributes {
    ResolvedFont font;
    ColorValue color;  // sanitised: opaque black when a channel is not finite
    TextAlignment alignment = TextAlignment::left;
    double lineHeightMultiple = 1;  // 0 or less: the font's natural line height
    std::optional<double> kern;     // extra advance after every glyph, pixels; absent when 0
};

struct TextSize {
    double width = 0;
    double height = 0;
    bool operator==(const TextSize&) const = default;
};

// One laid-out line: its bytes of the text and its box, from the top of the layout.
struct TextLine {
    std::size_t startByte = 0;
    std::size_t byteLength = 0;
    double top = 0;
    double height = 0;    // line box, line-height multiple applied
    double baseline = 0;  // from the top of the layout
    double x = 0;         // left edge of the line's own coordinates (alignment offset)
    double width = 0;     // advance without trailing white space
};

// A layout at a width, with the lines that show in a frame height.
struct TextLayoutSummary {
    std::vector<TextLine> lines;
    std::size_t visibleLines = 0;     // whole lines from the top that fit the height
    std::size_t visibleEndByte = 0;   // end of the text those lines show
    bool allVisible = false;          // the whole text shows
    TextSize suggestedSize;           // room of the visible lines
    std::size_t glyphCount = 0;       // shaped glyphs of the whole text
    std::size_t unknownGlyphs = 0;    // characters no installed font could draw
    // A line break inside a word leaves fewer than three letters on one side
    // of it ("Su-" / "mmer"): legal for the layout, but no way to set copy.
    bool shortWordFragment = false;
};

// The ink of one drawn line, in pixels from the frame's top-left corner (y down).
struct TextInkBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Text and shape drawing; holds no state, any number may exist and calls may
// run on several threads at once.
class DesignEngine {
public:
    // The fallback order: the family (or its alias stand-in) when it is
    // installed, else the system family; never fails.
    ResolvedFont resolveFont(const std::string& family, FontWeight weight, FontStyle style, double size) const;
    TextAttributes textAttributes(const TextContent& text) const;

    // Room the text needs at `width` with unlimited height; (0, 0) for an
    // empty text or a width not above 0.
    TextSize measureText(const TextContent& text, double width) const;
    // Lines at `width` and the ones that fit `height` (infinity for no limit).
    TextLayoutSummary layoutText(const TextContent& text, double width, double height) const;
    // The text layer image, ceil(max(frame, suggested)) pixels; nothing for an
    // empty text or an unusable frame.
    // When lines are dropped, the last line shown ends with an ellipsis.
    std::optional<Bitmap> drawTextLayer(const TextContent& text, double frameWidth, double frameHeight) const;
    // The ink of each line drawTextLayer draws for this frame, clipped to the
    // frame; empty when nothing is drawn.
    std::vector<TextInkBox> drawnInk(const TextContent& text, double frameWidth, double frameHeight) const;

    // The shape layer image, frame size truncated; nothing below 1 pixel.
    std::optional<Bitmap> drawShapeLayer(const ShapeContent& shape, double width, double height) const;
    // The outline drawShapeLayer fills and strokes, y up from the frame's bottom-left.
    VectorPath shapeOutline(const ShapeContent& shape, double width, double height) const;

    // How far rectangles, ellipses, polygons and stars sit inside the frame:
    // half the stroke width when a stroke shows, else nothing.
    static double outlineInset(const ShapeContent& shape);
    // Polygon and star outlines touch the rectangle's inscribed circle.
    static void polygonPath(VectorPath& path, std::int64_t n, const PathRect& rect);
    static void starPath(VectorPath& path, std::int64_t n, const PathRect& rect);
    // Paints the gradient over the context's current clip; fewer than two stops paint nothing.
    static void drawGradient(GradientType type, const std::vector<GradientStop>& stops, cairo_t* context,
                             float angle, const PathRect& rect);
    static void applyDash(StrokeStyle style, cairo_t* context, double width);
};

} // namespace corvane

#pragma once
// SVG files read into document layers. The reader runs on expat with no DTD
// or external entity ever loaded, and builds a small picture of drawable
// elements; the layer builder turns that picture into shape and text layers
// in the SVG canvas's space.
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"
#include "model/Layer.hpp"
#include "vector/VectorPath.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

struct SVGFill {
    std::optional<ColorValue> color;
    std::optional<std::string> gradientRef;
    float opacity = 1;
    bool operator==(const SVGFill&) const = default;
};

struct SVGStroke {
    std::optional<ColorValue> color;
    float width = 1;
    std::optional<std::vector<float>> dashArray;
    float opacity = 1;
    bool operator==(const SVGStroke&) const = default;
};

struct SVGGradientDef {
    std::string id;
    GradientType type = GradientType::linear;
    std::vector<GradientStop> stops;
    float angle = 0;  // degrees in the file's own space, y down
    bool operator==(const SVGGradientDef&) const = default;
};

struct SVGPoint {
    double x = 0, y = 0;
    bool operator==(const SVGPoint&) const = default;
};

struct SVGRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SVGRect&) const = default;
};

struct SVGNode;

namespace svg {
struct Group {
    std::vector<SVGNode> children;
    PathTransform transform;
    float opacity = 1;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0, rx = 0, ry = 0;
    SVGFill fill;
    SVGStroke stroke;
};
struct Ellipse {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    SVGFill fill;
    SVGStroke stroke;
};
struct Circle {
    double cx = 0, cy = 0, r = 0;
    SVGFill fill;
    SVGStroke stroke;
};
struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    SVGStroke stroke;
};
struct Polygon {
    std::vector<SVGPoint> points;
    SVGFill fill;
    SVGStroke stroke;
};
struct Polyline {
    std::vector<SVGPoint> points;
    SVGStroke stroke;
};
struct Path {
    std::string d;
    SVGFill fill;
    SVGStroke stroke;
};
struct Text {
    std::string content;
    double x = 0, y = 0;
    std::string fontFamily;
    double fontSize = 16;
    SVGFill fill;
};
} // namespace svg

// One drawable element of the picture, in the user units of the element.
struct SVGNode : std::variant<svg::Group, svg::Rect, svg::Ellipse, svg::Circle, svg::Line, svg::Polygon, svg::Polyline,
                              svg::Path, svg::Text> {
    using variant::variant;
};

struct SVGDocument {
    std::optional<SVGRect> viewBox;
    std::optional<double> width;
    std::optional<double> height;
    std::map<std::string, SVGGradientDef> gradientDefs;
    std::vector<SVGNode> nodes;
    std::vector<std::string> warnings;
};

using SVGAttributes = std::map<std::string, std::string, std::less<>>;

class SVGImporter {
public:
    // Limits that stop a parse, each beyond what a drawing needs.
    static constexpr int maxDepth = 256;
    static constexpr std::size_t maxDrawableElements = 10000;

    struct Result {
        std::vector<Layer> layers;
        std::vector<std::string> warnings;
        double width = 0;
        double height = 0;
    };

    SVGImporter();
    ~SVGImporter();
    SVGImporter(const SVGImporter&) = delete;
    SVGImporter& operator=(const SVGImporter&) = delete;

    // Reads the file and builds its layers. Throws CorvaneError importFailed
    // ("SVG parsing failed: …") for malformed XML, an external entity, an
    // entity expansion beyond the amplification guard, or a file beyond the
    // nesting and element limits.
    Result importSVG(std::string_view bytes);

    // The reader's events, in document order (public for the parser's callbacks).
    void startElement(const std::string& name, const SVGAttributes& attributes);
    void characters(std::string_view text);
    void endElement(const std::string& name);
    void setInsideCData(bool inside) { insideCData_ = inside; }
    // Ends the parse with this reason (the first one given holds).
    void stop(std::string reason);
    // Why the reader stopped the parse, when it did.
    const std::optional<std::string>& stopReason() const { return stopReason_; }

    const SVGDocument& document() const { return document_; }

    static const std::set<std::string, std::less<>>& unsupportedElements();
    static SVGRect parseViewBox(std::string_view text);
    static std::vector<SVGPoint> parsePoints(std::string_view text);
    static std::optional<ColorValue> parseSVGColor(std::string_view text);
    static std::optional<ColorValue> parseHexColor(std::string_view text);
    static std::optional<ColorValue> parseRGBFunction(std::string_view text);
    static std::optional<ColorValue> namedColor(std::string_view text);
    static SVGFill parseFill(const SVGAttributes& attributes);
    static SVGStroke parseStroke(const SVGAttributes& attributes);
    static PathTransform parseTransformList(std::string_view text);
    static std::optional<std::string> styleProperty(std::string_view name, std::string_view style);
    // A finite decimal number filling the whole text; none otherwise (units,
    // blanks, "inf", "nan" and hexadecimal forms included).
    static std::optional<double> readNumber(std::string_view text);
    static SVGRect pointsBounds(const std::vector<SVGPoint>& points);

    // Layer building.
    std::vector<Layer> makeLayers(const SVGNode& node, const PathTransform& transform);
    LayerTransform boundingFrame(const LayerTransform& frame, const PathTransform& transform);
    void applyPaint(ShapeContent& shape, const SVGFill& fill, const SVGStroke& stroke, double lengthScale) const;

private:
    void appendShape(SVGNode node, const SVGAttributes& attributes);
    void appendNode(SVGNode node);
    // The element's attributes with the inherited paint and font properties
    // resolved: its inline style, else its attribute, else the nearest
    // enclosing g or svg; currentColor replaced by the colour so found.
    SVGAttributes resolved(const SVGAttributes& attributes) const;
    // The canvas, the base transform and the layers of the finished picture.
    Result buildLayers();

    struct OpenGradient {
        std::string id;
        std::vector<GradientStop> stops;
        GradientType type = GradientType::linear;
        float angle = 0;
    };
    struct Parse;

    SVGDocument document_;
    std::vector<std::vector<SVGNode>> nodeStack_{1};
    std::vector<PathTransform> groupTransformStack_;
    std::vector<SVGAttributes> inheritedStack_{1};
    std::string currentText_;
    SVGAttributes currentTextAttrs_;
    int defsDepth_ = 0;
    int svgDepth_ = 0;
    int depth_ = 0;
    bool insideCData_ = false;
    std::size_t drawableCount_ = 0;
    std::optional<OpenGradient> currentGradient_;
    std::optional<std::string> stopReason_;
    Parse* parse_ = nullptr;
};

} // namespace corvane

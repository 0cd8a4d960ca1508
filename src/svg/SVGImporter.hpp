#pragma once
// SVG files read into document layers. The reader runs on expat with no DTD
// or external entity ever loaded, and builds a small picture of drawable
// elements; the layer builder turns that picture into shape and text layers
// in the SVG canvas's space.
#include "model/ColorValue.hpp"
#include "svg/GuardedXml.hpp"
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
    std::optional<std::string> gradientRef;  // a gradient stroke, drawn in one colour
    bool operator==(const SVGStroke&) const = default;
};

struct SVGGradientDef {
    std::string id;
    GradientType type = GradientType::linear;
    std::vector<GradientStop> stops;
    float angle = 0;  // degrees in the file's own space, y down
    // The geometry attributes as written (end points, centre, radius, focus,
    // units, transform) and href, for the gradient as a whole to be worked
    // out once every definition is known.
    std::map<std::string, std::string, std::less<>> attributes;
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

// Elements of the file that vector import leaves out, by kind, with the
// number of elements of that kind.
using SVGDroppedFeatures = std::map<std::string, std::size_t>;

struct SVGDocument {
    std::optional<SVGRect> viewBox;
    std::optional<double> width;
    std::optional<double> height;
    std::map<std::string, SVGGradientDef> gradientDefs;
    std::vector<SVGNode> nodes;
    std::vector<std::string> warnings;
    SVGDroppedFeatures dropped;
};

using SVGAttributes = std::map<std::string, std::string, std::less<>>;

class SVGImporter : private GuardedXmlHandler {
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

    // The reader's events, in document order.
    void openElement(const std::string& name, const SVGAttributes& attributes);
    void closeElement(const std::string& name);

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
    std::vector<Layer> makeLayers(const SVGNode& node, const PathTransform& transform, float opacity = 1);
    LayerTransform boundingFrame(const LayerTransform& frame, const PathTransform& transform);
    void applyPaint(ShapeContent& shape, const SVGFill& fill, const SVGStroke& stroke, double lengthScale);

private:
    void startElement(const char* name, const char** attributes) override;
    void endElement(const char* name) override;
    void characters(std::string_view text) override;
    void cdataSection(bool inside) override { insideCData_ = inside; }

    void appendShape(SVGNode node, const SVGAttributes& attributes);
    // Counts one element of a kind that import leaves out.
    void dropped(const std::string& feature) { ++document_.dropped[feature]; }
    // The gradient a layer draws for a fill that names one: its stops laid
    // where the file's gradient puts them over the layer's frame.
    std::optional<GradientFill> layerGradient(const std::string& id, const SVGRect& box, const PathTransform& toCanvas,
                                              const LayerTransform& frame, float opacity);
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
        std::map<std::string, std::string, std::less<>> attributes;
    };

    SVGDocument document_;
    std::vector<std::vector<SVGNode>> nodeStack_{1};
    std::vector<PathTransform> groupTransformStack_;
    std::vector<float> groupOpacityStack_;
    std::vector<SVGAttributes> inheritedStack_{1};
    std::string currentText_;
    SVGAttributes currentTextAttrs_;
    int defsDepth_ = 0;
    int svgDepth_ = 0;
    int depth_ = 0;
    bool insideCData_ = false;
    std::size_t drawableCount_ = 0;
    std::optional<OpenGradient> currentGradient_;
    int clipDepth_ = 0;  // inside clipPath, mask, pattern, symbol, marker or filter: not drawn
    std::set<std::string, std::less<>> patternIds_;
};

} // namespace corvane

#pragma once
// A document as SVG text: one group per visible layer, vector layers as SVG
// elements, pictures and drawings as embedded PNG images (or traced paths),
// placed and drawn as the preview draws them.
#include "imagecore/Bitmap.hpp"
#include "model/BlendMode.hpp"
#include "model/Canvas.hpp"
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SVGExporter {
public:
    struct Options {
        bool includeBackground = true;
        bool prettyPrint = true;  // the layout is the same either way
        bool traceImages = false;
        float traceThreshold = 0.5f;
        float traceSimplify = 1.0f;
    };

    // Decoded assets by id: upright pixels, straight alpha, rows top-down.
    using ImageMap = std::map<std::string, Bitmap>;

    // What one export has handed out so far: gradient and clip names, and the
    // arrowhead markers (one per distinct head).
    struct ExportState {
        int gradientCounter = 0;
        int clipCounter = 0;
        int maskCounter = 0;
        std::vector<std::string> markers;  // definition texts, in id order
        std::vector<std::string> notes;    // what the reply should say (images embedded smaller)
    };

    // A layer's lines (possibly empty) and the definitions they refer to.
    struct Element {
        std::string text;
        std::vector<std::string> definitions;
    };

    explicit SVGExporter(Options options) : options_(options) {}
    const Options& options() const { return options_; }

    // The whole document; never fails (what cannot be drawn is left out).
    // Pictures are embedded at no more than twice the size they are shown
    // at, opaque ones as JPEG; each reduction adds a sentence to `notes`.
    std::string exportSVG(const CanvasSpec& canvas, const LayerList& layers, const ImageMap& images,
                          std::vector<std::string>* notes = nullptr) const;
    // One layer; children of a group by the same procedure.
    Element layerElement(const Layer& layer, const ImageMap& images, ExportState& state) const;

    // Whole numbers below 1,000,000 in magnitude plain, others "%.2f"; a
    // value that is not finite as 0, which no SVG reader chokes on.
    static std::string formatNumber(double value);
    // "#RRGGBB" when opaque, else "rgba(r,g,b,a.aa)".
    static std::string formatColor(const ColorValue& color);
    static std::string_view cssBlendMode(BlendMode mode);

private:
    Options options_;
};

// Text safe inside an attribute value or an element: & < > " escaped, and
// what XML 1.0 cannot carry (control characters, U+FFFE, U+FFFF, surrogates,
// bytes that are not UTF-8) dropped.
std::string xmlEscaped(std::string_view text);

} // namespace corvane

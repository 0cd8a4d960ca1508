#pragma once
// Slots of a template and the turning of a template plus a fill into a new
// document. Plain value code: nothing is shared, cached or rendered here.
// Text fitting (textFits, fitFontSize) lives with the text layout in
// render/TextFitting.hpp, in this same namespace.
#include "base/Enum.hpp"
#include "imagecore/Image.hpp"
#include "model/ColorValue.hpp"
#include "model/ImageContent.hpp"
#include "model/Layer.hpp"
#include "model/Project.hpp"
#include "render/TextFitting.hpp"
#include "templates/Template.hpp"
#include "templates/TextCollisionResolver.hpp"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// How an image slot shows its picture: `fill` covers the frame, cropping the
// picture around a focus point; `fit` shows it whole, shrinking the frame.
enum class SlotImageFit { fill, fit };

template <>
struct EnumTable<SlotImageFit> {
    static constexpr std::array<std::pair<SlotImageFit, std::string_view>, 2> entries{{
        {SlotImageFit::fill, "fill"},
        {SlotImageFit::fit, "fit"},
    }};
};

// One rule for every filled text slot: `shrink` lowers the font size until
// the new text fits its frame, `strict` keeps the template's size.
enum class SlotTextFit { shrink, strict };

template <>
struct EnumTable<SlotTextFit> {
    static constexpr std::array<std::pair<SlotTextFit, std::string_view>, 2> entries{{
        {SlotTextFit::shrink, "shrink"},
        {SlotTextFit::strict, "strict"},
    }};
};

// The content of one instantiation, every map keyed by layer name. Built in
// memory by its callers; it has no stored form.
struct TemplateFill {
    std::map<std::string, std::string> texts;
    std::map<std::string, Image> images;
    std::map<std::string, SlotImageFit> fits;  // no entry: fill
    // Focus of a fill crop: x from the left edge, y from the top edge of the
    // picture, each meant in 0...1 (clamped); no entry: (0.5, 0.5).
    std::map<std::string, std::pair<double, double>> focus;
    SlotTextFit textFit = SlotTextFit::shrink;
    std::map<std::string, double> values;  // fraction shown by a value slot, clamped to 0...1
};

} // namespace corvane

namespace corvane::TemplateInstantiator {

// One slot as the tools list it and validate fills against.
struct SlotInfo {
    std::string name;
    TemplateSlotRole role = TemplateSlotRole::text;
    std::optional<std::string> defaultText;  // the layer's text when its content is text

    bool operator==(const SlotInfo&) const = default;
};

// Raised by the batch renderer; what() is the message itself.
class InstantiationError : public std::runtime_error {
public:
    explicit InstantiationError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// A new document and the pictures of the assets the instantiation created,
// by asset id (each the fill's image itself, uncropped).
struct Instantiation {
    Project project;
    std::map<std::string, Image> images;
    // How the filled texts came out: their sizes, whether they fit, and any
    // text still drawn over a neighbour.
    TextFitReport textFit;
};

// The template's slots: its top-level layers with a slot role, bottom first.
// Layers inside groups are never slots.
std::vector<SlotInfo> slots(const Template& templ);

// The template as a new document with the fill applied. Never fails: entries
// that name no slot, or a slot of another kind, are ignored. Top-level layers
// get new ids (group children keep theirs); the template's own asset list is
// not carried over.
// Filled texts are fitted to their frames and then against their neighbours
// (TextCollisionResolver).
Instantiation instantiate(const Template& templ, const TemplateFill& fill);

// The text part of instantiate alone: how the fill's texts come out.
TextFitReport fitTexts(const Template& templ, const TemplateFill& fill);

// The part of `image` that covers a frameWidth x frameHeight frame around the
// focus (x from the left, y from the top, clamped to 0...1), in the image's
// own pixels with the origin at its bottom-left. None when a size is not above 0.
std::optional<CropRect> focusCrop(const Image& image, double frameWidth, double frameHeight, double focusX,
                                  double focusY);

// ---- placeholders for empty image slots (template previews) -------------------

struct PlaceholderFill {
    std::vector<Layer> layers;             // the template's top-level layers, empty image slots given ids
    std::map<std::string, Image> pictures;  // placeholder id -> picture
};

// Every top-level image slot whose image content has no asset gets the id
// "slot-placeholder-<index among the top-level layers>" and a picture of its
// frame: a tinted card in the colour behind it with a screen or photo glyph,
// placed where no text above the slot lies over it.
PlaceholderFill fillPlaceholders(const Template& templ);

// The colour behind the top-level layer `index`: the first shape below it
// whose stored frame meets the layer's frame and that has a gradient (the
// mean of its stops, opaque) or a fill colour with alpha above 0.9; else
// `fallback`.
ColorValue backdropColor(std::size_t index, const std::vector<Layer>& layers, const ColorValue& fallback);

// True when the lower-cased name holds a word that suggests a screenshot
// ("screenshot", "screen", "window", "app", "ui", "capture", "dashboard"),
// also inside a longer word.
bool isScreenshotSlotName(std::string_view name);

// The placeholder card of a width x height slot (halves rounded away from
// zero, at least 1 a side) tinted from (red, green, blue); none when the
// bitmap cannot be made (also when the size passes the canvas limits).
// Parts of the slot that text lies over, in the slot's pixels from its
// top-left corner: the glyph is drawn clear of them (or not at all).
struct PlaceholderClearArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

std::optional<Image> drawSlotPlaceholder(bool screen, double width, double height, double cornerRadius, float red,
                                         float green, float blue, const std::vector<PlaceholderClearArea>& keepClear = {});

} // namespace corvane::TemplateInstantiator

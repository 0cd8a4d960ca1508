#pragma once
// The ready-made pieces of a marketing slide (a call-to-action pill, a slide
// badge, a footer, a section header, chips ...) that add_component drops onto
// a document as one group. Each record carries its own builder: given a frame,
// a palette, the caller's texts and a font, it returns the layers that draw
// the component, bottom first. Nothing here reads a store: the caller resolves
// the palette and the font.
#include "model/Layer.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TemplatePalette;

// A rectangle in canvas pixels.
struct ComponentFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ComponentFrame&) const = default;
};

struct ComponentSize {
    double width = 0;
    double height = 0;
    bool operator==(const ComponentSize&) const = default;
};

struct DesignComponent {
    // Slot name → the caller's text.
    using Texts = std::map<std::string, std::string>;
    using Font = std::optional<std::string>;
    using Builder = std::function<std::vector<Layer>(const ComponentFrame&, const TemplatePalette&, const Texts&,
                                                     const Font&)>;
    using NaturalSize = std::function<ComponentSize(const Texts&, const Font&, double height)>;

    enum class ChipVariant { solid, soft, outline };

    std::string id;
    std::string name;     // also the default name of the group layer
    std::string summary;  // one sentence for list_components
    ComponentSize defaultSize;
    std::vector<std::string> textSlots;  // keys of the texts and names of the text layers
    Builder build;
    NaturalSize naturalSize;  // empty unless the component sizes itself to its text

    // Laid over the whole canvas when no frame is given.
    bool coversCanvas() const { return id == "photo_overlay"; }

    // The twelve components in listing order, built once.
    static const std::vector<DesignComponent>& all();
    // The component whose id equals `id` exactly (case-sensitive), if any.
    static const DesignComponent* find(std::string_view id);

    // The caller's text for `slot`, trimmed of blanks and line breaks, or
    // `fallback` when there is none or it is blank.
    static std::string slotText(const Texts& texts, const std::string& slot, const std::string& fallback);

    static std::vector<Layer> buildChip(ChipVariant variant, const ComponentFrame& frame,
                                        const TemplatePalette& palette, const Texts& texts, const Font& font);
    // The size of a chip hugging the text of its "Label" slot at `height`.
    static ComponentSize chipNaturalSize(const Texts& texts, const Font& font, double height);
    // A side margin of 0.55 of the height, the label measured unbounded with
    // exactly the attributes the chip gives it, and one pixel more each side.
    static ComponentSize measureChipLabel(const std::string& label, const Font& font, double height);
};

} // namespace corvane

#pragma once
// What applying a brand kit needs beyond swapping colours and fonts: the
// role table of the template a document was made from, the boxes its text
// actually covers, and a place for the logo that stays in the safe area and
// clear of that text.
#include "model/Layer.hpp"
#include "render/SafeArea.hpp"
#include "templates/PaletteRoles.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A box in canvas pixels, origin top left, y down.
struct CanvasBox {
    double x = 0, y = 0, width = 0, height = 0;
    bool intersects(const CanvasBox& other) const;
};

// The role table of the built-in template whose role rows name the most
// layers when every one of them is a top-level layer of the document; none
// when no table's layers are all there. Documents keep their template's
// layer names, so this finds the template's palette roles again.
std::optional<PaletteRoleTable> documentRoleTable(const std::vector<Layer>& layers);

// The boxes of the shown lines of every visible top-level text layer, as
// laid out in its frame (rotation ignored), with the layer's name.
struct TextBox {
    std::string layerName;
    CanvasBox box;
};
std::vector<TextBox> textInkBoxes(const std::vector<Layer>& layers);

struct LogoPlacement {
    CanvasBox frame;
    bool clear = true;          // inside the safe area and off every text box
    double scale = 1;           // of the height asked for
    std::string overlappedText; // the first text it still covers when not clear
};

// The logo of width x height in the `position` corner ("top_left",
// "top_right", "bottom_left", "bottom_right"; anything else top left),
// `margin` from the canvas edges and inside the safe area. When text lies
// there it slides along its edge, then shrinks (down to 60 % of its height)
// until it is clear; when nothing is, it stays in the corner at full size
// and the placement says what it covers.
LogoPlacement placeLogo(double width, double height, const std::string& position, double canvasWidth,
                        double canvasHeight, const SafeArea& safe, double margin, const std::vector<TextBox>& text);

} // namespace corvane

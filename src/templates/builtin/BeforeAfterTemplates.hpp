#pragma once
// The before/after family: a raw screenshot ("Before" on a white card) beside
// the finished asset in a desktop window, under an eyebrow, a headline and a
// subtitle. Four members from one builder; every frame and size is derived
// from the canvas and five layout choices.
#include "model/Canvas.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::TemplateLibrary {

enum class BeforeAfterPanelStyle { sideBySide, stacked, overlap };
// byAspect: a text column at the left on a canvas no taller than wide, else above.
enum class BeforeAfterTextPlacement { above, below, byAspect };
enum class BeforeAfterBackdrop { plain, gradient, band, card };
// Headline family / eyebrow and subtitle family.
enum class BeforeAfterFontPairing { helvetica, georgiaHelvetica, condensedAvenir, futuraAvenir };
enum class BeforeAfterDecor { none, rule, dot, cornerSquare };

struct BeforeAfterFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// "Background", plus "Backdrop Accent" for the band and card styles.
std::vector<Layer> beforeAfterBackdropLayers(BeforeAfterBackdrop style, double width, double height,
                                             const BeforeAfterFrame& panel);
// "Decor" above the text block at margin `margin`, text top `textTop`; none for `none`.
std::optional<Layer> beforeAfterDecorLayer(BeforeAfterDecor style, double margin, double textTop, double shortSide);
// "Before Panel", "Before" and the window, in drawing order (the overlap style
// draws the card over the window).
std::vector<Layer> beforeAfterPanelLayers(BeforeAfterPanelStyle style, const BeforeAfterFrame& panel,
                                          double shortSide);

Template beforeAfterTemplate(const std::string& id, const std::string& name, const CanvasSpec& canvas,
                             BeforeAfterPanelStyle panelStyle, BeforeAfterTextPlacement textPlacement,
                             BeforeAfterBackdrop backdrop, BeforeAfterFontPairing fontPairing,
                             BeforeAfterDecor decor);

// "ba_store_wide", "ba_square_card", "ba_story_overlap", "ba_wide_editorial".
const std::vector<Template>& beforeAfterTemplates();
std::vector<Template> buildBeforeAfterTemplates();

// Every layer name of the tree: a group's own name, then its children's.
std::set<std::string> flattenedLayerNames(const std::vector<Layer>& layers);

} // namespace corvane::TemplateLibrary

namespace corvane {

// The family's six role rows: layer name -> slot key -> role.
const std::map<std::string, std::map<std::string, std::string>>& beforeAfterRoleRows();
// Each member keeps only the rows whose layer it has; uncached.
PaletteRoleRows buildBeforeAfterPaletteRoles(const std::vector<Template>& members);

} // namespace corvane

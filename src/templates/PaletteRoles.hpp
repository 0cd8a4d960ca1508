#pragma once
// Which palette role colours which part of a template's layers, and the
// recolouring of a template with a palette. A template is palette-swappable
// when a built-in role table has a row for its id or one of its layers names
// its own roles.
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"
#include "templates/Template.hpp"
#include "templates/TemplatePalette.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Role table rows as the catalogue writes them: template id -> layer name ->
// slot key ("fill", "stroke" or "text") -> role text ("paint", "ink", "sub",
// "accent", "acc"). Ids and names match exactly.
using PaletteRoleRows = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// One template's parsed table: layer name -> slot key -> role. Role texts
// that name no role are dropped; a layer whose keys were all dropped stays
// with an empty map.
using PaletteRoleTable = std::map<std::string, std::map<std::string, TemplatePaletteRole>>;

// The source tables, each defined beside the templates it describes
// (templates/builtin/). Built once on first use.
const PaletteRoleRows& azCataloguePaletteRoles();
const PaletteRoleRows& corePaletteRoles();
const PaletteRoleRows& beforeAfterPaletteRoles();
const PaletteRoleRows& asoPaletteRoles();
const PaletteRoleRows& weeklyCarouselPaletteRoles();

// The A-Z, core and before/after tables merged in that order; where an id is
// in several, the earlier table's row wins whole.
const PaletteRoleRows& builtInPaletteRoles();

// Role tables consulted in order: the first that has a template id supplies
// its row, later ones are not looked at.
class PaletteRoleLookup {
public:
    explicit PaletteRoleLookup(std::vector<PaletteRoleRows> tables);

    // The merged built-in table, then the store-screenshot table, then the
    // weekly carousel table; built once.
    static const PaletteRoleLookup& builtIn();

    bool hasTable(const std::string& templateId) const;
    std::optional<PaletteRoleTable> table(const std::string& templateId) const;

private:
    std::vector<PaletteRoleRows> tables_;
};

// Against the built-in lookup. An empty layer table still counts.
bool hasPaletteRoleTable(const std::string& templateId);
std::optional<PaletteRoleTable> paletteRoleTable(const std::string& templateId);

// True when some layer, at any depth of groups, names at least one role of its own.
bool hasPaletteRoleLayers(const std::vector<Layer>& layers);

// The colour of a role: `paint` is the paint colour, else the first stop of
// the paint gradient, else the ink.
ColorValue roleColor(const TemplatePalette& palette, TemplatePaletteRole role);

// One layer recoloured by its own roles, else by the table's row for its
// name; group children first, each by its own name. A role colour never
// makes a text, solid fill or stroke more opaque than it was.
Layer recolorLayer(const Layer& layer, const PaletteRoleTable& table, const TemplatePalette& palette);

// The template recoloured through its role table or its layers' own roles;
// unchanged when it has neither. The canvas and every other field stay.
Template applyPalette(const Template& templ, const TemplatePalette& palette);
Template applyPalette(const Template& templ, const TemplatePalette& palette, const PaletteRoleLookup& lookup);

} // namespace corvane

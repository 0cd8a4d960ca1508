#pragma once
// The role table of the A-Z catalogue, kept as an embedded data table of two
// parts: "roles", a row for each of the 51 templates, and "legibility", the
// text layers that would otherwise keep their designed colour while what lies
// behind them is repainted. The merged table is azCataloguePaletteRoles()
// (templates/PaletteRoles.hpp).
#include "templates/PaletteRoles.hpp"

namespace corvane {

struct AzPaletteRoleSources {
    PaletteRoleRows roles;
    PaletteRoleRows legibility;
};

// Both parts as embedded; throws RecordError with the record path when the
// table is malformed.
AzPaletteRoleSources readAzPaletteRoleSources();

// `base` with the entries of `additions` added. Additions only add: a layer
// that `base` already lists for the same template is a std::invalid_argument.
PaletteRoleRows addPaletteRoles(PaletteRoleRows base, const PaletteRoleRows& additions);

} // namespace corvane

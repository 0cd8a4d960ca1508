// Role rows of the before/after templates: empty until those templates join the built-in catalogue.
#include "templates/PaletteRoles.hpp"

namespace corvane {

const PaletteRoleRows& beforeAfterPaletteRoles() {
    static const PaletteRoleRows rows;
    return rows;
}

} // namespace corvane

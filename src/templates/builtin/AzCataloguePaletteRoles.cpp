// Role rows of the A-Z templates: empty until those templates join the built-in catalogue.
#include "templates/PaletteRoles.hpp"

namespace corvane {

const PaletteRoleRows& azCataloguePaletteRoles() {
    static const PaletteRoleRows rows;
    return rows;
}

} // namespace corvane

// Role rows of the store-screenshot families and the feature graphic: empty until those templates join the built-in catalogue.
#include "templates/PaletteRoles.hpp"

namespace corvane {

const PaletteRoleRows& asoPaletteRoles() {
    static const PaletteRoleRows rows;
    return rows;
}

} // namespace corvane

// Role rows of the weekly carousel family: empty until those templates join the built-in catalogue.
#include "templates/PaletteRoles.hpp"

namespace corvane {

const PaletteRoleRows& weeklyCarouselPaletteRoles() {
    static const PaletteRoleRows rows;
    return rows;
}

} // namespace corvane

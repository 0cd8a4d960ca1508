#pragma once
// Drop shadows for shapes drawn with Cairo, which has none of its own. The
// frames and the device bodies cast them the same way.
#include "model/ColorValue.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

namespace corvane {

struct CairoShadow {
    double blur = 0;     // the blur of the shadow, as a drawing shadow's blur
    double offsetX = 0;  // to the right, device pixels
    double offsetY = 0;  // downward, device pixels
    ColorValue color{0, 0, 0, 1};
};

// Paints the shadow that filling `path` (non-zero rule, user space of `cr`)
// would cast, under the current clip; the shape itself is not painted.
void paintShadow(cairo_t* cr, const VectorPath& path, const CairoShadow& shadow);

} // namespace corvane

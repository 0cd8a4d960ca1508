#pragma once
// Owning handles for the Cairo objects the program makes, so that a throw
// between making one and the end of its use (a bitmap that cannot be
// allocated, a failed copy) releases it. Each handle holds Cairo's own
// reference; `get()` hands the raw pointer to Cairo calls.
#include <cairo.h>

#include <memory>

namespace corvane {

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoContextRelease {
    void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
struct CairoPatternRelease {
    void operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
};
struct CairoFontOptionsRelease {
    void operator()(cairo_font_options_t* options) const noexcept { cairo_font_options_destroy(options); }
};

using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;
using CairoFontOptions = std::unique_ptr<cairo_font_options_t, CairoFontOptionsRelease>;

// An image surface of the size, or null when Cairo could not make it (Cairo
// answers a failure with a surface in an error state, released here).
inline CairoSurface makeImageSurface(cairo_format_t format, int width, int height) {
    CairoSurface surface(cairo_image_surface_create(format, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) surface.reset();
    return surface;
}

// A context drawing on `surface`, or null when Cairo could not make it.
inline CairoContext makeContext(cairo_surface_t* surface) {
    CairoContext context(cairo_create(surface));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) context.reset();
    return context;
}

} // namespace corvane

/*
 * Paints a shape's drop shadow by filling the shape into an alpha-only surface, blurring that with
 * OpenCV and using it as a mask for the shadow colour. The mask matches the target's size, and
 * targets other than image surfaces are left untouched.
 */
#include "design/CairoShadow.hpp"

#include "codecs/CairoHandles.hpp"
#include "render/DesignEngineSupport.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

void paintShadow(cairo_t* cr, const VectorPath& path, const CairoShadow& shadow) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    if (width < 1 || height < 1) return;

    // The shape's coverage in device pixels.
    const CairoSurface coverage = makeImageSurface(CAIRO_FORMAT_A8, width, height);
    if (!coverage) return;
    cairo_surface_t* mask = coverage.get();
    CairoContext maskContext(cairo_create(mask));
    cairo_t* m = maskContext.get();
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // Sharing the caller's matrix puts the shape on the same device pixels it would cover in cr.
    cairo_set_matrix(m, &matrix);
    appendPath(m, path);
    cairo_set_fill_rule(m, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    maskContext.reset();
    cairo_surface_flush(mask);

    // A drawing shadow of blur B spreads like a Gaussian of standard deviation
    // B / 2; outside the canvas there is nothing to blur in.
    const double sigma = shadow.blur / 2;
    // A zero, negative or non-finite blur leaves the edge sharp; a blur of 10 gives sigma 5.
    if (sigma > 0 && std::isfinite(sigma)) {
        // Wraps Cairo's own memory, so the blur writes straight into the mask, which must then be
        // marked dirty.
        cv::Mat alpha(height, width, CV_8UC1, cairo_image_surface_get_data(mask),
                      static_cast<std::size_t>(cairo_image_surface_get_stride(mask)));
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    }
    cairo_surface_mark_dirty(mask);

    cairo_save(cr);
    // Makes the offsets count in device pixels, whatever the caller's scale or rotation; the clip
    // is unaffected.
    cairo_identity_matrix(cr);
    setSourceColor(cr, shadow.color);
    cairo_mask_surface(cr, mask, shadow.offsetX, shadow.offsetY);
    cairo_restore(cr);
}

} // namespace corvane

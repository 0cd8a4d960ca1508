/*
 * Defines librsvg's functions under their own names and forwards each call to the library opened
 * at run time. Callers use the ordinary header; the first call looks up the symbol and keeps it.
 */
#include "svg/RsvgLibrary.hpp"

#include "base/SharedLibrary.hpp"

#include <librsvg/rsvg.h>

namespace corvane {
namespace {

const SharedLibrary& rsvg() {
    // A function-local static opens the library on first use, once, even when several threads
    // arrive together.
    static const SharedLibrary library("librsvg-2.so.2");
    return library;
}

template <typename Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(rsvg().symbol(name));
}

} // namespace

void requireRsvg(std::string_view what) { rsvg().require(what); }

} // namespace corvane

// Expands to one forwarding function with its own cached pointer. A failed lookup is cached too,
// so later calls go straight to the fallback.
#define CORVANE_RSVG_ENTRY(ret, name, params, args, fallback)                 \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = corvane::resolve<Fn>(#name);                     \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }

CORVANE_RSVG_ENTRY(RsvgHandle*, rsvg_handle_new_from_data, (const guint8* data, gsize size, GError** error),
                   (data, size, error), nullptr)
CORVANE_RSVG_ENTRY(gboolean, rsvg_handle_render_document,
                   (RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error),
                   (handle, cr, viewport, error), FALSE)

extern "C" void rsvg_handle_set_dpi(RsvgHandle* handle, double dpi) {
    using Fn = void (*)(RsvgHandle*, double);
    static const Fn fn = corvane::resolve<Fn>("rsvg_handle_set_dpi");
    // There is no result to report failure with, so a missing symbol makes the call do nothing.
    if (fn) fn(handle, dpi);
}

#undef CORVANE_RSVG_ENTRY

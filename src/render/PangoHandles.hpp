#pragma once
// Owning handles for the Pango objects text layout makes, so that a throw
// while a layout is built or read (a line list that cannot grow) releases
// them. Layouts, contexts and font maps are GObjects and drop a reference;
// the others have their own free functions.
#include <pango/pango.h>

#include <memory>

namespace corvane {

struct GObjectRelease {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct PangoFontDescriptionRelease {
    void operator()(PangoFontDescription* description) const noexcept { pango_font_description_free(description); }
};
struct PangoAttrListRelease {
    void operator()(PangoAttrList* list) const noexcept { pango_attr_list_unref(list); }
};
struct PangoLayoutIterRelease {
    void operator()(PangoLayoutIter* iterator) const noexcept { pango_layout_iter_free(iterator); }
};
// Memory Pango hands out with GLib's allocator (x ranges, strings).
struct GMemoryRelease {
    void operator()(void* memory) const noexcept { g_free(memory); }
};

using PangoLayoutHandle = std::unique_ptr<PangoLayout, GObjectRelease>;
using PangoContextHandle = std::unique_ptr<PangoContext, GObjectRelease>;
using PangoFontMapHandle = std::unique_ptr<PangoFontMap, GObjectRelease>;
using PangoFontDescriptionHandle = std::unique_ptr<PangoFontDescription, PangoFontDescriptionRelease>;
using PangoAttrListHandle = std::unique_ptr<PangoAttrList, PangoAttrListRelease>;
using PangoLayoutIterHandle = std::unique_ptr<PangoLayoutIter, PangoLayoutIterRelease>;

} // namespace corvane

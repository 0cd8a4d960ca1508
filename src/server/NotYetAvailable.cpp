#include "base/McpToolError.hpp"
#include "server/NotYetAvailable.hpp"

// Tools whose handlers are not built yet. Each answers a failed call naming
// the tool; when a tool family lands in src/tools/, its lines leave this file.

namespace corvane {


CORVANE_NOT_YET_AVAILABLE(handleSaveAsTemplate, "save_as_template")
CORVANE_NOT_YET_AVAILABLE(handleRenderCarousel, "render_carousel")
CORVANE_NOT_YET_AVAILABLE(handleExportTemplates, "export_templates")
CORVANE_NOT_YET_AVAILABLE(handleImportTemplates, "import_templates")
CORVANE_NOT_YET_AVAILABLE(handleArticleToFormats, "article_to_formats")

#undef CORVANE_NOT_YET_AVAILABLE

} // namespace corvane

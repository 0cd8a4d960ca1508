#include "server/NotYetAvailable.hpp"

// Preview, export, contact-sheet and duplication tools not built yet; this file goes when they land.

namespace corvane {

CORVANE_NOT_YET_AVAILABLE(handleRenderPreview, "render_preview")
CORVANE_NOT_YET_AVAILABLE(handleExportImage, "export_image")
CORVANE_NOT_YET_AVAILABLE(handleRenderContactSheet, "render_contact_sheet")
CORVANE_NOT_YET_AVAILABLE(handleDuplicateDocument, "duplicate_document")

} // namespace corvane

#include "server/NotYetAvailable.hpp"

// Document and layer-creation tools not built yet; this file goes when they land.

namespace corvane {

CORVANE_NOT_YET_AVAILABLE(handleCreateDocument, "create_document")
CORVANE_NOT_YET_AVAILABLE(handleSetCanvasSize, "set_canvas_size")
CORVANE_NOT_YET_AVAILABLE(handleGetDocument, "get_document")
CORVANE_NOT_YET_AVAILABLE(handleListDocuments, "list_documents")
CORVANE_NOT_YET_AVAILABLE(handleOpenInApp, "open_in_app")
CORVANE_NOT_YET_AVAILABLE(handleAddTextLayer, "add_text_layer")
CORVANE_NOT_YET_AVAILABLE(handleMeasureText, "measure_text")
CORVANE_NOT_YET_AVAILABLE(handleAddImageLayer, "add_image_layer")
CORVANE_NOT_YET_AVAILABLE(handleAddShapeLayer, "add_shape_layer")

} // namespace corvane

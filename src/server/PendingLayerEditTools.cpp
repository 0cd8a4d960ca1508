#include "server/NotYetAvailable.hpp"

// Layer editing, mask and drawing tools not built yet; this file goes when they land.

namespace corvane {

CORVANE_NOT_YET_AVAILABLE(handleSetLayerTransform, "set_layer_transform")
CORVANE_NOT_YET_AVAILABLE(handleSetLayerProps, "set_layer_props")
CORVANE_NOT_YET_AVAILABLE(handleRemoveLayer, "remove_layer")
CORVANE_NOT_YET_AVAILABLE(handleDuplicateLayer, "duplicate_layer")
CORVANE_NOT_YET_AVAILABLE(handleReorderLayer, "reorder_layer")
CORVANE_NOT_YET_AVAILABLE(handleSetLayerMask, "set_layer_mask")
CORVANE_NOT_YET_AVAILABLE(handleClearLayerMask, "clear_layer_mask")
CORVANE_NOT_YET_AVAILABLE(handleAddDrawingLayer, "add_drawing_layer")

} // namespace corvane

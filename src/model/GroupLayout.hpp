#pragma once
#include "model/Layer.hpp"

namespace corvane {

// A group's children carry canvas frames of their own, so when the group's
// frame changes from `oldFrame` to `newFrame` they must follow: each keeps its
// place relative to the group (moved, scaled by the size ratio, turned about
// the group's centre by the change of rotation, which is added to its own).
// Child groups are re-laid out the same way, recursively. Only frames change.
// An old frame without a positive width and height leaves the children as they are.
// The caller stores the result as the group's content along with `newFrame`.
LayerList relayoutGroupChildren(const LayerList& children, const LayerTransform& oldFrame,
                                const LayerTransform& newFrame);

} // namespace corvane

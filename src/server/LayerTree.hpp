#pragma once
// Finding and replacing layers anywhere in a layer tree. The operations are
// members of McpToolRegistry (findLayer, replacingLayer and its two fixed
// forms), defined in LayerTree.cpp; this header names what they share.
#include "model/Layer.hpp"

namespace corvane {

// The frame of a layer showing a framed image of framedWidth x framedHeight
// pixels: x, y, width, rotation and flips kept, the height following the
// image's aspect ratio. The frame is unchanged when the image has no size.
LayerTransform frameForImage(const LayerTransform& frame, double framedWidth, double framedHeight);

} // namespace corvane

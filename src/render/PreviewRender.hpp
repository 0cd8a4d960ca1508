#pragma once
// The reduced picture render_preview returns: the composite scaled so its
// longer side is at most a limit, never enlarged, drawn so that a canvas of
// any size needs memory near one band of it.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"

#include <cstdint>

namespace corvane {

// Past this many pixels a reduced preview is box-averaged from bands of the
// full-size canvas instead of sampled from one scaled copy of it.
inline constexpr std::int64_t kBandedPreviewPixels = 4096LL * 4096LL;

// Rows top-down; empty when the composite has no pixels. `limit` >= 1.
Bitmap renderPreviewBitmap(const Image& composite, std::int64_t limit);

} // namespace corvane

#pragma once
#include "codecs/ColorProfiles.hpp"

#include <string>

namespace corvane {

// A one-page PDF whose page is the picture's size in points (one pixel, one
// point), the picture drawn over the whole page. `image` must be
// premultiplied or opaque, as Cairo takes it. Returns the file's bytes so the
// caller writes them atomically; throws std::runtime_error when Cairo fails.
std::string writePdfPage(const RasterView& image);

} // namespace corvane

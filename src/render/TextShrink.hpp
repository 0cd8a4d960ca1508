#pragma once
// Fitting copy into a frame by size alone: the whole text shows and no word
// is split across lines, whatever it costs in size. For copy where a cut or
// a split changes what it says: a figure, a name, a web address.
#include "model/TextContent.hpp"

#include <cstddef>

namespace corvane {

// True when the layout of `content` at `width` breaks a line inside a word:
// not at a blank, a line break, or after a hyphen, dash or slash.
bool breaksInsideWord(const TextContent& content, double width, double height);

// The largest size, from the content's own down to `smallest`, at which the
// whole text shows in width x height with every word whole; `smallest` when
// none does. The content's own size when it already fits so.
float shrinkToFit(const TextContent& content, double width, double height, float smallest = 4);

} // namespace corvane

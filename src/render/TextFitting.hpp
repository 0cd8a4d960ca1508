#pragma once
#include "model/TextContent.hpp"
#include "render/DesignEngine.hpp"

namespace corvane::TemplateInstantiator {

// True when the whole text, laid out as it is drawn, shows inside a frame of
// ceil(width) x ceil(height) pixels. An empty text always fits.
bool textFits(const TextContent& content, double width, double height);

// The content's font size when the text fits, else the first size of the
// series S, max(0.95 S, F), ... at which it fits, else the floor F: 0.6 S for
// texts of more than two words and at least 13 characters, 0.4 S otherwise.
// S unchanged for an empty text, S <= 0 or a side below 1. A size at which
// a word breaks leaving fewer than three letters on a line does not count
// as fitting.
float fitFontSize(const TextContent& content, double width, double height);

// fitFontSize with what its last layout found: whether the whole text shows
// at the size returned (textFits there) and the room its shown lines take.
struct FittedText {
    float size = 0;
    bool fits = true;
    TextSize room;
};
FittedText fitText(const TextContent& content, double width, double height);

// The floor factor fitFontSize uses for `text` (0.6 or 0.4).
float fitFloorFactor(const std::string& text);

} // namespace corvane::TemplateInstantiator

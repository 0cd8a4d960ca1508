#pragma once
// The contrast test the design components pick their text colours by: large
// display text, so the bar is 3:1 rather than the 4.5:1 of body text.
#include "model/ColorValue.hpp"

namespace corvane {

struct TemplatePalette;

// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances, the
// lighter one on top; alpha plays no part.
double contrastRatio(const ColorValue& a, const ColorValue& b);

// True when the two colours stand apart by at least 3:1.
bool passesContrast(const ColorValue& a, const ColorValue& b);

// The colour a palette paints behind its text: its paint colour, else the
// first stop of its paint gradient, else its ink.
ColorValue paletteBackgroundColor(const TemplatePalette& palette);

} // namespace corvane

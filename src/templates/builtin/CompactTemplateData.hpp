#pragma once
// Built-in templates written as compact data tables: a JSON array of templates
// that states only what a template sets, while the reader supplies the values
// every built-in template shares (canvas at 72 dpi in sRGB over opaque white,
// layers visible, unlocked, normal blend, unrotated, neutral text, shape and
// image payloads, image layers as image slots).
//
//   template  {"id", "name", "category", "size": [w, h], "layers": [layer...]}
//   layer     {"name", "frame": [x, y, w, h], "opacity"?, and one payload:}
//     "text":  {"text", "font": [family, size, weight], "color", "align", "line", "letter"}
//     "shape": {"type", "fill" | "gradient": {"angle", "stops": [[colour, position]...]},
//               "stroke"?: [colour, width, style], "radius"?}
//     "image": {"radius"}
//     "group": [layer...]            (children bottom first)
//   colour    "#RRGGBB", "#RRGGBBAA" (each byte / 255 rounded to four decimals),
//             "#RRGGBB@0.58" (that alpha exactly) or [r, g, b, a] (exactly)
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "templates/Template.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Reads every template of one table, layers bottom first, each layer with a
// fresh id. Throws RecordError naming the record path inside `source`, e.g.
// "az_countdown_to_giveaway[7].layers[5].group[25].frame", when the table is malformed.
std::vector<Template> readCompactTemplates(std::string_view jsonText, const std::string& source);

// One colour in the table's notation; throws RecordError at the reader's path.
ColorValue readCompactColor(const RecordReader& r);

} // namespace corvane

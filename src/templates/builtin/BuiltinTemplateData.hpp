#pragma once
// The hand-built templates are tables of fixed values compiled into the
// program (src/templates/data/*.json). A table writes each template in a
// compact row form - the frame, the kind and only the fields that differ from
// the built-in conventions - and this loader expands every row into the
// template record's own JSON and reads it with the record's decoder, so one
// format and one validation serve built-in and stored templates alike.
//
// Table form:
//   {"colors": {"<name>": [r, g, b(, a)], ...},          optional, named colours
//    "textDefaults": {<text keys>},                       optional, under every text row
//    "templates": [{"id", "name", "category", "canvas": [w, h],
//                   "background"?, "familyId"?, "familyRole"?, "familyOrder"?,
//                   "layers": [<rows, bottom first>]}]}
// Rows ("kind" and, except for expanded rows, "name" and "frame" [x, y, w, h]):
//   "rectangle": "fill"?, "gradient"? {"angle", "from", "to"} or
//                {"angle", "stops": [{"color", "position"}, ...]}, "corner"?
//   "ellipse":   "fill"?, "gradient"?
//   "image":     "corner"?                     (an empty image slot)
//   "text":      "text", "font", "size", "weight", "color", "line",
//                "align"? (left), "letter"? (0), "valign"? (none)
//   "phone":     "body" [x, y, w, h]           (the five layers of a phone mock-up)
//   "weeklyUrl": "color"                       (the weekly carousel's site address)
// A colour is [r, g, b] or [r, g, b, a] as numbers from 0 to 1, or the name of
// a colour of "colors". An unknown key or a bad value fails with a RecordError
// whose path begins with the table's name.
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"
#include "templates/Template.hpp"

#include <string_view>
#include <vector>

namespace corvane {

// An embedded data file parsed; a RecordError naming it when it is missing or not JSON.
Json loadDataTable(std::string_view tableName);

// The templates of an embedded table, every layer with a fresh id.
std::vector<Template> loadTemplateTable(std::string_view tableName);

// The templates of a parsed table; `tableName` begins every error path.
std::vector<Template> expandTemplateTable(std::string_view tableName, const Json& table);

// A phone mock-up in the body frame (x, y, w, h): "Panel", "Device Bezel",
// "Screenshot" (an empty image slot), "Dynamic Island" and "Camera", bottom first.
std::vector<Layer> phoneMockupLayers(double x, double y, double w, double h);

namespace TemplateLibrary {

// The weekly carousel's "URL" text layer (the site address) in `color`.
Layer weeklyCarouselURLLayer(ColorValue color);

} // namespace TemplateLibrary

} // namespace corvane

#pragma once
// Building blocks of the tool definitions, which each tools file in src/tools
// builds for its own tools; everything else reads the finished catalogue.
//
// Property schemas are plain ordered JSON so that what `tools/list` sends is
// exactly what was built here. A property schema uses only "type",
// "description", "enum", "items", "properties", "required", "minItems",
// "maxItems", "additionalProperties", "oneOf", "default", "minimum" and
// "maximum". The same schema is what a call's values are checked against
// (ArgumentChecker), so a bound declared here is a bound enforced.
#include "base/Enum.hpp"
#include "tools/support/ToolDefinition.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::catalog {

using Schema = nlohmann::ordered_json;
// Parameter name → property schema, in declaration order.
using Properties = std::vector<std::pair<std::string, Schema>>;
using Required = std::vector<std::string>;

// A schema with a "type" and, when the text is not empty, a "description".
Schema typed(std::string_view type, std::string_view description = {});
inline Schema stringProp(std::string_view description = {}) { return typed("string", description); }
inline Schema numberProp(std::string_view description = {}) { return typed("number", description); }
inline Schema integerProp(std::string_view description = {}) { return typed("integer", description); }
inline Schema booleanProp(std::string_view description = {}) { return typed("boolean", description); }
inline Schema objectProp(std::string_view description = {}) { return typed("object", description); }
// An array whose elements are left open (no "items").
inline Schema openArrayProp(std::string_view description = {}) { return typed("array", description); }
// A property that admits more than one kind of value: a description only.
Schema untypedProp(std::string_view description);

// An array of `items`.
Schema arrayOf(Schema items, std::string_view description = {});
inline Schema arrayOfStrings(std::string_view description = {}) { return arrayOf(typed("string"), description); }
// An object-typed property with named nested properties (no description on
// the item objects of arrays, which use `itemObject`).
Schema objectWith(const Properties& properties, std::string_view description = {}, const Required& required = {});
// The object that is each element of an array: "type", "properties" and,
// when given, "required".
Schema itemObject(const Properties& properties, const Required& required = {});
// The nested map of `properties`, in order.
Schema propertiesMap(const Properties& properties);

// Appends an "enum" of fixed values (strings or numbers) to a schema.
Schema withEnum(Schema schema, Schema values);
inline Schema stringEnum(Schema values, std::string_view description = {}) {
    return withEnum(stringProp(description), std::move(values));
}
Schema withItemCount(Schema schema, int minItems, int maxItems);
// An object whose every other member follows `values`.
Schema withAdditional(Schema schema, Schema values);
// The value the handler uses when the argument is left out.
Schema withDefault(Schema schema, Schema value);
// Bounds the handler refuses values outside of (a clamped value has none).
Schema withRange(Schema schema, Schema minimum, Schema maximum);
Schema withMinimum(Schema schema, Schema minimum);
// A property that takes one of several kinds of value, each with its own schema.
Schema oneOf(std::vector<Schema> alternatives, std::string_view description = {});

// The "enum" values of an enumeration: every case's stored name in declared
// order, so a case added to the enumeration is offered at once.
template <class E>
Schema caseNames() {
    Schema values = Schema::array();
    for (const auto& name : enumCaseNames<E>()) values.push_back(name);
    return values;
}

// One catalogue entry: {"type": "object", "properties": …, "required": […]},
// run by `handler`.
ToolDefinition toolDefinition(ToolHandler handler, std::string name, std::string description, const Properties& properties,
                              const Required& required);

// `image_fit`: one word for every slot, or an object of slot name → word.
Schema imageFitProp(std::string_view description);
// An array of preset names and/or {width, height, label} sizes.
Schema presetOrSizeItems(std::string_view description);
// [{x, y, width, height}, …] of pixel regions to fill.
Schema pixelRegionList(std::string_view description);
inline constexpr const char* kRegionPaddingText = "px added around every region, 0–64, default 6";
// `outro`: true/false (reuse the entrance effect or not) or an effect name.
Schema outroProp(std::string_view description);

// Property schemas placed under the same name in many entries.
struct SharedFragments {
    Schema document;
    Schema layerId;
    Schema frame;
    // The frame of a new layer that has no size of its own: width and height required.
    Schema placedFrame;
    Schema shadow;
    Schema opacity;
    Schema blendMode;
    Schema visible;
};
SharedFragments makeSharedFragments();

// The per-slide properties map of the store-listing pack: made on first use
// and kept for the life of the process.
const Schema& slideFillSchema();

} // namespace corvane::catalog

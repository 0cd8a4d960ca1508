/*
 * Builds the JSON schemas that describe tool parameters out of small functions that nest. The
 * basic builders make a schema of one type, the with... functions take a schema by value, add a
 * keyword and return it, and toolDefinition wraps the finished properties with a name and a
 * handler. Keys are assigned in the order they should appear, since schema key order is part of
 * the contract. Fragments that several tools need are put together at the end from the same
 * builders.
 */
#include "tools/support/ToolSchema.hpp"

namespace corvane {
namespace catalog {

// An empty description leaves the key out altogether instead of writing an empty text.
Schema typed(std::string_view type, std::string_view description) {
    Schema schema = Schema::object();
    schema["type"] = type;
    if (!description.empty()) schema["description"] = description;
    return schema;
}

Schema untypedProp(std::string_view description) {
    Schema schema = Schema::object();
    schema["description"] = description;
    return schema;
}

Schema arrayOf(Schema items, std::string_view description) {
    Schema schema = typed("array", description);
    schema["items"] = std::move(items);
    return schema;
}

Schema propertiesMap(const Properties& properties) {
    Schema map = Schema::object();
    for (const auto& [name, schema] : properties) map[name] = schema;
    return map;
}

namespace {

Schema requiredList(const Required& required) {
    Schema list = Schema::array();
    for (const auto& name : required) list.push_back(name);
    return list;
}

} // namespace

// The required key is written only if there are names for it. toolDefinition differs: a tool's
// top-level schema gets the key even when the list is empty.
Schema objectWith(const Properties& properties, std::string_view description, const Required& required) {
    Schema schema = typed("object", description);
    schema["properties"] = propertiesMap(properties);
    if (!required.empty()) schema["required"] = requiredList(required);
    return schema;
}

Schema itemObject(const Properties& properties, const Required& required) {
    return objectWith(properties, {}, required);
}

// This and the following with... functions change only their own copy, so a shared fragment can be
// passed in and extended without altering it. A keyword that is already set is overwritten.
Schema withEnum(Schema schema, Schema values) {
    schema["enum"] = std::move(values);
    return schema;
}

Schema withAdditional(Schema schema, Schema values) {
    schema["additionalProperties"] = std::move(values);
    return schema;
}

Schema withItemCount(Schema schema, int minItems, int maxItems) {
    schema["minItems"] = minItems;
    schema["maxItems"] = maxItems;
    return schema;
}

Schema withDefault(Schema schema, Schema value) {
    schema["default"] = std::move(value);
    return schema;
}

Schema withRange(Schema schema, Schema minimum, Schema maximum) {
    schema["minimum"] = std::move(minimum);
    schema["maximum"] = std::move(maximum);
    return schema;
}

Schema withMinimum(Schema schema, Schema minimum) {
    schema["minimum"] = std::move(minimum);
    return schema;
}

Schema oneOf(std::vector<Schema> alternatives, std::string_view description) {
    Schema schema = Schema::object();
    if (!description.empty()) schema["description"] = description;
    // Created before the loop so that the key holds an array even without alternatives.
    schema["oneOf"] = Schema::array();
    for (auto& alternative : alternatives) schema["oneOf"].push_back(std::move(alternative));
    return schema;
}

ToolDefinition toolDefinition(ToolHandler handler, std::string name, std::string description, const Properties& properties,
                              const Required& required) {
    Schema input = Schema::object();
    input["type"] = "object";
    input["properties"] = propertiesMap(properties);
    input["required"] = requiredList(required);
    // Aliases and fractionsTaken start empty; a tool that needs them sets them on the returned
    // definition.
    return ToolDefinition{std::move(name), std::move(description), std::move(input), {}, handler, {}};
}

// Mirrors the two forms parseImageFit takes. The schema only asks for strings; the words
// themselves are checked there.
Schema imageFitProp(std::string_view description) {
    return oneOf({stringProp("fill or fit, for every slot"),
                  withAdditional(objectProp("slot name → fill or fit"), stringProp())},
                 description);
}

Schema presetOrSizeItems(std::string_view description) {
    // An item is either a name or a size. A size needs width and height, while label may be left
    // out.
    return arrayOf(oneOf({stringProp("preset name"),
                          itemObject({{"width", integerProp()},
                                      {"height", integerProp()},
                                      {"label", stringProp()}},
                                     {"width", "height"})}),
                   description);
}

Schema pixelRegionList(std::string_view description) {
    // No required names are passed, so the schema itself does not insist on any of the four
    // numbers.
    return arrayOf(
        itemObject({{"x", numberProp()}, {"y", numberProp()}, {"width", numberProp()}, {"height", numberProp()}}),
        description);
}

Schema outroProp(std::string_view description) {
    return oneOf({booleanProp("true reuses the entrance effect, false animates nothing out"),
                  stringProp("effect name")},
                 description);
}

SharedFragments makeSharedFragments() {
    SharedFragments f;
    f.document = stringProp("Document name/path relative to the workspace, e.g. 'hero' or 'hero.corvane'");
    f.layerId = stringProp("Layer id from get_document");
    f.frame = objectWith(
        {
            {"x", numberProp()},
            {"y", numberProp()},
            {"width", numberProp()},
            {"height", numberProp()},
            {"rotation", numberProp("degrees")},
        },
        "Layer frame in canvas coordinates (top-left origin, y down)");
    // A copy of the finished frame, so it must come after it; adding the required list then
    // affects only placedFrame and leaves all keys of frame optional.
    f.placedFrame = f.frame;
    f.placedFrame["required"] = Schema::array({"width", "height"});
    // The defaults are stated twice, as default keywords here and in words in the description, so
    // a change to one has to be made in the other.
    f.shadow = oneOf(
        {booleanProp("true: soft card shadow; false: remove"),
         objectWith({{"blur", withDefault(numberProp(), 24)},
                     {"offset_x", withDefault(numberProp(), 0)},
                     {"offset_y", withDefault(numberProp(), 12)},
                     {"opacity", withDefault(numberProp("0–1, clamped"), 0.22)},
                     {"color", stringProp("hex, default black")}})},
        "drop shadow: true (soft card shadow), false (remove), or {blur, offset_x, offset_y, opacity 0–1, color hex} — "
        "omitted keys default to blur 24, offset_y 12, opacity 0.22, black");
    f.opacity = withDefault(numberProp("0-1, default 1"), 1);
    f.blendMode = withDefault(stringProp("blend mode: normal (default), multiply, screen, overlay, …"), "normal");
    f.visible = withDefault(booleanProp("default true"), true);
    return f;
}

// Built on the first call and shared afterwards. This is a bare map from property name to schema,
// without type or required, so it has to be placed under the properties of an object schema.
const Schema& slideFillSchema() {
    static const Schema fragment = propertiesMap({
        {"texts", objectProp()},
        {"image_paths", objectProp()},
        {"image_fit", imageFitProp("fill|fit — overrides the top-level image_fit for this slide")},
        {"text_fit", stringProp("shrink|strict — overrides the top-level text_fit for this slide")},
        {"image_focus", objectProp("per-slot crop focus for this slide")},
    });
    return fragment;
}

} // namespace catalog
} // namespace corvane

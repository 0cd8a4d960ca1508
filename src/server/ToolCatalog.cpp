#include "server/ToolCatalog.hpp"

#include "server/ToolCatalogSchema.hpp"

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>

namespace corvane {
namespace catalog {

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

Schema objectWith(const Properties& properties, std::string_view description, const Required& required) {
    Schema schema = typed("object", description);
    schema["properties"] = propertiesMap(properties);
    if (!required.empty()) schema["required"] = requiredList(required);
    return schema;
}

Schema itemObject(const Properties& properties, const Required& required) {
    return objectWith(properties, {}, required);
}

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
    return ToolDefinition{std::move(name), std::move(description), std::move(input), {}, handler, {}};
}

Schema imageFitProp(std::string_view description) {
    return oneOf({stringProp("fill or fit, for every slot"),
                  withAdditional(objectProp("slot name → fill or fit"), stringProp())},
                 description);
}

Schema presetOrSizeItems(std::string_view description) {
    return arrayOf(oneOf({stringProp("preset name"),
                          itemObject({{"width", integerProp()},
                                      {"height", integerProp()},
                                      {"label", stringProp()}},
                                     {"width", "height"})}),
                   description);
}

Schema pixelRegionList(std::string_view description) {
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
    f.placedFrame = f.frame;
    f.placedFrame["required"] = Schema::array({"width", "height"});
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

const std::vector<std::string_view>& catalogueOrder() {
    static const std::vector<std::string_view> order{
        "list_documents",        "duplicate_document",    "duplicate_layer",     "list_fonts",
        "create_document",       "list_templates",        "list_palettes",       "save_palette",
        "delete_palette",        "list_brand_kits",       "save_brand_kit",      "apply_brand_kit",
        "generate_social_asset", "list_assets",           "save_asset",          "add_asset_to_document",
        "create_from_template",  "fill_template",         "render_template_batch", "relayout_template",
        "article_to_formats",    "generate_marketing_set", "get_document",       "add_image_layer",
        "add_text_layer",        "measure_text",          "add_shape_layer",     "set_layer_transform",
        "reorder_layer",         "add_pattern_layer",     "add_mesh_background", "list_components",
        "add_component",         "lint_design",           "score_design",        "render_contact_sheet",
        "set_layer_props",       "remove_layer",          "render_preview",      "export_image",
        "open_in_app",           "set_adjustments",       "list_filters",        "apply_filter",
        "crop_layer",            "set_canvas_size",       "upscale_layer",       "remove_background",
        "detect_sensitive_data", "redact_layer",          "auto_enhance",        "set_hsl",
        "set_tone_curve",        "list_stickers",         "add_sticker",         "list_frames",
        "apply_frame",           "list_mockups",          "apply_mockup",        "list_beautify_styles",
        "beautify_layer",        "list_collage_templates", "create_collage",     "save_as_template",
        "delete_template",       "preview_template",      "generate_aso_pack",   "inspect_template",
        "diagnostics",           "render_carousel",       "save_video_template", "list_video_templates",
        "render_video_template", "delete_video_template", "export_animated_post", "export_slideshow",
        "export_templates",      "import_templates",      "export_platform_pack", "set_layer_mask",
        "clear_layer_mask",      "add_drawing_layer",     "clone_heal",          "apply_perspective",
        "import_svg",            "export_svg",            "batch_process",       "inpaint_layer",
        "inpaint_video",         "enhance_video",
    };
    return order;
}

namespace {

std::vector<ToolDefinition> buildCatalogue() {
    const SharedFragments shared = makeSharedFragments();
    std::map<std::string, ToolDefinition, std::less<>> byName;
    auto take = [&byName](std::vector<ToolDefinition> family) {
        for (auto& entry : family) {
            const std::string name = entry.name;
            if (!byName.try_emplace(name, std::move(entry)).second) {
                std::fprintf(stderr, "tool catalogue: %s is defined twice\n", name.c_str());
                std::abort();
            }
        }
    };
    take(articleToolDefinitions(shared));
    take(asoPackToolDefinitions(shared));
    take(assetLibraryToolDefinitions(shared));
    take(backgroundToolDefinitions(shared));
    take(batchToolDefinitions(shared));
    take(brandKitToolDefinitions(shared));
    take(carouselToolDefinitions(shared));
    take(contactSheetToolDefinitions(shared));
    take(designCatalogToolDefinitions(shared));
    take(designToolDefinitions(shared));
    take(diagnosticsToolDefinitions(shared));
    take(documentToolDefinitions(shared));
    take(duplicateToolDefinitions(shared));
    take(exportToolDefinitions(shared));
    take(imageAdjustmentToolDefinitions(shared));
    take(layerEditToolDefinitions(shared));
    take(layerToolDefinitions(shared));
    take(marketingSetToolDefinitions(shared));
    take(maskToolDefinitions(shared));
    take(meshBackgroundToolDefinitions(shared));
    take(paletteToolDefinitions(shared));
    take(platformPackToolDefinitions(shared));
    take(relayoutToolDefinitions(shared));
    take(retouchToolDefinitions(shared));
    take(reviewToolDefinitions(shared));
    take(sensitiveToolDefinitions(shared));
    take(socialAssetToolDefinitions(shared));
    take(svgToolDefinitions(shared));
    take(templateFillToolDefinitions(shared));
    take(templateListToolDefinitions(shared));
    take(templatePreviewToolDefinitions(shared));
    take(templateStoreToolDefinitions(shared));
    take(templateToolDefinitions(shared));
    take(upscaleToolDefinitions(shared));
    take(videoTemplateToolDefinitions(shared));
    take(videoToolDefinitions(shared));
    take(inpaintToolDefinitions());
    take(videoRestorationToolDefinitions());

    // A family that forgets or misspells an entry is a programming error the
    // catalogue tests catch; fail loudly rather than serve a short list.
    std::vector<ToolDefinition> list;
    list.reserve(catalogueOrder().size());
    for (std::string_view name : catalogueOrder()) {
        auto found = byName.find(name);
        if (found == byName.end()) {
            std::fprintf(stderr, "tool catalogue: no entry for %.*s\n", static_cast<int>(name.size()), name.data());
            std::abort();
        }
        list.push_back(std::move(found->second));
        byName.erase(found);
    }
    if (!byName.empty()) {
        std::fprintf(stderr, "tool catalogue: %s is not in the list order\n", byName.begin()->first.c_str());
        std::abort();
    }
    return list;
}

} // namespace
} // namespace catalog

const std::vector<ToolDefinition>& toolCatalog() {
    static const std::vector<ToolDefinition> catalogue = catalog::buildCatalogue();
    return catalogue;
}

} // namespace corvane

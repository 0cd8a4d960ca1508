/*
 * Gathers the tool definitions of the families into one list and puts it in a fixed order. Entries
 * first go into a map by name, which catches duplicates, and are then moved out one by one as the
 * order list names them. The map and the order list must match exactly: a name found in only one
 * of them ends the process with a message on stderr. The list is built on the first request and
 * shared from then on.
 */
#include "server/ToolCatalog.hpp"

#include "tools/ToolFamilies.hpp"

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>

namespace corvane {
namespace catalog {

// Adding a tool takes two edits, its definition in a family and its name here. The views point at
// string literals, so they stay valid for the life of the process.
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
    // Takes the family by value so that its entries can be moved into the map instead of copied,
    // handlers and schemas included.
    auto take = [&byName](std::vector<ToolDefinition> family) {
        for (auto& entry : family) {
            // Copied out first, because the entry itself is moved in the call below while the name
            // is still needed as the key and for the message.
            const std::string name = entry.name;
            // try_emplace inserts nothing when the key exists, so the false flag means two
            // definitions share a name. Going on would silently drop one of them.
            if (!byName.try_emplace(name, std::move(entry)).second) {
                std::fprintf(stderr, "tool catalogue: %s is defined twice\n", name.c_str());
                std::abort();
            }
        }
    };
    // The order of these calls does not reach the client: the map sorts by name and the loop
    // further down sets the final order.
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
        // The map's transparent comparator lets a string_view be looked up without building a
        // std::string.
        auto found = byName.find(name);
        if (found == byName.end()) {
            // A string_view need not end in a null character, so the length is passed along with
            // the pointer.
            std::fprintf(stderr, "tool catalogue: no entry for %.*s\n", static_cast<int>(name.size()), name.data());
            std::abort();
        }
        list.push_back(std::move(found->second));
        // Erasing does two jobs. What is left after the loop was never listed, and a name listed
        // twice fails on its second lookup: a second "list_fonts" would find nothing and abort as
        // having no entry.
        byName.erase(found);
    }
    if (!byName.empty()) {
        // Names just the first leftover in alphabetical order, so several forgotten names show up
        // one run at a time.
        std::fprintf(stderr, "tool catalogue: %s is not in the list order\n", byName.begin()->first.c_str());
        std::abort();
    }
    return list;
}

} // namespace
} // namespace catalog

const std::vector<ToolDefinition>& toolCatalog() {
    // A function-local static is initialised once, even when threads race to the first call. The
    // vector is const and lasts until the process exits, which the registry relies on, since it
    // keeps a reference to it and pointers to its entries.
    static const std::vector<ToolDefinition> catalogue = catalog::buildCatalogue();
    return catalogue;
}

} // namespace corvane

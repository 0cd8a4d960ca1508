#include "server/McpToolRegistry.hpp"

#include "base/Base64.hpp"
#include "base/McpToolError.hpp"
#include "server/ArgumentChecker.hpp"

#include <unordered_map>

namespace corvane {

namespace {

using Handler = ContentList (McpToolRegistry::*)(const Json&);

struct ToolHandler {
    std::string_view name;
    Handler handle;
};

// Every tool the server answers. Keep it in step with the catalogue: a name
// here without a catalogue entry is never offered, and a catalogue entry
// without a name here is answered "unknown tool".
const std::vector<ToolHandler>& toolHandlers() {
    static const std::vector<ToolHandler> handlers = {
        {"set_adjustments", &McpToolRegistry::handleSetAdjustments},
        {"list_filters", &McpToolRegistry::handleListFilters},
        {"apply_filter", &McpToolRegistry::handleApplyFilter},
        {"crop_layer", &McpToolRegistry::handleCropLayer},
        {"set_canvas_size", &McpToolRegistry::handleSetCanvasSize},
        {"upscale_layer", &McpToolRegistry::handleUpscaleLayer},
        {"remove_background", &McpToolRegistry::handleRemoveBackground},
        {"detect_sensitive_data", &McpToolRegistry::handleDetectSensitiveData},
        {"redact_layer", &McpToolRegistry::handleRedactLayer},
        {"inpaint_layer", &McpToolRegistry::handleInpaintLayer},
        {"inpaint_video", &McpToolRegistry::handleInpaintVideo},
        {"enhance_video", &McpToolRegistry::handleEnhanceVideo},
        {"auto_enhance", &McpToolRegistry::handleAutoEnhance},
        {"set_hsl", &McpToolRegistry::handleSetHsl},
        {"set_tone_curve", &McpToolRegistry::handleSetToneCurve},
        {"list_stickers", &McpToolRegistry::handleListStickers},
        {"add_sticker", &McpToolRegistry::handleAddSticker},
        {"list_frames", &McpToolRegistry::handleListFrames},
        {"apply_frame", &McpToolRegistry::handleApplyFrame},
        {"list_mockups", &McpToolRegistry::handleListMockups},
        {"apply_mockup", &McpToolRegistry::handleApplyMockup},
        {"list_beautify_styles", &McpToolRegistry::handleListBeautifyStyles},
        {"beautify_layer", &McpToolRegistry::handleBeautifyLayer},
        {"list_collage_templates", &McpToolRegistry::handleListCollageTemplates},
        {"create_collage", &McpToolRegistry::handleCreateCollage},
        {"save_as_template", &McpToolRegistry::handleSaveAsTemplate},
        {"preview_template", &McpToolRegistry::handlePreviewTemplate},
        {"generate_aso_pack", &McpToolRegistry::handleGenerateAsoPack},
        {"inspect_template", &McpToolRegistry::handleInspectTemplate},
        {"diagnostics", &McpToolRegistry::handleDiagnostics},
        {"render_carousel", &McpToolRegistry::handleRenderCarousel},
        {"save_video_template", &McpToolRegistry::handleSaveVideoTemplate},
        {"list_video_templates", &McpToolRegistry::handleListVideoTemplates},
        {"render_video_template", &McpToolRegistry::handleRenderVideoTemplate},
        {"delete_video_template", &McpToolRegistry::handleDeleteVideoTemplate},
        {"export_animated_post", &McpToolRegistry::handleExportAnimatedPost},
        {"export_slideshow", &McpToolRegistry::handleExportSlideshow},
        {"export_templates", &McpToolRegistry::handleExportTemplates},
        {"import_templates", &McpToolRegistry::handleImportTemplates},
        {"export_platform_pack", &McpToolRegistry::handleExportPlatformPack},
        {"set_layer_mask", &McpToolRegistry::handleSetLayerMask},
        {"clear_layer_mask", &McpToolRegistry::handleClearLayerMask},
        {"add_drawing_layer", &McpToolRegistry::handleAddDrawingLayer},
        {"clone_heal", &McpToolRegistry::handleCloneHeal},
        {"apply_perspective", &McpToolRegistry::handleApplyPerspective},
        {"import_svg", &McpToolRegistry::handleImportSvg},
        {"export_svg", &McpToolRegistry::handleExportSvg},
        {"batch_process", &McpToolRegistry::handleBatchProcess},
        {"list_documents", &McpToolRegistry::handleListDocuments},
        {"duplicate_document", &McpToolRegistry::handleDuplicateDocument},
        {"duplicate_layer", &McpToolRegistry::handleDuplicateLayer},
        {"list_fonts", &McpToolRegistry::handleListFonts},
        {"create_document", &McpToolRegistry::handleCreateDocument},
        {"list_templates", &McpToolRegistry::handleListTemplates},
        {"delete_template", &McpToolRegistry::handleDeleteTemplate},
        {"list_palettes", &McpToolRegistry::handleListPalettes},
        {"save_palette", &McpToolRegistry::handleSavePalette},
        {"delete_palette", &McpToolRegistry::handleDeletePalette},
        {"list_brand_kits", &McpToolRegistry::handleListBrandKits},
        {"save_brand_kit", &McpToolRegistry::handleSaveBrandKit},
        {"apply_brand_kit", &McpToolRegistry::handleApplyBrandKit},
        {"generate_social_asset", &McpToolRegistry::handleGenerateSocialAsset},
        {"list_assets", &McpToolRegistry::handleListAssets},
        {"save_asset", &McpToolRegistry::handleSaveAsset},
        {"add_asset_to_document", &McpToolRegistry::handleAddAssetToDocument},
        {"create_from_template", &McpToolRegistry::handleCreateFromTemplate},
        {"fill_template", &McpToolRegistry::handleFillTemplate},
        {"render_template_batch", &McpToolRegistry::handleRenderTemplateBatch},
        {"relayout_template", &McpToolRegistry::handleRelayoutTemplate},
        {"article_to_formats", &McpToolRegistry::handleArticleToFormats},
        {"generate_marketing_set", &McpToolRegistry::handleGenerateMarketingSet},
        {"get_document", &McpToolRegistry::handleGetDocument},
        {"add_image_layer", &McpToolRegistry::handleAddImageLayer},
        {"add_text_layer", &McpToolRegistry::handleAddTextLayer},
        {"measure_text", &McpToolRegistry::handleMeasureText},
        {"add_shape_layer", &McpToolRegistry::handleAddShapeLayer},
        {"set_layer_transform", &McpToolRegistry::handleSetLayerTransform},
        {"reorder_layer", &McpToolRegistry::handleReorderLayer},
        {"add_pattern_layer", &McpToolRegistry::handleAddPatternLayer},
        {"add_mesh_background", &McpToolRegistry::handleAddMeshBackground},
        {"list_components", &McpToolRegistry::handleListComponents},
        {"add_component", &McpToolRegistry::handleAddComponent},
        {"lint_design", &McpToolRegistry::handleLintDesign},
        {"score_design", &McpToolRegistry::handleScoreDesign},
        {"render_contact_sheet", &McpToolRegistry::handleRenderContactSheet},
        {"set_layer_props", &McpToolRegistry::handleSetLayerProps},
        {"remove_layer", &McpToolRegistry::handleRemoveLayer},
        {"render_preview", &McpToolRegistry::handleRenderPreview},
        {"export_image", &McpToolRegistry::handleExportImage},
        {"open_in_app", &McpToolRegistry::handleOpenInApp},
    };
    return handlers;
}

const std::unordered_map<std::string_view, Handler>& handlerIndex() {
    static const std::unordered_map<std::string_view, Handler> index = [] {
        std::unordered_map<std::string_view, Handler> map;
        for (const auto& handler : toolHandlers()) map.emplace(handler.name, handler.handle);
        return map;
    }();
    return index;
}

} // namespace

McpToolRegistry::McpToolRegistry(McpDocumentStore store, const std::vector<ToolDefinition>& catalogue,
                                 std::shared_ptr<SensitiveDetecting> sensitiveDetector)
    : store_(std::move(store)),
      catalogue_(catalogue),
      startedAt_(std::chrono::steady_clock::now()),
      normalizer_(catalogue),
      sensitiveDetector_(sensitiveDetector ? std::move(sensitiveDetector) : std::make_shared<SensitiveContentDetector>()) {}

ContentList McpToolRegistry::callTool(const std::string& name, const Json& arguments) {
    std::map<std::string, std::string> writtenAs;
    Json normalized = normalizer_.normalizeArguments(name, arguments, &writtenAs);
    auto handler = handlerIndex().find(name);
    if (handler == handlerIndex().end()) throw McpToolError("unknown tool: " + name);
    // Values are checked once here, so every handler reads values of the
    // declared kinds and none drops a wrong one silently.
    for (const auto& entry : catalogue_)
        if (entry.name == name) {
            normalized = checkArgumentValues(entry.inputSchema, normalized, writtenAs);
            break;
        }
    return (this->*(handler->second))(normalized);
}

nlohmann::ordered_json McpToolRegistry::toolDefinitions() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : catalogue_) {
        nlohmann::ordered_json tool = nlohmann::ordered_json::object();
        tool["name"] = entry.name;
        tool["description"] = entry.description;
        tool["inputSchema"] = entry.inputSchema;
        list.push_back(std::move(tool));
    }
    return list;
}

std::vector<std::string> McpToolRegistry::dispatchedToolNames() {
    std::vector<std::string> names;
    for (const auto& handler : toolHandlers()) names.emplace_back(handler.name);
    return names;
}

Json McpToolRegistry::textItem(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

Json McpToolRegistry::imageItem(std::string_view pngBytes) {
    return Json{{"type", "image"}, {"data", encodeBase64(pngBytes)}, {"mimeType", "image/png"}};
}

ContentList McpToolRegistry::textContent(std::string text) { return {textItem(std::move(text))}; }

Json McpToolRegistry::toolResult(const ContentList& content) {
    return Json{{"content", content}, {"isError", false}};
}

Json McpToolRegistry::errorResult(std::string message) {
    return Json{{"content", Json::array({textItem(std::move(message))})}, {"isError", true}};
}

} // namespace corvane
